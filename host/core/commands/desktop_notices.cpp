/*
 * Turns the page's request for a desktop notification into a checked notice and hands it to the
 * platform's service. show_desktop_notice runs checked_notice first, so the service only gets
 * texts that passed. The notice's body is still unescaped at that point; body_markup does the
 * escaping as a separate step.
 */
#include "commands/desktop_notices.h"

#include <algorithm>

namespace orvel::commands {
namespace {

bool is_control(char character, bool line_breaks_allowed) {
    // Where char is signed, bytes of 0x80 and above are negative and would count as below 0x20, so
    // "é" (0xC3 0xA9) would be refused without this cast.
    const auto code = static_cast<unsigned char>(character);
    if (character == '\n') {
        return !line_breaks_allowed;
    }
    return code < 0x20 || code == 0x7F;
}

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char character) {
        return character == ' ' || character == '\t' || character == '\n';
    });
}

// The JSON decoder has already refused text that is not UTF-8, so only the
// size and the characters the service cannot show are left to check.
Status check_text(std::string_view what, std::string_view text, std::size_t most_bytes,
                  bool line_breaks_allowed) {
    // The limit counts bytes, not characters, and includes its end: a 256-byte title passes, which
    // is 128 two-byte letters.
    if (text.size() > most_bytes) {
        return make_error("the notice's " + std::string(what) + " is " +
                          std::to_string(text.size()) + " bytes, more than the " +
                          std::to_string(most_bytes) + " it may have");
    }
    const auto control = std::find_if(text.begin(), text.end(), [&](char character) {
        return is_control(character, line_breaks_allowed);
    });
    if (control != text.end()) {
        return make_error("the notice's " + std::string(what) + " holds a control character");
    }
    return Done{};
}

}  // namespace

Result<DesktopNotice> checked_notice(const DesktopNoticeArguments& arguments) {
    DesktopNotice notice{.title = arguments.title,
                         .body = arguments.body.value_or(""),
                         .target = arguments.target.value_or("")};
    // An empty title counts as blank too, because all_of is true for an empty range.
    if (is_blank(notice.title)) {
        return make_error("the notice's title is empty");
    }
    // All three checks run before the loop starts; the first failure in the order title, body,
    // target is the one reported.
    for (const auto& status :
         {check_text("title", notice.title, most_notice_title_bytes, false),
          check_text("body", notice.body, most_notice_body_bytes, true),
          check_text("target", notice.target, most_notice_target_bytes, false)}) {
        ORVEL_TRY(status);
    }
    return notice;
}

std::string body_markup(std::string_view body) {
    std::string markup;
    markup.reserve(body.size());
    // A single pass over the source never sees its own output, so an added '&' is not escaped
    // again: "a<b" becomes "a&lt;b".
    for (const char character : body) {
        switch (character) {
            case '&':
                markup += "&amp;";
                break;
            case '<':
                markup += "&lt;";
                break;
            case '>':
                markup += "&gt;";
                break;
            default:
                markup += character;
        }
    }
    return markup;
}

Json notice_clicked_payload(std::string_view target) {
    return Json{{"target", std::string(target)}};
}

Result<Json> show_desktop_notice(const DesktopNoticeArguments& arguments,
                                 command_bridge::CommandContext& context) {
    // Checking before looking for the service means a bad notice gets its own error even on a host
    // without one.
    auto notice = ORVEL_TRY(checked_notice(arguments));
    if (context.desktop_notices == nullptr) {
        return make_error("desktop notifications are not available: this host has no service");
    }
    auto shown = ORVEL_TRY(context.desktop_notices->show(notice));
    return Json{{"id", shown}};
}

}  // namespace orvel::commands
