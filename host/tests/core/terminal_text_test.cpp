#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/launch.h"

namespace orvel::terminal {
namespace {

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
