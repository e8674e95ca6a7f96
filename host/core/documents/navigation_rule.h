#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::documents {

// What the window does with a navigation that a page in it starts.
enum class NavigationVerdict {
    allow,
    // A click that leads away from the app: the system's browser shows it.
    open_in_browser,
    refuse,
};

// Which documents the window shows: the app's own (those of the start
// address's origin), local ones, and in frames the hub's.
class NavigationRule {
  public:
    NavigationRule(std::string_view start_address, std::span<const std::string_view> frame_origins);

    // Decides a navigation of any frame before its request is sent. The engine
    // does not say here whether the main frame or a subframe is to be
    // navigated, so this admits what either may show: the app's documents,
    // local documents (about:, data:, blob:) and the frame origins, which the
    // content security policy already confines to frames. A click to any
    // other address opens in the browser when the shell's open rule allows
    // it, since that is where the user expects it; without a click such a
    // navigation is left to `may_show_at_top_level` (a page framed by the hub
    // may load frames of its own). An address that does not parse is refused.
    [[nodiscard]] NavigationVerdict decide(std::string_view address, bool user_clicked) const;

    // Whether the main frame may show the document at `address`: only the
    // app's documents and about: pages, so the window never shows a remote
    // page at top level, whoever asked for it.
    [[nodiscard]] bool may_show_at_top_level(std::string_view address) const;

  private:
    std::string m_home_origin;
    std::vector<std::string> m_frame_origins;
};

}  // namespace orvel::documents
