#pragma once

#include <string>
#include <string_view>

namespace orvel::bridge {

// Appends `text`, which must be valid UTF-8, as a JSON string literal.
void append_json_string(std::string& out, std::string_view text);

}  // namespace orvel::bridge
