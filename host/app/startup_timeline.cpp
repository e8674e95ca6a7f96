/*
 * Times start-up steps against the moment the process started, in milliseconds on the boot clock.
 * The constructor sets that zero point, or leaves it empty when debug logging is off, which makes
 * marking and following do nothing. Following a page connects two signals on the web view, and
 * their handlers set flags that decide when to disconnect. The destructor disconnects too, because
 * the handlers hold a bare pointer to the timeline.
 */
#include "startup_timeline.h"

#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "base/log_targets.h"
#include "startup/process_start.h"
#include "system/glib_handle.h"

namespace orvel::app {
namespace {

constexpr double milliseconds_per_second = 1e3;
constexpr double nanoseconds_per_millisecond = 1e6;

bool timeline_enabled() {
    return startup_log.enabled(logging::Level::debug);
}

// The kernel counts a process's start on the boot clock, so the steps are
// read on that clock too.
double boot_clock_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // For example, 12 s and 345,000,000 ns give 12,000 + 345 = 12,345 ms.
    return static_cast<double>(now.tv_sec) * milliseconds_per_second +
           static_cast<double>(now.tv_nsec) / nanoseconds_per_millisecond;
}

Result<std::uint64_t> own_start_ticks() {
    gchar* contents = nullptr;
    if (g_file_get_contents("/proc/self/stat", &contents, nullptr, nullptr) == FALSE) {
        return make_error("/proc/self/stat cannot be read");
    }
    // The buffer was allocated by GLib and needs freeing, so it goes into an owner before parsing;
    // on the failure path above it is still null.
    const platform::GlibText text(contents);
    return startup::start_ticks_from_stat(text.get());
}

// The start is only as fine as a clock tick, usually 10 ms; the time between
// two steps is exact.
Result<double> start_milliseconds() {
    const auto ticks = ORVEL_TRY(own_start_ticks());
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    // sysconf gives -1 when it has no answer, and dividing by that or by zero would yield a
    // meaningless start.
    if (ticks_per_second <= 0) {
        return make_error("the length of a clock tick is unknown");
    }
    // At 100 ticks a second, 4,250 ticks become 42,500 ms. Converting to double first keeps the
    // fractions that integer division would drop.
    return static_cast<double>(ticks) * milliseconds_per_second /
           static_cast<double>(ticks_per_second);
}

}  // namespace

StartupTimeline::StartupTimeline() {
    if (!timeline_enabled()) {
        return;
    }
    auto start = start_milliseconds();
    if (start.ok()) {
        m_start_milliseconds = start.value();
        return;
    }
    // From here on the steps are measured from this reading, so mark() works the same way with or
    // without the real start.
    m_start_milliseconds = boot_clock_milliseconds();
    startup_log.debug("{:7.1f} ms counting from here, as the process's start is unknown: {}", 0.0,
                      start.error().message);
}

StartupTimeline::~StartupTimeline() {
    stop_following();
}

void StartupTimeline::mark(std::string_view step) const {
    // The start stays empty if debug was off at construction, so raising the log level later does
    // not bring the timeline to life.
    if (m_start_milliseconds && timeline_enabled()) {
        startup_log.debug("{:7.1f} ms {}", boot_clock_milliseconds() - *m_start_milliseconds, step);
    }
}

void StartupTimeline::follow_first_page(WebKitWebView* web_view) {
    // A second call while a view is still followed is ignored, as it would overwrite the handler
    // ids needed to disconnect the first.
    if (!m_start_milliseconds || !timeline_enabled() || m_web_view != nullptr) {
        return;
    }
    m_web_view = web_view;
    // The window may close before the page has finished and been drawn; the
    // pointer then clears itself and nothing is left to disconnect.
    g_object_add_weak_pointer(G_OBJECT(web_view), reinterpret_cast<gpointer*>(&m_web_view));
    m_load_handler = g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), this);
    // Connected to run after the view's own draw handler, so the time is taken once the view has
    // painted.
    m_draw_handler = g_signal_connect_after(web_view, "draw", G_CALLBACK(on_draw), this);
}

void StartupTimeline::on_load_changed(WebKitWebView* /*web_view*/, WebKitLoadEvent event,
                                      gpointer data) {
    auto* timeline = static_cast<StartupTimeline*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            timeline->mark("page load started");
            break;
        case WEBKIT_LOAD_REDIRECTED:
            timeline->mark("page load redirected");
            break;
        case WEBKIT_LOAD_COMMITTED:
            timeline->m_committed = true;
            timeline->mark("page committed");
            break;
        case WEBKIT_LOAD_FINISHED:
            timeline->m_finished = true;
            timeline->mark("page finished loading");
            timeline->stop_following_when_done();
            break;
    }
}

gboolean StartupTimeline::on_draw(GtkWidget* /*widget*/, cairo_t* /*context*/, gpointer data) {
    auto* timeline = static_cast<StartupTimeline*>(data);
    // Draws before the commit do not show the new page, and later redraws must not log the step
    // again.
    if (timeline->m_committed && !timeline->m_drawn) {
        timeline->m_drawn = true;
        timeline->mark("web view drawn after the page committed");
        timeline->stop_following_when_done();
    }
    // FALSE lets the draw signal carry on to other handlers.
    return FALSE;
}

void StartupTimeline::stop_following_when_done() {
    // Finishing and drawing can come in either order, so both handlers ask and whichever comes
    // last disconnects.
    if (m_finished && m_drawn) {
        stop_following();
    }
}

void StartupTimeline::stop_following() {
    // Null when nothing was followed, following has ended or the view is gone, so repeated calls
    // do nothing.
    if (m_web_view == nullptr) {
        return;
    }
    g_signal_handler_disconnect(m_web_view, m_load_handler);
    g_signal_handler_disconnect(m_web_view, m_draw_handler);
    // Must come before the pointer is cleared, as it needs the object; left registered, GObject
    // would later write null into a timeline that may no longer exist.
    g_object_remove_weak_pointer(G_OBJECT(m_web_view), reinterpret_cast<gpointer*>(&m_web_view));
    m_web_view = nullptr;
}

}  // namespace orvel::app
