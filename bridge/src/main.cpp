/*
 * The command line of the bridge: main picks the subcommand and passes it the remaining arguments.
 * The subcommands share one credentials file, which enroll writes, unenroll removes and start,
 * status and install-service need. enroll and unenroll also talk to the service, so that the
 * registration there and the file here change together where possible. The exit status is 0 for
 * success, 1 for a failure or a negative answer, 2 for wrong usage and 3 when the daemon ends
 * because its credentials were refused.
 */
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
    "usage: orvel bridge enroll TOKEN [--api URL] [--force]\n"
    "       orvel bridge unenroll [--force]\n"
    "       orvel bridge start\n"
    "       orvel bridge status\n"
    "       orvel bridge install-service\n"
    "\n"
    "The bridge's credentials live in $XDG_CONFIG_HOME/orvel/bridge.json. The API URL\n"
    "defaults to http://127.0.0.1:8000. enroll refuses on a machine that is enrolled\n"
    "already; with --force it replaces that registration and revokes it on its service.\n"
    "unenroll revokes this machine's bridge on the service and forgets its credentials;\n"
    "with --force it forgets them even when the service cannot be reached.\n"
    "ORVEL_KILL_GRACE_MS sets how long a cancelled pack has between SIGTERM and SIGKILL\n"
    "(5000). install-service enables and starts the user unit orvel-bridge.service with\n"
    "systemctl, once the bridge is enrolled.\n";

constexpr const char* default_api_url = "http://127.0.0.1:8000";

std::string this_hostname() {
    // The buffer starts as zeros and its last byte is withheld from gethostname, so the name is
    // terminated even if it was cut short.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

// Returns the exit status, so that a command can print its error and leave in one statement.
int fail(const std::string& message) {
    std::cerr << "orvel: " << message << "\n";
    return 1;
}

struct EnrollArguments {
    std::string token{};
    std::string api_url = default_api_url;
    bool force = false;
};

// Gives nothing, which the caller answers with the usage text, when the token is missing, a second
// one follows, or --api comes last without a URL.
std::optional<EnrollArguments> parse_enroll(const std::vector<std::string>& arguments) {
    EnrollArguments parsed;
    bool has_token = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "--api" && index + 1 < arguments.size()) {
            parsed.api_url = arguments[++index];
        } else if (arguments[index] == "--force") {
            parsed.force = true;
        } else if (!has_token && arguments[index] != "--api" && arguments[index] != "--help" &&
                   arguments[index] != "-h") {
            // Tokens are random URL-safe text, so one may begin with "--":
            // anything but a known option is the token.
            parsed.token = arguments[index];
            has_token = true;
        } else {
            return std::nullopt;
        }
    }
    if (!has_token) {
        return std::nullopt;
    }
    while (!parsed.api_url.empty() && parsed.api_url.back() == '/') {
        parsed.api_url.pop_back();
    }
    return parsed;
}

// Names a registration in messages and leaves its secret out.
std::string describe(const Credentials& credentials) {
    return "bridge " + credentials.bridge_id + " (" + credentials.hostname + ") with " +
           credentials.api_url;
}

// Gives up a registration on its service with the registration's own secret.
// A secret the service refuses already counts as revoked: there is nothing
// left to give up.
Status revoke_registration(const Credentials& credentials) {
    ServiceApi api(credentials.api_url, credentials.secret);
    auto result = api.client().Delete("/v1/bridge/self", api.auth_headers());
    // No result means that no HTTP answer came. That is told apart from an answer with an
    // unexpected status, so the user knows whether the service was reached.
    if (!result) {
        return make_error("the service at " + credentials.api_url + " cannot be reached (" +
                          httplib::to_string(result.error()) + ")");
    }
    if (result->status != 200 && result->status != 401) {
        return make_error("the service at " + credentials.api_url + " answered HTTP " +
                          std::to_string(result->status));
    }
    return Done{};
}

