#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "result.h"
#include "url/url.h"

// The WHATWG URL Standard's basic URL parser, for the case the host needs: no
// base URL and no state override. Internal to the URL parser.
namespace orvel::url::detail {

enum class State {
    scheme_start,
    scheme,
    special_authority_slashes,
    special_authority_ignore_slashes,
    path_or_authority,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

class UrlParser {
  public:
    // `input` has already had its surrounding C0 controls and spaces and every
    // ASCII tab and newline removed.
    explicit UrlParser(std::u32string input);

    Result<Url> run() &&;

  private:
    Status step(char32_t c);
    Status step_authority_states(char32_t c);
    Status step_path_states(char32_t c);

    Status scheme_start(char32_t c);
    Status scheme(char32_t c);
    void special_authority_slashes(char32_t c);
    void special_authority_ignore_slashes(char32_t c);
    void path_or_authority(char32_t c);
    Status authority(char32_t c);
    void take_credentials();
    Status host(char32_t c);
    Status port(char32_t c);
    void file(char32_t c);
    void file_slash(char32_t c);
    Status file_host(char32_t c);
    Status file_host_end();
    void path_start(char32_t c);
    void path(char32_t c);
    void end_path_segment(char32_t c);
    void opaque_path(char32_t c);
    void query(char32_t c);
    void fragment(char32_t c);

    [[nodiscard]] char32_t at(std::ptrdiff_t index) const;
    [[nodiscard]] bool remaining_starts_with(char32_t c) const;
    [[nodiscard]] bool is_special() const;
    // EOF, '/', '?' and '#' end the authority, and so does '\' in special URLs.
    [[nodiscard]] bool ends_authority(char32_t c) const;
    [[nodiscard]] bool is_path_separator(char32_t c) const;
    void shorten_path();
    void start_query();
    void start_fragment();
    Url finish();

    std::u32string m_input;
    std::ptrdiff_t m_pointer = 0;
    State m_state = State::scheme_start;
    std::u32string m_buffer;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    bool m_has_opaque_path = false;
    std::vector<std::string> m_path_segments;
    Url m_url;
};

}  // namespace orvel::url::detail
