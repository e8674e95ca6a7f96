/*
 * Carries out the administration subcommands directly on the database. Each command opens it
 * through open_database, resolves what the caller named into a user or a pack, makes its change,
 * and writes to the output stream only once that change has succeeded. ORVEL_TRY ends a command at
 * the first failure and passes the error up, so the order of steps decides what has already
 * happened by then. Passwords come from new_password, and show_generated_password runs last, after
 * the password is stored.
 */
#include "admin.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "accounts.h"
#include "bridges.h"
#include "catalogue.h"
#include "crypto.h"
#include "storage.h"

namespace orvel::service {

namespace {

// Compared with std::string::size(), so it counts bytes. The message in new_password spells the
// number out and has to change with it.
constexpr std::size_t password_limit = 1024;

// Installs the catalogue on each opening, so that pack lookups work even on a database the service
// has not filled yet. Only the database outlives this call; whatever else open_storage returned is
// destroyed on return. The explicit move is needed because a unique_ptr member is not moved out by
// a plain return.
Result<std::unique_ptr<Database>> open_database(const ServiceOptions& options) {
    auto storage = ORVEL_TRY(open_storage(options, DataDirectoryUse::share));
    ORVEL_TRY(install_catalogue(*storage.database));
    return std::move(storage.database);
}

// Turns "no such user" into an error, so that a command can use ORVEL_TRY and go on with a user
// that exists. A failed lookup keeps its own error.
Result<User> existing_user(Database& database, const std::string& email) {
    auto user = ORVEL_TRY(find_user_by_email(database, email));
    if (!user) {
        return make_error("there is no user with the e-mail " + email);
    }
    return *user;
}

// The first line of standard input, or a generated password. Only the
// generated one is printed afterwards: the other is already known to whoever
// typed or piped it.
Result<std::string> new_password(PasswordSource source, std::istream& input) {
    if (source == PasswordSource::generated) {
        return generate_password();
    }
    std::string password;
    std::getline(input, password);
    // getline removes only the line feed, so input with Windows line ends still carries a carriage
    // return: "secret\r" becomes "secret". Without this the stored password would differ from the
    // one typed at sign-in. End of input and a blank line both leave the string empty and are
    // refused below.
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.empty() || password.size() > password_limit) {
        return make_error("the password read from standard input must be 1 to 1024 characters");
    }
    return password;
}

void show_generated_password(PasswordSource source, const std::string& password,
                             std::ostream& output) {
    // The generated password exists nowhere else: this is its one showing.
    if (source == PasswordSource::generated) {
        output << "Password: " << password << "\n";
    }
}

// Just the two columns that the listing and the unknown-pack message need, which spares parsing
// the JSON columns of a full Pack.
struct PackName {
    std::string id;
    std::string name;
};

Result<std::vector<PackName>> catalogue_names(Database& database) {
    return database.read([](Connection& connection) -> Result<std::vector<PackName>> {
        auto& query = connection.prepare("SELECT id, name FROM packs ORDER BY id");
        std::vector<PackName> packs;
        while (query.step()) {
            packs.push_back(PackName{.id = query.text(0), .name = query.text(1)});
        }
        return packs;
    });
}

// Names the ids grant accepts, so that a mistyped id can be corrected without
// another command.
Error unknown_pack(Database& database, const std::string& pack_id) {
    std::string message = "there is no pack with the id " + pack_id;
    auto packs = catalogue_names(database);
    // The list is only a help. If it cannot be read or is empty, the caller still gets the plain
    // message about the id, not an error about the second query.
    if (!packs.ok() || packs->empty()) {
        return make_error(message);
    }
    message += "; the packs are:";
    for (const auto& pack : packs.value()) {
        message += " " + pack.id;
    }
    return make_error(message);
}

// A rough check for typing mistakes, not a full address parser. "a@b" passes; "@b" has nothing
// before the sign, "a@" has nothing after it, and white space anywhere is refused.
bool looks_like_email(const std::string& email) {
    const auto at = email.find('@');
    return at != std::string::npos && at > 0 && at + 1 < email.size() &&
           email.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace

Status run_add_user(const ServiceOptions& options, const AddUserCommand& command,
                    std::istream& input, std::ostream& output) {
    if (!looks_like_email(command.email)) {
        return make_error("not an e-mail address: " + command.email);
    }
    // The password is read before the database is opened, so a refused password ends the command
    // without touching storage.
    auto password = ORVEL_TRY(new_password(command.password_source, input));
    auto database = ORVEL_TRY(open_database(options));
    auto user = ORVEL_TRY(create_user(*database, command.email, command.display_name, password));
    output << "Created user " << user.email << "\n";
    show_generated_password(command.password_source, password, output);
    return Done{};
}

Status run_set_password(const ServiceOptions& options, const SetPasswordCommand& command,
                        std::istream& input, std::ostream& output) {
    auto database = ORVEL_TRY(open_database(options));
    auto user = ORVEL_TRY(existing_user(*database, command.email));
    // Read only after the user is found, so a mistyped e-mail is reported before anyone is asked
    // for a password.
    auto password = ORVEL_TRY(new_password(command.password_source, input));
    // Hashed before the write begins, so a failure here leaves both the old password and the
    // sessions as they were.
    auto hashed = ORVEL_TRY(hash_password(password));
    // Both statements belong to one write: the new hash and the removal of the sessions go
    // together, and no session opened with the old password should outlast it.
    ORVEL_TRY(database->write([&](Connection& connection) -> Status {
        auto& update = connection.prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2");
        update.bind(1, hashed).bind(2, user.id);
        update.run();
        auto& sign_out = connection.prepare("DELETE FROM sessions WHERE user_id = ?1");
        sign_out.bind(1, user.id);
        sign_out.run();
        return Done{};
    }));
    output << "Changed the password of " << user.email << " and signed out its sessions\n";
    show_generated_password(command.password_source, password, output);
    return Done{};
}

Status run_list_packs(const ServiceOptions& options, std::ostream& output) {
    auto database = ORVEL_TRY(open_database(options));
    auto packs = ORVEL_TRY(catalogue_names(*database));
    std::size_t width = 0;
    for (const auto& pack : packs) {
        // The widest id sets the column, so the subtraction below cannot go under zero. With ids
        // of 3 and 7 characters the padding is 6 and 2 spaces, and both names start after 9
        // characters.
        width = std::max(width, pack.id.size());
    }
    for (const auto& pack : packs) {
        output << pack.id << std::string(width - pack.id.size() + 2, ' ') << pack.name << "\n";
    }
    return Done{};
}

Status run_grant(const ServiceOptions& options, const GrantCommand& command, std::ostream& output) {
    auto database = ORVEL_TRY(open_database(options));
    auto user = ORVEL_TRY(existing_user(*database, command.email));
    // Looked up before granting, so that a wrong id is answered with the list of known ids.
    auto pack = ORVEL_TRY(find_pack(*database, command.pack_id));
    if (!pack) {
        return unknown_pack(*database, command.pack_id);
    }
    auto license = ORVEL_TRY(grant_pack(*database, user.id, command.pack_id, command.tier));
    output << "Granted " << command.pack_id << " (" << command.tier << ") to " << user.email
           << " as licence " << license << "\n";
    return Done{};
}

Status run_enroll_token(const ServiceOptions& options, const EnrollTokenCommand& command,
                        std::ostream& output) {
    auto database = ORVEL_TRY(open_database(options));
    auto user = ORVEL_TRY(existing_user(*database, command.email));
    auto token = ORVEL_TRY(create_enrollment_token(*database, user.id));
    // Printed bare, so that the output is the token alone. The database holds only its digest, so
    // it cannot be shown a second time.
    output << token << "\n";
    return Done{};
}

}  // namespace orvel::service
