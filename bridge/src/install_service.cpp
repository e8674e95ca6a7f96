/*
 * Enables and starts the bridge's systemd user unit by running systemctl and turns the result into
 * a report or an error. install_service first makes sure that credentials exist, then hands the
 * command to run_to_end, which starts the child, reads its output and collects its exit status.
 * install_service_command wraps this for the command line: it supplies the real environment,
 * prints the outcome and gives the exit status.
 */
#include "install_service.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "orvel/child_process.h"
#include "orvel/spawn_setup.h"
#include "pack_process.h"

namespace orvel::bridge {
namespace {

// What a finished program left behind: its exit status and the text of both its outputs, mixed in
// the order it was written.
struct Finished {
    int exit_code = -1;
    std::string output{};
};

// Copies the variables of this process, since the child gets exactly the list it is handed.
// systemctl --user needs some of them, such as XDG_RUNTIME_DIR, to find the user's service
// manager.
std::vector<std::string> own_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

// Reads until every copy of the writing end is closed. An interrupted read is repeated; any other
// error ends the text where it stands.
std::string read_to_end(const FileDescriptor& descriptor) {
    std::string text;
    std::array<char, 4096> buffer{};
    while (true) {
        const auto count = ::read(descriptor.get(), buffer.data(), buffer.size());
        if (count > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            return text;
        }
    }
}

// Runs the program found on PATH with exactly these arguments (no shell
// reads them) and collects what it wrote to both its outputs.
Result<Finished> run_to_end(std::vector<std::string> arguments) {
    int output_pipe[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends from leaking into the new program. The copies that dup2 makes
    // as its outputs do not inherit the flag, so those stay open.
    if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
        return make_error(std::string("pipe: ") + std::strerror(errno));
    }
    const FileDescriptor output_read(output_pipe[0]);
    FileDescriptor output_write(output_pipe[1]);
    common::SpawnSetup setup;
    // The posix_spawn functions return the error number and do not set errno, so it is carried
    // along in failure. Once one step has failed the later ones are skipped, and the first error
    // is the one reported.
    int failure =
        posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    failure = failure != 0 ? failure
                           : posix_spawn_file_actions_adddup2(setup.actions(), output_write.get(),
                                                              STDOUT_FILENO);
    failure = failure != 0 ? failure
                           : posix_spawn_file_actions_adddup2(setup.actions(), output_write.get(),
                                                              STDERR_FILENO);
    if (failure != 0) {
        return make_error("cannot prepare " + arguments[0] + ": " + std::strerror(failure));
    }
    // Copied before the arguments are moved into the spawn request, because the error message
    // below still needs the name.
    const std::string program = arguments[0];
    auto child = common::ChildProcess::spawn(
        setup, common::ProgramToStart{.program = program,
                                      .search_path = true,
                                      .arguments = std::move(arguments),
                                      .environment = own_environment()});
    if (!child.ok()) {
        const auto& spawn_failure = child.error();
        const std::string step = spawn_failure.step == common::SpawnFailure::Step::start
                                     ? "cannot start "
                                     : "cannot watch ";
        return make_error(step + program + ": " + std::strerror(spawn_failure.error_number));
    }
    // Only the child holds the writing end now, so reading ends when it does.
    output_write.reset();
    // The output is read to its end before the child is reaped. Waiting first could hang: a child
    // that fills the pipe blocks until somebody reads, and would never exit.
    Finished finished{.exit_code = -1, .output = read_to_end(output_read)};
    finished.exit_code = common::shell_exit_code(child->reap());
    return finished;
}

// Cuts line feeds and spaces from the end only, so "done \n\n" becomes "done" and breaks inside
// the text stay.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

// Two kinds of failure are kept apart below: systemctl could not be run at all, or it ran and
// ended with a status other than 0. Both messages begin with the command, so the user can repeat
// it by hand.
Result<std::string> install_service(const Environment& environment) {
    const auto credentials = ORVEL_TRY(load_credentials(credentials_path(environment)));
    // The unit would start a daemon that stops at once without credentials,
    // and systemd would keep restarting it; enrolment comes first.
    if (!credentials) {
        return make_error(
            "this machine's bridge is not enrolled, so there is no service to install; run "
            "`orvel bridge enroll TOKEN` first");
    }
    // This text is only for messages. What runs is the argument list below, and the two must be
    // kept in step.
    const std::string command_text =
        std::string("systemctl --user enable --now ") + bridge_unit_name;
    auto finished = run_to_end({"systemctl", "--user", "enable", "--now", bridge_unit_name});
    if (!finished.ok()) {
        return make_error(command_text + " failed: " + finished.error().message);
    }
    const std::string output = trimmed(finished->output);
    if (finished->exit_code != 0) {
        return make_error(command_text + " failed with exit status " +
                          std::to_string(finished->exit_code) +
                          (output.empty() ? std::string() : ": " + output));
    }
    const Credentials& enrolled = *credentials;
    // systemctl may print nothing on success; anything it did say comes first, on lines of its
    // own.
    std::string report = output.empty() ? std::string() : output + "\n";
    report +=
        "Ran `" + command_text + "`: bridge " + enrolled.bridge_id + " (" + enrolled.hostname +
        ") runs now and starts with each of your sessions. Its log: " + "journalctl --user -u " +
        bridge_unit_name + "\n";
    return report;
}

// Success goes to standard output with status 0, an error to standard error with status 1.
int install_service_command() {
    // The command runs on the main thread alone, so nothing changes the
    // environment while it is read.
    const Environment environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    auto report = install_service(environment);
    if (!report.ok()) {
        std::cerr << "orvel: " << report.error().message << "\n";
        return 1;
    }
    std::cout << report.value();
    return 0;
}

}  // namespace orvel::bridge
