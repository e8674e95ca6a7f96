/*
 * Claims the data directory in a fixed order: the directory is made or checked, the lock file in
 * it is opened, an flock is tried without waiting, and only then is the process id written. A
 * service that is refused therefore never overwrites the id of the holder, which it reads back for
 * its error message. The open descriptor is the lock, and it passes by move from
 * claim_data_directory to the caller.
 */
#include "data_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace orvel::service {

namespace {

constexpr const char* lock_file_name = "orvel-service.lock";

Status prepare_directory(const std::filesystem::path& directory) {
    namespace fs = std::filesystem;
    std::error_code error;
    const bool created = fs::create_directories(directory, error);
    if (error) {
        return make_error("cannot create the data directory " + directory.string() + ": " +
                          error.message());
    }
    if (created) {
        // create_directories applies the process umask, so the mode is replaced outright with
        // 0700. Only the last directory is changed; parents made along the way keep their default
        // mode.
        fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace, error);
        if (error) {
            return make_error("cannot make the data directory " + directory.string() +
                              " private: " + error.message());
        }
        return Done{};
    }
    // An existing directory keeps the mode its owner gave it; one that every
    // user may write to would let anyone replace the database under us.
    const auto status = fs::status(directory, error);
    if (error) {
        return make_error("cannot read the data directory " + directory.string() + ": " +
                          error.message());
    }
    if ((status.permissions() & fs::perms::others_write) != fs::perms::none) {
        return make_error("the data directory " + directory.string() +
                          " may be written by every user; use a directory of your own (for example "
                          "chmod 700 " +
                          directory.string() + ")");
    }
    return Done{};
}

// Gives "4242" for a file holding "4242\n". An unreadable or empty file gives "unknown", as when
// the holder has its lock but has not yet written its id.
std::string holder_of(int descriptor) {
    std::string text(32, '\0');
    const ssize_t count = ::pread(descriptor, text.data(), text.size(), 0);
    text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? "unknown" : text;
}

}  // namespace

DataDirectoryLock::~DataDirectoryLock() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

// The source is left at -1, which the destructor skips, so the descriptor is closed once and the
// lock outlives the move.
DataDirectoryLock::DataDirectoryLock(DataDirectoryLock&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

DataDirectoryLock& DataDirectoryLock::operator=(DataDirectoryLock&& other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

Result<DataDirectoryLock> claim_data_directory(const std::filesystem::path& directory) {
    ORVEL_TRY(prepare_directory(directory));
    const auto path = directory / lock_file_name;
    // Opened without O_TRUNC, since the file may hold a running service's id. O_CLOEXEC keeps
    // programs started later from inheriting the descriptor and, with it, the lock.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return make_error("cannot open " + path.string() + ": " + std::strerror(errno));
    }
    DataDirectoryLock lock(descriptor);
    // The lock goes with the process: a service killed without warning
    // leaves nothing that keeps the next one out.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return make_error("another orvel-service is using " + directory.string() + " (pid " +
                              holder_of(descriptor) + ")");
        }
        return make_error("cannot lock " + path.string() + ": " + std::strerror(errno));
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Emptied first because a shorter id would leave old bytes behind: "678\n" over "12345\n"
    // would read "678\n5\n".
    if (::ftruncate(descriptor, 0) != 0 ||
        ::pwrite(descriptor, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        return make_error("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    return lock;
}

}  // namespace orvel::service
