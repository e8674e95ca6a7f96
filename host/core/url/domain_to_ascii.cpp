#include <idn2.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "url/code_points.hpp"
#include "url/host_parser.hpp"

namespace orvel::url::detail {

namespace {

struct Idn2Free {
    void operator()(std::uint8_t* output) const { idn2_free(output); }
};

bool is_ascii(std::u32string_view text) {
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

// UTS #46 maps these three to U+002E before it splits a domain into labels.
bool is_label_separator(char32_t c) {
    return c == U'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

bool starts_with_ace_prefix(std::u32string_view label) {
    return label.size() >= 4 && ascii_lowercase(label[0]) == U'x' &&
           ascii_lowercase(label[1]) == U'n' && label[2] == U'-' && label[3] == U'-';
}

// UTS #46 ToASCII with the options the WHATWG URL Standard asks for, done by libidn2.
// Its A-label round trip stays on even though UTS #46 does not ask for it:
// without it libidn2 writes A-labels such as "xn--0x255'-gta" that it then
// refuses to read, so a serialised URL would no longer parse.
Result<std::string> to_ascii_with_idn2(std::u32string_view label) {
    // libidn2 reads a C string; the caller has already rejected any NUL.
    const std::string terminated = utf8_encode(label);
    std::uint8_t* output = nullptr;
    const int status = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(terminated.c_str()),
                                      &output, IDN2_NONTRANSITIONAL);
    const std::unique_ptr<std::uint8_t, Idn2Free> owned_output(output);
    if (status != IDN2_OK || owned_output == nullptr) {
        return make_error(std::string("domain to ASCII failed: ") + idn2_strerror(status));
    }
    return std::string(reinterpret_cast<const char*>(owned_output.get()));
}

// An ASCII label that is not an A-label comes through UTS #46 processing only
// lower-cased (the WHATWG URL Standard notes this). Handing libidn2 only the
// other labels keeps its IDNA2008 hyphen rules, which the Standard turns off,
// away from every ASCII label.
Result<std::string> label_to_ascii(std::u32string_view label) {
    if (!is_ascii(label) || starts_with_ace_prefix(label)) {
        return to_ascii_with_idn2(label);
    }
    std::string output;
    output.reserve(label.size());
    for (const char32_t c : label) {
        output.push_back(static_cast<char>(ascii_lowercase(c)));
    }
    return output;
}

bool is_ascii_forbidden_domain_code_point(char32_t c) {
    return c < 0x80 && is_forbidden_domain_code_point(c);
}

}  // namespace

Result<std::string> domain_to_ascii(std::u32string_view domain) {
    // UTS #46 maps every ASCII forbidden domain code point to itself, so one in
    // the input always ends up in the result and fails the check below; failing
    // first also keeps a NUL from cutting short the C string libidn2 reads.
    if (std::any_of(domain.begin(), domain.end(), is_ascii_forbidden_domain_code_point)) {
        return make_error("domain contains a forbidden domain code point");
    }
    std::string result;
    std::size_t start = 0;
    for (;;) {
        const auto separator = std::find_if(domain.begin() + static_cast<std::ptrdiff_t>(start),
                                            domain.end(), is_label_separator);
        const auto end = static_cast<std::size_t>(separator - domain.begin());
        auto label = label_to_ascii(domain.substr(start, end - start));
        if (!label.ok()) {
            return label;
        }
        result += label.value();
        if (separator == domain.end()) {
            break;
        }
        result.push_back('.');
        start = end + 1;
    }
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
