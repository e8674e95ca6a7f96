#include "terminal/session.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace orvel::terminal {
namespace {

constexpr std::size_t write_piece = std::size_t{64} << 10U;
// A read that brought at least this much suggests bulk output: the thread
// then waits a moment for more, so a flood becomes few large events while
// the echo of a keystroke still goes out at once.
constexpr std::size_t bulk_threshold = 1024;
constexpr int linger_milliseconds = 1;

constexpr std::string_view ended_message = "the terminal session has ended";

int poll_retrying(pollfd* descriptors, nfds_t count, int timeout_milliseconds) {
    int ready = 0;
    do {
        ready = ::poll(descriptors, count, timeout_milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready;
}

// Ends and reaps a process that never got a session.
void abandon(LaunchedProcess& process) {
    process.child.signal_group(SIGKILL);
    static_cast<void>(process.child.reap());
}

}  // namespace

std::string input_too_large_message(std::size_t size, std::size_t limit) {
    std::string message = "the input of " + std::to_string(size) + " bytes is more than ";
    message += "a terminal takes in one write (" + std::to_string(limit) + " bytes)";
    return message + "; send it in pieces";
}

std::string input_full_message(std::size_t waiting) {
    return std::string(input_full_prefix) + ": " + std::to_string(waiting) +
           " bytes written before are still waiting for the process to read them";
}

Result<std::unique_ptr<Session>> Session::start(LaunchedProcess process, SessionCallbacks callbacks,
                                                FlowLimits limits) {
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) {
        abandon(process);
        return make_error("could not watch the terminal session: eventfd failed");
    }
    return std::unique_ptr<Session>(
        new Session(std::move(process), std::move(wake), std::move(callbacks), limits));
}

Session::Session(LaunchedProcess process, FileDescriptor wake, SessionCallbacks callbacks,
                 FlowLimits limits)
    : m_child(std::move(process.child)),
      m_master(std::move(process.master)),
      m_wake(std::move(wake)),
      m_callbacks(std::move(callbacks)),
      m_limits(limits) {
    m_thread = std::thread([this] { serve(); });
}

Session::~Session() {
    hang_up();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

Status Session::write(std::string_view data) {
    const std::lock_guard lock(m_mutex);
    if (m_closing || m_hang_up) {
        return make_error(std::string(ended_message));
    }
    if (data.size() > m_limits.input_limit) {
        return make_error(input_too_large_message(data.size(), m_limits.input_limit));
    }
    if (m_input.size() + data.size() > m_limits.input_limit) {
        return make_error(input_full_message(m_input.size()));
    }
    const bool was_empty = m_input.empty();
    m_input.append(data);
    if (was_empty && !m_input.empty()) {
        wake();
    }
    return Done{};
}

Status Session::resize(WindowSize size) {
    if (size.rows == 0 || size.cols == 0) {
        return make_error("a terminal needs at least one row and one column");
    }
    const std::lock_guard lock(m_mutex);
    if (m_closing) {
        return make_error(std::string(ended_message));
    }
    const winsize window{.ws_row = size.rows, .ws_col = size.cols, .ws_xpixel = 0, .ws_ypixel = 0};
    if (::ioctl(m_master.get(), TIOCSWINSZ, &window) != 0) {
        return make_error("could not set the terminal's size");
    }
    return Done{};
}

void Session::acknowledge(std::size_t bytes) {
    const std::lock_guard lock(m_mutex);
    m_unacknowledged -= std::min(bytes, m_unacknowledged);
    bool changed = false;
    if (!m_listening) {
        m_listening = true;
        changed = true;
    }
    if (m_paused && m_unacknowledged <= m_limits.low_water) {
        m_paused = false;
        changed = true;
    }
    if (changed) {
        wake();
    }
}

void Session::hang_up() {
    const std::lock_guard lock(m_mutex);
    if (!m_hang_up) {
        m_hang_up = true;
        wake();
    }
}

void Session::wait_until_ended() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ended; });
}

bool Session::ended() const {
    const std::lock_guard lock(m_mutex);
    return m_ended;
}

// Called with m_mutex held, so the descriptor cannot be closed under it.
void Session::wake() const {
    if (!m_closing) {
        const std::uint64_t one = 1;
        static_cast<void>(::write(m_wake.get(), &one, sizeof one));
    }
}

Session::Turn Session::next_turn() const {
    const std::lock_guard lock(m_mutex);
    return Turn{
        .may_read = m_listening && !m_paused, .has_input = !m_input.empty(), .hang_up = m_hang_up};
}

