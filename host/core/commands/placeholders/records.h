#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace orvel::commands {

// The records that host commands answer with. Each `to_json` writes the
// members in the documented order; an install result leaves absent members
// out, the other records write every member (null where absent).

struct Author {
    std::string name;
    std::string email;
    std::optional<std::string> url;
};

struct AgentRecord {
    std::string id;
    std::string pack_id;
    std::string display_name;
    std::string status;  // "live", "draft" or "paused".
    std::string provider;
    std::string model;
    std::uint32_t system_prompt_tokens = 0;
};

struct LocalPackRecord {
    std::string id;
    std::string name;
    std::string display_name;
    std::string version;
    std::string description;
    Author author;
    std::string installed_at;
    std::string pack_dir;
    std::vector<AgentRecord> agents;
};

struct InstallResult {
    bool success = false;
    std::optional<std::string> pack_id;
    std::optional<std::string> error;
    std::optional<std::vector<std::string>> preflight_warnings;
};

struct KeyMetadataRecord {
    std::string provider;
    std::string label;
    bool has_key = false;
    std::optional<std::string> last_used_at;
    std::string created_at;
};

struct RuntimeStatusRecord {
    bool running = false;
    std::int64_t port = 0;
    bool healthy = false;
    std::optional<std::string> version;
    std::optional<std::uint32_t> pid;
    std::optional<std::uint64_t> uptime_secs;
};

struct TerminalHandleRecord {
    std::uint32_t id = 0;
};

Json to_json(const Author& author);
Json to_json(const AgentRecord& agent);
Json to_json(const LocalPackRecord& pack);
Json to_json(const InstallResult& result);
Json to_json(const KeyMetadataRecord& metadata);
Json to_json(const RuntimeStatusRecord& status);
Json to_json(const TerminalHandleRecord& handle);

}  // namespace orvel::commands
