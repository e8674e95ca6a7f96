/*
 * Starts a program in a new pseudo-terminal and hands back the process with the terminal's master
 * side. The launch runs as a chain in which the first failure ends it: check the texts, resolve
 * the directory, merge the environment, open the terminal, describe the child's set-up, spawn. All
 * checks on the request come before the terminal is opened, so a bad request costs no system
 * resources. The terminal has to exist before the set-up, which needs the path of its slave side.
 */
#include "terminal/launch.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "orvel/spawn_setup.h"

namespace orvel::terminal {
namespace {

constexpr std::string_view terminal_type = "xterm-256color";
constexpr std::string_view colour_support = "truecolor";

std::string describe_errno(int code, std::string_view subject) {
    return std::string(std::strerror(code)) + ": " + std::string(subject);
}

bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Every text the page sends becomes a C string for the kernel, where a NUL
// character would silently cut it short.
Status check_request_texts(const SpawnRequest& request) {
    // Environment entries are not looked at here; session_environment checks those itself while
    // merging them.
    if (request.command.empty()) {
        return make_error("the command must not be empty");
    }
    if (holds_nul(request.command) || holds_nul(request.working_directory)) {
        return make_error("the command and the working directory must not contain NUL characters");
    }
    for (const auto& argument : request.arguments) {
        if (holds_nul(argument)) {
            return make_error("an argument must not contain NUL characters");
        }
    }
    return Done{};
}

// The child becomes the leader of a new session first; opening the
// terminal's slave side without O_NOCTTY then makes it the session's
// controlling terminal. It gets the default disposition of every signal and
// an empty mask, whatever the host's threads block, and inherits no
// descriptor beyond the terminal on 0, 1 and 2.
Status prepare_child(common::SpawnSetup& setup, const std::string& slave_path,
                     const std::string& working_directory) {
    sigset_t signals;
    sigemptyset(&signals);
    // These functions return their error number instead of setting errno. Each later call is made
    // only while `failure` is still 0, so the first error is the one reported.
    int failure = posix_spawnattr_setsigmask(setup.attributes(), &signals);
    sigfillset(&signals);
    failure = failure != 0 ? failure : posix_spawnattr_setsigdefault(setup.attributes(), &signals);
    // The mask and the default set stored above take effect only with their flags set here.
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    failure = failure != 0 ? failure : posix_spawnattr_setflags(setup.attributes(), flags);
    // File actions run in the child in the order they are added. The slave side must be open on 0
    // before it can be copied to 1 and 2, and closing everything from 3 up comes last.
    failure = failure != 0 ? failure
                           : posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO,
                                                              slave_path.c_str(), O_RDWR, 0);
    failure = failure != 0
                  ? failure
                  : posix_spawn_file_actions_adddup2(setup.actions(), STDIN_FILENO, STDOUT_FILENO);
    failure = failure != 0
                  ? failure
                  : posix_spawn_file_actions_adddup2(setup.actions(), STDIN_FILENO, STDERR_FILENO);
    // Changes the directory in the child only; the host's own working directory, which all its
    // threads share, stays as it is.
    failure = failure != 0 ? failure
                           : posix_spawn_file_actions_addchdir_np(setup.actions(),
                                                                  working_directory.c_str());
    failure = failure != 0 ? failure : posix_spawn_file_actions_addclosefrom_np(setup.actions(), 3);
    if (failure != 0) {
        return make_error(describe_errno(failure, "preparing the terminal's process"));
    }
    return Done{};
}

// The path leads to this terminal only while `master` is open, so the master must be kept until
// the child has opened the slave side.
struct PseudoTerminal {
    FileDescriptor master;
    std::string slave_path;
};

Result<PseudoTerminal> open_pseudo_terminal(WindowSize size) {
    // O_NOCTTY keeps the host from taking the terminal as its own, O_CLOEXEC keeps the master out
    // of programs the host starts, and O_NONBLOCK gives Session the EAGAIN by which it knows the
    // output is drained.
    FileDescriptor master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!master.valid()) {
        return make_error(describe_errno(errno, "opening a pseudo-terminal"));
    }
    std::array<char, 128> name{};
    if (grantpt(master.get()) != 0 || unlockpt(master.get()) != 0 ||
        ptsname_r(master.get(), name.data(), name.size()) != 0) {
        return make_error(describe_errno(errno, "preparing a pseudo-terminal"));
    }
    // The size is set before the child exists, so the program finds the right one at its first
    // query.
    const winsize window{.ws_row = size.rows, .ws_col = size.cols, .ws_xpixel = 0, .ws_ypixel = 0};
    if (ioctl(master.get(), TIOCSWINSZ, &window) != 0) {
        return make_error(describe_errno(errno, "sizing a pseudo-terminal"));
    }
    return PseudoTerminal{.master = std::move(master), .slave_path = std::string(name.data())};
}

}  // namespace

