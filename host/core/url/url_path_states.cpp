/*
 * Reads a file URL's host and any URL's path, query and fragment, one code point per call. Each
 * handler works on the current code point and picks the next state in m_state; stepping m_pointer
 * back makes the next state read the same code point again. Text gathers in m_buffer until a
 * delimiter ends it, so whoever hands over to another state must leave the buffer empty, unless
 * its text belongs to that state. Finished segments collect in m_path_segments, and finish joins
 * them into the path at the very end.
 */
#include <algorithm>
#include <utility>

#include "url/code_points.h"
#include "url/host_parser.h"
#include "url/percent_encoding.h"
#include "url/url_parser.h"

namespace orvel::url::detail {

namespace {

// Accepts both spellings, "C:" and "C|"; the second is rewritten with a colon before the segment
// is stored.
bool is_windows_drive_letter(std::u32string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == U':' || text[1] == U'|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    // The cast keeps bytes above 0x7F from turning negative where char is signed.
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           text[1] == ':';
}

// Only `text` is lowered, so `lower_case` must already be in lower case. The sizes are compared
// first because std::equal would otherwise read past a shorter second text.
bool equals_ignoring_ascii_case(std::u32string_view text, std::u32string_view lower_case) {
    return text.size() == lower_case.size() &&
           std::equal(text.begin(), text.end(), lower_case.begin(),
                      [](char32_t left, char32_t right) { return ascii_lowercase(left) == right; });
}

bool is_single_dot_segment(std::u32string_view segment) {
    return segment == U"." || equals_ignoring_ascii_case(segment, U"%2e");
}

bool is_double_dot_segment(std::u32string_view segment) {
    return segment == U".." || equals_ignoring_ascii_case(segment, U".%2e") ||
           equals_ignoring_ascii_case(segment, U"%2e.") ||
           equals_ignoring_ascii_case(segment, U"%2e%2e");
}

}  // namespace

// Runs the handler for the current state on one code point. The file states have handlers below
// but no case here, so being called in one of them ends in the error.
Status UrlParser::step_path_states(char32_t c) {
    switch (m_state) {
        case State::path_start:
            path_start(c);
            break;
        case State::path:
            path(c);
            break;
        case State::opaque_path:
            opaque_path(c);
            break;
        case State::query:
            query(c);
            break;
        case State::fragment:
            fragment(c);
            break;
        default:
            return make_error("URL parser reached a state it does not handle");
    }
    return Done{};
}

void UrlParser::file(char32_t c) {
    m_url.scheme = "file";
    m_url.host = "";
    if (c == U'/' || c == U'\\') {
        m_state = State::file_slash;
    } else {
        m_state = State::path;
        --m_pointer;
    }
}

void UrlParser::file_slash(char32_t c) {
    if (c == U'/' || c == U'\\') {
        m_state = State::file_host;
    } else {
        // The one slash already consumed opened the path, so this goes to path and not to
        // path_start, which would look for another slash.
        m_state = State::path;
        --m_pointer;
    }
}

Status UrlParser::file_host(char32_t c) {
    if (c == end_of_input || c == U'/' || c == U'\\' || c == U'?' || c == U'#') {
        --m_pointer;
        return file_host_end();
    }
    m_buffer.push_back(c);
    return Done{};
}

Status UrlParser::file_host_end() {
    if (is_windows_drive_letter(m_buffer)) {
        // "file://C:/" names a drive, not a host: the buffer becomes the first path segment.
        m_state = State::path;
        return Done{};
    }
    if (m_buffer.empty()) {
        m_url.host = "";
    } else {
        auto parsed = ORVEL_TRY(parse_host(m_buffer, HostKind::domain));
        // "localhost" and the empty host mean the same machine; the empty host is canonical.
        m_url.host = parsed == "localhost" ? std::string() : std::move(parsed);
    }
    m_buffer.clear();
    m_state = State::path_start;
    return Done{};
}

// A special URL always goes on to path, even at the end of input, where path stores one empty
// segment; its path is thus "/" at least. Other URLs may end here with no segments and so an empty
// path.
void UrlParser::path_start(char32_t c) {
    if (is_special()) {
        m_state = State::path;
        if (c != U'/' && c != U'\\') {
            --m_pointer;
        }
    } else if (c == U'?') {
        start_query();
    } else if (c == U'#') {
        start_fragment();
    } else if (c != end_of_input) {
        m_state = State::path;
        if (c != U'/') {
            --m_pointer;
        }
    }
}

void UrlParser::path(char32_t c) {
    if (c == end_of_input || is_path_separator(c) || c == U'?' || c == U'#') {
        end_path_segment(c);
        return;
    }
    m_buffer.push_back(c);
}

// Stores or resolves the segment in the buffer. A dot segment at the end of the path leaves an
// empty segment behind, which keeps the trailing slash: "/a/b/.." becomes "/a/" and "/a/." becomes
// "/a/", while "/a/../c" becomes "/c".
void UrlParser::end_path_segment(char32_t c) {
    const bool more_segments_follow = is_path_separator(c);
    if (is_double_dot_segment(m_buffer)) {
        shorten_path();
        if (!more_segments_follow) {
            m_path_segments.emplace_back();
        }
    } else if (is_single_dot_segment(m_buffer)) {
        if (!more_segments_follow) {
            m_path_segments.emplace_back();
        }
    } else {
        // Only the first segment of a file URL can be a drive. shorten_path recognises just the
        // colon form, so the bar has to be replaced before the segment is stored.
        if (m_url.scheme == "file" && m_path_segments.empty() &&
            is_windows_drive_letter(m_buffer)) {
            m_buffer[1] = U':';
        }
        m_path_segments.push_back(percent_encode(m_buffer, EncodeSet::path));
    }
    // Must come before start_query, since query gathers its text in the same buffer.
    m_buffer.clear();
    if (c == U'?') {
        start_query();
    } else if (c == U'#') {
        start_fragment();
    }
}

void UrlParser::shorten_path() {
    if (m_url.scheme == "file" && m_path_segments.size() == 1 &&
        is_normalized_windows_drive_letter(m_path_segments.front())) {
        return;
    }
    if (!m_path_segments.empty()) {
        m_path_segments.pop_back();
    }
}

void UrlParser::opaque_path(char32_t c) {
    if (c == U'?') {
        start_query();
    } else if (c == U'#') {
        start_fragment();
    } else if (c == U' ') {
        // An opaque path must not end in a bare space, or the URL would not
        // survive being serialised and parsed again.
        const bool ends_path = remaining_starts_with(U'?') || remaining_starts_with(U'#');
        m_url.path += ends_path ? "%20" : " ";
    } else if (c != end_of_input) {
        append_percent_encoded(m_url.path, c, EncodeSet::c0_control);
    }
}

// Setting the query to empty text, not leaving it unset, lets a bare "?" survive in Url::href. It
// also makes the optional valid to dereference in query; start_fragment does the same for
// fragment.
void UrlParser::start_query() {
    m_url.query = "";
    m_state = State::query;
}

void UrlParser::start_fragment() {
    m_url.fragment = "";
    m_state = State::fragment;
}

// Holds the whole query back and encodes it in one go when "#" or the end of input arrives. The
// set of characters to encode depends on whether the scheme is special.
void UrlParser::query(char32_t c) {
    if (c != end_of_input && c != U'#') {
        m_buffer.push_back(c);
        return;
    }
    *m_url.query +=
        percent_encode(m_buffer, is_special() ? EncodeSet::special_query : EncodeSet::query);
    m_buffer.clear();
    if (c == U'#') {
        start_fragment();
    }
}

void UrlParser::fragment(char32_t c) {
    if (c != end_of_input) {
        append_percent_encoded(*m_url.fragment, c, EncodeSet::fragment);
    }
}

// An opaque path was written straight into m_url.path and is left alone. Otherwise each segment
// gets a slash in front, so "a" and "" give "/a/". The URL is moved out, so the parser has no
// result left to give after this call.
Url UrlParser::finish() {
    if (!m_has_opaque_path) {
        m_url.path.clear();
        for (const std::string& segment : m_path_segments) {
            m_url.path += '/';
            m_url.path += segment;
        }
    }
    return std::move(m_url);
}

}  // namespace orvel::url::detail
