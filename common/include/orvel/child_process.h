#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "orvel/file_descriptor.h"
#include "orvel/result.h"
#include "orvel/spawn_setup.h"

namespace orvel::common {

// How a child process ended: its exit code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;
};

// The status `waitpid` reported, for a child that has ended.
ExitStatus decode_wait_status(int wait_status);

// The code a shell would give: the exit code, or 128 plus the number of the
// signal that ended the process.
int shell_exit_code(const ExitStatus& status);

// Sends `signal_number` to every process of the group `group`. A group's id
// cannot name another group while any of its members lives, so this is safe
// even after the group's leader has been reaped.
void signal_process_group(pid_t group, int signal_number);

// What to start. The arguments are passed to the program as they are: no
// shell ever reads them.
struct ProgramToStart {
    // A path, or with `search_path` a name looked up on PATH.
    std::string program;
    bool search_path = false;
    // The argument vector, the program's own name first.
    std::vector<std::string> arguments;
    // The whole environment, as "NAME=value" entries.
    std::vector<std::string> environment;
};

// Why a child did not start: `Start` when posix_spawn refused (a missing
// program, a failed file action), `Watch` when it started but no pidfd could
// be opened for it, in which case it has already been killed and reaped.
// Each caller words the error its own way from `error_number`.
struct SpawnFailure {
    enum class Step { start, watch };
    Step step = Step::start;
    int error_number = 0;
};

// A child process and a pidfd that becomes readable when it ends, so that an
// event loop or a thread's poll can wait for it beside other descriptors
// instead of polling `waitpid`. The caller's SpawnSetup puts the child in a
// process group of its own (POSIX_SPAWN_SETPGROUP with group 0) or a session
// of its own (POSIX_SPAWN_SETSID): either way its pid names its group, which
// `signal_group` relies on.
//
// The owner reaps the child (`reap` or `try_reap`) before letting it go; an
// unreaped child is neither killed nor waited for here, since the one thread
// that may block on it is the owner's to choose.
class ChildProcess {
  public:
    static Result<ChildProcess, SpawnFailure> spawn(SpawnSetup& setup, ProgramToStart program);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() = default;

    [[nodiscard]] pid_t pid() const { return m_pid; }
    // The pidfd, for a poll; -1 once the child has been reaped.
    [[nodiscard]] int process_descriptor() const { return m_process.get(); }

    // Sends `signal_number` to the child's process group.
    void signal_group(int signal_number) const;
    // Waits at most `timeout` for the child to end, without reaping it:
    // true once it has ended (or was reaped already).
    [[nodiscard]] bool wait_for_end(std::chrono::milliseconds timeout) const;
    // The child's status if it has ended, reaping it; none while it runs.
    std::optional<ExitStatus> try_reap();
    // Reaps the child, waiting as long as it runs.
    ExitStatus reap();

  private:
    ChildProcess(pid_t pid, FileDescriptor process) : m_pid(pid), m_process(std::move(process)) {}
    std::optional<ExitStatus> reap_with(int options);

    pid_t m_pid = -1;
    FileDescriptor m_process;
    std::optional<ExitStatus> m_status;
};

}  // namespace orvel::common
