/*
 * Runs file system operations against a real temporary folder under two kinds of scope: the one
 * the UI gets, which forbids the paths tried, and ones that grant the folder. Each call builds a
 * new router around the scope it is given and dispatches at once, so no main loop is involved. The
 * resource table belongs to the fixture instead, which lets a line reader opened by one call be
 * continued by the next. Outcomes are flattened to strings for comparison.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "command_bridge/router.h"
#include "commands/command_context.h"
#include "facilities/facilities.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

Caller main_window() {
    return Caller{.window_label = "main",
                  .web_view_label = "main",
                  .origin = "orvel://localhost",
                  .content = ContentOrigin::local};
}

// The prefix tells a failure from a result, since no JSON text starts with a bare error: a found
// file gives true, a refused one "error:forbidden path: " and the path.
std::string describe(const command_bridge::CallOutcome& outcome) {
    return outcome.ok() ? dump_json(outcome.value()) : "error:" + outcome.error().message;
}

// A folder with a text file, a binary file, a sub-folder and a link that
// leads out of the folder.
struct Folder {
    Folder() {
        // g_dir_make_tmp returns newly allocated text, which the handle frees after the path is
        // copied into root.
        const GlibText made(g_dir_make_tmp("orvel-fs-XXXXXX", nullptr));
        root = made.get();
        granted = root + "/granted";
        std::filesystem::create_directories(granted + "/sub");
        // The temporary stream closes at the end of the statement, so the contents are on disk
        // before a test reads them.
        std::ofstream(granted + "/notes.txt") << "first\nsecond\n";
        // The length is given because the text holds a zero byte; built from a plain C string it
        // would end after the first byte.
        std::ofstream(granted + "/binary.bin", std::ios::binary) << std::string("\xff\x00\x01", 3);
        std::ofstream(root + "/secret.txt") << "outside";
        std::filesystem::create_symlink(root + "/secret.txt", granted + "/escape.txt");
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder(Folder&&) = delete;
    Folder& operator=(Folder&&) = delete;
    ~Folder() {
        std::error_code ignored;
        // The overload with an error code reports failure without throwing, as a destructor must
        // not throw. It removes the symbolic link itself and does not follow it.
        std::filesystem::remove_all(root, ignored);
    }

    std::string root;
    std::string granted;
};

struct FileSystemFacility : ::testing::Test {
    // Scope and router last for one call, so a test can try several scopes on the same folder.
    // What must survive between calls has to live in the fixture.
    std::string call(const permissions::FileSystemScope& scope, std::string_view name,
                     const Json& arguments) {
        command_bridge::Router router(permissions::ui_permission_set());
        register_file_system_facility(router, resources, scope);
        commands::HandleCounter handles;
        command_bridge::CommandContext context{.handles = handles, .events = nullptr};
        return describe(
            command_bridge::dispatch_now(router, context, main_window(), name, arguments.dump()));
    }

    Folder folder;
    command_bridge::ResourceTable resources;
};

TEST_F(FileSystemFacility, TheUiScopeForbidsEveryOperationOnEveryPath) {
    const auto& scope = permissions::ui_file_system_scope();
    const auto notes = folder.granted + "/notes.txt";
    for (const auto* name :
         {"file_system.exists", "file_system.read_dir", "file_system.read_file",
          "file_system.read_text_file", "file_system.read_text_file_lines", "file_system.mkdir"}) {
        // The file exists and is readable, so the refusal comes from the scope. Even the question
        // whether it exists gets no answer.
        EXPECT_EQ(call(scope, name, {{"path", notes}}), "error:forbidden path: " + notes) << name;
    }
    // Even the app's own data folder.
    const std::string own = std::string(g_get_user_data_dir()) + "/orvel-ai-desktop/settings.json";
    EXPECT_EQ(call(scope, "file_system.read_text_file", {{"path", own}}),
              "error:forbidden path: " + own);
}

TEST_F(FileSystemFacility, AGrantingScopeReadsInsideItAndNothingOutside) {
    // The first pattern names the folder itself, which read_dir lists below, and the second what
    // lies beneath it.
    const permissions::FileSystemScope scope({folder.granted, folder.granted + "/**"}, {});
    const auto notes = folder.granted + "/notes.txt";
    EXPECT_EQ(call(scope, "file_system.exists", {{"path", notes}}), "true");
    // A missing file inside the scope is an ordinary false, not an error.
    EXPECT_EQ(call(scope, "file_system.exists", {{"path", folder.granted + "/absent"}}), "false");
    EXPECT_EQ(call(scope, "file_system.read_text_file", {{"path", notes}}), R"("first\nsecond\n")");
    EXPECT_EQ(call(scope, "file_system.read_file", {{"path", folder.granted + "/binary.bin"}}),
              "[255,0,1]");
    // The first byte, 0xff, cannot occur in UTF-8, so the file that read_file returned as numbers
    // is refused as text.
    EXPECT_EQ(call(scope, "file_system.read_text_file", {{"path", folder.granted + "/binary.bin"}}),
              "error:file `" + folder.granted + "/binary.bin` is not valid UTF-8 text");
    // Neither new nor deeper exists yet, so the parent has to be created as well.
    EXPECT_EQ(call(scope, "file_system.mkdir",
                   {{"path", folder.granted + "/new/deeper"}, {"recursive", true}}),
              "null");
    EXPECT_TRUE(std::filesystem::is_directory(folder.granted + "/new/deeper"));

    const auto listing =
        Json::parse(call(scope, "file_system.read_dir", {{"path", folder.granted}}));
    // Keyed by name because a directory is listed in no fixed order.
    std::map<std::string, Json> entries;
    for (const auto& entry : listing) {
        entries[entry.at("name").get<std::string>()] = entry;
    }
    // Three files counting the link, the folder sub, and the folder new made just above.
    EXPECT_EQ(entries.size(), 5U);
    EXPECT_EQ(entries["sub"].at("isDirectory"), true);
    EXPECT_EQ(entries["notes.txt"].at("isFile"), true);
    EXPECT_EQ(entries["escape.txt"].at("isSymlink"), true);

    // A way up and a link out both lead outside the granted folder.
    const auto up = folder.granted + "/../secret.txt";
    // The path begins with the granted folder's text, so comparing the raw string with the pattern
    // would let it through; the ".." must count.
    EXPECT_EQ(call(scope, "file_system.read_text_file", {{"path", up}}),
              "error:forbidden path: " + up);
    const auto link = folder.granted + "/escape.txt";
    // The link's own path is inside the scope and the listing shows it, yet reading is refused
    // because of where it points.
    EXPECT_EQ(call(scope, "file_system.read_text_file", {{"path", link}}),
              "error:forbidden path: " + link);
}

TEST_F(FileSystemFacility, ReadsATextFileLineByLine) {
    const permissions::FileSystemScope scope({folder.granted + "/**"}, {});
    const auto reader =
        call(scope, "file_system.read_text_file_lines", {{"path", folder.granted + "/notes.txt"}});
    // The answer is the reader's id in the fixture's table, and the first one is 1.
    ASSERT_EQ(reader, "1");
    const Json next = {{"rid", 1}};
    EXPECT_EQ(call(scope, "file_system.read_text_file_lines_next", next),
              R"({"line":"first","done":false})");
    EXPECT_EQ(call(scope, "file_system.read_text_file_lines_next", next),
              R"({"line":"second","done":false})");
    // The newline that ends the file does not begin a third, empty line.
    EXPECT_EQ(call(scope, "file_system.read_text_file_lines_next", next),
              R"({"line":null,"done":true})");
    EXPECT_EQ(call(scope, "file_system.read_text_file_lines_next", {{"rid", 2}}),
              "error:Resource 2 is not a line reader");
}

}  // namespace
}  // namespace orvel::platform
