/*
 * Registers the file operations a page can call and runs them on worker threads. Operations that
 * take a path go through `add_path_operation`, which runs `check_path` before the operation's own
 * code and ends the call with its error on refusal. Reading by lines takes two steps: the first
 * call loads the text into a `LineReader` kept in the resource table and returns its id, and later
 * calls pass that id to draw one line each. The scope and the table are held by reference, so both
 * must outlive the router's operations.
 */
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "facilities/facilities.h"
#include "system/glib_handle.h"

namespace orvel::platform {
namespace {

using command_bridge::Affinity;
using command_bridge::field;

struct PathArguments {
    std::string path;
    static constexpr auto fields() { return std::tuple{field("path", &PathArguments::path)}; }
};

// Leaving out `recursive` means false, so only the last component of the path is created.
struct MakeDirectoryArguments {
    std::string path;
    std::optional<bool> recursive;
    static constexpr auto fields() {
        return std::tuple{field("path", &MakeDirectoryArguments::path),
                          field("recursive", &MakeDirectoryArguments::recursive)};
    }
};

// `rid` is the number that `file_system.read_text_file_lines` returned to the same web view.
struct ReaderArguments {
    std::uint32_t rid = 0;
    static constexpr auto fields() { return std::tuple{field("rid", &ReaderArguments::rid)}; }
};

// The lines of a text file, handed out one call at a time.
struct LineReader : command_bridge::Resource {
    explicit LineReader(std::string text) : lines(std::move(text)) {}
    // Guards `lines`: two worker threads may ask for the next line of one reader at the same time,
    // and reading moves the stream's position.
    std::mutex mutex;
    std::istringstream lines;
};

// A path passes the scope as written and, when it exists, as resolved, so a
// symbolic link inside a granted folder cannot lead outside it.
Status check_path(const permissions::FileSystemScope& scope, const std::string& path) {
    // The path as written is tested first, so a path outside the scope is refused before the disk
    // is touched.
    if (auto written = scope.check(path); !written.ok()) {
        return written;
    }
    // `realpath` allocates its result with malloc, hence `free` as the deleter. It gives null for
    // a path that does not exist, which leaves the first test as the deciding one; a directory
    // about to be created is such a case.
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (resolved && !scope.check(resolved.get()).ok()) {
        // The message names the path the page sent, not the resolved one, so the page does not
        // learn where a link leads.
        return make_error(permissions::forbidden_path_message(path));
    }
    return Done{};
}

// Returns the bytes unchanged. The length is passed on explicitly because a file may contain zero
// bytes, which would otherwise cut the string short.
Result<std::string> read_contents(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* raw_error = nullptr;
    if (g_file_get_contents(path.c_str(), &contents, &length, &raw_error) == FALSE) {
        const GlibHandle<GError> error(raw_error);
        return make_error(error->message);
    }
    const GlibText owned(contents);
    return std::string(owned.get(), length);
}

// JSON strings hold Unicode text, so other bytes are refused here instead of failing later when
// the reply is written. With an explicit length GLib also rejects zero bytes, so a file containing
// one is readable only through `file_system.read_file`.
Result<Json> read_text(const std::string& path) {
    auto contents = ORVEL_TRY(read_contents(path));
    if (g_utf8_validate(contents.data(), static_cast<gssize>(contents.size()), nullptr) == FALSE) {
        return make_error("file `" + path + "` is not valid UTF-8 text");
    }
    return Json(contents);
}

Result<Json> read_directory(const std::string& path) {
    GError* raw_error = nullptr;
    const GlibHandle<GDir> directory(g_dir_open(path.c_str(), 0, &raw_error));
    if (!directory) {
        const GlibHandle<GError> error(raw_error);
        return make_error(error->message);
    }
    auto entries = Json::array();
    // GLib leaves out `.` and `..` and promises no order, so callers that need sorted names must
    // sort them. The tests for directory and regular file follow links while the link test does
    // not: a link to a folder has both `isDirectory` and `isSymlink` true, and a dangling link has
    // only `isSymlink` true.
    while (const char* name = g_dir_read_name(directory.get())) {
        const GlibText full(g_build_filename(path.c_str(), name, nullptr));
        entries.push_back(
            Json{{"name", name},
                 {"isDirectory", g_file_test(full.get(), G_FILE_TEST_IS_DIR) == TRUE},
                 {"isFile", g_file_test(full.get(), G_FILE_TEST_IS_REGULAR) == TRUE},
                 {"isSymlink", g_file_test(full.get(), G_FILE_TEST_IS_SYMLINK) == TRUE}});
    }
    return entries;
}

Result<Json> make_directory(const MakeDirectoryArguments& arguments) {
    // The process umask still removes bits from this mode.
    constexpr int mode = 0755;
    // The two calls differ for a directory that already exists: the recursive one succeeds, the
    // plain one fails. The plain one also fails when the parent is missing.
    const int made = arguments.recursive.value_or(false)
                         ? g_mkdir_with_parents(arguments.path.c_str(), mode)
                         : g_mkdir(arguments.path.c_str(), mode);
    if (made != 0) {
        return make_error("failed to create directory `" + arguments.path +
                          "`: " + g_strerror(errno));
    }
    return Json(nullptr);
}

// Every operation of the group takes a path first tested against the scope.
template <typename Arguments, typename Function>
void add_path_operation(command_bridge::Router& router, const std::string& name,
                        const permissions::FileSystemScope& scope, Function function) {
    // `Arguments` must have a `path` member, since that is what gets tested. `function` is copied
    // into the operation, while `scope` is only referenced.
    router.add_operation(name, command_bridge::make_operation<Arguments>(
                                   Affinity::worker, name,
                                   [&scope, function](const Arguments& arguments,
                                                      const Caller& caller) -> Result<Json> {
                                       ORVEL_TRY(check_path(scope, arguments.path));
                                       return function(arguments, caller);
                                   }));
}

}  // namespace

void register_file_system_facility(command_bridge::Router& router,
                                   command_bridge::ResourceTable& resources,
                                   const permissions::FileSystemScope& scope) {
    add_path_operation<PathArguments>(
        router, "file_system.exists", scope, [](const PathArguments& arguments, const Caller&) {
            // The test follows links, so a dangling link counts as absent. A path outside the
            // scope gives an error, not false.
            return Result<Json>(
                Json(g_file_test(arguments.path.c_str(), G_FILE_TEST_EXISTS) == TRUE));
        });
    add_path_operation<MakeDirectoryArguments>(
        router, "file_system.mkdir", scope,
        [](const MakeDirectoryArguments& arguments, const Caller&) {
            return make_directory(arguments);
        });
    add_path_operation<PathArguments>(router, "file_system.read_dir", scope,
                                      [](const PathArguments& arguments, const Caller&) {
                                          return read_directory(arguments.path);
                                      });
    add_path_operation<PathArguments>(
        router, "file_system.read_file", scope,
        [](const PathArguments& arguments, const Caller&) -> Result<Json> {
            auto contents = ORVEL_TRY(read_contents(arguments.path));
            auto bytes = Json::array();
            for (const char byte : contents) {
                // Plain `char` may be signed; without the cast the byte 0xFF would reach the page
                // as -1 instead of 255.
                bytes.push_back(static_cast<unsigned char>(byte));
            }
            return bytes;
        });
    add_path_operation<PathArguments>(
        router, "file_system.read_text_file", scope,
        [](const PathArguments& arguments, const Caller&) { return read_text(arguments.path); });
    add_path_operation<PathArguments>(
        router, "file_system.read_text_file_lines", scope,
        [&resources](const PathArguments& arguments, const Caller& caller) -> Result<Json> {
            // The whole file is read and validated here, so later changes to it do not affect the
            // lines handed out.
            auto text = ORVEL_TRY(read_text(arguments.path));
            return Json(resources.add(caller.web_view_label,
                                      std::make_shared<LineReader>(text.get<std::string>())));
        });
    router.add_operation(
        "file_system.read_text_file_lines_next",
        command_bridge::make_operation<ReaderArguments>(
            Affinity::worker, "file_system.read_text_file_lines_next",
            [&resources](const ReaderArguments& arguments, const Caller& caller) -> Result<Json> {
                // The lookup uses the caller's label as well as the id, matching the label under
                // which the reader was added.
                auto reader = resources.get<LineReader>(caller.web_view_label, arguments.rid);
                if (!reader) {
                    return make_error("Resource " + std::to_string(arguments.rid) +
                                      " is not a line reader");
                }
                const std::lock_guard lock(reader->mutex);
                std::string line;
                // The text "a\n\nb\n" gives "a", "" and "b", then done: a final newline adds no
                // empty line. An empty line is therefore told from the end by `done`. Once at the
                // end the stream stays failed, so further calls keep answering done.
                if (!std::getline(reader->lines, line)) {
                    return Json{{"line", nullptr}, {"done", true}};
                }
                return Json{{"line", line}, {"done", false}};
            }));
}

}  // namespace orvel::platform
