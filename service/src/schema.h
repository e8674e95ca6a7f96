#pragma once

#include <vector>

namespace orvel::service {

// Each entry moves the database one version forward; entries are only ever
// appended, so a database of any earlier version can be brought up to date.
const std::vector<const char*>& schema_migrations();

}  // namespace orvel::service
