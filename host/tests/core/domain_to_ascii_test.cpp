/*
 * Converts domains to their ASCII form and compares each answer with a table of expected results.
 * Inputs are UTF-8 text that to_ascii decodes to code points before conversion. One suite holds
 * cases with a single agreed result; the other holds cases where the host and the test data are
 * recorded separately, and it is the host's column that is asserted. The last test works out its
 * expected value at run time from the Unicode version of the loaded ICU data.
 */
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <ostream>
#include <string>

#include "domain_to_ascii_cases.h"
#include "url/code_points.h"
#include "url/host_parser.h"

namespace orvel::url::domain_cases {

// GoogleTest prints a parameter through its stream operator, so a failing case shows its quoted
// input instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& stream, const DomainCase& domain_case) {
    return stream << '"' << domain_case.input << '"';
}

std::ostream& operator<<(std::ostream& stream, const KnownDifference& difference) {
    return stream << '"' << difference.input << '"';
}

namespace {

Result<std::string> to_ascii(std::string_view domain) {
    return detail::domain_to_ascii(detail::utf8_decode(domain));
}

class DomainToAsciiCases : public ::testing::TestWithParam<DomainCase> {};

TEST_P(DomainToAsciiCases, GivesTheResultBrowsersGive) {
    const auto& domain_case = GetParam();
    const auto result = to_ascii(domain_case.input);
    if (domain_case.ascii == refused) {
        // The streamed part is evaluated only when the expectation fails, which is when the result
        // does hold a value to read.
        EXPECT_FALSE(result.ok()) << "converted to " << result.value();
        return;
    }
    // The assertion leaves the test on failure, so value() below is not reached for a refused
    // domain.
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value(), domain_case.ascii);
}

INSTANTIATE_TEST_SUITE_P(Hyphens, DomainToAsciiCases, ::testing::ValuesIn(hyphen_cases));
INSTANTIATE_TEST_SUITE_P(Lengths, DomainToAsciiCases, ::testing::ValuesIn(length_cases));
INSTANTIATE_TEST_SUITE_P(Mapping, DomainToAsciiCases, ::testing::ValuesIn(mapping_cases));
INSTANTIATE_TEST_SUITE_P(Deviations, DomainToAsciiCases, ::testing::ValuesIn(deviation_cases));
INSTANTIATE_TEST_SUITE_P(Joiners, DomainToAsciiCases, ::testing::ValuesIn(joiner_cases));
INSTANTIATE_TEST_SUITE_P(Bidi, DomainToAsciiCases, ::testing::ValuesIn(bidi_cases));
INSTANTIATE_TEST_SUITE_P(Punycode, DomainToAsciiCases, ::testing::ValuesIn(punycode_cases));
INSTANTIATE_TEST_SUITE_P(CodePoints, DomainToAsciiCases, ::testing::ValuesIn(code_point_cases));

class DomainToAsciiDifferences : public ::testing::TestWithParam<KnownDifference> {};

TEST_P(DomainToAsciiDifferences, GivesWhatIcuGives) {
    const auto& difference = GetParam();
    const auto result = to_ascii(difference.input);
    // The marker for a refusal is turned into words here, so that failure messages read as a
    // sentence.
    const std::string test_data =
        difference.test_data_ascii == refused ? "a refusal" : difference.test_data_ascii;
    if (difference.host_ascii == refused) {
        EXPECT_FALSE(result.ok()) << "converted to " << result.value() << "; the test data expects "
                                  << test_data;
        return;
    }
    ASSERT_TRUE(result.ok()) << result.error().message << "; the test data expects " << test_data;
    EXPECT_EQ(result.value(), difference.host_ascii) << "the test data expects " << test_data;
}

INSTANTIATE_TEST_SUITE_P(Icu, DomainToAsciiDifferences, ::testing::ValuesIn(known_differences));

// The mapping table is the one in the ICU data the host runs with, not one of
// its own. From Unicode 15.1 UTS #46 maps the capital sharp s (U+1E9E) to ß,
// so current browsers give "xn--fa-hia.de"; older data maps it to "ss", and a
// host on that data gives "fass.de" until the library is updated.
TEST(DomainToAsciiUnicodeVersion, CapitalSharpSFollowsTheUnicodeVersionOfTheData) {
    UVersionInfo version{};
    u_getUnicodeVersion(version);
    // The first two elements are the major and minor version: 15.0 gives false, 15.1 gives true,
    // and 16.0 is true by its major number alone.
    const bool maps_to_sharp_s = version[0] > 15 || (version[0] == 15 && version[1] >= 1);
    const auto result = to_ascii("FA\u1e9e.de");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value(), maps_to_sharp_s ? "xn--fa-hia.de" : "fass.de");
}

}  // namespace
}  // namespace orvel::url::domain_cases
