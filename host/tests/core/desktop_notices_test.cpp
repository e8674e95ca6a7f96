/*
 * Tests the command that shows a desktop notice, from its JSON arguments to the service that would
 * display it. A recording service stands in for the desktop: refused notices must leave it
 * untouched, and accepted ones must arrive with their text unchanged. The service's id or error
 * then travels back as the call's outcome. Two helpers are tested on their own, the markup
 * escaping of a body and the payload of a click.
 */
#include "commands/desktop_notices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge_test_support.h"

namespace orvel {
namespace {

using testing_support::describe;
using testing_support::main_window_caller;

// Records what the command hands to the desktop, and answers as told.
class RecordingNotices final : public commands::DesktopNotices {
  public:
    Result<std::uint32_t> show(const commands::DesktopNotice& notice) override {
        // Recorded before the failure is looked at, so a notice the service turns down still
        // counts as having reached it.
        shown.push_back(notice);
        if (failure) {
            return make_error(*failure);
        }
        // The count already includes this notice, so the first id is 1 + 40 = 41. An id that
        // differs from the count shows that the command passes on the service's answer and not a
        // number of its own.
        return static_cast<std::uint32_t>(shown.size() + 40);
    }

    std::vector<commands::DesktopNotice> shown;
    // While set, each call to show fails with this text.
    std::optional<std::string> failure;
};

// The shared test host has no way to pass a notice service, so this one builds the context itself.
// The service is a plain pointer that may be null, standing for a host without notifications.
struct NoticeHost {
    command_bridge::CallOutcome call(std::string_view body, commands::DesktopNotices* service) {
        command_bridge::CommandContext context{.handles = handles, .desktop_notices = service};
        return command_bridge::dispatch_now(router, context, main_window_caller(),
                                            "show_desktop_notice", body);
    }

    commands::HandleCounter handles{1};
    command_bridge::Router router{permissions::ui_permission_set(), commands::host_commands()};
};

std::string text_of_size(std::size_t size) {
    // Each x is one byte, so the size is the byte count that the limits are measured in.
    return std::string(size, 'x');
}

struct RefusedCase {
    // Also becomes the test's name, so it has to stay distinct once its blanks are replaced.
    std::string_view what;
    std::string body;
    std::string expected;
};

class RefusedNotice : public ::testing::TestWithParam<RefusedCase> {};

// A refused notice never reaches the desktop: the service sees nothing.
TEST_P(RefusedNotice, ReachesNoService) {
    NoticeHost host;
    RecordingNotices service;
    EXPECT_EQ(describe(host.call(GetParam().body, &service)), GetParam().expected);
    // The error text alone would not show that the service was left out; an empty record does.
    EXPECT_TRUE(service.shown.empty());
}

// The blank title holds a tab and a line break, yet is reported as empty, so that check comes
// before the one for control characters. The oversized texts are one byte past the limit
// constants, while the expected messages spell the numbers out (256 + 1 = 257, 2048 + 1 = 2049);
// changing a limit therefore fails here until the text is updated.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedNotice,
    ::testing::Values(
        RefusedCase{"no title", R"({"body":"b"})",
                    "invalid-arguments:invalid args `title` for command `show_desktop_notice`: "
                    "command show_desktop_notice missing required key title"},
        RefusedCase{"a title that is a number", R"({"title":5})",
                    "invalid-arguments:invalid args `title` for command `show_desktop_notice`: "
                    "invalid type: integer `5`, expected a string"},
        RefusedCase{"a body that is an object", R"({"title":"t","body":{}})",
                    "invalid-arguments:invalid args `body` for command `show_desktop_notice`: "
                    "invalid type: object, expected a string"},
        RefusedCase{"a blank title", R"({"title":" \t\n "})", "failed:the notice's title is empty"},
        RefusedCase{"a line break in the title", R"({"title":"one\ntwo"})",
                    "failed:the notice's title holds a control character"},
        RefusedCase{"a NUL in the title", R"({"title":"a\u0000b"})",
                    "failed:the notice's title holds a control character"},
        RefusedCase{"an escape in the body", R"({"title":"t","body":"\u001b[31m"})",
                    "failed:the notice's body holds a control character"},
        RefusedCase{"a DEL in the target", R"({"title":"t","target":"run:\u007f"})",
                    "failed:the notice's target holds a control character"},
        RefusedCase{"a title one byte too long",
                    R"({"title":")" + text_of_size(commands::most_notice_title_bytes + 1) + "\"}",
                    "failed:the notice's title is 257 bytes, more than the 256 it may have"},
        RefusedCase{
            "a body one byte too long",
            R"({"title":"t","body":")" + text_of_size(commands::most_notice_body_bytes + 1) + "\"}",
            "failed:the notice's body is 2049 bytes, more than the 2048 it may have"},
        RefusedCase{"a target one byte too long",
                    R"({"title":"t","target":")" +
                        text_of_size(commands::most_notice_target_bytes + 1) + "\"}",
                    "failed:the notice's target is 257 bytes, more than the 256 it may have"}),
    [](const auto& info) {
        std::string name;
        for (const char character : info.param.what) {
            // Test names may hold only letters, digits and underscores, so "no title" becomes
            // "no_title". The cast is needed because isalnum is undefined for negative char
            // values.
            name += std::isalnum(static_cast<unsigned char>(character)) != 0 ? character : '_';
        }
        return name;
    });

