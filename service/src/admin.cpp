#include "admin.h"

#include <istream>
#include <ostream>

#include "accounts.h"
#include "bridges.h"
#include "catalogue.h"
#include "crypto.h"

namespace orvel::service {

namespace {

constexpr std::size_t password_limit = 1024;

Result<std::unique_ptr<Database>> open_database(const ServiceOptions& options) {
    std::error_code error;
    std::filesystem::create_directories(options.data_dir, error);
    if (error) {
        return Error{"cannot create the data directory " + options.data_dir.string() + ": " +
                     error.message()};
    }
    auto database = Database::open(options.data_dir / "orvel.db");
    if (!database.ok()) {
        return database.error();
    }
    auto installed = install_catalogue(*database.value());
    if (!installed.ok()) {
        return installed.error();
    }
    return database;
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
    std::string password;
    if (command.password_source == PasswordSource::standard_input) {
        std::getline(input, password);
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
        if (password.empty() || password.size() > password_limit) {
            return Error{"the password read from standard input must be 1 to 1024 characters"};
        }
    } else {
        password = generate_password();
    }
    auto database = open_database(options);
    if (!database.ok()) {
        return database.error();
    }
    auto user = create_user(*database.value(), command.email, command.display_name, password);
    if (!user.ok()) {
        return user.error();
    }
    output << "Created user " << user->email << "\n";
    // The generated password exists nowhere else: this is its one showing.
    if (command.password_source == PasswordSource::generated) {
        output << "Password: " << password << "\n";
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
