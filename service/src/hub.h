#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvel::service {

// The service's end of one bridge's long-lived connection: messages wait
// here until the connection's response stream writes them out.
class BridgeConnection {
  public:
    // False once the connection is closed.
    bool push(std::string message);
    // The queued messages, after waiting up to `timeout` for one to arrive;
    // none once the connection is closed.
    std::optional<std::vector<std::string>> take(std::chrono::milliseconds timeout);
    void close();

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_outbox;
    bool m_closed = false;
};

// How the hub reaches the other instances of the service on the same
// database. There is none on SQLite, where one instance holds every bridge's
// connection.
class BridgeRelay {
  public:
    BridgeRelay() = default;
    virtual ~BridgeRelay() = default;
    BridgeRelay(const BridgeRelay&) = delete;
    BridgeRelay& operator=(const BridgeRelay&) = delete;
    BridgeRelay(BridgeRelay&&) = delete;
    BridgeRelay& operator=(BridgeRelay&&) = delete;

    // The bridge's connection came to or left this instance. Called with
    // the hub's lock held, in the order the changes happened, so they only
    // take note and never wait.
    virtual void held_here(const std::string& bridge_id) = 0;
    virtual void released_here(const std::string& bridge_id) = 0;
    // Waits a little until the other instances can see what was noted.
    virtual void settle() = 0;
    // Hands the message to the instance holding the bridge's connection;
    // false when no live instance holds it.
    virtual bool forward(const std::string& bridge_id, const std::string& message) = 0;
    virtual void forward_disconnect(const std::string& bridge_id) = 0;
    virtual bool held_elsewhere(const std::string& bridge_id) = 0;
    // How long no instance has heard from the bridge; none while one holds
    // its connection.
    virtual std::optional<std::chrono::milliseconds> unheard_for(const std::string& bridge_id) = 0;
};

// Which bridges are connected right now. Kept in memory only: after a
// restart every bridge counts as disconnected until it connects again. With
// a relay, a bridge connected to another instance counts as connected, and
// messages for it go there.
class BridgeHub {
  public:
    BridgeHub();

    // Set once, before the service takes requests.
    void set_relay(BridgeRelay* relay) { m_relay = relay; }

    // Makes `connection` the bridge's one connection; an earlier one is closed.
    void attach(const std::string& bridge_id, std::shared_ptr<BridgeConnection> connection);
    // Forgets `connection` if it is still the bridge's current one.
    void detach(const std::string& bridge_id, const BridgeConnection* connection);
    // Closes the bridge's connection, if any, as when it is revoked.
    void disconnect(const std::string& bridge_id);
    bool send(const std::string& bridge_id, std::string message);
    // The same on this instance's connection alone, for what the relay
    // brings from the others.
    void disconnect_here(const std::string& bridge_id);
    bool send_here(const std::string& bridge_id, std::string message);
    bool is_connected(const std::string& bridge_id);
    // How long the bridge has been without a connection: since it dropped, or
    // since the service started when it has not connected since. None while
    // it is connected.
    std::optional<std::chrono::milliseconds> disconnected_for(const std::string& bridge_id);
    void shutdown();

  private:
    using Clock = std::chrono::steady_clock;

    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<BridgeConnection>> m_connections;
    std::map<std::string, Clock::time_point> m_dropped_at;
    Clock::time_point m_started_at;
    BridgeRelay* m_relay = nullptr;
};

// How run changes reach the other instances on the same database.
class RunRelay {
  public:
    RunRelay() = default;
    virtual ~RunRelay() = default;
    RunRelay(const RunRelay&) = delete;
    RunRelay& operator=(const RunRelay&) = delete;
    RunRelay(RunRelay&&) = delete;
    RunRelay& operator=(RunRelay&&) = delete;

    // Must not wait: it is called on the request's thread.
    virtual void announce(std::int64_t run_key) = 0;
};

// Wakes the output streams of a run when its stored lines or its status
// change. Every change bumps one counter shared by all runs, so a waiter that
// noted the counter before reading the database can never sleep through a
// change it did not see.
class RunSignals {
  public:
    // The counter to pass to wait(), taken before reading the run's state.
    std::uint64_t observe(std::int64_t run_key);
    // Wakes this instance's waiters and tells the other instances.
    void notify(std::int64_t run_key);
    // Wakes this instance's waiters only, for a change another instance
    // announced.
    void notify_here(std::int64_t run_key);
    // Set once, before the service takes requests.
    void set_relay(RunRelay* relay) { m_relay = relay; }
    // Returns when the run changed after `seen`, after `timeout`, or at
    // shutdown; true when something changed or the service is stopping.
    bool wait(std::int64_t run_key, std::uint64_t seen, std::chrono::milliseconds timeout);
    void shutdown();
    [[nodiscard]] bool is_shut_down();
    // Drops the bookkeeping of runs that nobody waits for.
    void sweep();

  private:
    struct Slot {
        std::uint64_t version = 0;
        int waiters = 0;
        std::condition_variable changed;
    };

    Slot& slot(std::int64_t run_key);

    std::mutex m_mutex;
    std::map<std::int64_t, Slot> m_slots;
    std::uint64_t m_counter = 0;
    bool m_shut_down = false;
    RunRelay* m_relay = nullptr;
};

}  // namespace orvel::service
