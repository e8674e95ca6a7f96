/*
 * Hands out numeric ids for shared resources and lets only the owner that added one find or close
 * it. One mutex guards both the map and the id counter.
 */
#include "command_bridge/resource_table.h"

namespace orvel::command_bridge {

std::uint32_t ResourceTable::add(std::string_view owner, std::shared_ptr<Resource> resource) {
    const std::lock_guard lock(m_mutex);
    // Ids are never reused while a resource holds them, even after wrapping.
    while (m_next_id == 0 || m_entries.contains(m_next_id)) {
        // Zero is never given out. After 4294967295 the counter wraps to 0, which is skipped, and
        // then moves past ids still in use.
        ++m_next_id;
    }
    const auto id = m_next_id++;
    m_entries.emplace(id, Entry{.owner = std::string(owner), .resource = std::move(resource)});
    return id;
}

std::shared_ptr<Resource> ResourceTable::find(std::string_view owner, std::uint32_t id) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(id);
    // Another owner's id looks exactly like a missing one.
    if (found == m_entries.end() || found->second.owner != owner) {
        return nullptr;
    }
    // The caller gets its own share, so the resource outlives a `close` made while it is in use.
    return found->second.resource;
}

bool ResourceTable::close(std::string_view owner, std::uint32_t id) {
    std::shared_ptr<Resource> closed;  // Released after the lock, in case its destructor is slow.
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(id);
    if (found == m_entries.end() || found->second.owner != owner) {
        return false;
    }
    // Moved out first, so that erasing the entry destroys only an empty pointer under the lock.
    closed = std::move(found->second.resource);
    m_entries.erase(found);
    return true;
}

void ResourceTable::forget_owner(std::string_view owner) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [owner](const auto& entry) { return entry.second.owner == owner; });
}

}  // namespace orvel::command_bridge
