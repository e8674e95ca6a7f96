#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "dedicated_connection.h"
#include "result.h"

namespace orvel::service {

// Where every instance announces that a run's lines or status changed.
inline constexpr const char* run_changes_channel = "orvel_run_changes";
// Where the instance holding a bridge's connection hears what others want
// sent to that bridge. A bridge's id is a UUID, so the name stays within
// PostgreSQL's 63 bytes.
std::string bridge_channel(const std::string& bridge_id);

// One instance's line to the others on the same PostgreSQL database, over a
// session of its own on a thread of its own. It LISTENs for run changes and
// on the channel of each bridge it holds, and holds a shared advisory lock
// on each such bridge's key for as long as it holds the bridge, so that
// another instance can tell whether any live instance holds it: the server
// drops the locks of a session that dies. When the session fails it is
// opened again and the subscriptions and locks are taken anew; what was
// sent to this instance meanwhile is lost, which is why output streams
// read the database again at every heartbeat regardless.
class InstanceLink {
  public:
    struct Handlers {
        // Another instance changed the run; `newest_seq` is its last stored
        // line's seq at that time, 0 when it has none.
        std::function<void(std::int64_t run_key, std::int64_t newest_seq)> run_changed;
        std::function<void(const std::string& bridge_id, const std::string& payload)>
            bridge_message;
    };

    // Connects, and fails when the database cannot be reached; afterwards it
    // reconnects on its own.
    static Result<std::unique_ptr<InstanceLink>> start(std::string uri, Handlers handlers);
    ~InstanceLink();
    InstanceLink(const InstanceLink&) = delete;
    InstanceLink& operator=(const InstanceLink&) = delete;
    InstanceLink(InstanceLink&&) = delete;
    InstanceLink& operator=(InstanceLink&&) = delete;

    // Ends the session, which frees its locks and subscriptions. The
    // handlers are not called once it returns.
    void stop();

    // Queued, and sent soon by the link's thread; changes of one run that
    // wait together go out as one notification.
    void announce_run(std::int64_t run_key);
    // Queued, and sent in the order given.
    void send_to_bridge(const std::string& bridge_id, std::string payload);
    // What the instance holds. Neither waits; settle() does.
    void hold_bridge(const std::string& bridge_id);
    void release_bridge(const std::string& bridge_id);
    // Waits until every hold and release asked for so far is in place on
    // the server, or `timeout` passes; false then, and while the session is
    // down.
    bool settle(std::chrono::milliseconds timeout);
    // The server process of the link's session, 0 while it has none. Other
    // instances' locks are the ones held by any other process.
    [[nodiscard]] int server_process() const;

  private:
    InstanceLink(std::string uri, Handlers handlers, int wakeup);
    void wake() const;
    void run();
    Status connect();
    Status apply_holdings();
    Status send_queued();
    Status receive();
    void wait_for_activity();
    void disconnect(const std::string& reason);

    std::string m_uri;
    Handlers m_handlers;
    int m_wakeup;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_settled;
    bool m_stopping = false;
    int m_server_process = 0;
    std::set<std::int64_t> m_runs_to_announce;
    std::deque<std::pair<std::string, std::string>> m_bridge_messages;
    std::set<std::string> m_wanted_bridges;
    std::uint64_t m_requested_generation = 0;
    std::uint64_t m_applied_generation = 0;

    // The link thread's own.
    std::unique_ptr<DedicatedConnection> m_connection;
    std::set<std::string> m_held_bridges;
};

}  // namespace orvel::service
