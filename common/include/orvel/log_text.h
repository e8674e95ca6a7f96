#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

// Appends `text` to a log line so that it stays on that one line and cannot
// drive a terminal: a line feed is written as \n, a carriage return as \r, a
// tab as \t, a backslash as \\ (so an escape written by this function cannot
// be told apart from one that was in the text), every other C0 control and
// DEL as \xNN, and the C1 controls U+0080 to U+009F, in UTF-8, as \u00NN.
// Everything else, other UTF-8 included, is written as it is.
void append_log_text(std::string& out, std::string_view text);

// `text` as append_log_text writes it.
std::string escape_log_text(std::string_view text);

}  // namespace orvel::common
