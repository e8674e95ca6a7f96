#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_context.h"

namespace orvel::commands {

// `show_desktop_notice`: the page asks the desktop to show a notification
// (a run that ended while the window was in the background, a budget
// crossed). The host shows it through the desktop's notification service and
// answers at once; when the user clicks it, the host raises the window and
// publishes "desktop-notice:clicked" with `{target}`, the text the page gave,
// so the page knows what to open.

struct DesktopNoticeArguments {
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> target;
    static constexpr auto fields() {
        return std::tuple{command_bridge::field("title", &DesktopNoticeArguments::title),
                          command_bridge::field("body", &DesktopNoticeArguments::body),
                          command_bridge::field("target", &DesktopNoticeArguments::target)};
    }
};

// A notice that passed the checks: every text is valid for the desktop's
// service, and the body is plain text (the service may read markup, so it is
// escaped on the way out, see `body_markup`).
struct DesktopNotice {
    std::string title;
    std::string body;
    std::string target;
};

// The desktop's notification service as the command sees it; the platform
// layer implements it over D-Bus, tests with a fake.
class DesktopNotices {
  public:
    DesktopNotices() = default;
    DesktopNotices(const DesktopNotices&) = delete;
    DesktopNotices& operator=(const DesktopNotices&) = delete;
    DesktopNotices(DesktopNotices&&) = delete;
    DesktopNotices& operator=(DesktopNotices&&) = delete;
    virtual ~DesktopNotices() = default;

    // Shows the notice and answers the service's id for it. Called on a
    // worker thread; it may wait for the service, never for the main thread.
    virtual Result<std::uint32_t> show(const DesktopNotice& notice) = 0;
};

inline constexpr std::size_t most_notice_title_bytes = 256;
inline constexpr std::size_t most_notice_body_bytes = 2048;
inline constexpr std::size_t most_notice_target_bytes = 256;

// "desktop-notice:clicked"
inline constexpr std::string_view desktop_notice_clicked_event = "desktop-notice:clicked";

// Checks the page's arguments: a title with something besides white space,
// texts within their sizes, and no control characters (a line break is
// allowed in the body only), since the service's texts end at a NUL and a
// notification shows one title line.
Result<DesktopNotice> checked_notice(const DesktopNoticeArguments& arguments);

// The body as the service's markup: '&', '<' and '>' escaped, so a pack's
// name or an error text shows as written and never as markup.
std::string body_markup(std::string_view body);

// The click event's payload: `{"target": …}`.
Json notice_clicked_payload(std::string_view target);

Result<Json> show_desktop_notice(const DesktopNoticeArguments& arguments,
                                 command_bridge::CommandContext& context);

}  // namespace orvel::commands
