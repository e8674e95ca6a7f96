/*
 * Reads a process's start time out of its status text by stepping over space-separated fields, and
 * turns malformed text into an error instead of a number.
 */
#include "startup/process_start.h"

#include <charconv>
#include <cstddef>

namespace orvel::startup {
namespace {

// The start time is the 22nd field; the fields after the name start at the
// third, so it is the 20th of those.
constexpr int start_field_after_name = 20;

std::string_view skip_spaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

}  // namespace

Result<std::uint64_t> start_ticks_from_stat(std::string_view stat_text) {
    const auto name_end = stat_text.rfind(')');
    if (name_end == std::string_view::npos) {
        return make_error("the process status has no program name");
    }
    auto rest = stat_text.substr(name_end + 1);
    // Runs 19 times, once for each field to pass over, which leaves the 20th at the front. The cut
    // keeps the space after a field, so skip_spaces must run again before the next one.
    for (int field = 1; field < start_field_after_name; ++field) {
        rest = skip_spaces(rest);
        const auto field_end = rest.find(' ');
        if (field_end == std::string_view::npos) {
            return make_error("the process status ends before its start time");
        }
        rest = rest.substr(field_end);
    }
    rest = skip_spaces(rest);
    std::uint64_t ticks = 0;
    const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
    // The end is compared first, so `*end` is never read past the text. "123x" fails here, and a
    // number too large for 64 bits fails through `failure`.
    const bool whole_field = end == rest.data() + rest.size() || *end == ' ' || *end == '\n';
    if (failure != std::errc{} || end == rest.data() || !whole_field) {
        return make_error("the process status has no number for its start time");
    }
    return ticks;
}

}  // namespace orvel::startup
