#include "builtins/builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_test_support.h"

namespace orvel::builtins {
namespace {

using command_bridge::EventDelivery;
using testing_support::describe;
using testing_support::HostBridge;
using testing_support::main_window_caller;

// The core built-in groups, registered as the host registers them, with a
// sink that records what would be delivered to the page.
struct Builtins : ::testing::Test {
    // The body runs after all members are initialised, so the hub and the resource table, though
    // declared further down, already exist when they are handed to the registrations.
    Builtins() {
        register_event_operations(host.router, events);
        register_path_operations(
            host.router,
            PathEnvironment{
                .base_directory = [](std::string_view name) -> std::optional<std::string> {
                    // Only "home" has a directory here. Any other name yields nullopt, which lets
                    // the path test tell a known but unavailable directory from an unknown name.
                    if (name == "home") {
                        return "/home/tester";
                    }
                    return std::nullopt;
                },
                .working_directory = [] { return std::string("/work"); }});
        register_application_operations(host.router,
                                        ApplicationFacts{.name = "Orvel AI",
                                                         .version = "1.0.0",
                                                         .identifier = "ai.orvel.desktop",
                                                         .shell_version = "2.50.6"});
        register_resource_operations(host.router, resources);
        // Images and resources.close share one resource table, so an id from image.new can be
        // closed by the resource group.
        register_image_operations(
            host.router, resources, permissions::ui_file_system_scope(),
            ImageDecoding{
                .decode_bytes = [](std::span<const std::uint8_t> bytes) -> Result<ImagePixels> {
                    // A single byte counts as an image, whatever its value: [7] decodes to one
                    // RGBA pixel, while [] gives the decoder's error.
                    if (bytes.size() != 1) {
                        return make_error("not an image");
                    }
                    return ImagePixels{.width = 1, .height = 1, .rgba = {1, 2, 3, 4}};
                },
                .decode_file = [](const std::string&) -> Result<ImagePixels> {
                    // Reaching this means the scope check was skipped. ADD_FAILURE marks the test
                    // as failed but goes on, so the lambda still has to return a result.
                    ADD_FAILURE() << "the scope forbids every file";
                    return make_error("unreachable");
                }});
    }

    std::string call(std::string_view name, std::string_view body) {
        return describe(host.call(name, body));
    }

