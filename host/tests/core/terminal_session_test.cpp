#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "terminal/session_registry.h"

namespace orvel::terminal {
namespace {

using namespace std::chrono_literals;

// Generous bounds for a loaded machine; they only keep a broken build from
// hanging the test run, and never measure speed.
constexpr auto patience = 10s;

// Records what every session published, and lets a test wait for it.
class Recorder {
  public:
    SessionEvents events() {
        return SessionEvents{
            .output =
                [this](SessionId id, std::string bytes) {
                    const std::lock_guard lock(m_mutex);
                    m_pieces[id].push_back(std::move(bytes));
                    m_changed.notify_all();
                },
            .ended =
                [this](SessionId id, ExitStatus status) {
                    const std::lock_guard lock(m_mutex);
                    m_ended[id] = status;
                    m_changed.notify_all();
                },
        };
    }

    std::string text(SessionId id) {
        const std::lock_guard lock(m_mutex);
        std::string joined;
        for (const auto& piece : m_pieces[id]) {
            joined += piece;
        }
        return joined;
    }

    std::vector<std::string> pieces(SessionId id) {
        const std::lock_guard lock(m_mutex);
        return m_pieces[id];
    }

    std::size_t bytes(SessionId id) { return text(id).size(); }

    bool wait_for_text(SessionId id, const std::string& wanted) {
        return wait([&] { return joined_locked(id).find(wanted) != std::string::npos; });
    }

    std::optional<ExitStatus> wait_for_end(SessionId id) {
        if (!wait([&] { return m_ended.contains(id); })) {
            return std::nullopt;
        }
        const std::lock_guard lock(m_mutex);
        return m_ended[id];
    }

  private:
    template <typename Predicate>
    bool wait(Predicate predicate) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience, predicate);
    }

    std::string joined_locked(SessionId id) {
        std::string joined;
        for (const auto& piece : m_pieces[id]) {
            joined += piece;
        }
        return joined;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<SessionId, std::vector<std::string>> m_pieces;
    std::map<SessionId, ExitStatus> m_ended;
};

SpawnRequest program(std::string command, std::vector<std::string> arguments = {},
                     std::string directory = "/") {
    return SpawnRequest{.command = std::move(command),
                        .arguments = std::move(arguments),
                        .working_directory = std::move(directory),
                        .environment = {}};
}

SpawnRequest shell(std::string script) {
    return program("/bin/sh", {"-c", std::move(script)});
}

FlowLimits limits_of(std::size_t high_water, std::size_t low_water, std::size_t chunk) {
    FlowLimits limits;
    limits.high_water = high_water;
    limits.low_water = low_water;
    limits.chunk = chunk;
    return limits;
}

// Starts a session and tells it the reader is listening, as the page does
// once it has subscribed.
SessionId start(SessionRegistry& registry, const SpawnRequest& request) {
    auto id = registry.spawn(request);
    EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error().message);
    if (!id.ok()) {
        return 0;
    }
    EXPECT_TRUE(registry.acknowledge(id.value(), 0).ok());
    return id.value();
}

std::size_t open_descriptor_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Whether a process of the group `group` is still alive. A member that was
// killed may linger as a zombie until whoever adopted it reaps it; that one
// runs no more.
bool group_has_living_member(pid_t group) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat_file(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat_file, line)) {
            continue;
        }
        // "pid (name) state ppid pgrp …"; the name may hold spaces.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        pid_t process_group = 0;
        fields >> state >> parent >> process_group;
        if (process_group == group && state != 'Z' && state != 'X') {
            return true;
        }
    }
    return false;
}

