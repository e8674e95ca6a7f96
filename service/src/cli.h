#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "options.h"
#include "result.h"

namespace orvel::service {

struct ServeCommand {};

enum class PasswordSource { generated, standard_input };

struct AddUserCommand {
    std::string email{};
    std::string display_name{};
    PasswordSource password_source = PasswordSource::generated;
};

// Gives an existing user a new password, which also signs out the user's
// sessions.
struct SetPasswordCommand {
    std::string email{};
    PasswordSource password_source = PasswordSource::generated;
};

struct GrantCommand {
    std::string email{};
    std::string pack_id{};
    std::string tier = "standard";
};

struct EnrollTokenCommand {
    std::string email{};
};

struct ListPacksCommand {};

struct HelpCommand {};

using Command = std::variant<ServeCommand, AddUserCommand, SetPasswordCommand, GrantCommand,
                             ListPacksCommand, EnrollTokenCommand, HelpCommand>;

struct Invocation {
    ServiceOptions options;
    Command command;
};

// Reads the command line. `environment` gives XDG_DATA_HOME and HOME for the
// default data directory and the timing overrides.
Result<Invocation> parse_command_line(
    const std::vector<std::string>& arguments,
    const std::function<std::optional<std::string>(const char*)>& environment);

extern const char* const usage_text;

}  // namespace orvel::service
