#include "log.h"

#include "orvel/logger.h"

namespace orvel::bridge {

Status install_log_sink() {
    // The daemon's connection and its runs are its everyday record, so they
    // are shown unless ORVEL_LOG says otherwise.
    return logging::install_standard_error_logger("info");
}

}  // namespace orvel::bridge