bool group_ends(pid_t group) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (group_has_living_member(group)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

pid_t pid_from(const std::string& text) {
    const auto at = text.find("pid=");
    return at == std::string::npos ? -1 : static_cast<pid_t>(std::stol(text.substr(at + 4)));
}

class TerminalSession : public ::testing::Test {
  protected:
    Recorder recorder;
    SessionRegistry registry{recorder.events()};
};

TEST_F(TerminalSession, RunsTheCommandItselfAsASessionLeaderWithAControllingTerminal) {
    const auto id =
        start(registry,
              SpawnRequest{
                  .command = "/bin/sh",
                  .arguments = {"-c",
                                "printf 'one\\ntwo\\n'; "
                                "[ \"$(ps -o sid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo leader; "
                                ": < /dev/tty && echo controlling; "
                                "echo \"$TERM $COLORTERM $PROJECT\"; pwd"},
                  .working_directory = "/tmp",
                  .environment = {{"PROJECT", "orvel"}}});
    const auto status = recorder.wait_for_end(id);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(status->signal, std::nullopt);
    // The terminal turns each line feed into carriage return and line feed.
    EXPECT_EQ(recorder.text(id),
              "one\r\ntwo\r\nleader\r\ncontrolling\r\nxterm-256color truecolor orvel\r\n/tmp\r\n");
}

TEST_F(TerminalSession, ReportsHowTheProcessEnded) {
    struct Case {
        std::string script;
        std::optional<int> code;
        std::optional<int> signal;
    };
    for (const auto& each :
         std::vector<Case>{{"exit 3", 3, std::nullopt}, {"kill -TERM $$", std::nullopt, SIGTERM}}) {
        const auto id = start(registry, shell(each.script));
        const auto status = recorder.wait_for_end(id);
        ASSERT_TRUE(status.has_value()) << each.script;
        EXPECT_EQ(status->code, each.code) << each.script;
        EXPECT_EQ(status->signal, each.signal) << each.script;
    }
}

TEST_F(TerminalSession, RefusesACommandOrDirectoryThatCannotStartAndSaysWhy) {
    struct Case {
        SpawnRequest request;
        std::string error;
    };
    const std::vector<Case> cases = {
        {program("/bin/nonexistent"), "No such file or directory: /bin/nonexistent"},
        {program("no-such-program-anywhere"),
         "No such file or directory: no-such-program-anywhere"},
        {program("/tmp"), "Permission denied: /tmp"},
        {program("/bin/sh", {}, "/no/such/directory"),
         "No such file or directory: /no/such/directory"},
        {program(""), "the command must not be empty"},
        {program("/bin/sh", {std::string("-c\0rm", 5)}),
         "an argument must not contain NUL characters"},
    };
    for (const auto& each : cases) {
        const auto id = registry.spawn(each.request);
        ASSERT_FALSE(id.ok()) << each.request.command;
        EXPECT_EQ(id.error().message, each.error);
    }
    EXPECT_EQ(registry.live_count(), 0U);
}

TEST_F(TerminalSession, EchoesWrittenInputAndPassesItToTheProcess) {
    const auto id = start(registry, program("/bin/cat"));
    ASSERT_TRUE(registry.write(id, "hello\n").ok());
    // Once from the terminal's echo, once from cat.
    ASSERT_TRUE(recorder.wait_for_text(id, "hello\r\nhello\r\n")) << recorder.text(id);
    ASSERT_TRUE(registry.kill(id).ok());
}

TEST_F(TerminalSession, ResizingIsSeenByTheProcess) {
    const auto id = start(registry, shell("stty size; read line; stty size"));
    ASSERT_TRUE(recorder.wait_for_text(id, "24 80\r\n"));
    ASSERT_TRUE(registry.resize(id, WindowSize{.rows = 40, .cols = 120}).ok());
    ASSERT_TRUE(registry.write(id, "\n").ok());
    ASSERT_TRUE(recorder.wait_for_text(id, "40 120\r\n")) << recorder.text(id);
    EXPECT_FALSE(registry.resize(id, WindowSize{.rows = 0, .cols = 80}).ok());
}

// The kill used to wait out the grace period on the calling thread, one of
// the workers that every command shares. It returns while the process still
// ignores its hang-up; the session's own thread ends it afterwards.
TEST_F(TerminalSession, KillEndsTheProcessGroupEvenWhenItIgnoresTheHangUpAndLeavesNoZombie) {
    FlowLimits limits;
    limits.hang_up_grace = 3s;
    SessionRegistry quick(recorder.events(), limits);
    const auto id = start(quick, shell("trap '' HUP; sleep 300 & echo pid=$$; wait"));
    ASSERT_TRUE(recorder.wait_for_text(id, "\r\n"));
    const auto leader = pid_from(recorder.text(id));
    ASSERT_GT(leader, 0);
    ASSERT_TRUE(group_has_living_member(leader));

    ASSERT_TRUE(quick.kill(id).ok());
    // Returned before the grace period ran out: the leader ignores the
    // hang-up, so it still runs, and the session is already unknown.
    EXPECT_TRUE(group_has_living_member(leader));
    EXPECT_EQ(quick.write(id, "x").error().message, unknown_session_message(id));

    const auto status = recorder.wait_for_end(id);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->signal, SIGKILL);
    // The leader was reaped before its end was published: it is no child of
    // ours any more, not even a zombie. The rest of the group (the
    // backgrounded sleep) was killed with it.
    EXPECT_EQ(::waitpid(leader, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(group_ends(leader));
}

// The end used to be announced before the session left the live set, so on a
// busy machine a write right after the news found it "ended" instead of unknown.
TEST_F(TerminalSession, AnUnknownOrEndedSessionIsAnError) {
    const auto id = start(registry, shell("exit 0"));
    ASSERT_TRUE(recorder.wait_for_end(id).has_value());
    for (const SessionId unknown : {id, SessionId{9}}) {
        const auto expected = "unknown terminal session " + std::to_string(unknown);
        EXPECT_EQ(registry.write(unknown, "x").error().message, expected);
        EXPECT_EQ(registry.resize(unknown, WindowSize{}).error().message, expected);
        EXPECT_EQ(registry.acknowledge(unknown, 1).error().message, expected);
        EXPECT_EQ(registry.kill(unknown).error().message, expected);
    }
}

// The host hands the output on as the process wrote it: the page's widget
// decodes it, and keeps a character split between two pieces for the next.
// Bytes that are not UTF-8 reach it unchanged too.
TEST_F(TerminalSession, PassesTheOutputsBytesOnUnchangedEvenACharacterSplitAcrossReads) {
    const auto id = start(registry, shell("printf 'caf\\303'; sleep 0.3; printf '\\251 ok \\377'"));
    ASSERT_TRUE(recorder.wait_for_end(id).has_value());
    EXPECT_EQ(recorder.text(id), "caf\xC3\xA9 ok \xFF");
    const auto pieces = recorder.pieces(id);
    ASSERT_GE(pieces.size(), 2U);
    EXPECT_EQ(pieces.front(), "caf\xC3");
}

TEST_F(TerminalSession, NothingIsReadBeforeTheReaderListensSoNoOutputIsLost) {
    auto spawned = registry.spawn(shell("printf early"));
    ASSERT_TRUE(spawned.ok());
    const auto id = spawned.value();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.text(id), "");
    ASSERT_TRUE(registry.acknowledge(id, 0).ok());
    ASSERT_TRUE(recorder.wait_for_end(id).has_value());
    EXPECT_EQ(recorder.text(id), "early");
}

TEST_F(TerminalSession, OutputThatIsNotAcknowledgedStopsTheReadingUntilItIs) {
    const auto limits = limits_of(64U << 10U, 16U << 10U, 8U << 10U);
    SessionRegistry flowing(recorder.events(), limits);
    const auto id = start(flowing, program("yes"));
    ASSERT_TRUE(recorder.wait_for_text(id, "y\r\n"));
    std::this_thread::sleep_for(500ms);
    const auto held = recorder.bytes(id);
    // At most one batch beyond the high-water mark, however long `yes` runs.
    EXPECT_GE(held, limits.high_water);
    EXPECT_LE(held, limits.high_water + limits.chunk);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.bytes(id), held);

    // Acknowledging down to the low-water mark resumes the flow.
    ASSERT_TRUE(flowing.acknowledge(id, held - limits.low_water).ok());
    const auto resumed = [&] { return recorder.bytes(id) > held; };
    for (int tries = 0; tries < 100 && !resumed(); ++tries) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(resumed());
    ASSERT_TRUE(flowing.kill(id).ok());
}

