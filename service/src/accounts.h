#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "database.h"
#include "result.h"

namespace orvel::service {

struct User {
    std::int64_t id = 0;
    std::string email{};
    std::string display_name{};
};

struct NewSession {
    std::string token{};
    std::int64_t expires_at = 0;
};

struct License {
    std::string id{};
    std::string tier{};
    Pack pack{};
};

inline constexpr std::int64_t session_lifetime_ms = 30LL * 24 * 60 * 60 * 1000;

Result<User> create_user(Database& database, const std::string& email,
                         const std::string& display_name, const std::string& password);
Result<std::optional<User>> find_user_by_email(Database& database, const std::string& email);

// What checking an e-mail and password found.
struct CredentialCheck {
    // The user whose e-mail and password match, or none.
    std::optional<User> user{};
    // Whether any user has that e-mail. Only the sign-in throttle learns
    // this; the client gets one answer for both mistakes.
    bool account_exists = false;
};

// Checks an e-mail and password. The answer takes the same time whether the
// e-mail is unknown or the password wrong, so timing does not tell which of
// the two was wrong.
Result<CredentialCheck> check_credentials(Database& database, const std::string& email,
                                          const std::string& password);

Result<NewSession> open_session(Database& database, std::int64_t user_id);
Result<std::optional<User>> find_session_user(Database& database, const std::string& token);
Result<bool> close_session(Database& database, const std::string& token);

// Grants a pack to a user, or changes the tier of an existing grant; gives the
// licence's id.
Result<std::string> grant_pack(Database& database, std::int64_t user_id, const std::string& pack_id,
                               const std::string& tier);
Result<std::vector<License>> list_licenses(Database& database, std::int64_t user_id);
Result<std::optional<License>> find_license(Database& database, std::int64_t user_id,
                                            const std::string& license_id);

}  // namespace orvel::service
