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

}  // namespace orvel::service
