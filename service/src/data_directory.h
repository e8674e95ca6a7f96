#pragma once

#include <filesystem>

#include "result.h"

namespace orvel::service {

// The service's hold on its data directory: an exclusive lock on a file in
// it, kept for as long as this object lives, so that no second service
// works on the same database and runs.
class DataDirectoryLock {
  public:
    DataDirectoryLock() = default;
    explicit DataDirectoryLock(int descriptor) : m_descriptor(descriptor) {}
    ~DataDirectoryLock();
    DataDirectoryLock(DataDirectoryLock&& other) noexcept;
    DataDirectoryLock& operator=(DataDirectoryLock&& other) noexcept;
    DataDirectoryLock(const DataDirectoryLock&) = delete;
    DataDirectoryLock& operator=(const DataDirectoryLock&) = delete;

  private:
    int m_descriptor = -1;
};

// Makes the data directory ready for a service: creates it readable by its
// owner only when it is new, leaves the mode of an existing one as it is but
// refuses one that every user may write to, and takes its lock. Fails with
// "another orvel-service is using DIR (pid N)" while another service holds it.
Result<DataDirectoryLock> claim_data_directory(const std::filesystem::path& directory);

}  // namespace orvel::service
