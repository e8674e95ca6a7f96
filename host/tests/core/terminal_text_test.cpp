#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/launch.hpp"
#include "terminal/utf8_stream.hpp"

namespace orvel::terminal {
namespace {

const std::string replacement = "\xEF\xBF\xBD";

struct DecodeCase {
    std::string_view name;
    std::vector<std::string> reads;
    std::string text;  // All pieces joined, including what finish() adds.
    std::size_t held_after_last_read;
};

class Utf8StreamDecodes : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8StreamDecodes, IntoValidTextPieceByPiece) {
    Utf8Stream stream;
    std::string joined;
    for (const auto& read : GetParam().reads) {
        const auto piece = stream.decode(read);
        // Each piece goes into JSON on its own, so each must be valid alone:
        // decoding it again changes nothing.
        Utf8Stream check;
        EXPECT_EQ(check.decode(piece), piece);
        EXPECT_EQ(check.held_back(), 0U);
        joined += piece;
    }
    EXPECT_EQ(stream.held_back(), GetParam().held_after_last_read);
    joined += stream.finish();
    EXPECT_EQ(joined, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8StreamDecodes,
    ::testing::Values(
        DecodeCase{"ascii", {"hello"}, "hello", 0},
        DecodeCase{"two_byte_split", {"caf\xC3", "\xA9!"}, "caf\xC3\xA9!", 0},
        DecodeCase{
            "four_byte_split_three_ways", {"\xF0\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80", 0},
        DecodeCase{"euro_split_after_lead", {"\xE2", "\x82\xAC"}, "\xE2\x82\xAC", 0},
        // Output that ends inside a character: the stream's end replaces it.
        DecodeCase{"truncated_at_end", {"ok\xE2\x82"}, "ok" + replacement, 2},
        DecodeCase{"lone_continuation", {"a\x80z"}, "a" + replacement + "z", 0},
        DecodeCase{"invalid_lead", {"\xFF\xC0\xC1"}, replacement + replacement + replacement, 0},
        // A broken sequence is one replacement, and the byte that broke it
        // starts afresh.
        DecodeCase{"broken_then_ascii", {"\xE2\x82", "A"}, replacement + "A", 0},
        DecodeCase{
            "overlong_three_byte", {"\xE0\x80\x80"}, replacement + replacement + replacement, 0},
        DecodeCase{"surrogate", {"\xED\xA0\x80"}, replacement + replacement + replacement, 0},
        DecodeCase{"above_unicode",
                   {"\xF4\x90\x80\x80"},
                   replacement + replacement + replacement + replacement,
                   0},
        DecodeCase{"escape_sequences_pass", {"\x1B[31mred\x1B[0m"}, "\x1B[31mred\x1B[0m", 0}),
    [](const auto& info) { return std::string(info.param.name); });

class WorkingDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "home-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home = pattern;
        std::filesystem::create_directory(home + "/projects");
        std::ofstream(home + "/notes.txt") << "x";
    }
    void TearDown() override { std::filesystem::remove_all(home); }

    std::string home;
};

TEST_F(WorkingDirectory, ExpandsTheHomeAndRefusesWhatIsNoDirectory) {
    struct Case {
        std::string requested;
        std::string expected;  // The path, or "error:" and the text.
    };
    const std::vector<Case> cases = {
        {"~", home},
        {"~/projects", home + "/projects"},
        {home + "/projects", home + "/projects"},
        {"~/missing", "error:No such file or directory: " + home + "/missing"},
        {"~/notes.txt", "error:Not a directory: " + home + "/notes.txt"},
        {"projects", "error:the working directory must be absolute or start with \"~\": projects"},
        // Another user's home is not looked up: "~name" is no expansion.
        {"~root", "error:the working directory must be absolute or start with \"~\": ~root"},
    };
    for (const auto& each : cases) {
        const auto resolved = resolve_working_directory(each.requested, home);
        EXPECT_EQ(resolved.ok() ? resolved.value() : "error:" + resolved.error().message,
                  each.expected)
            << each.requested;
    }
    const auto homeless = resolve_working_directory("~", std::nullopt);
    ASSERT_FALSE(homeless.ok());
    EXPECT_EQ(homeless.error().message,
              "the home directory is not known, so \"~\" cannot be expanded");
}

TEST(SessionEnvironment, IsTheHostsThenThePagesThenTheTerminalType) {
    const auto environment =
        session_environment({"PATH=/bin", "TERM=dumb", "LANG=C.UTF-8", "NOVALUE="},
                            {{"LANG", "de_DE.UTF-8"}, {"PROJECT", "orvel"}});
    ASSERT_TRUE(environment.ok());
    EXPECT_EQ(environment.value(),
              (std::vector<std::string>{"PATH=/bin", "TERM=xterm-256color", "LANG=de_DE.UTF-8",
                                        "NOVALUE=", "PROJECT=orvel", "COLORTERM=truecolor"}));
}

TEST(SessionEnvironment, RefusesNamesThatCannotBeVariables) {
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"", "x"},
                                                          {"A=B", "x"},
                                                          {std::string("A\0B", 3), "x"},
                                                          {"A", std::string("x\0y", 3)}}) {
        const auto environment = session_environment({}, {{name, value}});
        EXPECT_FALSE(environment.ok()) << name;
    }
}

}  // namespace
}  // namespace orvel::terminal
