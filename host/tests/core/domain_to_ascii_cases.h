#pragma once

#include <string_view>

// Domain to ASCII cases from the web platform's public URL test data: the
// ToASCII table and the IDNA conformance cases browsers are checked against.
// Each input is a domain as the host parser hands it over (already
// percent-decoded); `ascii` is what domain to ASCII must return, or `refused`.
namespace orvel::url::domain_cases {

inline constexpr const char* refused = nullptr;

struct DomainCase {
    std::string_view input;
    const char* ascii;
};

// CheckHyphens is false: a hyphen anywhere passes, in ASCII and in Unicode
// labels, and so does a label beside them that needs encoding.
inline constexpr DomainCase hyphen_cases[] = {
    {"aa--", "aa--"},
    {"a\u2020--", "xn--a---kp0a"},
    {"ab--c", "ab--c"},
    {"-x", "-x"},
    {"-\u2020", "xn----xhn"},
    {"-x.xn--zca", "-x.xn--zca"},
    {"-x.\u00df", "-x.xn--zca"},
    {"x-.xn--zca", "x-.xn--zca"},
    {"x-.\u00df", "x-.xn--zca"},
    {"ab--c.xn--zca", "ab--c.xn--zca"},
    {"ab--c.\u00df", "ab--c.xn--zca"},
};

// VerifyDnsLength is false: empty labels, labels over 63 bytes and names over
// 253 bytes pass, but a name that is empty once mapped fails.
inline constexpr DomainCase length_cases[] = {
    {"x..xn--zca", "x..xn--zca"},
    {"x..\u00df", "x..xn--zca"},
    {".", "."},
    {"\u3002", "."},
    {"a.b\uff0ec\u3002d\uff61", "a.b.c.d."},
    {"x01234567890123456789012345678901234567890123456789012345678901x",
     "x01234567890123456789012345678901234567890123456789012345678901x"},
    {"x01234567890123456789012345678901234567890123456789012345678901\u2020",
     "xn--x01234567890123456789012345678901234567890123456789012345678901-6963b"},
    {"x01234567890123456789012345678901234567890123456789012345678901x.xn--zca",
     "x01234567890123456789012345678901234567890123456789012345678901x.xn--zca"},
    {"x01234567890123456789012345678901234567890123456789012345678901x.\u00df",
     "x01234567890123456789012345678901234567890123456789012345678901x.xn--zca"},
    {"1234567890\u00e41234567890123456789012345678901234567890123456",
     "xn--12345678901234567890123456789012345678901234567890123456-fxe"},
    {"01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "0123456789012345678901234567890123456789012345678.x",
     "01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "0123456789012345678901234567890123456789012345678.x"},
    {"01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "0123456789012345678901234567890123456789012345678.\u00df",
     "01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "01234567890123456789012345678901234567890123456789."
     "0123456789012345678901234567890123456789012345678.xn--zca"},
    {"", refused},
    {"\u00ad", refused},
    {"xn--", refused},
};

// Mapping: case folding, compatibility forms, ignored code points and
// normalisation all happen before encoding.
inline constexpr DomainCase mapping_cases[] = {
    {"www.eXample.cOm", "www.example.com"},
    {"B\u00fccher.de", "xn--bcher-kva.de"},
    {"BU\u0308CHER.DE", "xn--bcher-kva.de"},
    {"a\u0300.\u05d0\u0308", "xn--0ca.xn--ssa73l"},
    {"\u00e0\u0308.\u05d0", "xn--0ca81i.xn--4db"},
    {"U\u0308.xn--Tda", "xn--tda.xn--tda"},
    {"\u65e5\u672c\u8a9e\u3002\uff2a\uff30", "xn--wgv71a119e.jp"},
    {"\u0392\u039f\u0301\u039b\u039f\u03a3.COM", "xn--nxasmq6b.com"},
    {"\u00a1", "xn--7a"},
    {"\u2615", "xn--53h"},
    {"\u5919", "xn--bss"},
    {"a\u00adb", "ab"},
    {"\u02e3\u034f\u2115\u200b\ufe63\u00ad\uff0d\u180c\u212c\ufe00\u017f\u2064\U0001d530"
     "\U000e01ef\ufb04",
     "xn--bssffl"},
    {"\u2260", "xn--1ch"},
    {"\u226e", "xn--gdh"},
    {"\u226f", "xn--hdh"},
};

// Nontransitional processing keeps the deviation characters: ß, final ς, and
// the joiners where the joiner rules allow them.
inline constexpr DomainCase deviation_cases[] = {
    {"fass.de", "fass.de"},
    {"fa\u00df.de", "xn--fa-hia.de"},
    {"Fa\u00df.de", "xn--fa-hia.de"},
    {"\u03b2\u03cc\u03bb\u03bf\u03c2.com", "xn--nxasmm1c.com"},
    {"\u03b2\u03cc\u03bb\u03bf\u03c3.com", "xn--nxasmq6b.com"},
    {"www.\u0dc1\u0dca\u200d\u0dbb\u0dd3.com", "www.xn--10cl1a0b660p.com"},
    {"www.\u0dc1\u0dca\u0dbb\u0dd3.com", "www.xn--10cl1a0b.com"},
    {"\u0646\u0627\u0645\u0647\u200c\u0627\u06cc", "xn--mgba3gch31f060k"},
    {"\u0646\u0627\u0645\u0647\u0627\u06cc.com", "xn--mgba3gch31f.com"},
};

// CheckJoiners is true: ZWNJ and ZWJ pass only after a virama (and ZWNJ in
// the joining contexts), whether written out or inside an A-label.
inline constexpr DomainCase joiner_cases[] = {
    {"a\u094d\u200cb", "xn--ab-fsf604u"},
    {"xn--ab-fsf604u", "xn--ab-fsf604u"},
    {"a\u094d\u200db", "xn--ab-fsf014u"},
    {"a\u200cb", refused},
    {"xn--ab-j1t", refused},
    {"a\u200db", refused},
    {"xn--ab-m1t", refused},
    {"\u200d.example", refused},
    {"xn--1ug.example", refused},
    {"\u200cx\u200dn\u200c-\u200d-b\u00df", refused},
    {"xn--xn--bss-7z6ccid", refused},
    {"1.xn--abcdexyz-qyacaaabaaaaaaabaaaaaaaaabaaaaaaaaabaaaaaaaa010ze2isb1140zba8cc", refused},
};

// CheckBidi is true: once any label is right-to-left, every label must keep
// the Bidi Rule.
inline constexpr DomainCase bidi_cases[] = {
    {"\u064a.", "xn--mhb."}, {"\u064aa", refused},   {"\u064a.1", refused},
    {"xn--mhb.1", refused},  {"xn--a-yoc", refused},
};

// A-labels are decoded and checked like the labels they encode; invalid
// Punycode, a non-ASCII character after "xn--", an encoding of something
// disallowed or not in NFC, and an A-label inside an A-label all fail.
inline constexpr DomainCase punycode_cases[] = {
    {"xn--zca.xn--zca", "xn--zca.xn--zca"},
    {"xn--zca.\u00df", "xn--zca.xn--zca"},
    {"XN--ZCA", "xn--zca"},
    {"xn--fa-hia.de", "xn--fa-hia.de"},
    {"xn--bss", "xn--bss"},
    {"xn--a", refused},
    {"xn--a.xn--zca", refused},
    {"xn--a.\u00df", refused},
    {"xn--ls8h=", refused},
    {"xn--te\u0161la", refused},
    {"xn--zn7c.com", refused},
    {"xn--u-ccb", refused},
    {"xn--acom-0w1b", refused},
    {"xn--a-ecp.ru", refused},
    {"xn--0.pt", refused},
    {"xn--a.pt", refused},
    {"xn--a-\u00c4.pt", refused},
    {"XN--A-A\u0308.PT", refused},
    {"a.b.c.xn--pokxncvks", refused},
    {"a.b.c.Xn--pokxncvks", refused},
    {"xn--xn--a--gua.pt", refused},
    {"xn--xn---epa", refused},
};

// Code points that are disallowed, or that map to a forbidden domain code
// point, fail; the other ASCII punctuation passes because UseSTD3ASCIIRules is
// false.
inline constexpr DomainCase code_point_cases[] = {
    {"!\"$&'()*+,-.;=_`{}~", "!\"$&'()*+,-.;=_`{}~"},
    {"a_b.com", "a_b.com"},
    {"\ufffd.com", refused},
    {"\ufdd0zyx.com", refused},
    {"a\u2488com", refused},
    {"\u0300a", refused},
    {"\uff05\uff14\uff11.com", refused},
    {"GOO\u00a0\u3000goo.com", refused},
    {"a\uff0fb", refused},
    {"a b", refused},
    {"a%b", refused},
    {"a|b", refused},
};

// Where the host, which runs ICU's UTS #46, answers otherwise than the test
// data. Each is kept so that a change in either side shows.
struct KnownDifference {
    std::string_view input;
    const char* test_data_ascii;
    const char* host_ascii;
};

inline constexpr KnownDifference known_differences[] = {
    // The test data follows RFC 5893's note that an all-ASCII label starting
    // with a digit may come before a right-to-left label. ICU holds the ASCII
    // labels of a Bidi domain name to the Bidi Rule's first condition (start
    // with a letter), so it refuses "1" there; "\u064a.1" is refused by both.
    {"1.\u064a", "1.xn--mhb", refused},
};

}  // namespace orvel::url::domain_cases
