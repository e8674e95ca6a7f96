/*
 * Feeds raw text to the log escaper and compares the result with the exact escaped form, once as a
 * returned string and once appended to a line already begun.
 */
#include "orvel/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::common {
namespace {

struct Case {
    std::string text;
    std::string escaped;
};

// A backslash is doubled so that a typed \n differs from an escaped line feed. The bytes C2 85
// decode to U+0085, a control, and are escaped, while C2 A0 is U+00A0 and stays. The NUL case
// passes its length, 15, because a plain literal would end at the NUL.
TEST(EscapeLogText, KeepsEveryValueOnOneLineAndTerminalControlsInert) {
    const Case cases[] = {
        {"", ""},
        {"plain text stays", "plain text stays"},
        {"user\n2024-05-01T12:00:00Z orvel: forged", R"(user\n2024-05-01T12:00:00Z orvel: forged)"},
        {"cr\r lf\n crlf\r\n", R"(cr\r lf\n crlf\r\n)"},
        {"tab\there", R"(tab\there)"},
        {"\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
        {std::string("nul\0bell\a back\b", 15), R"(nul\x00bell\x07 back\x08)"},
        {"del\x7f", R"(del\x7f)"},
        {"C:\\path\\n is no line feed", R"(C:\\path\\n is no line feed)"},
        {"next line \xc2\x85 csi \xc2\x9b", R"(next line \u0085 csi \u009b)"},
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x9c\x93 \xf0\x9f\x9a\x80",
         "caf\xc3\xa9 \xc2\xa0 \xe2\x9c\x93 \xf0\x9f\x9a\x80"},
        {"lone lead byte \xc2", "lone lead byte \xc2"},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(escape_log_text(test_case.text), test_case.escaped) << test_case.escaped;
    }
}

TEST(EscapeLogText, AppendsAfterWhatTheLineAlreadyHolds) {
    std::string line = "2024-05-01T12:00:00Z ";
    append_log_text(line, "a\nb");
    EXPECT_EQ(line, R"(2024-05-01T12:00:00Z a\nb)");
}

}  // namespace
}  // namespace orvel::common
