/*
 * Checks the path functions, the glob matcher and the file-system scope with literal strings and
 * the results expected of them. The parts build on one idea: a path is reduced by its text alone,
 * then compared with patterns in which a slash may or may not count as a boundary. The scope cases
 * at the end combine the two, so a change to normalising or matching can show up there as a path
 * wrongly granted or refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "paths/posix_path.h"
#include "permissions/file_system_scope.h"
#include "permissions/glob.h"

namespace orvel {
namespace {

// Parent steps cancel the segment before them, and what cannot be cancelled depends on the start:
// "/../a" becomes "/a" because the root has no parent, while "../a" keeps its step. A trailing
// slash survives.
TEST(PosixPath, NormalizesLexically) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"", "."},        {"/", "/"},      {"a/b/../c", "a/c"}, {"/a//b/./c/", "/a/b/c/"},
        {"../a", "../a"}, {"/../a", "/a"}, {"a/..", "."},       {"a/../..", ".."},
        {"./", "./"}};
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(paths::normalize(path), expected) << path;
    }
}

TEST(PosixPath, JoinsResolvesAndSplits) {
    EXPECT_EQ(paths::join(std::vector<std::string>{"/a", "b", "", "../c"}), "/a/c");
    EXPECT_EQ(paths::join(std::vector<std::string>{}), ".");
    // An absolute part discards everything before it, the base included. The next case has none,
    // so it starts from the base: /work/a/../b gives /work/b.
    EXPECT_EQ(paths::resolve(std::vector<std::string>{"a", "/b", "c"}, "/work"), "/b/c");
    EXPECT_EQ(paths::resolve(std::vector<std::string>{"a/", "../b"}, "/work"), "/work/b");
    EXPECT_EQ(paths::resolve(std::vector<std::string>{}, "/work/"), "/work");
    EXPECT_EQ(paths::basename("/a/b.txt", std::nullopt), "b.txt");
    EXPECT_EQ(paths::basename("/a/b.txt/", ".txt"), "b");
    // The suffix is cut only when something would remain, so a name equal to its suffix stays
    // whole.
    EXPECT_EQ(paths::basename(".txt", ".txt"), ".txt");
    EXPECT_EQ(paths::basename("/", std::nullopt), "");
    EXPECT_EQ(paths::dirname("/a/b/"), "/a");
    EXPECT_EQ(paths::dirname("/a"), "/");
    EXPECT_EQ(paths::dirname("a"), ".");
    EXPECT_EQ(paths::dirname(""), ".");
    EXPECT_EQ(paths::extname("index.html"), ".html");
    EXPECT_EQ(paths::extname("archive.tar.gz"), ".gz");
    EXPECT_EQ(paths::extname(".profile"), "");
    EXPECT_EQ(paths::extname("name."), ".");
    EXPECT_EQ(paths::extname("/dir.d/file"), "");
    EXPECT_TRUE(paths::is_absolute("/x"));
    EXPECT_FALSE(paths::is_absolute("x/"));
}

TEST(Glob, MatchesLabelsAndPaths) {
    using permissions::glob_matches;
    using permissions::GlobMode;
    EXPECT_TRUE(glob_matches("main", "main", GlobMode::label));
    EXPECT_FALSE(glob_matches("main", "main2", GlobMode::label));
    EXPECT_FALSE(glob_matches("main", "", GlobMode::label));
    EXPECT_TRUE(glob_matches("m*", "main", GlobMode::label));
    EXPECT_TRUE(glob_matches("ma?n", "main", GlobMode::label));
    EXPECT_TRUE(glob_matches("*", "a/b", GlobMode::label));
    // In path mode a single star stops at a slash and only the double star crosses it; in label
    // mode a slash is an ordinary character.
    EXPECT_FALSE(glob_matches("/data/*", "/data/a/b", GlobMode::path));
    EXPECT_TRUE(glob_matches("/data/*", "/data/a", GlobMode::path));
    EXPECT_TRUE(glob_matches("/data/**", "/data/a/b", GlobMode::path));
    EXPECT_FALSE(glob_matches("/data/?", "/data//", GlobMode::path));
}

TEST(FileSystemScope, TheUiScopeForbidsEveryPath) {
    for (const std::string_view path :
         {"/", "/etc/passwd", "/home/user/.local/share/orvel-ai-desktop/settings.json", "relative",
          "", "/tmp/../tmp/x"}) {
        const auto refused = permissions::ui_file_system_scope().check(path);
        ASSERT_FALSE(refused.ok()) << path;
        EXPECT_EQ(refused.error().message, "forbidden path: " + std::string(path));
    }
}

TEST(FileSystemScope, AGrantingScopeMatchesNormalisedPathsAndDenyWins) {
    const permissions::FileSystemScope scope({"/data/**"}, {"/data/secret/**"});
    EXPECT_TRUE(scope.check("/data/a.txt").ok());
    EXPECT_TRUE(scope.check("/data/sub/../b.txt").ok());
    EXPECT_FALSE(scope.check("/data/../etc/passwd").ok());
    EXPECT_FALSE(scope.check("/data/secret/key").ok());
    // This path becomes /data/secret/key, so the deny pattern catches it only when matching
    // happens after normalising.
    EXPECT_FALSE(scope.check("/data/x/../secret/key").ok());
    EXPECT_FALSE(scope.check("data/a.txt").ok());
}

}  // namespace
}  // namespace orvel
