/*
 * Starts a child through posix_spawn, pairs its pid with a pidfd that becomes readable when it
 * ends, and collects its exit status. spawn yields either a ChildProcess holding both or a
 * SpawnFailure naming the step that failed. wait_for_end polls the pidfd and leaves the child
 * unreaped; try_reap and reap share reap_with, which asks the kernel until it has a status and
 * then answers from m_status.
 */
#include "orvel/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <utility>

namespace orvel::common {
namespace {

// This glibc's <sys/pidfd.h> declares pidfd_open without C linkage, so the
// system call is made directly.
int open_process_descriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

}  // namespace

ExitStatus decode_wait_status(int wait_status) {
    if (WIFEXITED(wait_status)) {
        return ExitStatus{.code = WEXITSTATUS(wait_status), .signal = std::nullopt};
    }
    if (WIFSIGNALED(wait_status)) {
        return ExitStatus{.code = std::nullopt, .signal = WTERMSIG(wait_status)};
    }
    // Neither exited nor killed, as for a stopped child: both fields stay empty, which
    // shell_exit_code turns into -1.
    return ExitStatus{};
}

int shell_exit_code(const ExitStatus& status) {
    constexpr int signal_base = 128;
    if (status.code) {
        return *status.code;
    }
    // A child killed by SIGKILL (9) gives 128 + 9 = 137, as shells report it.
    return status.signal ? signal_base + *status.signal : -1;
}

void signal_process_group(pid_t group, int signal_number) {
    // Group 0 would mean the caller's own group and -1 would turn into pid 1, so a moved-from
    // object's -1 must send nothing.
    if (group > 0) {
        ::kill(-group, signal_number);
    }
}

Result<ChildProcess, SpawnFailure> ChildProcess::spawn(SpawnSetup& setup, ProgramToStart program) {
    // The pointers lead into `program`, taken by value, so its strings outlive the spawn call.
    auto argument_pointers = spawn_vector(program.arguments);
    auto environment_pointers = spawn_vector(program.environment);
    pid_t pid = -1;
    const int failure =
        program.search_path
            ? posix_spawnp(&pid, program.program.c_str(), setup.actions(), setup.attributes(),
                           argument_pointers.data(), environment_pointers.data())
            : posix_spawn(&pid, program.program.c_str(), setup.actions(), setup.attributes(),
                          argument_pointers.data(), environment_pointers.data());
    if (failure != 0) {
        return SpawnFailure{.step = SpawnFailure::Step::start, .error_number = failure};
    }
    FileDescriptor process(open_process_descriptor(pid));
    if (!process.valid()) {
        // Without a pidfd nobody could tell when the child ends; it is ended
        // and reaped at once rather than left unwatched.
        const int code = errno;
        // Reaches the child only if it leads a group of its own, which `setup` must have arranged.
        signal_process_group(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return SpawnFailure{.step = SpawnFailure::Step::watch, .error_number = code};
    }
    return ChildProcess(pid, std::move(process));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_process(std::move(other.m_process)),
      m_status(std::exchange(other.m_status, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        m_pid = std::exchange(other.m_pid, -1);
        m_process = std::move(other.m_process);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

void ChildProcess::signal_group(int signal_number) const {
    signal_process_group(m_pid, signal_number);
}

bool ChildProcess::wait_for_end(std::chrono::milliseconds timeout) const {
    if (m_status) {
        return true;
    }
    pollfd process{.fd = m_process.get(), .events = POLLIN, .revents = 0};
    int ready = 0;
    do {
        // A negative timeout makes poll wait without limit; zero only checks.
        ready = ::poll(&process, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

std::optional<ExitStatus> ChildProcess::try_reap() {
    return reap_with(WNOHANG);
}

ExitStatus ChildProcess::reap() {
    return reap_with(0).value_or(ExitStatus{});
}

std::optional<ExitStatus> ChildProcess::reap_with(int options) {
    // Once the child is reaped its pid may belong to a new process, so the kernel is not asked
    // again. A moved-from object yields an empty status.
    if (m_status || m_pid <= 0) {
        return m_status;
    }
    int wait_status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(m_pid, &wait_status, options);
    } while (reaped < 0 && errno == EINTR);
    // Only WNOHANG gives 0: the child is still running.
    if (reaped == 0) {
        return std::nullopt;
    }
    // A child that cannot be waited for (it was reaped elsewhere) has ended
    // all the same; how is not known.
    m_status = reaped == m_pid ? decode_wait_status(wait_status) : ExitStatus{};
    m_process.reset();
    return m_status;
}

}  // namespace orvel::common
