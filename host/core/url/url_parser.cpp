/*
 * Parses an absolute URL with a state machine that reads one code point per step. The input is
 * decoded and stripped first, then run feeds each code point to the method for the current state,
 * which fills in m_url and picks the next state. The states share m_buffer, and each one shown
 * here that fills it empties it before handing over. A state that meets a code point meant for its
 * successor moves the pointer back by one, because run always advances it after a step. The scheme
 * has to be stored early, since is_special reads it to decide how slashes and hosts are treated.
 */
#include "url/url_parser.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "url/code_points.h"
#include "url/host_parser.h"
#include "url/percent_encoding.h"
#include "url/schemes.h"

namespace orvel::url {

namespace {

// Removes what the Standard strips before parsing: C0 controls and spaces at
// either end, then ASCII tabs and newlines anywhere (so "ht\ntp://" is http).
std::u32string strip_input(std::u32string input) {
    const auto first = std::find_if_not(input.begin(), input.end(), detail::is_c0_control_or_space);
    const auto last =
        std::find_if_not(input.rbegin(), input.rend(), detail::is_c0_control_or_space).base();
    // When everything is stripped, first is the end and last the beginning, so the comparison
    // guards against building a string from a reversed range.
    std::u32string stripped = first < last ? std::u32string(first, last) : std::u32string();
    std::erase_if(stripped, detail::is_ascii_tab_or_newline);
    return stripped;
}

}  // namespace

Result<Url> parse(std::string_view input) {
    return detail::UrlParser(strip_input(detail::utf8_decode(input))).run();
}

}  // namespace orvel::url

namespace orvel::url::detail {

UrlParser::UrlParser(std::u32string input) : m_input(std::move(input)) {}

// Every state either consumes the code point at the pointer or moves to a later
// state without consuming it, and the pointer only moves back when the
// authority is handed to the host state, which never returns to the authority
// state; so the loop ends on any input.
Result<Url> UrlParser::run() && {
    const auto end = static_cast<std::ptrdiff_t>(m_input.size());
    for (;;) {
        ORVEL_TRY(step(at(m_pointer)));
        // Tested after the step, so the end of input is itself passed to a state. If that state
        // moves back, the pointer is below the end again and the next state also gets to see the
        // end.
        if (m_pointer >= end) {
            break;
        }
        ++m_pointer;
    }
    return finish();
}

// Dispatch is split over three functions, and each passes the states it does not know to the next.
Status UrlParser::step(char32_t c) {
    switch (m_state) {
        case State::scheme_start:
            return scheme_start(c);
        case State::scheme:
            return scheme(c);
        case State::file:
            file(c);
            return Done{};
        case State::file_slash:
            file_slash(c);
            return Done{};
        case State::file_host:
            return file_host(c);
        default:
            break;
    }
    return step_authority_states(c);
}

Status UrlParser::step_authority_states(char32_t c) {
    switch (m_state) {
        case State::special_authority_slashes:
            special_authority_slashes(c);
            return Done{};
        case State::special_authority_ignore_slashes:
            special_authority_ignore_slashes(c);
            return Done{};
        case State::path_or_authority:
            path_or_authority(c);
            return Done{};
        case State::authority:
            return authority(c);
        case State::host:
            return host(c);
        case State::port:
            return port(c);
        default:
            break;
    }
    return step_path_states(c);
}

// Any index outside the input reads as the end of input, so looking one code point ahead needs no
// check.
char32_t UrlParser::at(std::ptrdiff_t index) const {
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(m_input.size())) {
        return end_of_input;
    }
    return m_input[static_cast<std::size_t>(index)];
}

bool UrlParser::remaining_starts_with(char32_t c) const {
    return at(m_pointer + 1) == c;
}

bool UrlParser::is_special() const {
    return is_special_scheme(m_url.scheme);
}

bool UrlParser::ends_authority(char32_t c) const {
    return c == end_of_input || c == U'/' || c == U'?' || c == U'#' || (is_special() && c == U'\\');
}

bool UrlParser::is_path_separator(char32_t c) const {
    return c == U'/' || (is_special() && c == U'\\');
}

Status UrlParser::scheme_start(char32_t c) {
    if (!is_ascii_alpha(c)) {
        // Without a base URL the "no scheme" state can only fail.
        return make_error("URL does not start with a scheme");
    }
    m_buffer.push_back(ascii_lowercase(c));
    m_state = State::scheme;
    return Done{};
}

