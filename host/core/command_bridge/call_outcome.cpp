/*
 * Gives each error kind its wire name; not_allowed leaves the switch for the last return, which
 * would also answer for an unlisted value.
 */
#include "command_bridge/call_outcome.h"

namespace orvel::command_bridge {

std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::failed:
            return "failed";
        case ErrorKind::not_found:
            return "not-found";
        case ErrorKind::invalid_arguments:
            return "invalid-arguments";
        case ErrorKind::not_allowed:
            break;
    }
    return "not-allowed";
}

}  // namespace orvel::command_bridge
