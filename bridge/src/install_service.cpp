#include "install_service.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "pack_process.h"

namespace orvel::bridge {
namespace {

struct Finished {
    int exit_code = -1;
    std::string output{};
};

// Owns the file actions of one posix_spawnp call.
class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

  private:
    posix_spawn_file_actions_t m_actions{};
};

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

Result<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Error{std::string("waitpid: ") + std::strerror(errno)};
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the program found on PATH with exactly these arguments (no shell
// reads them) and collects what it wrote to both its outputs.
Result<Finished> run_to_end(std::vector<std::string> arguments) {
    int output_pipe[2] = {-1, -1};
    if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
        return Error{std::string("pipe: ") + std::strerror(errno)};
    }
    const FileDescriptor output_read(output_pipe[0]);
    FileDescriptor output_write(output_pipe[1]);
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), output_write.get(), 1);
    posix_spawn_file_actions_adddup2(actions.get(), output_write.get(), 2);
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (auto& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = -1;
    const int failure =
        posix_spawnp(&pid, arguments[0].c_str(), actions.get(), nullptr, pointers.data(), environ);
    if (failure != 0) {
        return Error{"cannot start " + arguments[0] + ": " + std::strerror(failure)};
    }
    // Only the child holds the writing end now, so reading ends when it does.
    output_write.reset();
    Finished finished{.exit_code = -1, .output = read_to_end(output_read)};
    auto exit_code = wait_for(pid);
    if (!exit_code.ok()) {
        return exit_code.error();
    }
    finished.exit_code = exit_code.value();
    return finished;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

Result<std::string> install_service(const Environment& environment) {
    auto credentials = load_credentials(credentials_path(environment));
    if (!credentials.ok()) {
        return credentials.error();
    }
    // The unit would start a daemon that stops at once without credentials,
    // and systemd would keep restarting it; enrolment comes first.
    if (!credentials.value()) {
        return Error{
            "this machine's bridge is not enrolled, so there is no service to install; run "
            "`orvel bridge enroll TOKEN` first"};
    }
    const std::string command_text =
        std::string("systemctl --user enable --now ") + bridge_unit_name;
    auto finished = run_to_end({"systemctl", "--user", "enable", "--now", bridge_unit_name});
    if (!finished.ok()) {
        return Error{command_text + " failed: " + finished.error().message};
    }
    const std::string output = trimmed(finished->output);
    if (finished->exit_code != 0) {
        return Error{command_text + " failed with exit status " +
                     std::to_string(finished->exit_code) +
                     (output.empty() ? std::string() : ": " + output)};
    }
    const Credentials& enrolled = *credentials.value();
    std::string report = output.empty() ? std::string() : output + "\n";
    report +=
        "Ran `" + command_text + "`: bridge " + enrolled.bridge_id + " (" + enrolled.hostname +
        ") runs now and starts with each of your sessions. Its log: " + "journalctl --user -u " +
        bridge_unit_name + "\n";
    return report;
}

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
