#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orvel::command_bridge {

// Something the page holds by id between calls: an image, a file's line
// reader, a menu.
class Resource {
  public:
    Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    Resource(Resource&&) = delete;
    Resource& operator=(Resource&&) = delete;
    virtual ~Resource() = default;
};

// The resources that pages hold, by id, each owned by the web view that made
// it. A page can reach only its own web view's resources; a new document in
// that web view drops them all.
class ResourceTable {
  public:
    std::uint32_t add(std::string_view owner, std::shared_ptr<Resource> resource);

    template <typename Kind>
    std::shared_ptr<Kind> get(std::string_view owner, std::uint32_t id) const {
        return std::dynamic_pointer_cast<Kind>(find(owner, id));
    }

    // Whether a resource of that id existed for that owner.
    bool close(std::string_view owner, std::uint32_t id);
    void forget_owner(std::string_view owner);

  private:
    struct Entry {
        std::string owner;
        std::shared_ptr<Resource> resource;
    };

    [[nodiscard]] std::shared_ptr<Resource> find(std::string_view owner, std::uint32_t id) const;

    mutable std::mutex m_mutex;
    std::map<std::uint32_t, Entry> m_entries;
    std::uint32_t m_next_id = 1;
};

}  // namespace orvel::command_bridge