Status UrlParser::scheme(char32_t c) {
    if (is_ascii_alphanumeric(c) || c == U'+' || c == U'-' || c == U'.') {
        m_buffer.push_back(ascii_lowercase(c));
        return Done{};
    }
    if (c != U':') {
        return make_error("URL scheme contains an invalid code point or has no ':'");
    }
    // Must be set before the is_special test below, which looks at m_url.scheme.
    m_url.scheme = utf8_encode(m_buffer);
    m_buffer.clear();
    if (m_url.scheme == "file") {
        m_state = State::file;
    } else if (is_special()) {
        m_state = State::special_authority_slashes;
    } else if (remaining_starts_with(U'/')) {
        m_state = State::path_or_authority;
        ++m_pointer;
    } else {
        m_has_opaque_path = true;
        m_state = State::opaque_path;
    }
    return Done{};
}

void UrlParser::special_authority_slashes(char32_t c) {
    if (c == U'/' && remaining_starts_with(U'/')) {
        ++m_pointer;
    } else {
        --m_pointer;
    }
    m_state = State::special_authority_ignore_slashes;
}

void UrlParser::special_authority_ignore_slashes(char32_t c) {
    if (c != U'/' && c != U'\\') {
        m_state = State::authority;
        --m_pointer;
    }
}

void UrlParser::path_or_authority(char32_t c) {
    if (c == U'/') {
        m_state = State::authority;
    } else {
        m_state = State::path;
        --m_pointer;
    }
}

Status UrlParser::authority(char32_t c) {
    if (c == U'@') {
        // In "a@b@h" the second '@' finds "b" in the buffer and turns it into "%40b", making the
        // username "a%40b". The '%' is in no encode set, so it is not encoded again.
        if (m_at_sign_seen) {
            // Only the last '@' ends the credentials; earlier ones belong to them.
            m_buffer.insert(0, U"%40");
        }
        m_at_sign_seen = true;
        take_credentials();
        return Done{};
    }
    if (ends_authority(c)) {
        if (m_at_sign_seen && m_buffer.empty()) {
            return make_error("URL has credentials but no host");
        }
        // Back up to the first code point after the credentials: the host state reads it again.
        m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
        m_buffer.clear();
        m_state = State::host;
        return Done{};
    }
    m_buffer.push_back(c);
    return Done{};
}

void UrlParser::take_credentials() {
    for (const char32_t code_point : m_buffer) {
        // The first ':' separates username and password and is dropped; later ones are encoded, so
        // "u:p:q" gives the password "p%3Aq". The flag is a member because credentials with
        // several '@' arrive in several calls.
        if (code_point == U':' && !m_password_token_seen) {
            m_password_token_seen = true;
            continue;
        }
        append_percent_encoded(m_password_token_seen ? m_url.password : m_url.username, code_point,
                               EncodeSet::userinfo);
    }
    m_buffer.clear();
}

Status UrlParser::host(char32_t c) {
    // A ':' inside brackets belongs to an IPv6 address and not to a port, but a '/', '?' or '#'
    // ends the host even there.
    const bool ends_host = c == U':' ? !m_inside_brackets : ends_authority(c);
    if (!ends_host) {
        if (c == U'[') {
            m_inside_brackets = true;
        } else if (c == U']') {
            m_inside_brackets = false;
        }
        m_buffer.push_back(c);
        return Done{};
    }
    if (c != U':') {
        // A ':' is consumed here, while any other terminator is left for the path state to read.
        --m_pointer;
    }
    if (m_buffer.empty() && (c == U':' || is_special())) {
        return make_error("URL host is empty");
    }
    auto parsed =
        ORVEL_TRY(parse_host(m_buffer, is_special() ? HostKind::domain : HostKind::opaque));
    m_url.host = std::move(parsed);
    m_buffer.clear();
    m_state = c == U':' ? State::port : State::path_start;
    return Done{};
}

Status UrlParser::port(char32_t c) {
    if (is_ascii_digit(c)) {
        m_buffer.push_back(c);
        return Done{};
    }
    if (!ends_authority(c)) {
        return make_error("URL port contains a code point that is not a digit");
    }
    if (!m_buffer.empty()) {
        // Saturates just past the largest port so a long run of digits cannot overflow.
        std::uint32_t value = 0;
        for (const char32_t digit : m_buffer) {
            value = std::min<std::uint32_t>(value * 10 + (digit - U'0'), 0x10000);
        }
        if (value > 0xFFFF) {
            return make_error("URL port is out of range");
        }
        const auto number = static_cast<std::uint16_t>(value);
        m_url.port = number == default_port(m_url.scheme) ? std::nullopt
                                                          : std::optional<std::uint16_t>(number);
        m_buffer.clear();
    }
    m_state = State::path_start;
    --m_pointer;
    return Done{};
}

}  // namespace orvel::url::detail
