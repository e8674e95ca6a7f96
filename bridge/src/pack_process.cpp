#include "pack_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

#include "orvel/spawn_setup.h"

namespace orvel::bridge {

FileDescriptor::~FileDescriptor() {
    reset();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

void FileDescriptor::reset() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

namespace {

std::string variable_name(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::set<std::string> replaced;
    for (const auto& entry : extra) {
        replaced.insert(variable_name(entry));
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced.contains(variable_name(*entry))) {
            environment.emplace_back(*entry);
        }
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// The programs installed with the daemon. A user starts the daemon from
// wherever it was installed, often with that directory not on PATH, so these
// are looked up beside the daemon's own executable first.
constexpr std::array<std::string_view, 1> companion_programs = {"orvel-demo-pack"};

// The daemon's own executable's directory, from /proc/self/exe; empty when
// it cannot be read.
std::filesystem::path own_directory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

}  // namespace

std::optional<std::string> companion_program_path(const std::string& name) {
    if (std::find(companion_programs.begin(), companion_programs.end(), name) ==
        companion_programs.end()) {
        return std::nullopt;
    }
    const auto directory = own_directory();
    if (directory.empty()) {
        return std::nullopt;
    }
    const auto candidate = directory / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error) ||
        ::access(candidate.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    return candidate.string();
}

Result<PackProcess> PackProcess::spawn(const ProcessRequest& request) {
    if (request.command.empty()) {
        return Error{"the pack has no command"};
    }
    int output_pipe[2] = {-1, -1};
    int error_pipe[2] = {-1, -1};
    if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
        return Error{std::string("pipe: ") + std::strerror(errno)};
    }
    FileDescriptor output_read(output_pipe[0]);
    FileDescriptor output_write(output_pipe[1]);
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        return Error{std::string("pipe: ") + std::strerror(errno)};
    }
    FileDescriptor error_read(error_pipe[0]);
    FileDescriptor error_write(error_pipe[1]);

    common::SpawnSetup setup;
    // A group of its own, so signals reach the pack's children too; the
    // daemon's blocked and ignored signals are not passed on.
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setflags(setup.attributes(), flags);
    posix_spawnattr_setpgroup(setup.attributes(), 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(setup.attributes(), &signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    posix_spawnattr_setsigdefault(setup.attributes(), &signals);
    posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(setup.actions(), output_write.get(), 1);
    posix_spawn_file_actions_adddup2(setup.actions(), error_write.get(), 2);
    // Nothing else of the daemon's, its connections to the service least of
    // all, leaks into the pack.
    posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);

    std::vector<std::string> arguments = request.command;
    std::vector<std::string> environment = child_environment(request.environment);
    auto argument_pointers = common::spawn_vector(arguments);
    auto environment_pointers = common::spawn_vector(environment);
    PackProcess process;
    // A companion program beside the daemon is started from there; any other
    // program, and a companion that is not there, is looked up on PATH. The
    // program's own argument vector stays as the pack gave it.
    const auto companion = companion_program_path(arguments[0]);
    const int failure =
        companion
            ? posix_spawn(&process.m_pid, companion->c_str(), setup.actions(), setup.attributes(),
                          argument_pointers.data(), environment_pointers.data())
            : posix_spawnp(&process.m_pid, arguments[0].c_str(), setup.actions(),
                           setup.attributes(), argument_pointers.data(),
                           environment_pointers.data());
    if (failure != 0) {
        return Error{"cannot start " + arguments[0] + ": " + std::strerror(failure)};
    }
    process.m_standard_output = std::move(output_read);
    process.m_standard_error = std::move(error_read);
    return process;
}

void PackProcess::signal_group(int signal_number) const {
    if (m_pid > 0 && !m_exit_code) {
        ::kill(-m_pid, signal_number);
    }
}

std::optional<int> PackProcess::poll_exit() {
    if (m_exit_code || m_pid <= 0) {
        return m_exit_code;
    }
    int status = 0;
    const pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
    if (reaped != m_pid) {
        return std::nullopt;
    }
    if (WIFEXITED(status)) {
        m_exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        m_signal = WTERMSIG(status);
        m_exit_code = 128 + WTERMSIG(status);
    } else {
        return std::nullopt;
    }
    return m_exit_code;
}

}  // namespace orvel::bridge
