/*
 * Tracks which bridges have a connection on this instance, queues messages for them, and wakes
 * threads waiting on run changes. A message goes through BridgeHub to a BridgeConnection, whose
 * push() fills a queue that take() empties in one go. BridgeHub looks connections up under its own
 * lock but pushes to and closes them after letting it go, kept alive by shared pointers.
 * RunSignals works apart from that: a reader calls observe(), reads the run, then calls wait()
 * with the noted version.
 */
#include "hub.h"

#include <algorithm>
#include <utility>

namespace orvel::service {

bool BridgeConnection::push(std::string message) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        m_outbox.push_back(std::move(message));
    }
    m_changed.notify_all();
    return true;
}

std::optional<std::vector<std::string>> BridgeConnection::take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate is checked before sleeping, so messages pushed before this call are returned
    // at once. A timeout yields an empty vector, unlike the nullopt of a closed connection.
    m_changed.wait_for(lock, timeout, [&] { return m_closed || !m_outbox.empty(); });
    // Closing wins over queued messages: whatever is still in the outbox is not handed out.
    if (m_closed) {
        return std::nullopt;
    }
    std::vector<std::string> messages(std::make_move_iterator(m_outbox.begin()),
                                      std::make_move_iterator(m_outbox.end()));
    m_outbox.clear();
    return messages;
}

void BridgeConnection::close() {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

BridgeHub::BridgeHub() : m_started_at(Clock::now()) {}

void BridgeHub::attach(const std::string& bridge_id, std::shared_ptr<BridgeConnection> connection) {
    std::shared_ptr<BridgeConnection> previous;
    {
        const std::lock_guard lock(m_mutex);
        auto& current = m_connections[bridge_id];
        previous = std::exchange(current, std::move(connection));
        m_dropped_at.erase(bridge_id);
        // Replacing a connection leaves the bridge held by this instance, so the relay is told
        // just when there was none before.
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

void BridgeHub::detach(const std::string& bridge_id, const BridgeConnection* connection) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(bridge_id);
    // The pointer is compared because a connection replaced by attach() may be detached late; that
    // must not remove the newer one or start the dropped clock.
    if (found != m_connections.end() && found->second.get() == connection) {
        m_connections.erase(found);
        m_dropped_at[bridge_id] = Clock::now();
        if (m_relay != nullptr) {
            m_relay->released_here(bridge_id);
        }
    }
}

void BridgeHub::disconnect(const std::string& bridge_id) {
    disconnect_here(bridge_id);
    if (m_relay != nullptr) {
        m_relay->forward_disconnect(bridge_id);
    }
}

void BridgeHub::disconnect_here(const std::string& bridge_id) {
    std::shared_ptr<BridgeConnection> connection;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_connections.find(bridge_id);
        if (found == m_connections.end()) {
            return;
        }
        connection = std::move(found->second);
        m_connections.erase(found);
        m_dropped_at[bridge_id] = Clock::now();
        if (m_relay != nullptr) {
            m_relay->released_here(bridge_id);
        }
    }
    connection->close();
}

bool BridgeHub::send(const std::string& bridge_id, std::string message) {
    bool here = true;
    if (m_relay != nullptr) {
        const std::lock_guard lock(m_mutex);
        here = m_connections.contains(bridge_id);
    }
    // The lock is free again here, so the connection may go in between; send_here() looks it up
    // anew and then returns false. Without a relay, here stays true and the local lookup decides
    // alone.
    if (here) {
        return send_here(bridge_id, std::move(message));
    }
    return m_relay->forward(bridge_id, message);
}

bool BridgeHub::send_here(const std::string& bridge_id, std::string message) {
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

bool BridgeHub::is_connected(const std::string& bridge_id) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_connections.contains(bridge_id)) {
            return true;
        }
    }
    return m_relay != nullptr && m_relay->held_elsewhere(bridge_id);
}

std::optional<std::chrono::milliseconds> BridgeHub::disconnected_for(const std::string& bridge_id) {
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
    // With 5 seconds since this instance started and 10 minutes unheard elsewhere, the result is 5
    // seconds.
    return std::min(here, *elsewhere);
}

void BridgeHub::shutdown() {
    std::map<std::string, std::shared_ptr<BridgeConnection>> connections;
    {
        const std::lock_guard lock(m_mutex);
        // With the map emptied first, a detach() that follows the closing finds nothing and does
        // not call the relay.
        connections.swap(m_connections);
    }
    for (auto& [bridge_id, connection] : connections) {
        connection->close();
    }
}

// The caller holds m_mutex. A new slot starts at the shared counter, not at 0, which covers a slot
// swept between observe() and wait(): if 7 was seen and the counter is now 9, the new slot gets 9
// and wait() returns at once, at worst for another run's change.
RunSignals::Slot& RunSignals::slot(std::int64_t run_key) {
    const auto [found, inserted] = m_slots.try_emplace(run_key);
    if (inserted) {
        found->second.version = m_counter;
    }
    return found->second;
}

std::uint64_t RunSignals::observe(std::int64_t run_key) {
    const std::lock_guard lock(m_mutex);
    return slot(run_key).version;
}

void RunSignals::notify(std::int64_t run_key) {
    notify_here(run_key);
    if (m_relay != nullptr) {
        m_relay->announce(run_key);
    }
}

void RunSignals::notify_here(std::int64_t run_key) {
    const std::lock_guard lock(m_mutex);
    // Counted even without a slot, so that a slot made later differs from a version observed
    // before this change.
    ++m_counter;
    const auto found = m_slots.find(run_key);
    if (found != m_slots.end()) {
        found->second.version = m_counter;
        found->second.changed.notify_all();
    }
}

bool RunSignals::wait(std::int64_t run_key, std::uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    Slot& waiting = slot(run_key);
    // The count keeps sweep() from erasing the slot while the wait gives up the lock. Map nodes
    // stay put, so the reference holds while other runs are added.
    ++waiting.waiters;
    const bool changed = waiting.changed.wait_for(
        lock, timeout, [&] { return m_shut_down || waiting.version != seen; });
    --waiting.waiters;
    return changed;
}

void RunSignals::shutdown() {
    const std::lock_guard lock(m_mutex);
    // Stays set, so later waits return at once instead of sleeping.
    m_shut_down = true;
    for (auto& [key, waiting] : m_slots) {
        waiting.changed.notify_all();
    }
}

bool RunSignals::is_shut_down() {
    const std::lock_guard lock(m_mutex);
    return m_shut_down;
}

void RunSignals::sweep() {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_slots, [](const auto& entry) { return entry.second.waiters == 0; });
}

}  // namespace orvel::service