// A registration the service has revoked, from the app's bridge settings for
// one, is nothing to keep: enrolling again then needs no --force, as the app
// tells a user to do after revoking. A service that cannot be asked leaves
// the registration standing.
bool revoked_on_service(const Credentials& credentials) {
    ServiceApi api(credentials.api_url, credentials.secret);
    bool revoked = false;
    // The result is dropped because only the flag matters here. It starts as false, so a failed
    // request counts as "not revoked".
    static_cast<void>(api.bridge_status(revoked));
    return revoked;
}

// The order of the steps matters: check the arguments and the former registration, spend the
// token, save the new credentials, and only then revoke the former ones. Each failure up to the
// save returns with the former file still in place.
int enroll(const std::vector<std::string>& arguments) {
    const auto parsed = parse_enroll(arguments);
    if (!parsed) {
        std::cerr << usage_text;
        return 2;
    }
    if (!is_valid_api_url(parsed->api_url)) {
        return fail("the API URL must start with http:// or https://: " + parsed->api_url);
    }
    const auto path = credentials_path(orvel::common::environment_value);
    auto former = load_credentials(path);
    // A file that exists but cannot be used stops the enrolment too, as it may hold a registration
    // that is still valid. With --force it is replaced, and nothing is revoked afterwards because
    // its secret is unknown.
    if (!former.ok() && !parsed->force) {
        return fail(former.error().message + "; `orvel bridge enroll --force TOKEN` replaces it");
    }
    // Checked before the token is spent: a second enrolment by mistake would
    // leave the first registration behind, unused but still valid.
    if (former.ok() && former.value() && !parsed->force && !revoked_on_service(*former.value())) {
        return fail("this machine is enrolled already as " + describe(*former.value()) +
                    ". `orvel bridge enroll --force TOKEN` replaces that registration and revokes "
                    "it; `orvel bridge unenroll` only revokes it");
    }
    const std::string hostname = this_hostname();
    // There is no secret yet; the token is what proves the right to register.
    ServiceApi api(parsed->api_url, "");
    auto registration = api.register_bridge(parsed->token, hostname);
    if (!registration.ok()) {
        return fail(registration.error().message);
    }
    // The new credentials are saved before the former ones are revoked, so
    // that a failure in between never leaves the machine with none that work.
    auto saved = save_credentials(path, Credentials{.api_url = parsed->api_url,
                                                    .bridge_id = registration->bridge_id,
                                                    .secret = registration->secret,
                                                    .hostname = hostname});
    if (!saved.ok()) {
        return fail(saved.error().message);
    }
    std::cout << "Enrolled " << hostname << " as bridge " << registration->bridge_id
              << ". Start it with: orvel bridge start\n";
    // A revocation that fails is only a warning and the status stays 0, since the new enrolment is
    // already saved and usable.
    if (former.ok() && former.value()) {
        auto revoked = revoke_registration(*former.value());
        if (revoked.ok()) {
            std::cout << "Revoked the former " << describe(*former.value())
                      << ". A daemon still running as that bridge has stopped; if it ran as "
                         "the user unit, restart it: systemctl --user restart "
                      << bridge_unit_name << "\n";
        } else {
            std::cerr << "orvel: warning: the former " << describe(*former.value())
                      << " is not revoked: " << revoked.error().message
                      << ". Revoke it in the app's bridge settings.\n";
        }
    }
    return 0;
}

// Revokes first and deletes the file afterwards, because the revocation needs the secret in it.
// --force carries on past a file that cannot be read and past a service that does not answer.
int unenroll(const std::vector<std::string>& arguments) {
    const bool force = arguments.size() == 1 && arguments[0] == "--force";
    if (!arguments.empty() && !force) {
        std::cerr << usage_text;
        return 2;
    }
    const auto path = credentials_path(orvel::common::environment_value);
    auto credentials = load_credentials(path);
    if (!credentials.ok() && !force) {
        return fail(credentials.error().message + "; `orvel bridge unenroll --force` removes it");
    }
    // An absent file ends here with status 1, even with --force.
    if (credentials.ok() && !credentials.value()) {
        std::cout << "Not enrolled.\n";
        return 1;
    }
    // Skipped when --force meets an unusable file: without its secret there is nothing to revoke
    // with, so the file is just removed.
    if (credentials.ok()) {
        const Credentials& enrolled = *credentials.value();
        auto revoked = revoke_registration(enrolled);
        // Forgetting a secret the service still accepts would leave a
        // registration nobody can revoke from this machine any more.
        if (!revoked.ok() && !force) {
            return fail("cannot revoke " + describe(enrolled) + ": " + revoked.error().message +
                        ". The credentials are kept; `orvel bridge unenroll --force` forgets "
                        "them anyway, and the app's bridge settings can revoke the bridge");
        }
        if (!revoked.ok()) {
            std::cerr << "orvel: warning: " << describe(enrolled)
                      << " is not revoked: " << revoked.error().message << "\n";
        }
    }
    if (auto removed = remove_credentials(path); !removed.ok()) {
        return fail(removed.error().message);
    }
    std::cout << "Unenrolled: this machine's bridge credentials are gone. If the bridge ran as "
                 "the user unit, disable it: systemctl --user disable --now "
              << bridge_unit_name << "\n";
    return 0;
}

