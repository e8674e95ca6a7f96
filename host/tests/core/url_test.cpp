#include "url/url.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <vector>

// Cases from the WHATWG URL Standard's examples and its well-known test data:
// each input is parsed with no base URL and must give exactly this href, or fail.
namespace orvel::url {
namespace {

using namespace std::string_view_literals;

constexpr const char* fails = nullptr;

struct HrefCase {
    std::string_view input;
    const char* href;  // `fails` when the input must not parse.
};

std::ostream& operator<<(std::ostream& stream, const HrefCase& href_case) {
    return stream << '"' << href_case.input << '"';
}

class UrlHref : public ::testing::TestWithParam<HrefCase> {};

TEST_P(UrlHref, ParsesToTheStandardHref) {
    const auto& href_case = GetParam();
    const auto result = parse(href_case.input);
    if (href_case.href == fails) {
        EXPECT_FALSE(result.ok()) << "parsed to " << result.value().href();
        return;
    }
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value().href(), href_case.href);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, UrlHref,
    ::testing::Values(HrefCase{"HTTP://EXAMPLE.COM/", "http://example.com/"},
                      HrefCase{"HtTpS://example.com", "https://example.com/"},
                      HrefCase{"a1+-.B:rest", "a1+-.b:rest"},
                      HrefCase{"1http://example.com", fails}, HrefCase{"+http://x", fails},
                      HrefCase{"ht tp://x", fails}, HrefCase{"http", fails},
                      HrefCase{":foo", fails}, HrefCase{"", fails},
                      HrefCase{"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
                      HrefCase{"web+demo:/..//not-a-host/", "web+demo:/.//not-a-host/"}));

INSTANTIATE_TEST_SUITE_P(
    SpecialAuthority, UrlHref,
    ::testing::Values(HrefCase{"http:example.com/", "http://example.com/"},
                      HrefCase{"http:/example.com/", "http://example.com/"},
                      HrefCase{"http:///example.com/", "http://example.com/"},
                      HrefCase{"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
                      HrefCase{"https:/\\/\\example.com", "https://example.com/"},
                      HrefCase{"http://example.com\\foo", "http://example.com/foo"},
                      HrefCase{"https://", fails}, HrefCase{"http:", fails},
                      HrefCase{"http:/", fails}, HrefCase{"http:///", fails},
                      HrefCase{"http://?", fails}, HrefCase{"http://#", fails},
                      HrefCase{"ftp://x", "ftp://x/"}, HrefCase{"ws://x/", "ws://x/"}));

INSTANTIATE_TEST_SUITE_P(
    Credentials, UrlHref,
    ::testing::Values(HrefCase{"http://user:pass@example.com:8080/",
                               "http://user:pass@example.com:8080/"},
                      HrefCase{"http://user@example.com", "http://user@example.com/"},
                      HrefCase{"http://:pass@example.com", "http://:pass@example.com/"},
                      HrefCase{"http://user:@example.com", "http://user@example.com/"},
                      HrefCase{"http://@example.com", "http://example.com/"},
                      HrefCase{"http://a@b@c/", "http://a%40b@c/"},
                      HrefCase{"http://a:b:c@d/", "http://a:b%3Ac@d/"},
                      HrefCase{"http://us er:p;w@example.com", "http://us%20er:p%3Bw@example.com/"},
                      HrefCase{"http://\u00f1@x", "http://%C3%B1@x/"},
                      HrefCase{"http://user@/", fails}, HrefCase{"http://user@", fails},
                      HrefCase{"http://user:pass@:80/", fails}));

INSTANTIATE_TEST_SUITE_P(
    Ports, UrlHref,
    ::testing::Values(HrefCase{"http://example.com:80/", "http://example.com/"},
                      HrefCase{"https://example.com:443", "https://example.com/"},
                      HrefCase{"http://example.com:443", "http://example.com:443/"},
                      HrefCase{"ws://x:80", "ws://x/"}, HrefCase{"wss://x:443", "wss://x/"},
                      HrefCase{"ftp://x:21/", "ftp://x/"},
                      HrefCase{"http://example.com:0080/", "http://example.com/"},
                      HrefCase{"http://example.com:/", "http://example.com/"},
                      HrefCase{"http://example.com:", "http://example.com/"},
                      HrefCase{"http://example.com:0", "http://example.com:0/"},
                      HrefCase{"http://example.com:65535", "http://example.com:65535/"},
                      HrefCase{"sc://x:80/", "sc://x:80/"},
                      HrefCase{"http://[::1]:8080/", "http://[::1]:8080/"},
                      HrefCase{"http://a:65536", fails}, HrefCase{"http://a:0x", fails},
                      HrefCase{"http://a:8a", fails}, HrefCase{"http://a:-1", fails},
                      HrefCase{"http://:80", fails}, HrefCase{"sc://:80/", fails},
                      HrefCase{"file://host:80/", fails}));

INSTANTIATE_TEST_SUITE_P(
    Ipv4, UrlHref,
    ::testing::Values(
        HrefCase{"http://0x7f.1/", "http://127.0.0.1/"},
        HrefCase{"http://4294967295", "http://255.255.255.255/"},
        HrefCase{"http://0xffffffff", "http://255.255.255.255/"},
        HrefCase{"http://0300.0250.0.1", "http://192.168.0.1/"},
        HrefCase{"http://0X7F.0.0.1", "http://127.0.0.1/"},
        HrefCase{"http://0x", "http://0.0.0.0/"}, HrefCase{"http://1.2.3", "http://1.2.0.3/"},
        HrefCase{"http://1.2", "http://1.0.0.2/"}, HrefCase{"http://1.256", "http://1.0.1.0/"},
        HrefCase{"http://1", "http://0.0.0.1/"}, HrefCase{"http://1.2.3.4.", "http://1.2.3.4/"},
        HrefCase{"http://1.2.3.4..", "http://1.2.3.4../"},
        HrefCase{"http://foo.09..", "http://foo.09../"},
        HrefCase{"http://12.example", "http://12.example/"},
        HrefCase{"http://%30%78%63%30%2e%30%32%35%30.01", "http://192.168.0.1/"},
        HrefCase{"http://192.168.0.257", fails}, HrefCase{"http://1.2.3.4.5", fails},
        HrefCase{"http://1.2.3.4.5.", fails}, HrefCase{"http://999999999999/", fails},
        HrefCase{"http://0..0x300/", fails}, HrefCase{"http://4294967296", fails},
        HrefCase{"http://0xffffffff1", fails}, HrefCase{"http://256.0.0.1", fails},
        HrefCase{"http://1.2.3.08", fails}, HrefCase{"http://09", fails},
        HrefCase{"http://foo.09", fails}, HrefCase{"http://foo.0x4", fails},
        HrefCase{"http://foo.0x", fails}, HrefCase{"http://example.com.12", fails},
        HrefCase{"http://1.2.3.4.0x", fails}));

INSTANTIATE_TEST_SUITE_P(
    Ipv6, UrlHref,
    ::testing::Values(
        HrefCase{"http://[::1]", "http://[::1]/"}, HrefCase{"http://[1:0::]", "http://[1::]/"},
        HrefCase{"http://[::127.0.0.1]", "http://[::7f00:1]/"},
        HrefCase{"http://[0:0:0:0:0:0:13.1.68.3]", "http://[::d01:4403]/"},
        HrefCase{"http://[::ffff:192.168.0.1]", "http://[::ffff:c0a8:1]/"},
        HrefCase{"http://[1:2:3:4:5:6:1.2.3.4]", "http://[1:2:3:4:5:6:102:304]/"},
        HrefCase{"http://[2001:DB8::1]", "http://[2001:db8::1]/"},
        HrefCase{"http://[0001:0db8:0000::0001]", "http://[1:db8::1]/"},
        HrefCase{"http://[1:0:0:2:0:0:0:3]", "http://[1:0:0:2::3]/"},
        HrefCase{"http://[1:0:0:2:0:0:3:4]", "http://[1::2:0:0:3:4]/"},
        HrefCase{"http://[1:0:3:4:5:6:7:8]", "http://[1:0:3:4:5:6:7:8]/"},
        HrefCase{"http://[0:0:0:0:0:0:0:0]", "http://[::]/"},
        HrefCase{"http://[::]", "http://[::]/"},
        HrefCase{"http://[1:2:3:4:5:6:7::]", "http://[1:2:3:4:5:6:7:0]/"},
        HrefCase{"sc://[::1]/", "sc://[::1]/"}, HrefCase{"http://[::1", fails},
        HrefCase{"http://[]", fails}, HrefCase{"http://[:1]", fails},
        HrefCase{"http://[1:::2]", fails}, HrefCase{"http://[1::2::3]", fails},
        HrefCase{"http://[1:2:3:4:5:6:7:8:9]", fails}, HrefCase{"http://[1:2:3:4:5:6:7]", fails},
        HrefCase{"http://[1:]", fails}, HrefCase{"http://[12345::]", fails},
        HrefCase{"http://[g::]", fails}, HrefCase{"http://[::1.2.3.]", fails},
        HrefCase{"http://[::1.2.3]", fails}, HrefCase{"http://[::1.2.3.4.5]", fails},
        HrefCase{"http://[::01.2.3.4]", fails}, HrefCase{"http://[::256.0.0.1]", fails},
        HrefCase{"http://[::.1.2.3]", fails}, HrefCase{"http://[1:2:3:4:5:6:7:1.2.3.4]", fails},
        HrefCase{"http://[::1]x", fails}, HrefCase{"http://x[::1]", fails},
        HrefCase{"sc://[::1", fails}));

INSTANTIATE_TEST_SUITE_P(
    HostCodePoints, UrlHref,
    ::testing::Values(
        HrefCase{"http://%41.com", "http://a.com/"}, HrefCase{"http://a%2Eb", "http://a.b/"},
        HrefCase{"http://%ef%bc%a1.com", "http://a.com/"}, HrefCase{"http://a\tb", "http://ab/"},
        HrefCase{"http://%zz", fails}, HrefCase{"http://%25", fails}, HrefCase{"http://a%b", fails},
        HrefCase{"http://%ff.com", fails}, HrefCase{"http://a%2fb", fails},
        HrefCase{"http://a%00b", fails}, HrefCase{"http://a<b", fails},
        HrefCase{"http://a>b", fails}, HrefCase{"http://a b", fails}, HrefCase{"http://a^b", fails},
        HrefCase{"http://a|b", fails}, HrefCase{"http://a\x7f", fails},
        HrefCase{"http://a\x01z", fails},
        // A NUL inside a non-ASCII domain once cut short the C string handed
        // to the IDNA library, so "\u00f1\0evil" was accepted as "xn--ida".
        HrefCase{"http://%C3%B1%00evil", fails}, HrefCase{"http://\u00f1\0evil"sv, fails},
        HrefCase{"sc://%41", "sc://%41"}, HrefCase{"sc://a%b", "sc://a%b"},
        HrefCase{"sc://a\x7f", "sc://a%7F"}, HrefCase{"sc://a\x01z", "sc://a%01z"},
        HrefCase{"sc://HOST", "sc://HOST"}, HrefCase{"sc://a<b", fails},
        HrefCase{"sc://a b", fails}, HrefCase{"sc://a^b", fails}));

INSTANTIATE_TEST_SUITE_P(
    DomainToAscii, UrlHref,
    ::testing::Values(
        HrefCase{"http://EXAMPLE.com", "http://example.com/"},
        HrefCase{"https://fa\u00df.ExAmPlE/", "https://xn--fa-hia.example/"},
        HrefCase{"http://m\u00fcnchen.de", "http://xn--mnchen-3ya.de/"},
        HrefCase{"http://\u4f60\u597d\u4f60\u597d", "http://xn--6qqa088eba/"},
        HrefCase{"http://\uff27\uff2f.com", "http://go.com/"},
        HrefCase{"http://ex\u3002ample", "http://ex.ample/"},
        HrefCase{"http://ex\uff0eample", "http://ex.ample/"},
        HrefCase{"http://ex\uff61ample", "http://ex.ample/"},
        HrefCase{"http://a\u00adb", "http://ab/"},
        HrefCase{"http://XN--ZCA.com", "http://xn--zca.com/"},
        HrefCase{"http://ab--cd", "http://ab--cd/"}, HrefCase{"http://-x-.com", "http://-x-.com/"},
        HrefCase{"http://a_b.com", "http://a_b.com/"},
        // IDNA2008's hyphen rules, which the Standard turns off, once rejected
        // ASCII labels next to a Unicode one.
        HrefCase{"http://ab--c.\u00f1.com", "http://ab--c.xn--ida.com/"},
        HrefCase{"http://-x.\u00f1", "http://-x.xn--ida/"}, HrefCase{"http://xn--", fails},
        HrefCase{"http://a.xn--", fails}, HrefCase{"http://xn--a.com", fails},
        HrefCase{"http://xn--pokxncvks", fails}, HrefCase{"http://a.b.c.xn--pokxncvks", fails},
        HrefCase{"http://10.0.0.xn--pokxncvks", fails}, HrefCase{"http://\u00ad/", fails},
        HrefCase{"http://a\u200cb", fails}, HrefCase{"http://\u0661.a", fails},
        HrefCase{"http://\u05d0a", fails}, HrefCase{"http://a\u05d0", fails},
        HrefCase{"http://\u05d0.a", "http://xn--4db.a/"}, HrefCase{"http://\ufdd0zyx.com", fails},
        HrefCase{"http://\uff05\uff14\uff11.com", fails}, HrefCase{"http://\ufffd.com", fails},
        HrefCase{"http://www.foo\u3002bar.com", "http://www.foo.bar.com/"},
        HrefCase{"http://GOO\u200b\u2060\ufeffgoo.com", "http://googoo.com/"},
        HrefCase{"http://GOO\u00a0\u3000goo.com", fails},
        HrefCase{"http://\uff05\uff10\uff10.com", fails},
        HrefCase{"http://%ef%b7%90zyx.com", fails}, HrefCase{"https://%EF%BF%BD", fails},
        HrefCase{"http://a.b.c.XN--pokxncvks", fails},
        HrefCase{"http://10.0.0.xN--pokxncvks", fails},
        HrefCase{"ftp://%e2%98%83", "ftp://xn--n3h/"},
        HrefCase{"https://%e2%98%83", "https://xn--n3h/"},
        HrefCase{"http://\uff10\uff38\uff43\uff10\uff0e\uff10\uff12\uff15\uff10\uff0e\uff10\uff11",
                 "http://192.168.0.1/"},
        HrefCase{"http://\U0001f4a9", "http://xn--ls8h/"},
        HrefCase{"http://\U0001f4a9.123/", fails}, HrefCase{"https://example.com%80/", fails},
        HrefCase{"https://example.com%A0/", fails}, HrefCase{"https://a%C2%ADb/", "https://ab/"},
        HrefCase{"file://a\u00adb/p", "file://ab/p"}, HrefCase{"file://a%C2%ADb/p", "file://ab/p"},
        HrefCase{"file://\u00ad/p", fails}, HrefCase{"file://%C2%AD/p", fails},
        HrefCase{"file://xn--/p", fails},
        // ICU on its own accepts an A-label inside an A-label: it reports it
        // only as hyphens in the third and fourth positions, which the
        // Standard ignores.
        HrefCase{"https://xn--xn--a--gua.pt/", fails}));

INSTANTIATE_TEST_SUITE_P(
    NonSpecial, UrlHref,
    ::testing::Values(HrefCase{"sc://\u00f1", "sc://%C3%B1"},
                      HrefCase{"sc://fa\u00df.ExAmPlE/", "sc://fa%C3%9F.ExAmPlE/"},
                      HrefCase{"sc://", "sc://"}, HrefCase{"sc:///", "sc:///"},
                      HrefCase{"sc:/path", "sc:/path"}, HrefCase{"sc:\\\\x\\y", "sc:\\\\x\\y"},
                      HrefCase{"sc://x\\y", fails}, HrefCase{"mailto:x", "mailto:x"},
                      HrefCase{"mailto:a@b.example?subject=hi there",
                               "mailto:a@b.example?subject=hi%20there"},
                      HrefCase{"javascript:alert(1)", "javascript:alert(1)"},
                      HrefCase{"urn:isbn:0451450523", "urn:isbn:0451450523"},
                      HrefCase{"sc:a b", "sc:a b"}, HrefCase{"sc:a #b", "sc:a%20#b"},
                      HrefCase{"sc:a ?b", "sc:a%20?b"}, HrefCase{"sc:\u00f1", "sc:%C3%B1"},
                      HrefCase{"sc://@/", fails}));

INSTANTIATE_TEST_SUITE_P(
    File, UrlHref,
    ::testing::Values(HrefCase{"file:///tmp", "file:///tmp"},
                      HrefCase{"FILE:///tmp", "file:///tmp"}, HrefCase{"file:/tmp", "file:///tmp"},
                      HrefCase{"file:tmp", "file:///tmp"}, HrefCase{"file:", "file:///"},
                      HrefCase{"file://localhost/etc", "file:///etc"},
                      HrefCase{"file://LOCALHOST/etc", "file:///etc"},
                      HrefCase{"file://example.com/share", "file://example.com/share"},
                      HrefCase{"file://1.2.3/x", "file://1.2.0.3/x"},
                      HrefCase{"file://[::1]/x", "file://[::1]/x"},
                      HrefCase{"file:\\\\server\\share", "file://server/share"},
                      HrefCase{"file://C:/Windows", "file:///C:/Windows"},
                      HrefCase{"file:///C|/x", "file:///C:/x"},
                      HrefCase{"file:///C:/../x", "file:///C:/x"}, HrefCase{"file://a<b/", fails},
                      HrefCase{"file://%zz/", fails}));

INSTANTIATE_TEST_SUITE_P(
    Whitespace, UrlHref,
    ::testing::Values(HrefCase{"  http://example.com/  ", "http://example.com/"},
                      HrefCase{"\0\x1f http://x/ \x01\0"sv, "http://x/"},
                      HrefCase{"ht\ttp://ex\nample.com/\r", "http://example.com/"},
                      HrefCase{"http://example.com/a\tb", "http://example.com/ab"},
                      HrefCase{"http://example.com/ a", "http://example.com/%20a"},
                      HrefCase{"http://exa mple.com", fails}, HrefCase{" \t\n", fails}));

INSTANTIATE_TEST_SUITE_P(
    PathQueryFragment, UrlHref,
    ::testing::Values(
        HrefCase{"https://example.com/a b?x#y", "https://example.com/a%20b?x#y"},
        HrefCase{"http://example.com?x#y", "http://example.com/?x#y"},
        HrefCase{"http://example.com?", "http://example.com/?"},
        HrefCase{"http://example.com#", "http://example.com/#"},
        HrefCase{"http://example.com/a/./b/../c", "http://example.com/a/c"},
        HrefCase{"http://example.com/%2e%2E/x", "http://example.com/x"},
        HrefCase{"http://example.com/a/..", "http://example.com/"},
        HrefCase{"http://example.com/a/.", "http://example.com/a/"},
        HrefCase{"http://example.com/\u00f1", "http://example.com/%C3%B1"},
        HrefCase{"http://example.com/{}^`\"<>", "http://example.com/%7B%7D%5E%60%22%3C%3E"},
        HrefCase{"http://example.com/?q='x' \"", "http://example.com/?q=%27x%27%20%22"},
        HrefCase{"sc://x/?q='x'", "sc://x/?q='x'"},
        HrefCase{"http://example.com/#a b`", "http://example.com/#a%20b%60"},
        HrefCase{"http://example.com/#a#b?", "http://example.com/#a#b?"},
        HrefCase{"http://example.com/\xff", "http://example.com/%EF%BF%BD"}));

}  // namespace
}  // namespace orvel::url
