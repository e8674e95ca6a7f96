#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "wakeup.h"

namespace orvel::service {

// The service's end of one bridge's long-lived connection: messages wait
// here until the connection's response stream writes them out.
class BridgeConnection {
  public:
    // False once the connection is closed.
    bool push(std::string message);
    // The queued messages, without waiting; none once the connection is
    // closed.
    std::optional<std::vector<std::string>> take_ready();
    // Calls `wakeup` once a message is queued or the connection is closed,
    // at once when either holds already. A later call replaces a wakeup
    // that has not run yet: the connection has one writer.
    void when_ready(Wakeup wakeup);
    void close();

  private:
    std::mutex m_mutex;
    std::deque<std::string> m_outbox;
    Wakeup m_wakeup;
    bool m_closed = false;
};

// How this instance's bridge connections reach the other instances of the service on the same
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
    // the connections' lock held, in the order the changes happened, so they only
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
class BridgeConnections {
  public:
    BridgeConnections();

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
    // Notes that a connected bridge was heard from; the service stores the
    // contacts noted since the last time in one write, so that thousands of
    // bridges' heartbeats are not a write each.
    void note_contact(const std::string& bridge_id);
    std::vector<std::string> take_contacts();
    void shutdown();

  private:
    using Clock = std::chrono::steady_clock;

    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<BridgeConnection>> m_connections;
    std::map<std::string, Clock::time_point> m_dropped_at;
    std::set<std::string> m_contacts;
    Clock::time_point m_started_at;
    BridgeRelay* m_relay = nullptr;
};

}  // namespace orvel::service
