/*
 * Turns a comma-separated filter text into directives and decides from them whether an event
 * passes. parse drops the pieces that parse_directive cannot read and keeps the others; enabled
 * then picks one directive for the target and compares levels with that one alone.
 */
#include "orvel/log_filter.h"

#include <optional>

namespace orvel::logging {
namespace {

std::optional<Directive> parse_directive(std::string_view piece) {
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) {
        const auto level = parse_level(piece);
        if (!level) {
            return std::nullopt;
        }
        // A bare level has an empty target, which is a prefix of every target, so it serves as the
        // fallback.
        return Directive{.target = {}, .level = *level};
    }
    const auto target = piece.substr(0, equals);
    const auto level = parse_level(piece.substr(equals + 1));
    if (target.empty() || !level) {
        return std::nullopt;
    }
    return Directive{.target = std::string(target), .level = *level};
}

}  // namespace

LogFilter LogFilter::parse(std::string_view filter_text) {
    LogFilter filter;
    std::size_t start = 0;
    while (start <= filter_text.size()) {
        auto end = filter_text.find(',', start);
        if (end == std::string_view::npos) {
            end = filter_text.size();
        }
        const auto piece = filter_text.substr(start, end - start);
        // parse_level reads empty text as error, so without this check the trailing comma of
        // "info," would add an error directive that overrides info.
        if (!piece.empty()) {
            if (auto directive = parse_directive(piece)) {
                filter.m_directives.push_back(std::move(*directive));
            }
        }
        start = end + 1;
    }
    if (filter.m_directives.empty()) {
        filter.m_directives.push_back(Directive{.target = {}, .level = Level::error});
    }
    return filter;
}

bool LogFilter::enabled(Level level, std::string_view target) const {
    // The most specific directive is the one naming the longest prefix of the
    // target; among equally specific ones the last written wins.
    const Directive* chosen = nullptr;
    for (const auto& directive : m_directives) {
        if (!target.starts_with(directive.target)) {
            continue;
        }
        if (chosen == nullptr || directive.target.size() >= chosen->target.size()) {
            chosen = &directive;
        }
    }
    if (chosen == nullptr || chosen->level == Level::off || level == Level::off) {
        return false;
    }
    // With "info,net=debug", a debug event for "net::http" passes, since "net" is the longer
    // prefix; one for "ui" does not.
    return level >= chosen->level;
}

}  // namespace orvel::logging
