#pragma once

#include <string>
#include <vector>

#include "database.h"
#include "result.h"

namespace orvel::service {

struct Pack {
    std::string id{};
    std::string slug{};
    std::string name{};
    std::string version{};
    std::string description{};
    std::vector<std::string> screenshots{};
    // The program and its arguments, run by the bridge as they are: an
    // argument vector, never a shell command line.
    std::vector<std::string> command{};
};

// The packs compiled into the service from seed/packs.json.
Result<std::vector<Pack>> seed_catalogue();

// Adds or updates every seed pack, so a new build's catalogue reaches an
// existing database at start-up.
Status install_catalogue(Database& database);

Result<std::optional<Pack>> find_pack(Database& database, const std::string& pack_id);

}  // namespace orvel::service