TEST_F(TerminalSession, TheHostReadsInputEvenWhileOutputIsHeldBack) {
    const auto limits = limits_of(16U << 10U, 4U << 10U, 4U << 10U);
    SessionRegistry flowing(recorder.events(), limits);
    const auto id = start(flowing, shell("trap 'echo; echo interrupted; exit 7' INT; yes"));
    ASSERT_TRUE(recorder.wait_for_text(id, "y\r\n"));
    // Ctrl-C reaches the process while its output waits for the reader.
    ASSERT_TRUE(flowing.write(id, "\x03").ok());
    for (int round = 0; round < 200; ++round) {
        static_cast<void>(flowing.acknowledge(id, limits.high_water));
        if (recorder.text(id).find("interrupted") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    const auto status = recorder.wait_for_end(id);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 7);
}

TEST_F(TerminalSession, EndingAllSessionsDoesNotWaitAndEndsEachOne) {
    const auto first = start(registry, shell("sleep 300"));
    const auto second = start(registry, shell("sleep 300"));
    registry.end_all();
    EXPECT_EQ(registry.live_count(), 0U);
    EXPECT_TRUE(recorder.wait_for_end(first).has_value());
    EXPECT_TRUE(recorder.wait_for_end(second).has_value());
    EXPECT_EQ(registry.write(first, "x").error().message,
              "unknown terminal session " + std::to_string(first));
}

TEST_F(TerminalSession, LeavesNoDescriptorOpenOnceSessionsHaveEnded) {
    const auto before = open_descriptor_count();
    std::vector<SessionId> ended;
    for (int index = 0; index < 4; ++index) {
        ended.push_back(start(registry, shell("exit 0")));
        // A kill returns before the session has ended; its end is published
        // once its descriptors are closed.
        const auto killed = start(registry, shell("sleep 300"));
        ASSERT_TRUE(registry.kill(killed).ok());
        ended.push_back(killed);
    }
    for (const auto id : ended) {
        ASSERT_TRUE(recorder.wait_for_end(id).has_value());
    }
    EXPECT_EQ(open_descriptor_count(), before);
}

TEST(TerminalRegistry, EndsEverySessionWhenItIsDestroyed) {
    Recorder recorder;
    pid_t leader = -1;
    {
        SessionRegistry registry(recorder.events());
        const auto id = start(registry, shell("echo pid=$$; sleep 300"));
        ASSERT_TRUE(recorder.wait_for_text(id, "\r\n"));
        leader = pid_from(recorder.text(id));
    }
    ASSERT_GT(leader, 0);
    EXPECT_EQ(::waitpid(leader, nullptr, WNOHANG), -1);
    EXPECT_TRUE(group_ends(leader));
}

}  // namespace
}  // namespace orvel::terminal
