/*
 * Keeps users, sign-in sessions and pack licenses in the database. Each public function does its
 * database work in a single read or write callback and returns a Result, where an empty optional
 * means that no row matched. Signing in runs from check_credentials, which yields the user, to
 * open_session, which takes the user's id and returns a token; find_session_user later resolves
 * that token and close_session ends it. Passwords are stored as hashes and tokens as digests, so
 * neither can be read back from the tables.
 */
#include "accounts.h"

#include <nlohmann/json.hpp>

#include "clock.h"
#include "crypto.h"

namespace orvel::service {

namespace {

using nlohmann::json;

// Reads by position: the query must select id, e-mail and display name first, in that order.
// check_credentials adds the hash as a fourth column, which is ignored here.
User user_from_row(const Statement& row) {
    return User{.id = row.integer(0), .email = row.text(1), .display_name = row.text(2)};
}

// A hash of a password nobody knows, checked when the e-mail is unknown so
// that both kinds of failure cost one argon2id verification.
const std::string& decoy_hash() {
    // Computed at the first call and kept for the life of the process; C++ initialises a local
    // static once even when several threads arrive together.
    static const std::string hash = [] {
        auto hashed = hash_password(random_token());
        return hashed.ok() ? hashed.value() : std::string();
    }();
    return hash;
}

// The column order is a contract with license_from_row, which reads by position: 0 is the license
// id, 2 the pack id, 8 the command. The trailing space lets callers append their WHERE clause
// directly.
constexpr const char* license_columns =
    "SELECT l.id, l.tier, p.id, p.slug, p.name, p.version, p.description, p.screenshots, "
    "p.command FROM licenses l JOIN packs p ON p.id = l.pack_id ";

// Screenshots and command are stored as JSON text, so `["a","b"]` becomes a vector of two strings
// and `[]` an empty one. The parser throws on malformed text, and the conversion throws on
// anything but an array of strings.
License license_from_row(const Statement& row) {
    return License{
        .id = row.text(0),
        .tier = row.text(1),
        .pack =
            Pack{
                .id = row.text(2),
                .slug = row.text(3),
                .name = row.text(4),
                .version = row.text(5),
                .description = row.text(6),
                .screenshots = json::parse(row.text_view(7)).get<std::vector<std::string>>(),
                .command = json::parse(row.text_view(8)).get<std::vector<std::string>>(),
            },
    };
}

}  // namespace

Result<User> create_user(Database& database, const std::string& email,
                         const std::string& display_name, const std::string& password) {
    // Hashing is slow by design, so it happens before the write callback starts. A failure here
    // returns before the database is touched.
    auto hashed = ORVEL_TRY(hash_password(password));
    return database.write([&](Connection& connection) -> Result<User> {
        // The check shares the write callback with the insert and turns a taken e-mail into a
        // readable error.
        auto& exists = connection.prepare("SELECT 1 FROM users WHERE email = ?1");
        exists.bind(1, email);
        if (exists.step()) {
            return make_error("a user with the e-mail " + email + " already exists");
        }
        auto& insert = connection.prepare(
            "INSERT INTO users (email, display_name, password_hash, created_at) "
            "VALUES (?1, ?2, ?3, ?4) RETURNING id");
        insert.bind(1, email).bind(2, display_name).bind(3, hashed).bind(4, now_ms());
        // RETURNING makes the insert yield a row, so it is stepped like a query and the new id
        // read from column 0.
        insert.step();
        return User{.id = insert.integer(0), .email = email, .display_name = display_name};
    });
}

Result<std::optional<User>> find_user_by_email(Database& database, const std::string& email) {
    return database.read([&](Connection& connection) -> Result<std::optional<User>> {
        auto& query =
            connection.prepare("SELECT id, email, display_name FROM users WHERE email = ?1");
        query.bind(1, email);
        if (!query.step()) {
            return std::optional<User>();
        }
        return std::optional<User>(user_from_row(query));
    });
}

// There are three outcomes: a default check for an unknown e-mail, account_exists without a user
// for a wrong password, and both for a match. None of them is an error; that is left for a failed
// read.
Result<CredentialCheck> check_credentials(Database& database, const std::string& email,
                                          const std::string& password) {
    struct Stored {
        User user;
        std::string hash;
    };
    // The user and hash are copied out of the row, so the slow verification runs after the read
    // has ended.
    const auto stored =
        ORVEL_TRY(database.read([&](Connection& connection) -> Result<std::optional<Stored>> {
            auto& query = connection.prepare(
                "SELECT id, email, display_name, password_hash FROM users WHERE email = ?1");
            query.bind(1, email);
            if (!query.step()) {
                return std::optional<Stored>();
            }
            return std::optional<Stored>(
                Stored{.user = user_from_row(query), .hash = query.text(3)});
        }));
    if (!stored) {
        // The result is dropped: an unknown e-mail fails whatever the verification says.
        verify_password(decoy_hash(), password);
        return CredentialCheck{};
    }
    if (!verify_password(stored->hash, password)) {
        return CredentialCheck{.account_exists = true};
    }
    return CredentialCheck{.user = stored->user, .account_exists = true};
}

Result<NewSession> open_session(Database& database, std::int64_t user_id) {
    // The token itself leaves only in the returned value. The table gets its digest, so a lost
    // token cannot be recovered, only replaced by a new session.
    NewSession session{.token = random_token(), .expires_at = now_ms() + session_lifetime_ms};
    ORVEL_TRY(database.write([&](Connection& connection) -> Status {
        auto& insert = connection.prepare(
            "INSERT INTO sessions (token_digest, user_id, created_at, expires_at) "
            "VALUES (?1, ?2, ?3, ?4)");
        insert.bind(1, token_digest(session.token))
            .bind(2, user_id)
            .bind(3, now_ms())
            .bind(4, session.expires_at);
        insert.run();
        // Each sign-in also clears out expired sessions of every user. The row just inserted stays
        // as long as its expiry still lies ahead.
        auto& sweep = connection.prepare("DELETE FROM sessions WHERE expires_at <= ?1");
        sweep.bind(1, now_ms());
        sweep.run();
        return Done{};
    }));
    return session;
}

// The given token is digested again and matched against the stored digest. Expiry is exclusive: a
// session with expires_at 1000 is found at 999 but not at 1000, the same moment from which the
// sweep in open_session may delete it. An expired session and an unknown token both give an empty
// result.
Result<std::optional<User>> find_session_user(Database& database, const std::string& token) {
    return database.read([&](Connection& connection) -> Result<std::optional<User>> {
        auto& query = connection.prepare(
            "SELECT u.id, u.email, u.display_name FROM sessions s JOIN users u ON u.id = "
            "s.user_id WHERE s.token_digest = ?1 AND s.expires_at > ?2");
        query.bind(1, token_digest(token)).bind(2, now_ms());
        if (!query.step()) {
            return std::optional<User>();
        }
        return std::optional<User>(user_from_row(query));
    });
}

Result<bool> close_session(Database& database, const std::string& token) {
    return database.write([&](Connection& connection) -> Result<bool> {
        auto& remove = connection.prepare("DELETE FROM sessions WHERE token_digest = ?1");
        remove.bind(1, token_digest(token));
        remove.run();
        // True when a session was removed. Closing the same token twice gives true, then false,
        // and neither is an error.
        return connection.changes() > 0;
    });
}

Result<std::string> grant_pack(Database& database, std::int64_t user_id, const std::string& pack_id,
                               const std::string& tier) {
    return database.write([&](Connection& connection) -> Result<std::string> {
        // Looked up first so that an unknown pack gets an error naming its id.
        auto& pack = connection.prepare("SELECT 1 FROM packs WHERE id = ?1");
        pack.bind(1, pack_id);
        if (!pack.step()) {
            return make_error("there is no pack with the id " + pack_id);
        }
        // A user holds at most one license per pack. Granting again changes just the tier: the row
        // keeps its id and created_at, and the fresh UUID bound here goes unused. The conflict
        // clause relies on a unique constraint over user_id and pack_id.
        auto& upsert = connection.prepare(
            "INSERT INTO licenses (id, user_id, pack_id, tier, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (user_id, pack_id) DO UPDATE SET tier = ?4 "
            "RETURNING id");
        upsert.bind(1, new_uuid())
            .bind(2, user_id)
            .bind(3, pack_id)
            .bind(4, tier)
            .bind(5, now_ms());
        upsert.step();
        // This is the id of the stored row, so a repeated grant returns the same id as the first
        // one.
        return upsert.text(0);
    });
}

Result<std::vector<License>> list_licenses(Database& database, std::int64_t user_id) {
    return database.read([&](Connection& connection) -> Result<std::vector<License>> {
        // The id breaks ties between licenses created in the same millisecond, which keeps the
        // order stable. A changed tier does not move a license, since created_at stays.
        auto& query = connection.prepare(std::string(license_columns) +
                                         "WHERE l.user_id = ?1 ORDER BY l.created_at, l.id");
        query.bind(1, user_id);
        std::vector<License> licenses;
        while (query.step()) {
            licenses.push_back(license_from_row(query));
        }
        return licenses;
    });
}

// The user's id is part of the condition, so another user's license looks the same as one that
// does not exist: both give an empty result.
Result<std::optional<License>> find_license(Database& database, std::int64_t user_id,
                                            const std::string& license_id) {
    return database.read([&](Connection& connection) -> Result<std::optional<License>> {
        auto& query =
            connection.prepare(std::string(license_columns) + "WHERE l.user_id = ?1 AND l.id = ?2");
        query.bind(1, user_id).bind(2, license_id);
        if (!query.step()) {
            return std::optional<License>();
        }
        return std::optional<License>(license_from_row(query));
    });
}

}  // namespace orvel::service
