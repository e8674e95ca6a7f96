#pragma once

#include <memory>
#include <string>

#include "process.h"
#include "service_fixture.h"

namespace orvel::testing {

// A real `orvel` daemon with its own configuration directory, running the
// demo packs built beside it.
class BridgeDaemon {
  public:
    // `path` is the PATH the daemon runs with; by default the demo packs'
    // directory and then the test's own PATH.
    explicit BridgeDaemon(std::optional<std::string> path = std::nullopt);
    ~BridgeDaemon();

    // orvel bridge ARGUMENTS..., run to its end with this daemon's settings.
    Completed command(std::vector<std::string> arguments) const;
    void enroll(const ServiceProcess& service, const std::string& email);
    void start();
    // Waits for `orvel bridge start` to exit; its exit code.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    void kill(int signal_number);
    // The bridge's id from its credentials file.
    [[nodiscard]] std::string bridge_id() const;
    [[nodiscard]] std::filesystem::path credentials_file() const;
    [[nodiscard]] std::string log() const;

  private:
    [[nodiscard]] std::map<std::string, std::string> environment() const;

    TempDir m_home;
    std::string m_path;
    std::unique_ptr<Process> m_process;
};

// Whether a process of the run (its pack or anything the pack started) is
// still alive: they all carry the run's id in their environment.
bool run_has_processes(const std::string& run_id);

}  // namespace orvel::testing
