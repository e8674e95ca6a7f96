#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvel::testing {

// A temporary directory, removed with everything in it when destroyed.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

struct ProcessOptions {
    std::vector<std::string> arguments{};
    // Set on top of the test's own environment.
    std::map<std::string, std::string> environment{};
    std::filesystem::path output_file{};
    std::filesystem::path error_file{};
    std::optional<std::string> input{};
};

// A child process of the test. Destroying it kills it if it still runs.
class Process {
  public:
    explicit Process(const ProcessOptions& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    [[nodiscard]] pid_t pid() const { return m_pid; }
    void signal(int signal_number) const;
    // The exit code (128 + signal for a killed process), or none when it is
    // still running after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    [[nodiscard]] bool is_running();

  private:
    pid_t m_pid = -1;
    std::optional<int> m_exit_code;
};

struct Completed {
    int exit_code = -1;
    std::string output{};
    std::string error{};
};

// Runs a program to its end and gives its exit code and output.
Completed run_program(std::vector<std::string> arguments,
                      const std::map<std::string, std::string>& environment = {},
                      const std::optional<std::string>& input = std::nullopt);

std::string read_file(const std::filesystem::path& path);

void sleep_for_poll();

// Polls `condition` every 20 ms until it holds or `timeout` passes.
template <typename Condition>
bool wait_until(Condition&& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        sleep_for_poll();
    }
    return true;
}

}  // namespace orvel::testing
