/*
 * Gives a page path arithmetic and the locations of the system's base directories.
 * add_path_operation wraps a function of the decoded arguments into a worker operation, and the
 * simple operations just pass those arguments to the paths functions. Two operations also use the
 * environment: path.resolve asks it for the working directory, and path.resolve_directory asks it
 * for a base directory after checking the name. Only path.resolve_directory returns errors of its
 * own.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "paths/posix_path.h"

namespace orvel::builtins {
namespace {

using command_bridge::Affinity;
using command_bridge::field;

struct PathArguments {
    std::string path;
    static constexpr auto fields() { return std::tuple{field("path", &PathArguments::path)}; }
};

struct BasenameArguments {
    std::string path;
    std::optional<std::string> ext;
    static constexpr auto fields() {
        return std::tuple{field("path", &BasenameArguments::path),
                          field("ext", &BasenameArguments::ext)};
    }
};

struct PiecesArguments {
    std::vector<std::string> paths;
    static constexpr auto fields() { return std::tuple{field("paths", &PiecesArguments::paths)}; }
};

struct DirectoryArguments {
    std::string directory;
    std::optional<std::string> path;
    static constexpr auto fields() {
        return std::tuple{field("directory", &DirectoryArguments::directory),
                          field("path", &DirectoryArguments::path)};
    }
};

// The size must match the number of names. A shorter list would leave empty names at the end, and
// an empty directory argument would then count as known.
constexpr std::array<std::string_view, 23> directory_names = {
    "app_cache",  "app_config", "app_data", "app_local_data", "app_log",  "audio",
    "cache",      "config",     "data",     "desktop",        "document", "download",
    "executable", "font",       "home",     "local_data",     "picture",  "public",
    "resource",   "runtime",    "temp",     "template",       "video"};

// The function may return a plain Json or a Result<Json>, because the lambda's declared return
// type accepts both. The caller is not passed on, so a path function cannot depend on which web
// view asked.
template <typename Arguments, typename Function>
void add_path_operation(command_bridge::Router& router, const std::string& name,
                        Function function) {
    router.add_operation(
        name, command_bridge::make_operation<Arguments>(
                  Affinity::worker, name,
                  [function](const Arguments& arguments, const Caller& /*caller*/) -> Result<Json> {
                      return function(arguments);
                  }));
}

}  // namespace

// The span views a static array, so it stays valid for the whole run. path.resolve_directory
// checks against the same array, which keeps the published names and the accepted ones in step.
std::span<const std::string_view> base_directory_names() {
    return directory_names;
}

void register_path_operations(command_bridge::Router& router, const PathEnvironment& environment) {
    add_path_operation<BasenameArguments>(router, "path.basename", [](const auto& arguments) {
        return Json(paths::basename(arguments.path, arguments.ext));
    });
    add_path_operation<PathArguments>(router, "path.dirname", [](const auto& arguments) {
        return Json(paths::dirname(arguments.path));
    });
    add_path_operation<PathArguments>(router, "path.extname", [](const auto& arguments) {
        return Json(paths::extname(arguments.path));
    });
    add_path_operation<PathArguments>(router, "path.is_absolute", [](const auto& arguments) {
        return Json(paths::is_absolute(arguments.path));
    });
    add_path_operation<PiecesArguments>(router, "path.join", [](const auto& arguments) {
        return Json(paths::join(arguments.paths));
    });
    add_path_operation<PathArguments>(router, "path.normalize", [](const auto& arguments) {
        return Json(paths::normalize(arguments.path));
    });
    // The environment is captured by value, so the caller's object may go away after registration.
    // The working directory is asked for on each call, not once at registration.
    add_path_operation<PiecesArguments>(
        router, "path.resolve", [environment](const auto& arguments) {
            return Json(paths::resolve(arguments.paths, environment.working_directory()));
        });
    add_path_operation<DirectoryArguments>(
        router, "path.resolve_directory",
        [environment](const DirectoryArguments& arguments) -> Result<Json> {
            // An unknown name is refused without asking the environment. A known name that this
            // system has no directory for gets a different error below.
            const auto known = std::find(directory_names.begin(), directory_names.end(),
                                         arguments.directory) != directory_names.end();
            if (!known) {
                return make_error("unknown base directory `" + arguments.directory + "`");
            }
            auto base = environment.base_directory(arguments.directory);
            if (!base) {
                return make_error("the " + arguments.directory +
                                  " directory is not available on this system");
            }
            // A missing, null or empty path means the base directory itself, which is returned as
            // the environment gave it, without passing through join.
            if (!arguments.path || arguments.path->empty()) {
                return Json(*base);
            }
            // The base comes first: `/data` with the path `a/b` joins the pieces `/data` and
            // `a/b`.
            const std::vector<std::string> pieces = {*base, *arguments.path};
            return Json(paths::join(pieces));
        });
}

}  // namespace orvel::builtins