// Joins "not enrolled" and "cannot be read" into one error for start, which can do nothing in
// either case.
Result<Credentials> enrolled_credentials() {
    auto credentials =
        ORVEL_TRY(load_credentials(credentials_path(orvel::common::environment_value)));
    if (!credentials) {
        return make_error(
            "this machine's bridge is not enrolled; run `orvel bridge enroll TOKEN` first");
    }
    return *credentials;
}

// Status 0 means that the service reports the bridge as online. Every other outcome gives 1, so a
// script can test the connection by the exit status alone.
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
    // Checked before the state itself, so a refusal is reported as revoked and not as an unknown
    // state.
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
    // Text that does not begin with a number, a value too large for long long, and zero or less
    // all give the default: "0" and "abc" both mean 5000 ms.
    if (text &&
        std::from_chars(text->data(), text->data() + text->size(), value).ec == std::errc() &&
        value > 0) {
        return std::chrono::milliseconds(value);
    }
    return std::chrono::milliseconds(5000);
}

// Runs the daemon in the foreground until a signal stops it or the service refuses its
// credentials.
int start() {
    auto credentials = enrolled_credentials();
    if (!credentials.ok()) {
        return fail(credentials.error().message);
    }
    // Taken as ordinary code, so the daemon stops its packs and reports
    // their runs; set up before any thread starts.
    orvel::common::StopSignals stop_signals;
    Daemon daemon(DaemonOptions{.credentials = credentials.value(), .kill_grace = kill_grace()});
    // The handler only asks the daemon to stop; run() on this thread then ends the packs and
    // returns.
    stop_signals.watch([&daemon](int /*signal_number*/) { daemon.stop(); });
    const DaemonExit exit = daemon.run();
    // The handler refers to daemon, so watching has to end before daemon is destroyed at the end
    // of this function.
    stop_signals.stop_watching();
    // A status of its own lets whatever started the daemon tell a refusal, which a restart cannot
    // cure, from an ordinary failure.
    return exit == DaemonExit::revoked ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto logging = install_log_sink(); !logging.ok()) {
        return fail(logging.error().message);
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // True when the help option at this position is the last argument. Position 0 matches "orvel
    // --help" and position 1 "orvel bridge --help"; "orvel bridge enroll --help" is left to
    // parse_enroll, which rejects it.
    const auto asks_for_help = [&arguments](std::size_t position) {
        return arguments.size() == position + 1 &&
               (arguments[position] == "--help" || arguments[position] == "-h");
    };
    // Asked for, the usage is the answer and goes to standard output; after a
    // mistake it goes with the error to standard error.
    if (asks_for_help(0) ||
        (arguments.size() == 2 && arguments[0] == "bridge" && asks_for_help(1))) {
        std::cout << usage_text;
        return 0;
    }
    if (arguments.size() < 2 || arguments[0] != "bridge") {
        std::cerr << usage_text;
        return 2;
    }
    const std::string& command = arguments[1];
    const std::vector<std::string> rest(arguments.begin() + 2, arguments.end());
    if (command == "enroll") {
        return enroll(rest);
    }
    if (command == "unenroll") {
        return unenroll(rest);
    }
    // Commands without options match only when nothing follows them, so "start now" falls through
    // to the usage text and status 2.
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
