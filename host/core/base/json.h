#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace orvel {

// Results keep their members in the order the commands build them, so the
// page sees `id` before `name` exactly as each record is documented.
using Json = nlohmann::ordered_json;

// Serialises without throwing: text that is not valid UTF-8 (which only a
// command's own bug could produce) is replaced rather than aborting a reply.
inline std::string dump_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orvel
