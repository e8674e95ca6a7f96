#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvel::service {

// The open connections of each client address, oldest first, so that one
// address cannot hold more than its share: at the cap, its oldest connection
// that is idle or still sending its head is closed to make room.
class ConnectionRegistry {
  public:
    // Asks a connection to close; called with no lock held, from any thread.
    using Closer = std::function<void()>;

    struct Entry {
        Closer close;
        // Idle between requests or still reading a head.
        bool evictable = true;
    };
    using EntryList = std::list<Entry>;

    // A registered connection, to pass back to set_evictable and forget.
    struct Ticket {
        std::string address;
        EntryList::iterator entry;
    };

    // Whether the cap applies to a connection. A trusted load balancer's
    // connections carry many clients; it limits each of them itself.
    enum class Cap { applies, waived };

    explicit ConnectionRegistry(std::size_t most_per_address);

    // Registers a connection of `address`, closing the address's oldest
    // evictable one when the cap applies and it is at the cap; none when no
    // room could be made. Every connection is registered, so that
    // close_all reaches it.
    std::optional<Ticket> admit(const std::string& address, Closer close, Cap cap = Cap::applies);
    void set_evictable(const Ticket& ticket, bool evictable);
    void forget(const Ticket& ticket);
    // Closes every connection, as the service stops.
    void close_all();

  private:
    std::size_t m_most_per_address;
    std::mutex m_mutex;
    std::map<std::string, EntryList, std::less<>> m_connections;
};

}  // namespace orvel::service
