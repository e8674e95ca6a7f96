#pragma once

#include <iosfwd>

#include "cli.h"
#include "result.h"

namespace orvel::service {

// The administration subcommands. They open the database directly, so they
// work whether or not the service is running.
Result<Unit> run_add_user(const ServiceOptions& options, const AddUserCommand& command,
                          std::istream& input, std::ostream& output);
Result<Unit> run_grant(const ServiceOptions& options, const GrantCommand& command,
                       std::ostream& output);
Result<Unit> run_enroll_token(const ServiceOptions& options, const EnrollTokenCommand& command,
                              std::ostream& output);

}  // namespace orvel::service
