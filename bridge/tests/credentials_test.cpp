/*
 * Exercises saving and loading the bridge's credentials on the real file system, each test in its
 * own temporary directory. The first follows one file from its path through its permission bits to
 * the values read back; the second separates a missing file from an incomplete one.
 */
#include "credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "process.h"

namespace orvel::bridge {
namespace {

TEST(Credentials, AreStoredReadableByTheOwnerOnly) {
    const testing::TempDir home;
    // The lookup is passed in, so the test picks the directory without touching the process's own
    // environment.
    const auto path = credentials_path([&](const char* name) -> std::optional<std::string> {
        return std::string(name) == "XDG_CONFIG_HOME"
                   ? std::optional<std::string>((home.path() / "config").string())
                   : std::nullopt;
    });
    EXPECT_EQ(path, home.path() / "config" / "orvel" / "bridge.json");

    const Credentials written{.api_url = "http://127.0.0.1:8000",
                              .bridge_id = "b-1",
                              .secret = "s3cret",
                              .hostname = "host"};
    ASSERT_TRUE(save_credentials(path, written).ok());
    struct stat file_status {};
    ASSERT_EQ(::stat(path.c_str(), &file_status), 0);
    // st_mode also holds the file type; the mask leaves the nine permission bits, so a regular
    // file's 0100600 compares as 0600.
    EXPECT_EQ(file_status.st_mode & 0777U, 0600U);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &file_status), 0);
    EXPECT_EQ(file_status.st_mode & 0777U, 0700U);

    // Saving again replaces the file and keeps its mode.
    ASSERT_TRUE(save_credentials(path, written).ok());
    ASSERT_EQ(::stat(path.c_str(), &file_status), 0);
    EXPECT_EQ(file_status.st_mode & 0777U, 0600U);

    const auto read = load_credentials(path);
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read.value().has_value());
    EXPECT_EQ(read.value()->secret, "s3cret");
    EXPECT_EQ(read.value()->api_url, "http://127.0.0.1:8000");
}

TEST(Credentials, MissingMeansNotEnrolledAndDamagedIsAnError) {
    const testing::TempDir home;
    const auto missing = load_credentials(home.path() / "none.json");
    // A missing file is a success without a value, so a caller has to check both layers before
    // using the credentials.
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value().has_value());

    const auto damaged_path = home.path() / "damaged.json";
    // Valid JSON, but with fields missing. The temporary stream is closed at the end of the
    // statement, so the text is on disk before it is loaded.
    std::ofstream(damaged_path) << R"({"api_url": "http://x"})";
    EXPECT_FALSE(load_credentials(damaged_path).ok());
}

}  // namespace
}  // namespace orvel::bridge
