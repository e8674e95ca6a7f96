#pragma once

#include <memory>

#include "data_directory.h"
#include "database.h"
#include "options.h"

namespace orvel::service {

// Whether opening the storage makes this process the data directory's only
// service, as serving does, or shares the directory with a running service,
// as the administration commands do.
enum class DataDirectoryUse { claim, share };

// The database the options name and, for SQLite, the lock on its directory,
// held for as long as the database is in use.
struct Storage {
    DataDirectoryLock lock;
    std::unique_ptr<Database> database;
};

// PostgreSQL when --database names one; otherwise SQLite in the data
// directory, whose lock and mode checks only apply there. The schema is
// brought up to date either way.
Result<Storage> open_storage(const ServiceOptions& options, DataDirectoryUse use);

// Where the options keep the service's records, for the log: the data
// directory, or the PostgreSQL database without its password.
std::string storage_description(const ServiceOptions& options);

}  // namespace orvel::service