void Session::serve() {
    std::optional<ExitStatus> status;
    bool master_open = true;
    while (true) {
        const auto turn = next_turn();
        if (turn.hang_up) {
            finish(hang_up_and_reap(status));
            return;
        }
        // Once the process has ended, what it wrote before its end is still
        // in the terminal: that is read (at the reader's pace) and then the
        // session is over, even if a background job still holds the terminal.
        if (status && (!master_open || turn.may_read)) {
            if (!master_open || read_output() != ReadOutcome::more) {
                finish(*status);
                return;
            }
            continue;
        }
        const short master_events =
            static_cast<short>((turn.may_read ? POLLIN : 0) | (turn.has_input ? POLLOUT : 0));
        std::array<pollfd, 3> descriptors{{
            {.fd = m_wake.get(), .events = POLLIN, .revents = 0},
            {.fd = master_open && master_events != 0 ? m_master.get() : -1,
             .events = master_events,
             .revents = 0},
            {.fd = status ? -1 : m_child.process_descriptor(), .events = POLLIN, .revents = 0},
        }};
        if (poll_retrying(descriptors.data(), descriptors.size(), -1) < 0) {
            finish(hang_up_and_reap(status));
            return;
        }
        if (descriptors[0].revents != 0) {
            std::uint64_t count = 0;
            static_cast<void>(::read(m_wake.get(), &count, sizeof count));
        }
        if ((descriptors[1].revents & POLLOUT) != 0) {
            write_input();
        }
        if (turn.may_read && (descriptors[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            master_open = read_output() != ReadOutcome::closed;
        } else if (!turn.may_read && (descriptors[1].revents & (POLLHUP | POLLERR)) != 0) {
            // Nobody reads and the other side is gone: the input can never be
            // delivered.
            const std::lock_guard lock(m_mutex);
            m_input.clear();
        }
        if (descriptors[2].revents != 0) {
            status = m_child.reap();
        }
    }
}

Session::ReadOutcome Session::read_output() {
    if (m_read_buffer.size() != m_limits.chunk) {
        m_read_buffer.assign(m_limits.chunk, '\0');
    }
    std::string& batch = m_read_buffer;
    std::size_t filled = 0;
    while (true) {
        const auto count = ::read(m_master.get(), batch.data() + filled, batch.size() - filled);
        if (count > 0) {
            filled += static_cast<std::size_t>(count);
            if (filled == batch.size()) {
                publish(std::string_view(batch).substr(0, filled));
                return ReadOutcome::more;
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            pollfd more{.fd = m_master.get(), .events = POLLIN, .revents = 0};
            if (filled >= bulk_threshold && poll_retrying(&more, 1, linger_milliseconds) > 0) {
                continue;
            }
            publish(std::string_view(batch).substr(0, filled));
            return ReadOutcome::drained;
        }
        // EIO: no process holds the terminal's other side any more.
        publish(std::string_view(batch).substr(0, filled));
        return ReadOutcome::closed;
    }
}

void Session::publish(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_unacknowledged += bytes.size();
        if (m_unacknowledged >= m_limits.high_water) {
            m_paused = true;
        }
    }
    m_callbacks.output(std::string(bytes));
}

void Session::write_input() {
    std::string piece;
    {
        const std::lock_guard lock(m_mutex);
        piece = m_input.substr(0, write_piece);
    }
    const auto written = ::write(m_master.get(), piece.data(), piece.size());
    const std::lock_guard lock(m_mutex);
    if (written > 0) {
        m_input.erase(0, static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        m_input.clear();
    }
}

ExitStatus Session::hang_up_and_reap(std::optional<ExitStatus> status) {
    if (!status) {
        // SIGCONT as well, so that a stopped process can act on the hang-up.
        m_child.signal_group(SIGHUP);
        m_child.signal_group(SIGCONT);
        if (!m_child.wait_for_end(m_limits.hang_up_grace)) {
            m_child.signal_group(SIGKILL);
        }
        status = m_child.reap();
    }
    // Whatever else of its process group ignored the hang-up goes too. The
    // group's id cannot name another group yet: the kernel does not reuse an
    // id while a group of that id has members.
    m_child.signal_group(SIGKILL);
    return *status;
}

void Session::finish(ExitStatus status) {
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
        m_input.clear();
    }
    // Closing the terminal hangs up anything that still holds its other side.
    m_master.reset();
    m_wake.reset();
    m_callbacks.ended(status);
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

}  // namespace orvel::terminal
