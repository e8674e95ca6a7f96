#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "credentials.h"
#include "run_session.h"
#include "service_api.h"

namespace orvel::bridge {

struct DaemonOptions {
    Credentials credentials{};
    std::chrono::milliseconds kill_grace{5000};
    std::chrono::milliseconds first_backoff{500};
    std::chrono::milliseconds longest_backoff{10000};
};

enum class DaemonExit { stopped, revoked };

// `orvel bridge start`: holds one connection to the service open, and when it
// drops, connects again with growing pauses until the service answers. Runs
// go on while the connection is down; their output waits for it.
class Daemon {
  public:
    explicit Daemon(DaemonOptions options);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    DaemonExit run();
    // Safe from any thread; run() then stops every pack and returns.
    void stop();

  private:
    // One connection, from request to drop. False when the service refused
    // the bridge's secret.
    bool connect_once(bool& connected);
    void handle_message(const std::string& line);
    void start_run(const std::string& line);
    void reap_finished_runs();
    [[nodiscard]] std::string held_run_ids();
    void pause(std::chrono::milliseconds duration);

    DaemonOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_wakeup;
    bool m_stopping = false;
    ServiceApi* m_connection = nullptr;
    // Whether the service this connection reaches takes batches of lines in
    // the compact encoding, as its greeting says; runs started meanwhile
    // send them so.
    bool m_service_takes_compact_lines = false;
    std::map<std::string, std::unique_ptr<RunSession>> m_runs;
};

}  // namespace orvel::bridge
