/*
 * Runs child programs for the tests and collects what they write. run_program sends a child's
 * output to files in a TempDir, waits for its end and reads the files back; a child that should
 * live longer is held as a Process and driven with signal and wait. Once wait has reaped the child
 * its exit code is kept in m_exit_code, and the other methods check that first, because the system
 * may give the pid to another process afterwards.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvel::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void sleep_for_poll() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

Process::Process(const ProcessOptions& options) {
    // A map, so that an entry from the options replaces the inherited one of the same name instead
    // of standing beside it.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Only the first equals sign separates: "A=b=c" gives the name A and the value "b=c".
        const auto equals = text.find('=');
        variables[text.substr(0, equals)] =
            equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment) {
        variables[name] = value;
    }
    std::vector<std::string> environment;
    environment.reserve(variables.size());
    for (const auto& [name, value] : variables) {
        environment.push_back(name);
        environment.back() += '=';
        environment.back() += value;
    }
    std::vector<std::string> arguments = options.arguments;
    // The pointers lead into the strings themselves, so they are taken only when the vector of
    // strings is complete; growing it later could move the text.
    std::vector<char*> argument_pointers;
    argument_pointers.reserve(arguments.size() + 1);
    for (auto& argument : arguments) {
        argument_pointers.push_back(argument.data());
    }
    // posix_spawnp finds the end of both arrays by a null pointer.
    argument_pointers.push_back(nullptr);
    std::vector<char*> environment_pointers;
    environment_pointers.reserve(environment.size() + 1);
    for (auto& entry : environment) {
        environment_pointers.push_back(entry.data());
    }
    environment_pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int input_pipe[2] = {-1, -1};
    if (options.input) {
        // O_CLOEXEC closes both original ends in the child, while the copy on descriptor 0 stays
        // open. A write end left open in the child would keep it from ever seeing the end of its
        // input.
        if (::pipe2(input_pipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_adddup2(&actions, input_pipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    const auto output =
        options.output_file.empty() ? std::string("/dev/null") : options.output_file.string();
    const auto error =
        options.error_file.empty() ? std::string("/dev/null") : options.error_file.string();
    // Both streams may name the same file, and O_APPEND then puts each write at the end instead of
    // over the other stream's text.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // The result is an error number, zero for success. A program name without a slash is looked up
    // in PATH.
    const int failure = posix_spawnp(&m_pid, arguments[0].c_str(), &actions, nullptr,
                                     argument_pointers.data(), environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // Closing the write end after the text is what gives the child its end of input.
    if (options.input) {
        ::close(input_pipe[0]);
        if (failure == 0) {
            const std::string& text = *options.input;
            const auto written = ::write(input_pipe[1], text.data(), text.size());
            static_cast<void>(written);
        }
        ::close(input_pipe[1]);
    }
    if (failure != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
}

Process::~Process() {
    if (!m_exit_code && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        // Reaps the killed child, so that it does not stay behind as a zombie.
        wait(std::chrono::seconds(10));
    }
}

void Process::signal(int signal_number) const {
    if (!m_exit_code && m_pid > 0) {
        ::kill(m_pid, signal_number);
    }
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_exit_code) {
        int status = 0;
        const pid_t reaped = ::waitpid(m_pid, &status, WNOHANG);
        if (reaped == m_pid) {
            // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
            m_exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // Checked after waitpid, so even a timeout of zero looks at the child once, which
        // is_running depends on.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_exit_code;
}

bool Process::is_running() {
    return !wait(std::chrono::milliseconds(0)).has_value();
}

// A file that cannot be opened gives an empty text, not an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

Completed run_program(std::vector<std::string> arguments,
                      const std::map<std::string, std::string>& environment,
                      const std::optional<std::string>& input) {
    // Declared before the process and so destroyed after it: a child still running after 60
    // seconds is killed before its output files are removed. Such a run gives the exit code -1 and
    // the output written so far.
    const TempDir directory;
    Process process(ProcessOptions{.arguments = std::move(arguments),
                                   .environment = environment,
                                   .output_file = directory.path() / "out",
                                   .error_file = directory.path() / "err",
                                   .input = input});
    const auto exit_code = process.wait(std::chrono::seconds(60));
    return Completed{.exit_code = exit_code.value_or(-1),
                     .output = read_file(directory.path() / "out"),
                     .error = read_file(directory.path() / "err")};
}

}  // namespace orvel::testing
