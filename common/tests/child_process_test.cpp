#include "orvel/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace orvel::common {
namespace {

using namespace std::chrono_literals;

// Starts `sh -c script` in a process group of its own, with its standard
// output on `output` when one is given.
Result<ChildProcess, SpawnFailure> start_shell(const std::string& script, int output = -1) {
    SpawnSetup setup;
    EXPECT_EQ(posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETPGROUP), 0);
    EXPECT_EQ(posix_spawnattr_setpgroup(setup.attributes(), 0), 0);
    if (output >= 0) {
        EXPECT_EQ(posix_spawn_file_actions_adddup2(setup.actions(), output, STDOUT_FILENO), 0);
    }
    return ChildProcess::spawn(setup, ProgramToStart{.program = "sh",
                                                     .search_path = true,
                                                     .arguments = {"sh", "-c", script},
                                                     .environment = {"PATH=/usr/bin:/bin"}});
}

TEST(ChildProcess, DecodesHowTheChildEnded) {
    struct Case {
        std::string script;
        std::optional<int> code;
        std::optional<int> signal;
        int shell_code;
    };
    const std::vector<Case> cases = {
        {"exit 0", 0, std::nullopt, 0},
        {"exit 3", 3, std::nullopt, 3},
        {"kill -TERM $$", std::nullopt, SIGTERM, 128 + SIGTERM},
        {"kill -KILL $$", std::nullopt, SIGKILL, 128 + SIGKILL},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.script);
        auto child = start_shell(test_case.script);
        ASSERT_TRUE(child.ok());
        const auto status = child->reap();
        EXPECT_EQ(status.code, test_case.code);
        EXPECT_EQ(status.signal, test_case.signal);
        EXPECT_EQ(shell_exit_code(status), test_case.shell_code);
    }
}

TEST(ChildProcess, AProgramThatCannotStartIsAFailureOfTheStartStep) {
    SpawnSetup setup;
    auto child = ChildProcess::spawn(setup, ProgramToStart{.program = "/nonexistent/program",
                                                           .search_path = false,
                                                           .arguments = {"/nonexistent/program"},
                                                           .environment = {}});
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error().step, SpawnFailure::Step::start);
    EXPECT_EQ(child.error().error_number, ENOENT);
}

// The pidfd tells when the child has ended without reaping it, so the
// owner's reap afterwards still gets its status; the descriptor closes with
// the reap.
TEST(ChildProcess, WaitingForTheEndLeavesTheReapToTheOwner) {
    auto child = start_shell("sleep 30; exit 7");
    ASSERT_TRUE(child.ok());
    EXPECT_FALSE(child->wait_for_end(50ms));
    EXPECT_FALSE(child->try_reap().has_value());
    EXPECT_GE(child->process_descriptor(), 0);

    child->signal_group(SIGKILL);
    ASSERT_TRUE(child->wait_for_end(10s));
    const auto status = child->try_reap();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->signal, SIGKILL);
    EXPECT_EQ(child->process_descriptor(), -1);
    EXPECT_TRUE(child->wait_for_end(0ms));
}

// A signal to the child's group must also reach what the child started: a
// pack's helper or a shell's background job would otherwise live on. The
// grandchild holds the pipe's writing end, so the pipe reads as ended only
// once it is gone too.
TEST(ChildProcess, ASignalToTheGroupReachesTheChildsOwnChildren) {
    std::array<int, 2> pipe_ends{-1, -1};
    ASSERT_EQ(::pipe2(pipe_ends.data(), O_CLOEXEC), 0);
    const FileDescriptor reading(pipe_ends[0]);
    FileDescriptor writing(pipe_ends[1]);
    // The shell ignores SIGTERM, so only the SIGKILL after the grace period
    // ends it.
    auto child = start_shell("trap '' TERM; sleep 30 & echo started; wait", writing.get());
    ASSERT_TRUE(child.ok());
    writing.reset();
    std::array<char, 16> buffer{};
    ASSERT_GT(::read(reading.get(), buffer.data(), buffer.size()), 0);

    child->signal_group(SIGTERM);
    EXPECT_FALSE(child->wait_for_end(200ms));
    child->signal_group(SIGKILL);
    ASSERT_TRUE(child->wait_for_end(10s));
    EXPECT_EQ(child->reap().signal, SIGKILL);

    pollfd ended{.fd = reading.get(), .events = POLLIN, .revents = 0};
    ASSERT_EQ(::poll(&ended, 1, 10000), 1);
    EXPECT_EQ(::read(reading.get(), buffer.data(), buffer.size()), 0);
}

}  // namespace
}  // namespace orvel::common
