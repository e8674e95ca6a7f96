// The service's claim on its data directory: the mode it gives or accepts,
// and one service per directory.
#include "data_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "process.h"
#include "service_fixture.h"

namespace orvel::service {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return 0;
    }
    return status.st_mode & 07777U;
}

// Starting on an existing directory once set its mode to 0700, so a shared
// 1777 directory lost its sticky bit and every other user their access.
TEST(DataDirectory, ANewDirectoryIsPrivateAndAnExistingOneKeepsItsModeUnlessAnyoneMayWrite) {
    testing::TempDir parent;
    struct Case {
        const char* name;
        std::optional<unsigned> existing_mode;
        bool claimed;
        unsigned mode_after;
    };
    const Case cases[] = {
        {"new", std::nullopt, true, 0700},
        {"existing, group-readable", 0750, true, 0750},
        {"existing, private", 0700, true, 0700},
        {"existing, writable by all with the sticky bit", 01777, false, 01777},
        {"existing, writable by all", 0777, false, 0777},
    };
    for (const auto& test_case : cases) {
        const fs::path directory = parent.path() / test_case.name / "data";
        if (test_case.existing_mode) {
            fs::create_directories(directory);
            ASSERT_EQ(::chmod(directory.c_str(), *test_case.existing_mode), 0);
        }
        const auto claimed = claim_data_directory(directory);
        EXPECT_EQ(claimed.ok(), test_case.claimed) << test_case.name;
        EXPECT_EQ(mode_of(directory), test_case.mode_after) << test_case.name;
        if (!claimed.ok()) {
            EXPECT_NE(claimed.error().message.find("may be written by every user"),
                      std::string::npos)
                << claimed.error().message;
        }
    }
}

// A second service on the same directory took over the database and ended
// the first one's live run after the bridge grace period. It now stops at
// once, naming the directory and the service that holds it.
TEST(DataDirectory, ASecondServiceOnTheSameDirectoryExitsNamingTheFirst) {
    testing::ServiceProcess first;
    const auto second = testing::run_program(
        {ORVEL_SERVICE_BINARY, "--data-dir", first.data_dir().string(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(second.exit_code, 1);
    const std::regex refusal("orvel-service: another orvel-service is using " +
                             std::regex_replace(first.data_dir().string(),
                                                std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                             R"( \(pid (\d+)\)\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(second.error, match, refusal)) << second.error;
    EXPECT_EQ(std::stoi(match[1]), first.pid());

    // The first still serves; once it is gone, killed without warning, the
    // directory is free again.
    testing::UserClient user(first.url());
    EXPECT_EQ(user.get("/v1/users/me").status, 401);
    first.kill();
    EXPECT_TRUE(claim_data_directory(first.data_dir()).ok());
}

}  // namespace
}  // namespace orvel::service
