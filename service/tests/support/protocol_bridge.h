#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service_fixture.h"

namespace orvel::testing {

// A bridge driven step by step by a test: it speaks the bridge protocol over
// HTTP, so a test decides exactly which lines and which end a run reports,
// and when the connection drops.
class ProtocolBridge {
  public:
    // Registers with a fresh enrolment token of `email`.
    ProtocolBridge(const ServiceProcess& service, const std::string& email,
                   const std::string& hostname = "test-host");
    ~ProtocolBridge();
    ProtocolBridge(const ProtocolBridge&) = delete;
    ProtocolBridge& operator=(const ProtocolBridge&) = delete;

    [[nodiscard]] const std::string& id() const { return m_bridge_id; }
    [[nodiscard]] const std::string& secret() const { return m_secret; }

    // Opens the long-lived connection, naming the runs it still holds, and
    // waits for the service's hello. False when the service refuses.
    bool connect(const std::vector<std::string>& held_runs = {});
    // Drops the connection as a crashed bridge would.
    void disconnect();
    [[nodiscard]] bool is_connected() const { return m_connected; }

    // The next message other than hello and ping, waiting up to `timeout`.
    std::optional<json> next_message(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    int report(const std::string& run_id, const std::string& what, const json& body);
    int start(const std::string& run_id) { return report(run_id, "start", json::object()); }
    int send_lines(const std::string& run_id, const std::vector<json>& lines);
    int end(const std::string& run_id, const json& outcome) {
        return report(run_id, "end", outcome);
    }

  private:
    std::string m_url;
    std::string m_bridge_id;
    std::string m_secret;
    std::unique_ptr<httplib::Client> m_stream_client;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<json> m_messages;
    std::atomic<bool> m_connected = false;
    bool m_greeted = false;
    bool m_refused = false;
};

}  // namespace orvel::testing
