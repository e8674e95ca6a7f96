#include "pack_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

// The pack gets a process group of its own, so signals reach its children
// too; the daemon's blocked and ignored signals are not passed on. It reads
// nothing, writes to the two pipes, and inherits no other descriptor of the
// daemon's, its connections to the service least of all. Every step is
// checked: a pack started without its own group could not be cancelled.
Status prepare_child(common::SpawnSetup& setup, const FileDescriptor& output,
                     const FileDescriptor& error) {
    sigset_t signals;
    sigemptyset(&signals);
    const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    int failure = posix_spawnattr_setflags(setup.attributes(), flags);
    failure = failure != 0 ? failure : posix_spawnattr_setpgroup(setup.attributes(), 0);
    failure = failure != 0 ? failure : posix_spawnattr_setsigmask(setup.attributes(), &signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    failure = failure != 0 ? failure : posix_spawnattr_setsigdefault(setup.attributes(), &signals);
    failure = failure != 0 ? failure
                           : posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO,
                                                              "/dev/null", O_RDONLY, 0);
    failure = failure != 0
                  ? failure
                  : posix_spawn_file_actions_adddup2(setup.actions(), output.get(), STDOUT_FILENO);
    failure = failure != 0
                  ? failure
                  : posix_spawn_file_actions_adddup2(setup.actions(), error.get(), STDERR_FILENO);
    failure = failure != 0 ? failure : posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
    if (failure != 0) {
        return make_error(std::string("cannot prepare the pack's process: ") +
                          std::strerror(failure));
    }
    return Done{};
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
        return make_error("the pack has no command");
    }
    int output_pipe[2] = {-1, -1};
    int error_pipe[2] = {-1, -1};
    if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
        return make_error(std::string("pipe: ") + std::strerror(errno));
    }
    FileDescriptor output_read(output_pipe[0]);
    FileDescriptor output_write(output_pipe[1]);
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        return make_error(std::string("pipe: ") + std::strerror(errno));
    }
    FileDescriptor error_read(error_pipe[0]);
    FileDescriptor error_write(error_pipe[1]);

    common::SpawnSetup setup;
    ORVEL_TRY(prepare_child(setup, output_write, error_write));
    // A companion program beside the daemon is started from there; any other
    // program, and a companion that is not there, is looked up on PATH. The
    // program's own argument vector stays as the pack gave it.
    const auto companion = companion_program_path(request.command[0]);
    auto child = common::ChildProcess::spawn(
        setup, common::ProgramToStart{.program = companion.value_or(request.command[0]),
                                      .search_path = !companion,
                                      .arguments = request.command,
                                      .environment = child_environment(request.environment)});
    if (!child.ok()) {
        const auto& failure = child.error();
        const std::string step =
            failure.step == common::SpawnFailure::Step::start ? "cannot start " : "cannot watch ";
        return make_error(step + request.command[0] + ": " + std::strerror(failure.error_number));
    }
    return PackProcess(std::move(child).value(), std::move(output_read), std::move(error_read));
}

std::optional<int> PackProcess::poll_exit() {
    if (m_exit_code) {
        return m_exit_code;
    }
    const auto status = m_child.try_reap();
    if (!status) {
        return std::nullopt;
    }
    m_signal = status->signal;
    m_exit_code = common::shell_exit_code(*status);
    return m_exit_code;
}

}  // namespace orvel::bridge
