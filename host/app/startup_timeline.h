#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

namespace orvel::app {

// The host's start-up steps, each logged at debug level under
// orvel_ai_desktop_lib::startup as the milliseconds since the process
// started, one line a step; ORVEL_LOG=orvel_ai_desktop_lib::startup=debug
// shows them. With debug off for that target a step costs one filter check.
class StartupTimeline {
  public:
    // Reads when the kernel started the process, so the first line already
    // holds the time spent loading libraries; the logger must be installed
    // first. Without the process's start the steps count from here, and the
    // first line says why.
    StartupTimeline();
    StartupTimeline(const StartupTimeline&) = delete;
    StartupTimeline& operator=(const StartupTimeline&) = delete;
    ~StartupTimeline();

    void mark(std::string_view step) const;

    // Follows the web view's first page: its load's steps and the first time
    // the view draws after the page committed, which is about when the page's
    // first frame reaches the window. Stops following once the page finished
    // loading and has been drawn.
    void follow_first_page(WebKitWebView* web_view);

  private:
    static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data);
    static gboolean on_draw(GtkWidget* widget, cairo_t* context, gpointer data);
    void stop_following_when_done();
    void stop_following();

    std::optional<double> m_start_milliseconds;
    WebKitWebView* m_web_view = nullptr;
    gulong m_load_handler = 0;
    gulong m_draw_handler = 0;
    bool m_committed = false;
    bool m_finished = false;
    bool m_drawn = false;
};

}  // namespace orvel::app
