/*
 * Runs the real bridge program for the tests, with its configuration and log inside a temporary
 * directory. One-shot commands and the long-running daemon get the same environment, so both find
 * the same credentials. Enrolling comes first: bridge_id() reads the file it leaves behind. A
 * separate helper searches /proc for processes that still belong to a run.
 */
#include "bridge_daemon.h"

#include <signal.h>

#include <cstdlib>
#include <stdexcept>

namespace orvel::testing {

namespace {

// The demo directory comes first, so its programs win over others of the same name. PATH may be
// unset, and building a string from a null pointer is undefined.
std::string demo_packs_then_own_path() {
    const char* path = std::getenv("PATH");
    return std::string(ORVEL_DEMO_PACK_DIR) + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

}  // namespace

BridgeDaemon::BridgeDaemon(std::optional<std::string> path)
    : m_path(path ? std::move(*path) : demo_packs_then_own_path()) {}

BridgeDaemon::~BridgeDaemon() {
    // Null when the test never started a daemon. The wait comes before the members are destroyed,
    // so the daemon has up to 10 seconds to end while its directory still exists.
    if (m_process) {
        m_process->signal(SIGTERM);
        m_process->wait(std::chrono::seconds(10));
    }
}

std::map<std::string, std::string> BridgeDaemon::environment() const {
    return {{"XDG_CONFIG_HOME", (m_home.path() / "config").string()},
            {"PATH", m_path},
            {"ORVEL_KILL_GRACE_MS", "1000"}};
}

Completed BridgeDaemon::command(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {ORVEL_BRIDGE_BINARY, "bridge"});
    return run_program(std::move(arguments), environment());
}

void BridgeDaemon::enroll(const ServiceProcess& service, const std::string& email) {
    const auto enrolled =
        command({"enroll", service.enrollment_token(email), "--api", service.url()});
    if (enrolled.exit_code != 0) {
        throw std::runtime_error("enrol failed: " + enrolled.error);
    }
}

void BridgeDaemon::start() {
    m_process = std::make_unique<Process>(ProcessOptions{
        .arguments = {ORVEL_BRIDGE_BINARY, "bridge", "start"},
        .environment = environment(),
        .output_file = m_home.path() / "daemon.log",
        .error_file = m_home.path() / "daemon.log",
    });
}

std::optional<int> BridgeDaemon::wait_for_exit(std::chrono::milliseconds timeout) {
    // No value also when no daemon was started, so comparing the result with an exit code then
    // fails.
    return m_process ? m_process->wait(timeout) : std::nullopt;
}

void BridgeDaemon::kill(int signal_number) {
    if (m_process) {
        m_process->signal(signal_number);
    }
}

std::filesystem::path BridgeDaemon::credentials_file() const {
    return m_home.path() / "config" / "orvel" / "bridge.json";
}

std::string BridgeDaemon::bridge_id() const {
    return json::parse(read_file(credentials_file()))["bridge_id"];
}

std::string BridgeDaemon::log() const {
    return read_file(m_home.path() / "daemon.log");
}

// /proc/PID/environ holds NAME=value entries separated by NUL bytes. Each is compared as a whole,
// so looking for run r-1 does not match r-12. In "A=1", NUL, "ORVEL_RUN_ID=r-1", NUL the first
// entry ends at 3, the next starts at 4 and matches.
bool run_has_processes(const std::string& run_id) {
    const std::string marker = "ORVEL_RUN_ID=" + run_id;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string environment = read_file(entry.path() / "environ");
        std::size_t start = 0;
        while (start < environment.size()) {
            const auto end = environment.find('\0', start);
            // For a last entry without a NUL, `end` is npos and the length becomes huge; compare()
            // cuts it to what is left.
            if (environment.compare(start, end - start, marker) == 0) {
                return true;
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    return false;
}

}  // namespace orvel::testing
