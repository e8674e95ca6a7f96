/*
 * Works on path text by splitting it into segments, dropping or cancelling some of them, and
 * joining the rest with single slashes. The segments are views into the caller's text, so that
 * text must stay alive until they are joined. The joined text carries no leading slash; each
 * public function that builds on it puts back the root and, where wanted, a trailing separator.
 */
#include "paths/posix_path.h"

#include <vector>

namespace orvel::paths {
namespace {

std::vector<std::string_view> collapse(std::string_view path, bool absolute) {
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // After the last segment start becomes size + 1, which ends the loop. With "<=" a path ending
    // in '/' gives one last empty segment, which is skipped like those between repeated slashes.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const auto segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            // A ".." cancels the segment before it unless that is a kept "..". Thus relative
            // "a/../../b" becomes "../b", while absolute "/../b" leaves just "b".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(segment);
            }
            continue;
        }
        kept.push_back(segment);
    }
    return kept;
}

std::string joined(const std::vector<std::string_view>& segments) {
    std::string text;
    for (const auto segment : segments) {
        if (!text.empty()) {
            text += '/';
        }
        text += segment;
    }
    return text;
}

std::string_view without_trailing_separators(std::string_view path) {
    // Stopping at one character keeps the root: "//" becomes "/", not an empty path.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

std::string_view last_component(std::string_view path) {
    const auto trimmed = without_trailing_separators(path);
    if (trimmed == "/") {
        return "";
    }
    const auto slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

bool is_absolute(std::string_view path) {
    return path.starts_with('/');
}

std::string normalize(std::string_view path) {
    if (path.empty()) {
        return ".";
    }
    const bool absolute = is_absolute(path);
    auto text = joined(collapse(path, absolute));
    // A relative path whose segments all cancel, such as "a/..", still has to name the current
    // directory.
    if (text.empty() && !absolute) {
        text = ".";
    }
    // For the root the text is empty here, so no separator is added and the result is "/" rather
    // than "//".
    if (path.back() == '/' && !text.empty()) {
        text += '/';
    }
    return absolute ? "/" + text : text;
}

std::string join(std::span<const std::string> pieces) {
    std::string text;
    for (const auto& piece : pieces) {
        if (piece.empty()) {
            continue;
        }
        if (!text.empty()) {
            text += '/';
        }
        text += piece;
    }
    // A later piece with a leading slash does not restart the path: "a" and "/b" give "a//b",
    // which normalises to "a/b".
    return text.empty() ? "." : normalize(text);
}

std::string resolve(std::span<const std::string> pieces, std::string_view working_directory) {
    std::string combined;
    bool absolute = false;
    // Pieces are prepended from the last one until an absolute piece is in place. For "/a", "/b",
    // "c" the text grows from "c" to "/b/c" and "/a" is never read.
    for (auto piece = pieces.rbegin(); piece != pieces.rend() && !absolute; ++piece) {
        if (piece->empty()) {
            continue;
        }
        if (!combined.empty()) {
            combined.insert(0, "/");
        }
        combined.insert(0, *piece);
        absolute = is_absolute(*piece);
    }
    if (!absolute) {
        if (!combined.empty()) {
            combined.insert(0, "/");
        }
        combined.insert(0, working_directory);
    }
    // The combined text is collapsed as absolute, so a ".." at the root is dropped.
    return "/" + joined(collapse(combined, true));
}

std::string basename(std::string_view path, std::optional<std::string_view> extension) {
    auto component = last_component(path);
    // A component equal to the extension is kept whole: ".html" without ".html" stays ".html"
    // instead of becoming empty.
    if (extension && !extension->empty() && component != *extension &&
        component.ends_with(*extension)) {
        component.remove_suffix(extension->size());
    }
    return std::string(component);
}

std::string dirname(std::string_view path) {
    if (path.empty()) {
        return ".";
    }
    const auto trimmed = without_trailing_separators(path);
    const auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    // Trimming again removes repeated slashes before the last component: "/a//b" is cut to "/a/"
    // and then to "/a". For "/b" nothing is left, which means the root.
    const auto parent = without_trailing_separators(trimmed.substr(0, slash));
    return parent.empty() ? "/" : std::string(parent);
}

std::string extname(std::string_view path) {
    const auto component = last_component(path);
    const auto dot = component.rfind('.');
    // A dot at position 0 does not count, so ".profile" has no extension, while "x.tar.gz" gives
    // ".gz".
    if (dot == std::string_view::npos || dot == 0) {
        return "";
    }
    return std::string(component.substr(dot));
}

std::optional<std::string> normalized_absolute(std::string_view path) {
    if (!is_absolute(path)) {
        return std::nullopt;
    }
    return "/" + joined(collapse(path, true));
}

}  // namespace orvel::paths
