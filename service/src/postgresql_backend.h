#pragma once

#include <memory>
#include <string>

#include "database.h"

namespace orvel::service {

// True for the connection URIs that --database takes.
bool is_postgresql_uri(std::string_view text);

// A PostgreSQL database named by a libpq connection URI
// (postgresql://user@host/database?options). The service keeps a few
// connections open to it and prepares each statement once per connection.
std::unique_ptr<Backend> postgresql_backend(std::string uri);

}  // namespace orvel::service
