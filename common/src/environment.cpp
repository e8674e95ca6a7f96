#include "orvel/environment.h"

#include <cstdlib>

namespace orvel::common {

std::optional<std::string> environment_value(std::string_view name) {
    // getenv needs a terminated name; a string_view may not end in one.
    const std::string terminated(name);
    const char* value = std::getenv(terminated.c_str());  // NOLINT(concurrency-mt-unsafe)
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace orvel::common