    HostBridge host;
    // Declared before the hub because the hub's sink appends to it: members are destroyed in
    // reverse order, so the list outlives the hub.
    std::vector<EventDelivery> delivered;
    command_bridge::EventHub events{[this](std::vector<EventDelivery> batch) {
        // Batches are appended, so the sizes checked in a test are running totals over all its
        // emits.
        delivered.insert(delivered.end(), batch.begin(), batch.end());
    }};
    command_bridge::ResourceTable resources;
};

TEST_F(Builtins, EventsReachOnlyTheirSubscriptionsUntilUnsubscribed) {
    // The first name is a prefix of the second. Matching by prefix instead of by the whole name
    // would deliver the emit below twice and break the count of 1.
    EXPECT_EQ(call("event.listen", R"({"event":"pty:data:7","handler":11})"), "value:1");
    EXPECT_EQ(call("event.listen", R"({"event":"pty:data:70","handler":12})"), "value:2");
    EXPECT_EQ(call("event.emit", R"({"event":"pty:data:7","payload":{"data":"hi"}})"),
              "value:null");
    ASSERT_EQ(delivered.size(), 1U);
    // The handler is the number the page passed in, and the event id is the one that listen
    // answered with.
    EXPECT_EQ(delivered[0].handler, 11U);
    EXPECT_EQ(delivered[0].event_id, 1U);
    EXPECT_EQ(delivered[0].event, "pty:data:7");
    EXPECT_EQ(*delivered[0].payload, R"({"data":"hi"})");

    // Both calls answer null, but only the one aimed at "main", where the subscription was made,
    // adds a delivery: the total goes from 1 to 2, not 3. With no payload given, the delivery
    // carries the JSON text null.
    EXPECT_EQ(call("event.emit_to", R"({"target":"main","event":"pty:data:70"})"), "value:null");
    EXPECT_EQ(call("event.emit_to", R"({"target":"other","event":"pty:data:70"})"), "value:null");
    ASSERT_EQ(delivered.size(), 2U);
    EXPECT_EQ(*delivered[1].payload, "null");

    // Unlisten needs both the name and the id from listen. An emit that finds no subscriber still
    // answers null, so only the unchanged total shows that the subscription is gone.
    EXPECT_EQ(call("event.unlisten", R"({"event":"pty:data:7","eventId":1})"), "value:null");
    EXPECT_EQ(call("event.emit", R"({"event":"pty:data:7","payload":1})"), "value:null");
    EXPECT_EQ(delivered.size(), 2U);

    // A new document in the web view drops what the old one subscribed to.
    events.forget_web_view("main");
    EXPECT_EQ(call("event.emit", R"({"event":"pty:data:70"})"), "value:null");
    EXPECT_EQ(delivered.size(), 2U);
}

TEST_F(Builtins, EventNamesAreHeldToASafeAlphabet) {
    const std::string refusal =
        "failed:Event name must not be empty and may hold only letters, digits, `-`, `/`, `:` and "
        "`_`";
    // JSON decoding turns \" into a plain quote before the name is checked, so the refused name
    // holds quotes, brackets, semicolons and blanks.
    EXPECT_EQ(call("event.listen", R"({"event":"a\"); alert(1); (\"","handler":1})"), refusal);
    EXPECT_EQ(call("event.listen", R"({"event":"","handler":1})"), refusal);
    EXPECT_EQ(call("event.emit", R"({"event":"a b"})"), refusal);
    // The name is valid here, so the refusal comes from reading the handler, which must fit 32
    // unsigned bits. Hence the kind is invalid-arguments and not failed.
    EXPECT_EQ(call("event.listen", R"({"event":"x","handler":-1})"),
              "invalid-arguments:invalid args `handler` for command `event.listen`: invalid "
              "value: integer `-1`, expected an integer from 0 to 4294967295");
}

TEST_F(Builtins, PathsAnswerLexically) {
    // "/a", "b" and "../c" join to /a/b/../c, and the ".." then cancels "b". None of these paths
    // has to exist.
    EXPECT_EQ(call("path.join", R"({"paths":["/a","b","../c"]})"), R"(value:"/a/c")");
    // No part is absolute, so the result starts from the fixture's working directory, /work.
    EXPECT_EQ(call("path.resolve", R"({"paths":["x","y"]})"), R"(value:"/work/x/y")");
    EXPECT_EQ(call("path.basename", R"({"path":"/a/b.txt","ext":".txt"})"), R"(value:"b")");
    EXPECT_EQ(call("path.dirname", R"({"path":"/a/b.txt"})"), R"(value:"/a")");
    EXPECT_EQ(call("path.extname", R"({"path":"/a/b.txt"})"), R"(value:".txt")");
    EXPECT_EQ(call("path.is_absolute", R"({"path":"a"})"), "value:false");
    EXPECT_EQ(call("path.normalize", R"({"path":"/a/./b/.."})"), R"(value:"/a")");
    EXPECT_EQ(call("path.resolve_directory", R"({"directory":"home","path":"notes"})"),
              R"(value:"/home/tester/notes")");
    // Without a path the answer is the base directory itself, with no trailing slash.
    EXPECT_EQ(call("path.resolve_directory", R"({"directory":"home"})"), R"(value:"/home/tester")");
    // "video" is a known name for which the environment returned nullopt; "etc" below is not a
    // known name. The two get different texts.
    EXPECT_EQ(call("path.resolve_directory", R"({"directory":"video"})"),
              "failed:the video directory is not available on this system");
    EXPECT_EQ(call("path.resolve_directory", R"({"directory":"etc"})"),
              "failed:unknown base directory `etc`");
    EXPECT_EQ(call("path.join", R"({"paths":["a",1]})"),
              "invalid-arguments:invalid args `paths` for command `path.join`: at index 1: "
              "invalid type: integer `1`, expected a string");
}

TEST_F(Builtins, ApplicationFactsAreTheIdentity) {
    EXPECT_EQ(call("application.name", "{}"), R"(value:"Orvel AI")");
    EXPECT_EQ(call("application.version", "{}"), R"(value:"1.0.0")");
    EXPECT_EQ(call("application.identifier", "{}"), R"(value:"ai.orvel.desktop")");
    EXPECT_EQ(call("application.shell_version", "{}"), R"(value:"2.50.6")");
    // The facts given to the fixture name no bundle type, and the page gets null instead of an
    // error.
    EXPECT_EQ(call("application.bundle_type", "{}"), "value:null");
}

TEST_F(Builtins, ImagesAreHeldAsResourcesUntilClosed) {
    // Two pixels by one, at four bytes each, need exactly the eight bytes given.
    EXPECT_EQ(call("image.new", R"({"rgba":[1,2,3,4,5,6,7,8],"width":2,"height":1})"), "value:1");
    EXPECT_EQ(call("image.size", R"({"rid":1})"), R"(value:{"width":2,"height":1})");
    EXPECT_EQ(call("image.rgba", R"({"rid":1})"), "value:[1,2,3,4,5,6,7,8]");
    EXPECT_EQ(call("image.new", R"({"rgba":[1,2,3],"width":1,"height":1})"),
              "failed:an image of 1x1 pixels needs 4 RGBA bytes, not 3");
    // The 256 is refused while the arguments are read, before the byte count is compared with the
    // 0x0 size.
    EXPECT_EQ(call("image.new", R"({"rgba":[256],"width":0,"height":0})"),
              "invalid-arguments:invalid args `rgba` for command `image.new`: at index 0: invalid "
              "value: integer `256`, expected an integer from 0 to 255");
    // The id is 2 because the two refused image.new calls before it used up none.
    EXPECT_EQ(call("image.from_bytes", R"({"bytes":[7]})"), "value:2");
    EXPECT_EQ(call("image.from_bytes", R"({"bytes":[]})"), "failed:not an image");
    // Reading an image file is a file-system read, under the empty scope.
    EXPECT_EQ(call("image.from_path", R"({"path":"/etc/hostname"})"),
              "failed:forbidden path: /etc/hostname");
    EXPECT_EQ(call("resources.close", R"({"rid":1})"), "value:null");
    // After the close, image.size reports the id as not an image, while a second close reports it
    // as not found.
    EXPECT_EQ(call("image.size", R"({"rid":1})"), "failed:Resource 1 is not an image");
    EXPECT_EQ(call("resources.close", R"({"rid":1})"), "failed:Resource 1 not found");
}

TEST_F(Builtins, AWebViewReachesOnlyItsOwnResources) {
    // A 0x0 image needs zero bytes, so an empty list is valid. The later steps rely on id 1, hence
    // the ASSERT.
    ASSERT_EQ(call("image.new", R"({"rgba":[],"width":0,"height":0})"), "value:1");
    command_bridge::CommandContext context{.handles = host.handles, .events = nullptr};
    auto other = main_window_caller();
    other.web_view_label = "other";
    // The route is looked up for the main window but run for a caller with another web view label,
    // so the answer shows how the resource lookup treats that label.
    const auto route = host.router.route(main_window_caller(), "image.size");
    std::string seen;
    command_bridge::run_route(
        route, "image.size", Json{{"rid", 1}}, other, context,
        [&seen](const command_bridge::CallOutcome& outcome) { seen = describe(outcome); });
    // The callback must have run by now, or the text would still be empty. The answer is the same
    // as for a closed resource, so the other web view cannot tell that id 1 exists.
    EXPECT_EQ(seen, "failed:Resource 1 is not an image");
}

TEST_F(Builtins, UnsupportedOperationsAreAllGranted) {
    // Every operation answered as unsupported must be one the set grants,
    // or the page would see the not-allowed text instead.
    for (const auto name : unsupported_operations()) {
        // The set is asked directly, with the same caller the router would check, so no operation
        // has to run.
        EXPECT_TRUE(permissions::ui_permission_set().check(name, main_window_caller()).ok())
            << name;
    }
}

}  // namespace
}  // namespace orvel::builtins
