#include <unistd.h>

#include <charconv>
#include <climits>
#include <iostream>

#include "credentials.h"
#include "daemon.h"
#include "install_service.h"
#include "log.h"
#include "orvel/environment.h"
#include "orvel/stop_signals.h"
#include "service_api.h"

namespace {

using namespace orvel::bridge;

constexpr const char* usage_text =
    "usage: orvel bridge enroll TOKEN [--api URL]\n"
    "       orvel bridge start\n"
    "       orvel bridge status\n"
    "       orvel bridge install-service\n"
    "\n"
    "The bridge's credentials live in $XDG_CONFIG_HOME/orvel/bridge.json. The API URL\n"
    "defaults to http://127.0.0.1:8000. ORVEL_KILL_GRACE_MS sets how long a cancelled\n"
    "pack has between SIGTERM and SIGKILL (5000). install-service enables and starts the\n"
    "user unit orvel-bridge.service with systemctl, once the bridge is enrolled.\n";

constexpr const char* default_api_url = "http://127.0.0.1:8000";

std::string this_hostname() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

int fail(const std::string& message) {
    std::cerr << "orvel: " << message << "\n";
    return 1;
}

int enroll(const std::vector<std::string>& arguments) {
    std::optional<std::string> token;
    std::string api_url = default_api_url;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "--api" && index + 1 < arguments.size()) {
            api_url = arguments[++index];
        } else if (!token && arguments[index].rfind("--", 0) != 0) {
            token = arguments[index];
        } else {
            std::cerr << usage_text;
            return 2;
        }
    }
    if (!token) {
        std::cerr << usage_text;
        return 2;
    }
    while (!api_url.empty() && api_url.back() == '/') {
        api_url.pop_back();
    }
    if (!is_valid_api_url(api_url)) {
        return fail("the API URL must start with http:// or https://: " + api_url);
    }
    const std::string hostname = this_hostname();
    ServiceApi api(api_url, "");
    auto registration = api.register_bridge(*token, hostname);
    if (!registration.ok()) {
        return fail(registration.error().message);
    }
    const auto path = credentials_path(orvel::common::environment_value);
    auto saved = save_credentials(path, Credentials{.api_url = api_url,
                                                    .bridge_id = registration->bridge_id,
                                                    .secret = registration->secret,
                                                    .hostname = hostname});
    if (!saved.ok()) {
        return fail(saved.error().message);
    }
    std::cout << "Enrolled " << hostname << " as bridge " << registration->bridge_id
              << ". Start it with: orvel bridge start\n";
    return 0;
}

Result<Credentials> enrolled_credentials() {
    auto credentials = load_credentials(credentials_path(orvel::common::environment_value));
    if (!credentials.ok()) {
        return credentials.error();
    }
    if (!credentials.value()) {
        return Error{
            "this machine's bridge is not enrolled; run `orvel bridge enroll TOKEN` first"};
    }
    return *credentials.value();
}

int status() {
    auto credentials = load_credentials(credentials_path(orvel::common::environment_value));
    if (!credentials.ok()) {
        return fail(credentials.error().message);
    }
    if (!credentials.value()) {
        std::cout << "Not enrolled.\n";
        return 1;
    }
    const Credentials& enrolled = *credentials.value();
    std::cout << "Enrolled as bridge " << enrolled.bridge_id << " (" << enrolled.hostname
              << ") with " << enrolled.api_url << ".\n";
    ServiceApi api(enrolled.api_url, enrolled.secret);
    bool revoked = false;
    auto state = api.bridge_status(revoked);
    if (revoked) {
        std::cout << "Revoked: the service no longer accepts this bridge.\n";
        return 1;
    }
    if (!state.ok()) {
        std::cout << "Unknown: " << state.error().message << ".\n";
        return 1;
    }
    if (state.value() == "online") {
        std::cout << "Connected.\n";
        return 0;
    }
    std::cout << "Not connected (" << state.value() << ").\n";
    return 1;
}

std::chrono::milliseconds kill_grace() {
    const auto text = orvel::common::environment_value("ORVEL_KILL_GRACE_MS");
    long long value = 0;
    if (text &&
        std::from_chars(text->data(), text->data() + text->size(), value).ec == std::errc() &&
        value > 0) {
        return std::chrono::milliseconds(value);
    }
    return std::chrono::milliseconds(5000);
}

int start() {
    auto credentials = enrolled_credentials();
    if (!credentials.ok()) {
        return fail(credentials.error().message);
    }
    // Taken as ordinary code, so the daemon stops its packs and reports
    // their runs; set up before any thread starts.
    orvel::common::StopSignals stop_signals;
    Daemon daemon(DaemonOptions{.credentials = credentials.value(), .kill_grace = kill_grace()});
    stop_signals.watch([&daemon](int /*signal_number*/) { daemon.stop(); });
    const DaemonExit exit = daemon.run();
    stop_signals.stop_watching();
    return exit == DaemonExit::revoked ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto logging = install_log_sink(); !logging.ok()) {
        return fail(logging.error().message);
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() < 2 || arguments[0] != "bridge") {
        std::cerr << usage_text;
        return arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h") ? 0 : 2;
    }
    const std::string& command = arguments[1];
    const std::vector<std::string> rest(arguments.begin() + 2, arguments.end());
    if (command == "enroll") {
        return enroll(rest);
    }
    if (command == "start" && rest.empty()) {
        return start();
    }
    if (command == "status" && rest.empty()) {
        return status();
    }
    if (command == "install-service" && rest.empty()) {
        return install_service_command();
    }
    std::cerr << usage_text;
    return 2;
}
