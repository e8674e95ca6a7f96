#include "log.h"

namespace orvel::service {

Result<Unit> install_log_sink() {
    // Request lines and bridge connections are the service's everyday
    // record, so they are shown unless ORVEL_LOG says otherwise.
    return logging::install_standard_error_logger("info");
}

}  // namespace orvel::service
