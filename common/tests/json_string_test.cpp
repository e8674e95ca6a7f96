#include "orvel/json_string.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace orvel::common {
namespace {

struct Case {
    std::string text;
    std::string literal;
};

// Every literal must also read back, through a full JSON parser, as the text
// it was written from: a stream line that does not is lost to the reader.
TEST(AppendJsonString, WritesALiteralThatReadsBackAsTheText) {
    const Case cases[] = {
        {"", R"("")"},
        {"plain line", R"("plain line")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\path", R"("C:\\path")"},
        {"tab\there", R"("tab\there")"},
        {"cr\r lf\n", R"("cr\r lf\n")"},
        {std::string("nul\0bell\a", 9), R"("nul\u0000bell\u0007")"},
        {"\x1b[31mred\x1b[0m", R"("\u001b[31mred\u001b[0m")"},
        {"\x7f del stays", "\"\x7f del stays\""},
        {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x9a\x80",
         "\"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x9a\x80\""},
    };
    for (const auto& [text, literal] : cases) {
        std::string out = "[";
        append_json_string(out, text);
        EXPECT_EQ(out.substr(1), literal) << text;
        out += "]";
        EXPECT_EQ(nlohmann::json::parse(out).at(0).get<std::string>(), text) << text;
    }
}

}  // namespace
}  // namespace orvel::common
