#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "result.h"
#include "vault/key_record.h"

namespace orvel::vault {

// A GET request for a provider's model list. Its headers carry the key, so a
// request is handed to the HTTP client and nowhere else: never logged, never
// put into an error text.
struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds timeout{0};
};

struct HttpReply {
    unsigned status = 0;
    std::string body;
};

// What testing a key found; `models` is present only when the provider
// listed them, `error` only when the test failed.
struct KeyTestResult {
    bool ok = false;
    std::int64_t latency_ms = 0;
    std::optional<std::vector<std::string>> models;
    std::optional<std::string> error;
};

Json to_json(const KeyTestResult& result);

// The request that lists the models the key may use: at the key's base URL
// when it has one, else at its provider's published address, with the
// provider's authentication header. Fails when the key may not be sent there.
Result<HttpRequest> models_request(const KeyRecord& record, std::string_view key,
                                   std::chrono::milliseconds timeout);

// Reads the provider's answer: a model list (`data`, an array of objects
// with an `id`) is success; 401 and 403 mean the key was refused.
KeyTestResult interpret_models_reply(const Result<HttpReply>& reply,
                                     std::chrono::milliseconds latency);

}  // namespace orvel::vault
