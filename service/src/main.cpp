/*
 * Runs the service's command line program: it installs the log sink, parses the arguments,
 * initialises crypto and then carries out the one command that was asked for. A failure is printed
 * by report() and gives exit status 1, a bad command line prints the usage and gives 2, and
 * success gives 0. Serving blocks until the service is stopped, by a signal for example, and then
 * tears it down in a fixed order.
 */
#include <malloc.h>

#include <iostream>

#include "admin.h"
#include "cli.h"
#include "crypto.h"
#include "log.h"
#include "orvel/environment.h"
#include "orvel/stop_signals.h"
#include "server.h"
#include "storage.h"

namespace {

using namespace orvel::service;

int report(const Result<Unit>& result) {
    if (!result.ok()) {
        std::cerr << "orvel-service: " << result.error().message << "\n";
        return 1;
    }
    return 0;
}

int serve(const ServiceOptions& options) {
    // Output moves through buffers of a few hundred kilobytes. Left to
    // mmap, each one would be mapped, faulted in page by page and unmapped
    // again; kept on the heap, they are reused.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    // Free memory at the top of the heap goes back to the kernel only once it exceeds 128 MiB;
    // with a low limit, trimming would undo the reuse and the pages would be faulted in again.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    // Before any thread starts, so that none of them takes a stop signal.
    orvel::common::StopSignals stop_signals;
    auto service = Service::create(options);
    if (!service.ok()) {
        return report(service.error());
    }
    auto port = service.value()->bind();
    if (!port.ok()) {
        return report(port.error());
    }
    // The port logged is the one bind() returned, not options.port, so the line is right even
    // where the two differ.
    orvel::logging::log(orvel::logging::Level::info, main_log_target,
                        "orvel-service listening on http://" + options.host + ":" +
                            std::to_string(port.value()) + " with data in " +
                            storage_description(options));
    stop_signals.watch([&service](int signal_number) {
        orvel::logging::log(orvel::logging::Level::info, main_log_target,
                            "stopping on signal " + std::to_string(signal_number));
        service.value()->stop();
    });
    service.value()->serve();
    // The handler reaches the service by reference, so watching ends before reset() destroys it;
    // the other way round, a late signal would call stop() through a null pointer.
    stop_signals.stop_watching();
    service.value().reset();
    orvel::logging::log(orvel::logging::Level::info, main_log_target, "orvel-service stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto logging = install_log_sink(); !logging.ok()) {
        return report(logging);
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto invocation = parse_command_line(arguments, orvel::common::environment_value);
    if (!invocation.ok()) {
        std::cerr << "orvel-service: " << invocation.error().message << "\n" << usage_text;
        return 2;
    }
    if (auto ready = initialise_crypto(); !ready.ok()) {
        return report(ready);
    }
    const ServiceOptions& options = invocation->options;
    // Each command is a type of its own, and the last branch takes whatever the ones above do not
    // name, so a new command type needs its branch before that one.
    return std::visit(
        [&](const auto& command) -> int {
            using Kind = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<Kind, HelpCommand>) {
                std::cout << usage_text;
                return 0;
            } else if constexpr (std::is_same_v<Kind, ServeCommand>) {
                return serve(options);
            } else if constexpr (std::is_same_v<Kind, AddUserCommand>) {
                return report(run_add_user(options, command, std::cin, std::cout));
            } else if constexpr (std::is_same_v<Kind, SetPasswordCommand>) {
                return report(run_set_password(options, command, std::cin, std::cout));
            } else if constexpr (std::is_same_v<Kind, ListPacksCommand>) {
                return report(run_list_packs(options, std::cout));
            } else if constexpr (std::is_same_v<Kind, GrantCommand>) {
                return report(run_grant(options, command, std::cout));
            } else {
                return report(run_enroll_token(options, command, std::cout));
            }
        },
        invocation->command);
}
