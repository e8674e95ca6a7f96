#pragma once

#include <httplib.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace orvel::service {

using nlohmann::json;

// An HTTP failure: its status and the text every error reply carries as
// `detail`.
struct Failure {
    int status = 500;
    std::string detail{};
};

void reply_json(httplib::Response& response, int status, const json& body);
void reply_error(httplib::Response& response, int status, std::string_view detail);
void reply_failure(httplib::Response& response, const Failure& failure);
// Logs the cause of an internal failure and answers with a generic 500, so
// database details do not reach the client.
void reply_internal_error(httplib::Response& response, const Error& error);

// Answers the failure `result` holds, if it holds one: a Failure as it is,
// an Error as a logged 500. True when it did, so that a handler goes on only
// with a value:
//     auto user = require_user(context, request);
//     if (reply_if_failed(response, user)) {
//         return;
//     }
template <typename Value>
[[nodiscard]] bool reply_if_failed(httplib::Response& response,
                                   const Result<Value, Failure>& result) {
    if (result.ok()) {
        return false;
    }
    reply_failure(response, result.error());
    return true;
}

template <typename Value>
[[nodiscard]] bool reply_if_failed(httplib::Response& response, const Result<Value>& result) {
    if (result.ok()) {
        return false;
    }
    reply_internal_error(response, result.error());
    return true;
}

// The deepest nesting of arrays and objects the service accepts in any JSON
// it parses: request bodies, the bridge's messages and stored parameters.
inline constexpr std::size_t most_json_depth = 64;

// Parses JSON whose nesting stays within most_json_depth; none when it is not
// JSON or nests deeper.
std::optional<json> parse_bounded_json(std::string_view text);

// The request body as a JSON object; 400 when it is not one or nests deeper
// than most_json_depth.
Result<json, Failure> parse_json_object(const httplib::Request& request);

// The named member of a JSON object, or null when it is absent.
const json& member(const json& object, std::string_view name);

// Fields of an application/x-www-form-urlencoded body; none when the body is
// malformed (a bad percent escape).
std::optional<std::multimap<std::string, std::string>> parse_form(std::string_view body);

// Every value sent for the named cookie in the request's Cookie headers, in
// the order sent. A browser sends
// two cookies of one name when they differ in path or domain, and the valid
// one is not always first.
std::vector<std::string> find_cookies(const httplib::Request& request, std::string_view name);

// The token of an "Authorization: Bearer TOKEN" header, if sent.
std::optional<std::string> bearer_token(const httplib::Request& request);

}  // namespace orvel::service