TEST(DesktopNoticeCommand, HandsTheCheckedNoticeToTheServiceAndAnswersItsId) {
    NoticeHost host;
    RecordingNotices service;
    // The \n is a JSON escape that the host decodes to a line break. A body may hold one, though a
    // title may not.
    const std::string body = R"({"title":"Hello <pack>","body":"✓ Finished · exit 0\nsecond line",)"
                             R"("target":"run:5f0c"})";
    // 41 is the recording service's id for its first notice.
    EXPECT_EQ(describe(host.call(body, &service)), R"(value:{"id":41})");
    ASSERT_EQ(service.shown.size(), 1U);
    // The angle brackets arrive as written: the command does not escape markup before handing the
    // notice over.
    EXPECT_EQ(service.shown[0].title, "Hello <pack>");
    EXPECT_EQ(service.shown[0].body, "✓ Finished · exit 0\nsecond line");
    EXPECT_EQ(service.shown[0].target, "run:5f0c");
}

TEST(DesktopNoticeCommand, TakesTextsOfTheirFullSizeAndLeavesOptionalOnesEmpty) {
    NoticeHost host;
    RecordingNotices service;
    // Exactly at the limits. Together with the refused cases one byte longer, this pins the limits
    // as inclusive.
    const auto title = text_of_size(commands::most_notice_title_bytes);
    const auto body = text_of_size(commands::most_notice_body_bytes);
    ASSERT_TRUE(host.call(R"({"title":")" + title + R"(","body":")" + body + "\"}", &service).ok());
    // A null body is treated like a missing one, and both the body and the absent target arrive as
    // empty strings.
    ASSERT_TRUE(host.call(R"({"title":"only a title","body":null})", &service).ok());
    ASSERT_EQ(service.shown.size(), 2U);
    EXPECT_EQ(service.shown[0].body.size(), commands::most_notice_body_bytes);
    EXPECT_EQ(service.shown[1].body, "");
    EXPECT_EQ(service.shown[1].target, "");
}

TEST(DesktopNoticeCommand, PassesOnTheServicesFailureAndTheLackOfOne) {
    NoticeHost host;
    RecordingNotices service;
    // The text must come back word for word, with only the outcome's kind in front.
    service.failure = "the desktop's notification service did not show the notice: no owner";
    EXPECT_EQ(describe(host.call(R"({"title":"t"})", &service)),
              "failed:the desktop's notification service did not show the notice: no owner");
    // With no service the same valid notice fails with a text of its own.
    EXPECT_EQ(describe(host.call(R"({"title":"t"})", nullptr)),
              "failed:desktop notifications are not available: this host has no service");
}

// The service may read the body as markup; a pack's name or an error text
// must show as written, not as tags or entities.
TEST(DesktopNoticeBody, EscapesEveryMarkupCharacterAndNothingElse) {
    // Only <, > and & are replaced; quotes and multi-byte characters pass through.
    EXPECT_EQ(commands::body_markup("a <b>bold</b> & 'q' \"d\" · ✓"),
              "a &lt;b&gt;bold&lt;/b&gt; &amp; 'q' \"d\" · ✓");
    // Text that already looks escaped is escaped again, so the function must be applied just once
    // to a body.
    EXPECT_EQ(commands::body_markup("&amp;"), "&amp;amp;");
    EXPECT_EQ(commands::body_markup(""), "");
}

TEST(DesktopNoticeClick, PayloadCarriesTheTargetAsGiven) {
    // The quote is escaped by the JSON writer alone, so the page reads back the same target that
    // the notice was given.
    EXPECT_EQ(dump_json(commands::notice_clicked_payload("run:ab\"c")),
              R"({"target":"run:ab\"c"})");
}

}  // namespace
}  // namespace orvel
