/*
 * Queues messages for connected bridges and keeps, in memory, which connection each bridge has. A
 * message goes from send through send_here to push, which queues it and fires the writer's wakeup;
 * the writer then empties the queue with take_ready and arms when_ready again. One mutex guards
 * the maps and another guards each connection's queue. Wakeups, push, close and the relay's
 * waiting calls run after the map's lock is released, while held_here and released_here run under
 * it so that the relay sees changes in order.
 */
#include "bridge_connections.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace orvel::service {

bool BridgeConnection::push(std::string message) {
    Wakeup wakeup;
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        m_outbox.push_back(std::move(message));
        // Taking the wakeup out makes it fire once: of two pushes in a row, the first runs it and
        // the second only queues. It runs after the lock is released because it may call
        // take_ready or when_ready, which lock the same mutex and would deadlock.
        wakeup = std::exchange(m_wakeup, nullptr);
    }
    if (wakeup) {
        wakeup();
    }
    return true;
}

// An empty vector means nothing is waiting yet, while no value means the writer should stop.
// Closing wins over the queue: messages still waiting at that moment are not handed out.
std::optional<std::vector<std::string>> BridgeConnection::take_ready() {
    const std::lock_guard lock(m_mutex);
    if (m_closed) {
        return std::nullopt;
    }
    std::vector<std::string> messages(std::make_move_iterator(m_outbox.begin()),
                                      std::make_move_iterator(m_outbox.end()));
    m_outbox.clear();
    return messages;
}

void BridgeConnection::when_ready(Wakeup wakeup) {
    {
        const std::lock_guard lock(m_mutex);
        // Checked and stored under the lock push takes, so a message cannot arrive between the two
        // and leave the writer asleep. When something is ready already, the wakeup runs on the
        // caller's thread before this returns.
        if (!m_closed && m_outbox.empty()) {
            m_wakeup = std::move(wakeup);
            return;
        }
    }
    wakeup();
}

// Fires a waiting wakeup so that the writer calls take_ready and learns of the end. Closing again
// does no harm, as the wakeup is already gone.
void BridgeConnection::close() {
    Wakeup wakeup;
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        wakeup = std::exchange(m_wakeup, nullptr);
    }
    if (wakeup) {
        wakeup();
    }
}

// The start time stands in for a drop time for bridges this instance has not seen since it
// started.
BridgeConnections::BridgeConnections() : m_started_at(Clock::now()) {}

void BridgeConnections::attach(const std::string& bridge_id,
                               std::shared_ptr<BridgeConnection> connection) {
    std::shared_ptr<BridgeConnection> previous;
    {
        const std::lock_guard lock(m_mutex);
        // Indexing creates an empty entry for a bridge not held here, so a null previous means it
        // is new to this instance. Only then is the relay told; a replaced connection leaves the
        // bridge held here all along.
        auto& current = m_connections[bridge_id];
        previous = std::exchange(current, std::move(connection));
        m_dropped_at.erase(bridge_id);
        if (!previous && m_relay != nullptr) {
            m_relay->held_here(bridge_id);
        }
    }
    if (previous) {
        previous->close();
    }
    // So that a run started through another instance right after the
    // bridge's connection is answered finds it connected.
    if (m_relay != nullptr) {
        m_relay->settle();
    }
}

void BridgeConnections::detach(const std::string& bridge_id, const BridgeConnection* connection) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(bridge_id);
    // A replaced connection may detach late. If B has taken A's place, A's call finds B and
    // changes nothing; without the pointer comparison it would drop the live connection.
    if (found != m_connections.end() && found->second.get() == connection) {
        m_connections.erase(found);
        m_dropped_at[bridge_id] = Clock::now();
        if (m_relay != nullptr) {
            m_relay->released_here(bridge_id);
        }
    }
}

void BridgeConnections::disconnect(const std::string& bridge_id) {
    disconnect_here(bridge_id);
    if (m_relay != nullptr) {
        m_relay->forward_disconnect(bridge_id);
    }
}

void BridgeConnections::disconnect_here(const std::string& bridge_id) {
    std::shared_ptr<BridgeConnection> connection;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_connections.find(bridge_id);
        if (found == m_connections.end()) {
            return;
        }
        // Removed from the map before it is closed, so the connection's own later detach finds no
        // entry and does not overwrite the drop time.
        connection = std::move(found->second);
        m_connections.erase(found);
        m_dropped_at[bridge_id] = Clock::now();
        if (m_relay != nullptr) {
            m_relay->released_here(bridge_id);
        }
    }
    connection->close();
}

bool BridgeConnections::send(const std::string& bridge_id, std::string message) {
    // Without a relay there is nowhere else to send, so the lookup is left to send_here. True from
    // there means the message was queued, not that the bridge has received it.
    bool here = true;
    if (m_relay != nullptr) {
        const std::lock_guard lock(m_mutex);
        here = m_connections.contains(bridge_id);
    }
    if (here) {
        return send_here(bridge_id, std::move(message));
    }
    return m_relay->forward(bridge_id, message);
}

bool BridgeConnections::send_here(const std::string& bridge_id, std::string message) {
    std::shared_ptr<BridgeConnection> connection;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_connections.find(bridge_id);
        if (found == m_connections.end()) {
            return false;
        }
        connection = found->second;
    }
    return connection->push(std::move(message));
}

bool BridgeConnections::is_connected(const std::string& bridge_id) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_connections.contains(bridge_id)) {
            return true;
        }
    }
    return m_relay != nullptr && m_relay->held_elsewhere(bridge_id);
}

// For example, a bridge that dropped here 40 seconds ago but was heard from elsewhere 10 seconds
// ago gives 10 seconds. No value from the relay means another instance holds the connection, so
// the bridge is not disconnected at all.
std::optional<std::chrono::milliseconds> BridgeConnections::disconnected_for(
    const std::string& bridge_id) {
    std::chrono::milliseconds here{};
    {
        const std::lock_guard lock(m_mutex);
        if (m_connections.contains(bridge_id)) {
            return std::nullopt;
        }
        const auto dropped = m_dropped_at.find(bridge_id);
        const auto since = dropped != m_dropped_at.end() ? dropped->second : m_started_at;
        here = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
    }
    if (m_relay == nullptr) {
        return here;
    }
    // The shorter of the two: this instance may have started after the
    // bridge's last instance died, and must still give it its grace.
    const auto elsewhere = m_relay->unheard_for(bridge_id);
    if (!elsewhere) {
        return std::nullopt;
    }
    return std::min(here, *elsewhere);
}

void BridgeConnections::note_contact(const std::string& bridge_id) {
    const std::lock_guard lock(m_mutex);
    // A set, so many heartbeats from one bridge between two collections become one entry.
    m_contacts.insert(bridge_id);
}

std::vector<std::string> BridgeConnections::take_contacts() {
    std::set<std::string> contacts;
    {
        const std::lock_guard lock(m_mutex);
        // The swap empties the set in one step, and contacts noted afterwards wait for the next
        // call. The caller then holds the only copy.
        contacts.swap(m_contacts);
    }
    return {contacts.begin(), contacts.end()};
}

void BridgeConnections::shutdown() {
    std::map<std::string, std::shared_ptr<BridgeConnection>> connections;
    {
        const std::lock_guard lock(m_mutex);
        // Emptied first and closed outside the lock, since a wakeup run by close may come back to
        // detach, which takes the same lock.
        connections.swap(m_connections);
    }
    for (auto& [bridge_id, connection] : connections) {
        connection->close();
    }
}

}  // namespace orvel::service
