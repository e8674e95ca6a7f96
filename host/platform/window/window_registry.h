#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// A window that the bridge serves, with its one web view. Both labels are the
// window's label in this app.
struct AttachedWindow {
    std::string label;
    GtkWindow* window;
    WebKitWebView* web_view;
};

// The windows the bridge knows, looked up on the main thread only. A request
// from a web view that is not here has no window, and is refused.
class WindowRegistry {
  public:
    void add(AttachedWindow window) { m_windows.push_back(std::move(window)); }

    [[nodiscard]] const AttachedWindow* find_label(std::string_view label) const {
        for (const auto& window : m_windows) {
            if (window.label == label) {
                return &window;
            }
        }
        return nullptr;
    }

    [[nodiscard]] const AttachedWindow* find_web_view(const WebKitWebView* web_view) const {
        for (const auto& window : m_windows) {
            if (window.web_view == web_view) {
                return &window;
            }
        }
        return nullptr;
    }

    [[nodiscard]] const std::vector<AttachedWindow>& all() const { return m_windows; }

  private:
    std::vector<AttachedWindow> m_windows;
};

}  // namespace orvel::platform
