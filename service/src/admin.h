#pragma once

#include <iosfwd>

#include "cli.h"
#include "result.h"

namespace orvel::service {

// The administration subcommands. They open the database directly, so they
// work whether or not the service is running.
Status run_add_user(const ServiceOptions& options, const AddUserCommand& command,
                    std::istream& input, std::ostream& output);
// Replaces the user's password and signs out every session the user has, so
// that whoever learnt the old password is shut out at once.
Status run_set_password(const ServiceOptions& options, const SetPasswordCommand& command,
                        std::istream& input, std::ostream& output);
// One line per pack in the catalogue: its id, then its name.
Status run_list_packs(const ServiceOptions& options, std::ostream& output);
Status run_grant(const ServiceOptions& options, const GrantCommand& command, std::ostream& output);
Status run_enroll_token(const ServiceOptions& options, const EnrollTokenCommand& command,
                        std::ostream& output);

}  // namespace orvel::service
