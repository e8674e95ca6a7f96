/*
 * Tracks open connections per address under one mutex. admit hands out a ticket, set_evictable
 * updates its entry, and forget ends it. Closers are copied out and called after the lock is
 * released, so one that calls back into the registry does not deadlock.
 */
#include "connection_registry.h"

#include <algorithm>

namespace orvel::service {

ConnectionRegistry::ConnectionRegistry(std::size_t most_per_address)
    : m_most_per_address(most_per_address) {}

std::optional<ConnectionRegistry::Ticket> ConnectionRegistry::admit(const std::string& address,
                                                                    Closer close, Cap cap) {
    Closer evicted;
    Ticket ticket;
    {
        const std::lock_guard lock(m_mutex);
        auto& connections = m_connections[address];
        if (cap == Cap::applies && connections.size() >= m_most_per_address) {
            // With a cap of 2, a busy A and an idle B, a new C makes B the one to close; three
            // stay counted until B is forgotten.
            const auto oldest = std::find_if(connections.begin(), connections.end(),
                                             [](const Entry& open) { return open.evictable; });
            if (oldest == connections.end()) {
                // The lookup above created an empty list if the address was new; with a cap of
                // zero it has to be removed again.
                if (connections.empty()) {
                    m_connections.erase(address);
                }
                return std::nullopt;
            }
            // It stays counted until it has closed and forgets itself, so no
            // address holds more than the cap plus the connections closing.
            oldest->evictable = false;
            evicted = oldest->close;
        }
        connections.push_back(Entry{.close = std::move(close), .evictable = true});
        // List iterators survive changes to other entries, so the ticket stays valid until its own
        // forget.
        ticket = Ticket{.address = address, .entry = std::prev(connections.end())};
    }
    if (evicted) {
        evicted();
    }
    return ticket;
}

void ConnectionRegistry::set_evictable(const Ticket& ticket, bool evictable) {
    const std::lock_guard lock(m_mutex);
    ticket.entry->evictable = evictable;
}

// Takes each ticket once: the erase invalidates its iterator, and the address is assumed to be
// present.
void ConnectionRegistry::forget(const Ticket& ticket) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(ticket.address);
    found->second.erase(ticket.entry);
    if (found->second.empty()) {
        m_connections.erase(found);
    }
}

void ConnectionRegistry::close_all() {
    std::vector<Closer> closers;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& [address, connections] : m_connections) {
            for (const auto& entry : connections) {
                closers.push_back(entry.close);
            }
        }
    }
    for (const auto& close : closers) {
        close();
    }
}

}  // namespace orvel::service
