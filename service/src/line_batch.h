#pragma once

#include <string_view>
#include <vector>

#include "http_support.h"
#include "result.h"
#include "runs.h"

namespace orvel::service {

// Reads a bridge's batch of output lines, {"lines": [{"seq": 1, "stream":
// "stdout", "line": "..."}, ...]}, straight into OutputLines without building
// a JSON tree first: batches carry most of the service's traffic.
Result<std::vector<OutputLine>, Failure> parse_line_batch(std::string_view body);

// Reads a batch in the compact encoding (orvel/compact_lines.h). The body
// comes from a bridge, not from code the service trusts: every length is
// checked against what is left of it, and every line must be valid UTF-8,
// as JSON parsing made sure of for the JSON batch, since the output stream
// sends the lines on as JSON text.
Result<std::vector<OutputLine>, Failure> parse_compact_line_batch(std::string_view body);

}  // namespace orvel::service
