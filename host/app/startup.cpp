#include "startup.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "application_context.h"
#include "documents/navigation_rule.h"
#include "documents/packaged_documents.h"
#include "orvel/environment.h"
#include "orvel/logger.h"
#include "startup_timeline.h"
#include "system/glib_handle.h"
#include "transport/command_bridge.h"
#include "window/automation.h"
#include "window/document_scheme.h"
#include "window/downloads.h"
#include "window/main_window.h"
#include "window/pages_outside.h"
#include "window/software_painting.h"
#include "window/web_context.h"

namespace orvel::app {
namespace {

constexpr int failure_status = 101;
constexpr const char* application_id = "ai.orvel.desktop";

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(failure_status);
}

// What lives from the builder's configuration until the event loop ends.
struct Host {
    StartupTimeline* timeline = nullptr;
    platform::Automation automation = platform::Automation::refused;
    platform::WithheldGlVendors* gl_vendors = nullptr;
    std::optional<ApplicationContext> context;
    std::unique_ptr<platform::CommandBridge> bridge;
    platform::GlibHandle<WebKitWebContext> web_context;
    std::unique_ptr<platform::DocumentScheme> documents;
    std::unique_ptr<platform::MainWindow> window;
    // Created with the window and destroyed first, while the web context it
    // listens to still exists.
    std::unique_ptr<platform::Downloads> downloads;
};

void build_window(GtkApplication* application, Host& host) {
    host.timeline->mark("application activated");
    const auto automation = host.automation;
    host.web_context = platform::create_web_context(
        platform::web_data_directories(host.context->identity.package_name), automation);
    host.gl_vendors->restore();
    if (!host.web_context) {
        stop("error while running the application: the web context could not be created");
    }
    host.timeline->mark("web context created");
    host.documents = std::make_unique<platform::DocumentScheme>(
        host.context->documents, host.context->content_security_policy);
    host.documents->register_with(host.web_context.get());
    host.window = std::make_unique<platform::MainWindow>(
        application, platform::MainWindowOptions{.configuration = host.context->window,
                                                 .identity = host.context->identity,
                                                 .icon = host.context->icon,
                                                 .context = host.web_context.get(),
                                                 .automation = automation});
    host.timeline->mark("window created");
    const auto attached =
        host.bridge->attach_window(host.web_context.get(),
                                   platform::AttachedWindow{.label = host.context->window.label,
                                                            .window = host.window->window(),
                                                            .web_view = host.window->web_view()},
                                   host.context->identity);
    if (!attached.ok()) {
        stop("error while running the application: " + attached.error().message);
    }
    host.timeline->mark("command bridge attached");
    host.downloads = std::make_unique<platform::Downloads>(
        platform::DownloadsOptions{.context = host.web_context.get(),
                                   .window = host.window->window(),
                                   .web_view = host.window->web_view(),
                                   .page_origin = platform::document_origin});
    platform::send_pages_outside_to_browser(
        host.window->web_view(),
        std::make_unique<documents::NavigationRule>(host.context->window.start_address,
                                                    documents::packaged_frame_origins()));
    if (automation == platform::Automation::allowed) {
        platform::connect_automation(host.web_context.get(), host.window->web_view(),
                                     host.context->identity);
    }
    host.timeline->follow_first_page(host.window->web_view());
    host.window->load_start_address(host.context->window.start_address);
    host.timeline->mark("start page asked for");
    host.window->show();
    host.timeline->mark("window shown");
}

}  // namespace

int run() {
    // Logging first, so every later step can report through the one sink.
    // The environment is read here, before any thread starts. Without
    // ORVEL_LOG the host logs errors only.
    auto settings = logging::log_settings_from_environment("");
    static logging::Logger logger(std::move(settings.filter), settings.colours,
                                  logging::standard_output_writer());
    if (auto installed = logging::install_global_logger(logger); !installed.ok()) {
        stop(installed.error().message);
    }
    StartupTimeline timeline;
    timeline.mark("logger installed");

    const auto automation = platform::automation_from_environment();
    platform::WithheldGlVendors gl_vendors(platform::paints_in_software(automation));

    // The window's class is the program name unless told otherwise, and the
    // desktop entry's StartupWMClass and Wayland's app id both expect the
    // application id, so the launcher ties the window to its entry and icon.
    g_set_prgname(application_id);

    // The application would start the toolkit itself, and without a display
    // the toolkit prints its own message and exits with status 1. Started
    // here in its checking form, a missing display is reported like every
    // other start-up failure.
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        const auto display = common::environment_value("DISPLAY");
        stop("error while running the application: cannot open the display `" +
             display.value_or("") + "`");
    }
    // The toolkit's start derives the class from the name, capitalised; the
    // entry names the id as it is.
    gdk_set_program_class(application_id);
    timeline.mark("toolkit started");

    Host host;
    host.timeline = &timeline;
    host.automation = automation;
    host.gl_vendors = &gl_vendors;
    // No single-instance guard: every start opens its own window.
    auto application =
        platform::adopt(gtk_application_new(application_id, G_APPLICATION_NON_UNIQUE));

    // The facilities, then the host command table, before the context.
    host.bridge = std::make_unique<platform::CommandBridge>(platform::CommandBridgeOptions{
        .application = G_APPLICATION(application.get()), .page_origin = platform::document_origin});
    host.bridge->register_facilities();
    host.bridge->install_host_commands();
    timeline.mark("command bridge ready");

    auto context = build_application_context_on_large_stack();
    if (!context.ok()) {
        stop(context.error().message);
    }
    host.context.emplace(std::move(context).value());
    timeline.mark("application context built");

    g_signal_connect(application.get(), "activate",
                     G_CALLBACK(+[](GtkApplication* app, gpointer data) {
                         build_window(app, *static_cast<Host*>(data));
                     }),
                     &host);
    // main() has read the command line already, and a start that gets this
    // far has none; the application is given none either, so that its own
    // option parsing never acts on one.
    const int status = g_application_run(G_APPLICATION(application.get()), 0, nullptr);
    host.downloads.reset();
    host.window.reset();
    return status;
}

}  // namespace orvel::app