// A relative or empty HOME is passed over in favour of the password database. With neither there
// is no value, which matters only for a directory that starts with "~".
std::optional<std::string> home_directory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home);
    }
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        // The entry's strings lie in the local buffer, so the text is copied out before returning.
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

std::vector<std::string> host_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

Result<std::string> resolve_working_directory(std::string_view requested,
                                              const std::optional<std::string>& home) {
    std::string path(requested);
    if (requested == "~" || requested.starts_with("~/")) {
        if (!home) {
            return make_error("the home directory is not known, so \"~\" cannot be expanded");
        }
        // Dropping only the "~" keeps the slash: with the home "/home/user", "~/src" becomes
        // "/home/user/src". "~name" is not expanded and fails the next check, as does an empty
        // text.
        path = *home + std::string(requested.substr(1));
    }
    if (!path.starts_with('/')) {
        return make_error("the working directory must be absolute or start with \"~\": " + path);
    }
    struct stat status {};
    // stat follows symbolic links, so a link to a directory is accepted, and the path is returned
    // unresolved.
    if (stat(path.c_str(), &status) != 0) {
        return make_error(describe_errno(errno, path));
    }
    if (!S_ISDIR(status.st_mode)) {
        return make_error(describe_errno(ENOTDIR, path));
    }
    return path;
}

Result<std::vector<std::string>> session_environment(
    const std::vector<std::string>& inherited,
    const std::vector<std::pair<std::string, std::string>>& requested) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : inherited) {
        const auto separator = entry.find('=');
        // The first "=" splits the entry, so "A=b=c" gives the name "A" and the value "b=c".
        // Inherited entries without a name are dropped quietly, while a bad entry from the page
        // below is an error.
        if (separator != std::string::npos && separator > 0) {
            entries.emplace_back(entry.substr(0, separator), entry.substr(separator + 1));
        }
    }
    for (const auto& [name, value] : requested) {
        if (name.empty() || name.find('=') != std::string::npos || holds_nul(name) ||
            holds_nul(value)) {
            return make_error("invalid environment variable name or value: `" + name + "`");
        }
        entries.emplace_back(name, value);
    }
    // Added last so that they win over both the host's and the page's values.
    entries.emplace_back("TERM", std::string(terminal_type));
    entries.emplace_back("COLORTERM", std::string(colour_support));

    // A later entry replaces an earlier one of the same name in place, so
    // the inherited order is kept.
    std::vector<std::string> environment;
    // Runs parallel to `environment`: the name at index i belongs to the entry at index i, so both
    // must grow together. Inherited A=1 and B=2 with a requested A=3 give A=3, B=2, then TERM and
    // COLORTERM.
    std::vector<std::string> names;
    for (const auto& [name, value] : entries) {
        std::string entry = name;
        entry += '=';
        entry += value;
        const auto known = std::find(names.begin(), names.end(), name);
        if (known != names.end()) {
            environment[static_cast<std::size_t>(known - names.begin())] = std::move(entry);
        } else {
            names.push_back(name);
            environment.push_back(std::move(entry));
        }
    }
    return environment;
}

Result<LaunchedProcess> launch_in_terminal(const SpawnRequest& request, WindowSize size) {
    ORVEL_TRY(check_request_texts(request));
    // "~" follows the host's own HOME; a HOME among the request's entries reaches the child but
    // does not move this directory.
    auto directory =
        ORVEL_TRY(resolve_working_directory(request.working_directory, home_directory()));
    auto environment = ORVEL_TRY(session_environment(host_environment(), request.environment));
    auto terminal = ORVEL_TRY(open_pseudo_terminal(size));
    common::SpawnSetup setup;
    ORVEL_TRY(prepare_child(setup, terminal.slave_path, directory));

    // By convention a program's first argument is its own name, so the command goes in front,
    // exactly as requested.
    std::vector<std::string> argument_texts{request.command};
    argument_texts.insert(argument_texts.end(), request.arguments.begin(), request.arguments.end());
    // A bare name is looked up on the host's PATH, as a shell would; a path
    // is run as it is.
    auto child = common::ChildProcess::spawn(
        setup, common::ProgramToStart{.program = request.command,
                                      .search_path = request.command.find('/') == std::string::npos,
                                      .arguments = std::move(argument_texts),
                                      .environment = std::move(environment)});
    // Only a failure of the start itself is put down to the command; otherwise the message names
    // the host's step of watching the process.
    if (!child.ok()) {
        const auto& failure = child.error();
        return make_error(
            describe_errno(failure.error_number, failure.step == common::SpawnFailure::Step::start
                                                     ? std::string_view(request.command)
                                                     : "watching the terminal's process"));
    }
    return LaunchedProcess{.child = std::move(child).value(), .master = std::move(terminal.master)};
}

}  // namespace orvel::terminal
