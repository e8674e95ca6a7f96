#pragma once

#include <string>
#include <string_view>

namespace orvel::service {

// Rewrites a statement written for SQLite into PostgreSQL's dialect, so that
// the service's statements are written once for both engines:
// - `?N` becomes `$N`, and a bare `?` takes the number after the highest one
//   before it, as SQLite numbers it;
// - `INSERT OR IGNORE INTO` becomes `INSERT INTO ... ON CONFLICT DO NOTHING`;
// - `(?N IS NULL OR condition)` becomes `(condition OR $N IS NULL)`, since
//   PostgreSQL takes a parameter's type from where it first appears.
// Text inside quotes is left as it is. Differences in the tables themselves
// live in the schema instead.
std::string postgresql_dialect(std::string_view sqlite_sql);

}  // namespace orvel::service
