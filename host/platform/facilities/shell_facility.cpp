#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "facilities/facilities.h"
#include "permissions/shell_open_rule.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

using command_bridge::Affinity;
using command_bridge::CallOutcome;
using command_bridge::field;
using command_bridge::Reply;

struct OpenArguments {
    std::string target;
    static constexpr auto fields() { return std::tuple{field("target", &OpenArguments::target)}; }
};

struct RunArguments {
    std::string program;
    std::optional<std::vector<std::string>> args;
    static constexpr auto fields() {
        return std::tuple{field("program", &RunArguments::program),
                          field("args", &RunArguments::args)};
    }
};

// Hands the target to the system's default handler (the browser for a web
// address, the mail program for mailto:) and replies once the handler has
// been launched, without waiting for it.
void open_target(const OpenArguments& arguments, const Caller& /*caller*/, Reply reply) {
    if (!permissions::shell_open_target_allowed(arguments.target)) {
        reply(CallOutcome::failed(
            "validation error: the target `" + arguments.target +
            "` is not allowed to be opened: it must be a mailto: or tel: target or an http or "
            "https address"));
        return;
    }
    auto* pending = new Reply(std::move(reply));  // NOLINT: owned by the launch callback.
    g_app_info_launch_default_for_uri_async(
        arguments.target.c_str(), nullptr, nullptr,
        [](GObject* /*source*/, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Reply> owned(static_cast<Reply*>(data));
            GError* raw_error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &raw_error) == FALSE) {
                const GlibHandle<GError> error(raw_error);
                (*owned)(CallOutcome::failed(std::string("failed to open the target: ") +
                                             error->message));
                return;
            }
            (*owned)(Json(nullptr));
        },
        pending);
}

std::string as_text(GBytes* bytes) {
    gsize size = 0;
    const auto* data =
        bytes == nullptr ? nullptr : static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty output has no data at all.
    if (data == nullptr || size == 0) {
        return "";
    }
    // Output that is not UTF-8 is still shown, with replacement characters.
    const GlibText valid(g_utf8_make_valid(data, static_cast<gssize>(size)));
    return valid.get();
}

// Runs a granted program to its end with no input, in the host's own working
// directory and environment, and collects its output. It runs on a worker,
// so waiting for the program holds no window.
Result<Json> run_program(const std::string& program,
                         const std::vector<std::string>& program_arguments) {
    std::vector<const char*> argv = {program.c_str()};
    for (const auto& argument : program_arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    GError* raw_error = nullptr;
    auto process =
        adopt(g_subprocess_newv(argv.data(),
                                static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                              G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                &raw_error));
    if (!process) {
        const GlibHandle<GError> error(raw_error);
        return make_error("failed to run `" + program + "`: " + error->message);
    }
    GBytes* standard_output = nullptr;
    GBytes* standard_error = nullptr;
    const bool communicated =
        g_subprocess_communicate(process.get(), nullptr, nullptr, &standard_output, &standard_error,
                                 &raw_error) == TRUE;
    const GlibHandle<GBytes> output(standard_output);
    const GlibHandle<GBytes> errors(standard_error);
    if (!communicated) {
        const GlibHandle<GError> error(raw_error);
        return make_error("failed to read the output of `" + program + "`: " + error->message);
    }
    const bool exited = g_subprocess_get_if_exited(process.get()) == TRUE;
    return Json{
        {"code", exited ? Json(g_subprocess_get_exit_status(process.get())) : Json(nullptr)},
        {"signal", exited ? Json(nullptr) : Json(g_subprocess_get_term_sig(process.get()))},
        {"stdout", as_text(output.get())},
        {"stderr", as_text(errors.get())}};
}

}  // namespace

void register_shell_facility(command_bridge::Router& router,
                             const permissions::PermissionSet& permissions) {
    router.add_operation("shell.open", command_bridge::make_operation<OpenArguments>(
                                           Affinity::main_thread, "shell.open", &open_target));
    router.add_operation(
        std::string(permissions::run_program_operation),
        command_bridge::make_operation<RunArguments>(
            Affinity::worker, std::string(permissions::run_program_operation),
            [&permissions](const RunArguments& arguments, const Caller& /*caller*/,
                           const Reply& reply) {
                // A program or argument list outside the grant is the
                // permission set's refusal, not the program's failure.
                const auto program_arguments = arguments.args.value_or(std::vector<std::string>{});
                if (auto allowed = permissions.check_program(permissions::run_program_operation,
                                                             arguments.program, program_arguments,
                                                             permissions::current_platform());
                    !allowed.ok()) {
                    reply(command_bridge::CallError{.kind = command_bridge::ErrorKind::not_allowed,
                                                    .message = allowed.error().message});
                    return;
                }
                reply(CallOutcome::from(run_program(arguments.program, program_arguments)));
            }));
}

}  // namespace orvel::platform
