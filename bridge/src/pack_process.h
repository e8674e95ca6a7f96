#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "orvel/child_process.h"
#include "orvel/file_descriptor.h"
#include "result.h"

namespace orvel::bridge {

using common::FileDescriptor;

struct ProcessRequest {
    // The program and its arguments, passed to the program as they are: no
    // shell ever sees them, so no parameter can change what runs.
    std::vector<std::string> command{};
    // "NAME=value" entries laid over the bridge's own environment.
    std::vector<std::string> environment{};
};

// Where to start `name` from when it is one of the programs installed with
// the daemon (orvel-demo-pack) and that program is beside the daemon's own
// executable: that path. None for any other name, which is looked up on PATH.
std::optional<std::string> companion_program_path(const std::string& name);

// A pack's process, in a process group of its own so that a cancel reaches
// everything it started.
class PackProcess {
  public:
    static Result<PackProcess> spawn(const ProcessRequest& request);

    [[nodiscard]] pid_t pid() const { return m_child.pid(); }
    FileDescriptor& standard_output() { return m_standard_output; }
    FileDescriptor& standard_error() { return m_standard_error; }

    // Waits at most `timeout` for the process to end; true once it has.
    [[nodiscard]] bool wait_for_end(std::chrono::milliseconds timeout) const {
        return m_child.wait_for_end(timeout);
    }
    // The exit code once the process has ended (128 + the signal's number
    // for a process killed by a signal), reaping it; none while it runs.
    std::optional<int> poll_exit();
    [[nodiscard]] std::optional<int> terminating_signal() const { return m_signal; }

  private:
    PackProcess(common::ChildProcess child, FileDescriptor standard_output,
                FileDescriptor standard_error)
        : m_child(std::move(child)),
          m_standard_output(std::move(standard_output)),
          m_standard_error(std::move(standard_error)) {}

    common::ChildProcess m_child;
    FileDescriptor m_standard_output;
    FileDescriptor m_standard_error;
    std::optional<int> m_exit_code;
    std::optional<int> m_signal;
};

}  // namespace orvel::bridge
