#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace orvel::bridge {

// Owns one file descriptor.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const { return m_descriptor; }
    [[nodiscard]] bool is_open() const { return m_descriptor >= 0; }
    void reset();

  private:
    int m_descriptor = -1;
};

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

    [[nodiscard]] pid_t pid() const { return m_pid; }
    FileDescriptor& standard_output() { return m_standard_output; }
    FileDescriptor& standard_error() { return m_standard_error; }

    // Sends `signal_number` to the whole process group.
    void signal_group(int signal_number) const;
    // The exit code once the process has ended (128 + the signal's number
    // for a process killed by a signal); none while it runs.
    std::optional<int> poll_exit();
    [[nodiscard]] std::optional<int> terminating_signal() const { return m_signal; }

  private:
    pid_t m_pid = -1;
    FileDescriptor m_standard_output;
    FileDescriptor m_standard_error;
    std::optional<int> m_exit_code;
    std::optional<int> m_signal;
};

}  // namespace orvel::bridge
