#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "url/code_points.h"
#include "url/host_parser.h"

namespace orvel::url::detail {

namespace {

// UTS #46 as the WHATWG URL Standard runs it when it is not strict. CheckBidi
// and CheckJoiners are on. Nontransitional processing keeps the deviation
// characters (ß, ς, ZWJ, ZWNJ) instead of mapping them to "ss", σ or nothing,
// so "faß.de" and "fass.de" stay different hosts. UseSTD3ASCIIRules is off
// (no UIDNA_USE_STD3_RULES): every ASCII code point passes here, and the
// forbidden domain code points below decide which of them a host may hold.
constexpr std::uint32_t uts46_options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                        UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE;

// ICU always checks hyphens and DNS lengths and has no option to turn them
// off, but the Standard runs UTS #46 with CheckHyphens and VerifyDnsLength
// false, so these reports do not fail a domain: empty labels ("a..b", a
// trailing dot), labels over 63 bytes and names over 253 bytes, and hyphens
// at the start, at the end or in the third and fourth positions ("ab--c").
// Every other bit fails it: a disallowed code point, a leading combining mark,
// invalid Punycode, an A-label that decodes to a dot or does not round-trip,
// the Bidi Rule and the joiner rules. A bit that a later ICU adds fails it too,
// since refusing a host is the cautious answer. The CONTEXTO bits are never
// reported: UTS #46 has no such check and UIDNA_CHECK_CONTEXTO is not asked.
constexpr std::uint32_t ignored_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct ErrorText {
    std::uint32_t bit;
    std::string_view text;
};

constexpr std::array<ErrorText, 7> error_texts{{
    {UIDNA_ERROR_DISALLOWED, "a code point is disallowed"},
    {UIDNA_ERROR_LEADING_COMBINING_MARK, "a label starts with a combining mark"},
    {UIDNA_ERROR_PUNYCODE, "a label is not valid Punycode"},
    {UIDNA_ERROR_LABEL_HAS_DOT, "an A-label decodes to a full stop"},
    {UIDNA_ERROR_INVALID_ACE_LABEL, "an A-label is not the encoding of a valid label"},
    {UIDNA_ERROR_BIDI, "the domain breaks the Bidi Rule"},
    {UIDNA_ERROR_CONTEXTJ, "a zero width joiner or non-joiner is out of context"},
}};

std::string describe(std::uint32_t errors) {
    const auto* found =
        std::find_if(error_texts.begin(), error_texts.end(),
                     [errors](const ErrorText& entry) { return (errors & entry.bit) != 0; });
    if (found == error_texts.end()) {
        return "UTS #46 error bits " + std::to_string(errors);
    }
    return std::string(found->text);
}

Error failure(std::string_view reason) {
    return make_error("domain to ASCII failed: " + std::string(reason));
}

struct IdnaClose {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// ICU's UTS #46 object is immutable once opened, so this one instance serves
// every worker thread at once. It lives until the process exits; null means
// ICU's data could not be loaded, and every domain then fails.
const UIDNA* uts46() {
    static const std::unique_ptr<UIDNA, IdnaClose> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UIDNA, IdnaClose> opened(uidna_openUTS46(uts46_options, &status));
        if (U_FAILURE(status)) {
            opened.reset();
        }
        return opened;
    }();
    return instance.get();
}

using IdnaConversion = std::int32_t (*)(const UIDNA*, const char*, std::int32_t, char*,
                                        std::int32_t, UIDNAInfo*, UErrorCode*);

struct Converted {
    std::string text;
    std::uint32_t errors = 0;
};

// Runs one of ICU's whole-name conversions on UTF-8. Mapping may lengthen a
// name (one code point can map to several), so when the first guess at the
// output's size is short ICU says the size it needs and the call runs again.
Result<Converted> convert(IdnaConversion conversion, std::string_view input) {
    const UIDNA* idna = uts46();
    if (idna == nullptr) {
        return failure("the UTS #46 data could not be loaded");
    }
    constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (input.size() > largest / 2) {
        return failure("the domain is too long");
    }
    std::string output(input.size() + 64, '\0');
    for (;;) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length =
            conversion(idna, input.data(), static_cast<std::int32_t>(input.size()), output.data(),
                       static_cast<std::int32_t>(output.size()), &info, &status);
        const auto needed = static_cast<std::size_t>(std::max(length, 0));
        if (status == U_BUFFER_OVERFLOW_ERROR && needed > output.size()) {
            output.assign(needed, '\0');
            continue;
        }
        if (U_FAILURE(status)) {
            return failure(u_errorName(status));
        }
        output.resize(needed);
        return Converted{.text = std::move(output), .errors = info.errors};
    }
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.substr(0, 4) == "xn--";
}

bool has_label(std::string_view domain, bool (*predicate)(std::string_view)) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = domain.find('.', start);
        if (predicate(domain.substr(start, end - start))) {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
}

// With CheckHyphens false UTS #46 still refuses a label that begins with
// "xn--" once decoded: "xn--xn--a--gua" would be an A-label wrapped in another.
// ICU reports that only as a hyphen in the third and fourth positions, which
// is ignored above, so the A-labels of the result are decoded once more and
// none may decode to another "xn--" label.
Status check_no_nested_ace_label(std::string_view ascii_domain) {
    if (!has_label(ascii_domain, starts_with_ace_prefix)) {
        return Done{};
    }
    auto unicode = ORVEL_TRY(convert(uidna_nameToUnicodeUTF8, ascii_domain));
    if (has_label(unicode.text, starts_with_ace_prefix)) {
        return failure("an A-label decodes to a label that starts with \"xn--\"");
    }
    return Done{};
}

}  // namespace

Result<std::string> domain_to_ascii(std::u32string_view domain) {
    // ICU reads the UTF-8 with its length, so a NUL goes through like any
    // other ASCII code point and the forbidden domain code point check below
    // refuses it; nothing cuts the name short.
    auto converted = ORVEL_TRY(convert(uidna_nameToASCII_UTF8, utf8_encode(domain)));
    const std::uint32_t errors = converted.errors & ~ignored_errors;
    if (errors != 0) {
        return failure(describe(errors));
    }
    std::string result = std::move(converted.text);
    // A label that failed no check is always written as ASCII; anything else
    // left in the result would be a fault of the library, not a host.
    if (std::any_of(result.begin(), result.end(),
                    [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; })) {
        return failure("the result is not ASCII");
    }
    ORVEL_TRY(check_no_nested_ace_label(result));
    if (result.empty()) {
        return make_error("domain is empty after domain to ASCII");
    }
    if (std::any_of(result.begin(), result.end(), [](char byte) {
            return is_forbidden_domain_code_point(static_cast<unsigned char>(byte));
        })) {
        return make_error("domain contains a forbidden domain code point after domain to ASCII");
    }
    return result;
}

}  // namespace orvel::url::detail
