#pragma once

#include <vector>

namespace orvel::service {

// Each entry moves the database one version forward; entries are only ever
// appended, so a database of any earlier version can be brought up to date.
// Every step is written once per engine, and both lists grow together, so
// that a version number means the same tables on either.
const std::vector<const char*>& sqlite_schema_migrations();
const std::vector<const char*>& postgresql_schema_migrations();

}  // namespace orvel::service
