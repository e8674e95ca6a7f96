#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "orvel/child_process.h"
#include "orvel/file_descriptor.h"
#include "result.h"
#include "terminal/launch.h"

namespace orvel::terminal {

// How a session's process ended: its exit code, or the signal that ended it.
using common::ExitStatus;

// The limits of one session's flow of output and input.
struct FlowLimits {
    // Reading stops while more than `high_water` bytes of output are
    // unacknowledged, and resumes once fewer than `low_water` are. The page
    // acknowledges each write of up to 2 MiB once the widget has parsed it;
    // reading resumes after each such step, and the 6 MiB still ahead of the
    // widget keep it busy for the round trip of the acknowledgement even on a
    // busy machine, so the widget never waits for output during a flood.
    std::size_t high_water = std::size_t{8} << 20U;
    std::size_t low_water = std::size_t{6} << 20U;
    // The most output one event carries.
    std::size_t chunk = std::size_t{512} << 10U;
    // Input that the process has not read yet; beyond it a write fails.
    std::size_t input_limit = std::size_t{1} << 20U;
    // After a hang-up, how long the process group has before SIGKILL.
    std::chrono::milliseconds hang_up_grace{2000};
};

// Where a session's output and end go. Both are called on the session's own
// thread, output in order, the end once and last.
struct SessionCallbacks {
    // The bytes as the process wrote them, never empty. A character may be
    // split between two calls: the reader's decoder keeps its first part.
    std::function<void(std::string bytes)> output;
    std::function<void(ExitStatus status)> ended;
};

// Why a write was refused. A write larger than the limit can never be taken;
// one that finds the queue full can be sent again once the process has read
// what waits, and its text starts with `input_full_prefix` so the page can
// tell the two apart.
inline constexpr std::string_view input_full_prefix = "the terminal's input is full";
std::string input_too_large_message(std::size_t size, std::size_t limit);
std::string input_full_message(std::size_t waiting);

// One process in a pseudo-terminal, and the thread that serves it: it reads
// the output and hands it on in batches, writes the
// queued input, and reaps the process when it ends. No other thread touches
// the terminal's descriptors except to set its size.
//
// Output flows only while the reader keeps up: nothing is read before the
// first acknowledgement (the page is then listening, so no output is lost),
// and reading pauses while too much is unacknowledged. A process that writes
// faster than the page shows then simply blocks on its terminal, and the
// host's memory stays flat.
class Session {
  public:
    // Takes charge of `process` and starts serving it. Should the session
    // not be set up, the process is killed and reaped before the error
    // returns.
    static Result<std::unique_ptr<Session>> start(LaunchedProcess process,
                                                  SessionCallbacks callbacks, FlowLimits limits);
    // Hangs the session up if it still runs, and waits until it is reaped.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Session(Session&&) = delete;
    Session& operator=(Session&&) = delete;

    // Queues `data` for the process; all of it is written, in order. Refused
    // whole when it would make the input not yet read exceed the limit.
    Status write(std::string_view data);
    // Sets the terminal's size; the foreground process group gets SIGWINCH.
    Status resize(WindowSize size);
    // The reader has shown `bytes` more of the output.
    void acknowledge(std::size_t bytes);
    // SIGHUP to the process group, SIGKILL after the grace period, then the
    // process is reaped, all on the session's own thread. Returns at once;
    // `wait_until_ended` waits.
    void hang_up();
    void wait_until_ended();
    [[nodiscard]] bool ended() const;
    [[nodiscard]] pid_t pid() const { return m_child.pid(); }

  private:
    struct Turn {
        bool may_read;
        bool has_input;
        bool hang_up;
    };
    enum class ReadOutcome { more, drained, closed };

    Session(LaunchedProcess process, FileDescriptor wake, SessionCallbacks callbacks,
            FlowLimits limits);

    void serve();
    [[nodiscard]] Turn next_turn() const;
    ReadOutcome read_output();
    void publish(std::string_view bytes);
    void write_input();
    ExitStatus hang_up_and_reap(std::optional<ExitStatus> status);
    void finish(ExitStatus status);
    void wake() const;

    common::ChildProcess m_child;
    FileDescriptor m_master;
    FileDescriptor m_wake;  // An eventfd that interrupts the thread's poll.
    SessionCallbacks m_callbacks;
    const FlowLimits m_limits;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_input;
    // Output is read into this buffer, kept for the session's life; only
    // the bytes read are copied into each event.
    std::string m_read_buffer;
    std::size_t m_unacknowledged = 0;
    bool m_listening = false;
    bool m_paused = false;
    bool m_hang_up = false;
    bool m_closing = false;  // The descriptors are being closed: wake and resize no more.
    bool m_ended = false;

    std::thread m_thread;
};

}  // namespace orvel::terminal
