/*
 * Picks the database from the options and opens it: a database URI wins, and otherwise it is a
 * file in the data directory, which is claimed or merely created beforehand.
 */
#include "storage.h"

#include <system_error>

#include "postgresql_backend.h"

namespace orvel::service {

namespace {

Status create_shared_directory(const std::filesystem::path& directory) {
    std::error_code error;
    // A directory that already exists is no error here, so sharing one with a running service
    // succeeds.
    std::filesystem::create_directories(directory, error);
    if (error) {
        return make_error("cannot create the data directory " + directory.string() + ": " +
                          error.message());
    }
    return Done{};
}

}  // namespace

Result<Storage> open_storage(const ServiceOptions& options, DataDirectoryUse use) {
    if (options.database_uri) {
        auto database = ORVEL_TRY(Database::open(postgresql_backend(*options.database_uri)));
        return Storage{.lock = DataDirectoryLock(), .database = std::move(database)};
    }
    // Stays unclaimed when the directory is shared.
    DataDirectoryLock lock;
    if (use == DataDirectoryUse::claim) {
        lock = ORVEL_TRY(claim_data_directory(options.data_dir));
    } else {
        ORVEL_TRY(create_shared_directory(options.data_dir));
    }
    // SQLite creates a missing file but not its directory, which is why that step comes first.
    auto database = ORVEL_TRY(Database::open(options.data_dir / "orvel.db"));
    return Storage{.lock = std::move(lock), .database = std::move(database)};
}

std::string storage_description(const ServiceOptions& options) {
    if (options.database_uri) {
        return postgresql_backend(*options.database_uri)->description();
    }
    return options.data_dir.string();
}

}  // namespace orvel::service
