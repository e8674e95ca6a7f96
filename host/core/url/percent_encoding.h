#pragma once

#include <string>
#include <string_view>

// Percent-encoding and -decoding as the WHATWG URL Standard defines them.
// Internal to the URL parser.
namespace orvel::url::detail {

// The Standard's percent-encode sets; each one named here contains the ones above it.
enum class EncodeSet {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
};

// Appends `code_point`, UTF-8 percent-encoded with `set`, to `output`.
void append_percent_encoded(std::string& output, char32_t code_point, EncodeSet set);
std::string percent_encode(std::u32string_view code_points, EncodeSet set);

// Decodes every "%XX" with two hex digits; any other '%' stays as it is.
std::string percent_decode(std::string_view bytes);

}  // namespace orvel::url::detail
