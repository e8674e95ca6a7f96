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

constexpr std::size_t password_limit = 1024;

Result<std::unique_ptr<Database>> open_database(const ServiceOptions& options) {
    auto storage = open_storage(options, DataDirectoryUse::share);
    if (!storage.ok()) {
        return storage.error();
    }
    auto installed = install_catalogue(*storage->database);
    if (!installed.ok()) {
        return installed.error();
    }
    return std::move(storage->database);
}

Result<User> existing_user(Database& database, const std::string& email) {
    auto user = find_user_by_email(database, email);
    if (!user.ok()) {
        return user.error();
    }
    if (!user.value()) {
        return Error{"there is no user with the e-mail " + email};
    }
    return *user.value();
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
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.empty() || password.size() > password_limit) {
        return Error{"the password read from standard input must be 1 to 1024 characters"};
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
    if (!packs.ok() || packs->empty()) {
        return Error{message};
    }
    message += "; the packs are:";
    for (const auto& pack : packs.value()) {
        message += " " + pack.id;
    }
    return Error{message};
}

bool looks_like_email(const std::string& email) {
    const auto at = email.find('@');
    return at != std::string::npos && at > 0 && at + 1 < email.size() &&
           email.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace

Result<Unit> run_add_user(const ServiceOptions& options, const AddUserCommand& command,
                          std::istream& input, std::ostream& output) {
    if (!looks_like_email(command.email)) {
        return Error{"not an e-mail address: " + command.email};
    }
    auto password = new_password(command.password_source, input);
    if (!password.ok()) {
        return password.error();
    }
    auto database = open_database(options);
    if (!database.ok()) {
        return database.error();
    }
    auto user =
        create_user(*database.value(), command.email, command.display_name, password.value());
    if (!user.ok()) {
        return user.error();
    }
    output << "Created user " << user->email << "\n";
    show_generated_password(command.password_source, password.value(), output);
    return Unit{};
}

Result<Unit> run_set_password(const ServiceOptions& options, const SetPasswordCommand& command,
                              std::istream& input, std::ostream& output) {
    auto database = open_database(options);
    if (!database.ok()) {
        return database.error();
    }
    auto user = existing_user(*database.value(), command.email);
    if (!user.ok()) {
        return user.error();
    }
    auto password = new_password(command.password_source, input);
    if (!password.ok()) {
        return password.error();
    }
    auto hashed = hash_password(password.value());
    if (!hashed.ok()) {
        return hashed.error();
    }
    auto changed = database.value()->write([&](Connection& connection) -> Result<Unit> {
        auto& update = connection.prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2");
        update.bind(1, hashed.value()).bind(2, user->id);
        update.run();
        auto& sign_out = connection.prepare("DELETE FROM sessions WHERE user_id = ?1");
        sign_out.bind(1, user->id);
        sign_out.run();
        return Unit{};
    });
    if (!changed.ok()) {
        return changed.error();
    }
    output << "Changed the password of " << user->email << " and signed out its sessions\n";
    show_generated_password(command.password_source, password.value(), output);
    return Unit{};
}

Result<Unit> run_list_packs(const ServiceOptions& options, std::ostream& output) {
    auto database = open_database(options);
    if (!database.ok()) {
        return database.error();
    }
    auto packs = catalogue_names(*database.value());
    if (!packs.ok()) {
        return packs.error();
    }
    std::size_t width = 0;
    for (const auto& pack : packs.value()) {
        width = std::max(width, pack.id.size());
    }
    for (const auto& pack : packs.value()) {
        output << pack.id << std::string(width - pack.id.size() + 2, ' ') << pack.name << "\n";
    }
    return Unit{};
}

Result<Unit> run_grant(const ServiceOptions& options, const GrantCommand& command,
                       std::ostream& output) {
    auto database = open_database(options);
    if (!database.ok()) {
        return database.error();
    }
    auto user = existing_user(*database.value(), command.email);
    if (!user.ok()) {
        return user.error();
    }
    auto pack = find_pack(*database.value(), command.pack_id);
    if (!pack.ok()) {
        return pack.error();
    }
    if (!pack.value()) {
        return unknown_pack(*database.value(), command.pack_id);
    }
    auto license = grant_pack(*database.value(), user->id, command.pack_id, command.tier);
    if (!license.ok()) {
        return license.error();
    }
    output << "Granted " << command.pack_id << " (" << command.tier << ") to " << user->email
           << " as licence " << license.value() << "\n";
    return Unit{};
}

Result<Unit> run_enroll_token(const ServiceOptions& options, const EnrollTokenCommand& command,
                              std::ostream& output) {
    auto database = open_database(options);
    if (!database.ok()) {
        return database.error();
    }
    auto user = existing_user(*database.value(), command.email);
    if (!user.ok()) {
        return user.error();
    }
    auto token = create_enrollment_token(*database.value(), user->id);
    if (!token.ok()) {
        return token.error();
    }
    output << token.value() << "\n";
    return Unit{};
}

}  // namespace orvel::service
