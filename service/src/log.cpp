#include "log.h"

#include <unistd.h>

namespace orvel::service {

Result<Unit> install_log_sink() {
    // Request lines and bridge connections are the service's everyday
    // record, so they are shown unless ORVEL_LOG says otherwise.
    auto settings = logging::log_settings_from_environment("info");
    // Colour codes help a person at a terminal; in a file they are noise in
    // every line that tools must strip.
    if (::isatty(STDERR_FILENO) == 0) {
        settings.colours = logging::Colours::off;
    }
    // Lives as long as the process, since the sink may be used until the
    // very end.
    static logging::Logger logger(std::move(settings.filter), settings.colours,
                                  logging::standard_error_writer());
    return logging::install_global_logger(logger);
}

}  // namespace orvel::service
