#pragma once

#include <httplib.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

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

// The request body as a JSON object; 400 when it is not one.
Result<json, Failure> parse_json_object(const httplib::Request& request);

// The named member of a JSON object, or null when it is absent.
const json& member(const json& object, std::string_view name);

// Fields of an application/x-www-form-urlencoded body; none when the body is
// malformed (a bad percent escape).
std::optional<std::multimap<std::string, std::string>> parse_form(std::string_view body);

// The value of the named cookie in the request's Cookie headers, if sent.
std::optional<std::string> find_cookie(const httplib::Request& request, std::string_view name);

// The token of an "Authorization: Bearer TOKEN" header, if sent.
std::optional<std::string> bearer_token(const httplib::Request& request);

}  // namespace orvel::service
