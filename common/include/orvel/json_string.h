#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// Appends `text`, which must be valid UTF-8, as a JSON string literal. Output
// lines are written this way on their hot path, without building a JSON
// value for each one.
void append_json_string(std::string& out, std::string_view text);

}  // namespace orvel::common
