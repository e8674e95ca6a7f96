#include "command_bridge/call_outcome.hpp"

namespace orvel::command_bridge {

std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Failed:
            return "failed";
        case ErrorKind::NotFound:
            return "not-found";
        case ErrorKind::InvalidArguments:
            return "invalid-arguments";
        case ErrorKind::NotAllowed:
            break;
    }
    return "not-allowed";
}

}  // namespace orvel::command_bridge
