/*
 * Keeps the records of bridges and of the one-time tokens that enrol them. create_enrollment_token
 * hands out a token, register_bridge trades it for a bridge id and a secret, and
 * authenticate_bridge later finds the bridge by that secret. Tokens and secrets leave in plain
 * form only in the return value; the tables hold their digests, so a lost one has to be replaced.
 * Revoking marks the row and keeps it, which stops authentication but leaves the bridge in its
 * user's list. It does not close a connection that is already open.
 */
#include "bridges.h"

#include "clock.h"
#include "crypto.h"

namespace orvel::service {

namespace {

// The column order must match the indexes in bridge_from_row. The trailing space lets each query
// append its WHERE clause directly.
constexpr const char* bridge_columns =
    "SELECT id, user_id, hostname, last_seen_at, revoked_at FROM bridges ";

// The statement must stand on a row, so callers check step() first. The two times may be NULL, for
// a bridge not seen yet or not revoked, and become empty optionals.
BridgeRecord bridge_from_row(const Statement& row) {
    return BridgeRecord{
        .id = row.text(0),
        .user_id = row.integer(1),
        .hostname = row.text(2),
        .last_seen_at = row.optional_integer(3),
        .revoked_at = row.optional_integer(4),
    };
}

}  // namespace

Result<std::string> create_enrollment_token(Database& database, std::int64_t user_id) {
    std::string token = random_token();
    ORVEL_TRY(database.write([&](Connection& connection) -> Status {
        auto& insert = connection.prepare(
            "INSERT INTO enrollment_tokens (token_digest, user_id, expires_at) VALUES (?1, ?2, "
            "?3)");
        insert.bind(1, token_digest(token))
            .bind(2, user_id)
            .bind(3, now_ms() + enrollment_token_lifetime_ms);
        insert.run();
        // Each new token also clears out old ones, so no separate cleanup is needed here. Expired
        // tokens stay for one more lifetime: one made at minute 0 expires at minute 15 and is
        // deleted by a call from minute 30 on.
        auto& sweep = connection.prepare("DELETE FROM enrollment_tokens WHERE expires_at <= ?1");
        sweep.bind(1, now_ms() - enrollment_token_lifetime_ms);
        sweep.run();
        return Done{};
    }));
    return token;
}

Result<std::optional<Registration>> register_bridge(Database& database, const std::string& token,
                                                    const std::string& hostname) {
    return database.write([&](Connection& connection) -> Result<std::optional<Registration>> {
        const std::int64_t now = now_ms();
        // Checks and consumes the token in a single statement. If two bridges present the same
        // token, the second finds used_at set and gets no row, which a separate SELECT and UPDATE
        // would not ensure by themselves. A token whose expires_at equals the current millisecond
        // has already expired.
        auto& consume = connection.prepare(
            "UPDATE enrollment_tokens SET used_at = ?2 WHERE token_digest = ?1 AND used_at IS NULL "
            "AND expires_at > ?2 RETURNING user_id");
        consume.bind(1, token_digest(token)).bind(2, now);
        if (!consume.step()) {
            // A successful result holding nothing: a refused token is an answer, not a database
            // error. Unknown, used and expired tokens look alike to the caller.
            return std::optional<Registration>();
        }
        const std::int64_t user_id = consume.integer(0);
        // The owner comes from the token's row, not from the caller. The plain secret exists only
        // in this struct; the insert below stores its digest.
        Registration registration{.bridge_id = new_uuid(), .secret = random_token()};
        auto& insert = connection.prepare(
            "INSERT INTO bridges (id, user_id, hostname, secret_digest, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5)");
        insert.bind(1, registration.bridge_id)
            .bind(2, user_id)
            .bind(3, hostname)
            .bind(4, token_digest(registration.secret))
            .bind(5, now);
        insert.run();
        return std::optional<Registration>(std::move(registration));
    });
}

Result<std::optional<BridgeRecord>> authenticate_bridge(Database& database,
                                                        const std::string& secret) {
    return database.read([&](Connection& connection) -> Result<std::optional<BridgeRecord>> {
        // The presented secret is digested and matched against the stored digest. A revoked bridge
        // gives the same empty answer as an unknown secret.
        auto& query = connection.prepare(std::string(bridge_columns) +
                                         "WHERE secret_digest = ?1 AND revoked_at IS NULL");
        query.bind(1, token_digest(secret));
        if (!query.step()) {
            return std::optional<BridgeRecord>();
        }
        return std::optional<BridgeRecord>(bridge_from_row(query));
    });
}

Result<std::vector<BridgeRecord>> list_bridges(Database& database, std::int64_t user_id) {
    return database.read([&](Connection& connection) -> Result<std::vector<BridgeRecord>> {
        // Newest first, so a machine enrolled again after a revocation finds
        // its new bridge before the old one. created_at counts milliseconds
        // and two enrolments can share one; a new row's rowid is above every
        // other row's in the table, so it keeps them in the order they were
        // made.
        auto& query = connection.prepare(std::string(bridge_columns) +
                                         "WHERE user_id = ?1 ORDER BY created_at DESC, rowid DESC");
        query.bind(1, user_id);
        std::vector<BridgeRecord> bridges;
        while (query.step()) {
            bridges.push_back(bridge_from_row(query));
        }
        return bridges;
    });
}

Result<std::optional<BridgeRecord>> find_bridge(Database& database, std::int64_t user_id,
                                                const std::string& bridge_id) {
    return database.read([&](Connection& connection) -> Result<std::optional<BridgeRecord>> {
        // The user's id is part of the condition, so another user's bridge is reported just like
        // one that does not exist. Revoked bridges are still found; callers that care must look at
        // revoked_at.
        auto& query =
            connection.prepare(std::string(bridge_columns) + "WHERE user_id = ?1 AND id = ?2");
        query.bind(1, user_id).bind(2, bridge_id);
        if (!query.step()) {
            return std::optional<BridgeRecord>();
        }
        return std::optional<BridgeRecord>(bridge_from_row(query));
    });
}

Result<bool> revoke_bridge(Database& database, std::int64_t user_id, const std::string& bridge_id) {
    return database.write([&](Connection& connection) -> Result<bool> {
        // coalesce keeps the first revocation time: revoked at 1000 and again at 5000, the row
        // still says 1000. The row matches both times, so the second call also gives true, and
        // false is left for a bridge this user does not have.
        auto& update = connection.prepare(
            "UPDATE bridges SET revoked_at = coalesce(revoked_at, ?3) WHERE user_id = ?1 AND id = "
            "?2");
        update.bind(1, user_id).bind(2, bridge_id).bind(3, now_ms());
        update.run();
        return connection.changes() > 0;
    });
}

// An unknown id matches no row and still counts as success.
Status touch_bridge(Database& database, const std::string& bridge_id) {
    return database.write([&](Connection& connection) -> Status {
        auto& update = connection.prepare("UPDATE bridges SET last_seen_at = ?2 WHERE id = ?1");
        update.bind(1, bridge_id).bind(2, now_ms());
        update.run();
        return Done{};
    });
}

Status touch_bridges(Database& database, const std::vector<std::string>& bridge_ids) {
    // Nothing to record, so no write transaction is started.
    if (bridge_ids.empty()) {
        return Done{};
    }
    return database.write([&](Connection& connection) -> Status {
        auto& update = connection.prepare("UPDATE bridges SET last_seen_at = ?2 WHERE id = ?1");
        // Read once, so all bridges of the batch get the same time.
        const auto now = now_ms();
        for (const auto& bridge_id : bridge_ids) {
            // The one prepared statement serves the whole batch, and has to be reset before it
            // takes the next bridge's values.
            update.reset();
            update.bind(1, bridge_id).bind(2, now);
            update.run();
        }
        return Done{};
    });
}

}  // namespace orvel::service
