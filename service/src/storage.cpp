#include "storage.h"

#include <system_error>

#include "postgresql_backend.h"

namespace orvel::service {

namespace {

Result<Unit> create_shared_directory(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        return Error{"cannot create the data directory " + directory.string() + ": " +
                     error.message()};
    }
    return Unit{};
}

}  // namespace

Result<Storage> open_storage(const ServiceOptions& options, DataDirectoryUse use) {
    if (options.database_uri) {
        auto database = Database::open(postgresql_backend(*options.database_uri));
        if (!database.ok()) {
            return database.error();
        }
        return Storage{.lock = DataDirectoryLock(), .database = std::move(database.value())};
    }
    DataDirectoryLock lock;
    if (use == DataDirectoryUse::claim) {
        auto claimed = claim_data_directory(options.data_dir);
        if (!claimed.ok()) {
            return claimed.error();
        }
        lock = std::move(claimed.value());
    } else if (auto created = create_shared_directory(options.data_dir); !created.ok()) {
        return created.error();
    }
    auto database = Database::open(options.data_dir / "orvel.db");
    if (!database.ok()) {
        return database.error();
    }
    return Storage{.lock = std::move(lock), .database = std::move(database.value())};
}

std::string storage_description(const ServiceOptions& options) {
    if (options.database_uri) {
        return postgresql_backend(*options.database_uri)->description();
    }
    return options.data_dir.string();
}

}  // namespace orvel::service
