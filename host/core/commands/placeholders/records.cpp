/*
 * Turns the command records into JSON through one overloaded name, so a pack can call the same
 * function for its author and for the agents inside it. Absent optionals are handled in two ways.
 * An author's url and the optional members of an install result are left out, while key metadata
 * and runtime status keep the member and write null. A reader of the JSON therefore has to test
 * for a missing member in the first group and for null in the second.
 */
#include "commands/placeholders/records.h"

namespace orvel::commands {
namespace {

// Tests whether a value is present, not what it is: an uptime of 0 is written as 0 and an empty
// version as an empty string.
template <typename Value>
Json or_null(const std::optional<Value>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json to_json(const Author& author) {
    Json json = {{"name", author.name}, {"email", author.email}};
    if (author.url) {
        json["url"] = *author.url;
    }
    return json;
}

Json to_json(const AgentRecord& agent) {
    return {{"id", agent.id},
            {"pack_id", agent.pack_id},
            {"display_name", agent.display_name},
            {"status", agent.status},
            {"provider", agent.provider},
            {"model", agent.model},
            {"system_prompt_tokens", agent.system_prompt_tokens}};
}

Json to_json(const LocalPackRecord& pack) {
    // Starting from an explicit array makes a pack without agents write [] rather than null. The
    // agents keep the order of the vector.
    auto agents = Json::array();
    for (const auto& agent : pack.agents) {
        agents.push_back(to_json(agent));
    }
    return {{"id", pack.id},
            {"name", pack.name},
            {"display_name", pack.display_name},
            {"version", pack.version},
            {"description", pack.description},
            {"author", to_json(pack.author)},
            {"installed_at", pack.installed_at},
            {"pack_dir", pack.pack_dir},
            {"agents", std::move(agents)}};
}

// Presence alone decides what is written; success is not consulted. A warnings list that is
// present but empty still appears, as [].
Json to_json(const InstallResult& result) {
    Json json = {{"success", result.success}};
    if (result.pack_id) {
        json["pack_id"] = *result.pack_id;
    }
    if (result.error) {
        json["error"] = *result.error;
    }
    if (result.preflight_warnings) {
        json["preflight_warnings"] = *result.preflight_warnings;
    }
    return json;
}

Json to_json(const KeyMetadataRecord& metadata) {
    return {{"provider", metadata.provider},
            {"label", metadata.label},
            {"has_key", metadata.has_key},
            {"last_used_at", or_null(metadata.last_used_at)},
            {"created_at", metadata.created_at}};
}

Json to_json(const RuntimeStatusRecord& status) {
    // The optional members do not depend on running, so whoever fills the record decides whether a
    // stopped runtime has null here.
    return {{"running", status.running},  {"port", status.port},
            {"healthy", status.healthy},  {"version", or_null(status.version)},
            {"pid", or_null(status.pid)}, {"uptime_secs", or_null(status.uptime_secs)}};
}

Json to_json(const TerminalHandleRecord& handle) {
    return {{"id", handle.id}};
}

}  // namespace orvel::commands
