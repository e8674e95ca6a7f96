#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database.h"
#include "result.h"

namespace orvel::service {

inline constexpr std::int64_t enrollment_token_lifetime_ms = 15LL * 60 * 1000;

struct BridgeRecord {
    std::string id{};
    std::int64_t user_id = 0;
    std::string hostname{};
    std::optional<std::int64_t> last_seen_at{};
    std::optional<std::int64_t> revoked_at{};
};

struct Registration {
    std::string bridge_id{};
    std::string secret{};
};

// A one-time token that lets a bridge register itself under `user_id`.
Result<std::string> create_enrollment_token(Database& database, std::int64_t user_id);

// Consumes the token (it works once, and only before it expires) and creates
// the bridge with a fresh secret. None when the token is unknown, used or
// expired.
Result<std::optional<Registration>> register_bridge(Database& database, const std::string& token,
                                                    const std::string& hostname);

// The bridge that holds this secret, unless it has been revoked.
Result<std::optional<BridgeRecord>> authenticate_bridge(Database& database,
                                                        const std::string& secret);

Result<std::vector<BridgeRecord>> list_bridges(Database& database, std::int64_t user_id);
Result<std::optional<BridgeRecord>> find_bridge(Database& database, std::int64_t user_id,
                                                const std::string& bridge_id);
// False when the user has no such bridge.
Result<bool> revoke_bridge(Database& database, std::int64_t user_id, const std::string& bridge_id);
Status touch_bridge(Database& database, const std::string& bridge_id);
// Records that every one of the bridges was seen now, in one transaction.
Status touch_bridges(Database& database, const std::vector<std::string>& bridge_ids);

}  // namespace orvel::service
