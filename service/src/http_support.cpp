/*
 * Builds the JSON replies that handlers send, and reads JSON bodies, form bodies, cookies and
 * bearer tokens out of requests. Every reply goes through reply_json: reply_failure picks between
 * reply_error and reply_internal_error, and the latter also ends in reply_error. The readers
 * report bad or missing input through an empty optional, an empty list or a Failure with status
 * 400, which reply_failure can send as it is. Nothing is kept between calls except one constant
 * null that member hands out.
 */
#include "http_support.h"

#include "database.h"
#include "log.h"
#include "orvel/json_depth.h"

namespace orvel::service {

void reply_json(httplib::Response& response, int status, const json& body) {
    response.status = status;
    // The replace handler matters: by default dump throws on a string that is not valid UTF-8,
    // while here the bad bytes become U+FFFD and the reply still goes out.
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                         "application/json");
}

void reply_error(httplib::Response& response, int status, std::string_view detail) {
    reply_json(response, status, json{{"detail", detail}});
}

void reply_failure(httplib::Response& response, const Failure& failure) {
    // A 503 keeps its own detail, as does everything below 500. Any other server error hides it:
    // Failure{502, "x"} puts "x" in the log, and the client gets the generic 500, or the 507 for a
    // full disk.
    if (failure.status >= 500 && failure.status != 503) {
        reply_internal_error(response, Error{failure.detail});
        return;
    }
    reply_error(response, failure.status, failure.detail);
}

void reply_internal_error(httplib::Response& response, const Error& error) {
    logging::log(logging::Level::error, http_log_target, "internal error: " + error.message);
    // A full disk is the one internal failure the client can act on: it says
    // why nothing is being stored, and that retrying later may succeed.
    if (is_disk_full(error)) {
        reply_error(response, 507, "The service's disk is full");
        return;
    }
    reply_error(response, 500, "Internal server error");
}

std::optional<json> parse_bounded_json(std::string_view text) {
    // Depth is checked on the raw text, so input that nests too deep is never built into a value.
    if (common::nests_deeper_than(text, most_json_depth)) {
        return std::nullopt;
    }
    // With exceptions turned off, a syntax error gives a discarded value. The text "null" is valid
    // and returns a JSON null, which is not the same as no result.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

Result<json, Failure> parse_json_object(const httplib::Request& request) {
    // Checked first, so a body that is both too deep and malformed is reported as too deep. An
    // empty body passes this test and fails as invalid JSON.
    if (common::nests_deeper_than(request.body, most_json_depth)) {
        return Failure{400, "The request body nests deeper than " +
                                std::to_string(most_json_depth) + " levels"};
    }
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded()) {
        return Failure{400, "The request body is not valid JSON"};
    }
    if (!body.is_object()) {
        return Failure{400, "The request body must be a JSON object"};
    }
    return body;
}

const json& member(const json& object, std::string_view name) {
    // Static, because callers receive a reference to it. A found member is a reference into
    // `object`, which must therefore outlive the result. Since a non-object also gives null,
    // lookups can be nested without checking each level.
    static const json absent = nullptr;
    if (!object.is_object()) {
        return absent;
    }
    const auto found = object.find(name);
    return found == object.end() ? absent : *found;
}

namespace {

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    // Marks a character that is no hex digit; form_decode tests for a negative value.
    return -1;
}

std::optional<std::string> form_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (character == '+') {
            decoded += ' ';
        } else if (character == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so index 0 + 2 is already
            // past the end. "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
            if (index + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hex_value(text[index + 1]);
            const int low = hex_value(text[index + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            decoded += static_cast<char>(high * 16 + low);
            // Together with the loop's own step this passes the whole escape, so decoded output is
            // never decoded again: "%2541" becomes "%41".
            index += 2;
        } else {
            decoded += character;
        }
    }
    return decoded;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::optional<std::multimap<std::string, std::string>> parse_form(std::string_view body) {
    std::multimap<std::string, std::string> fields;
    while (!body.empty()) {
        const auto end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        // Moves on before the pair is examined, so that skipping an empty one, as in "a=1&&b=2",
        // still makes progress.
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (pair.empty()) {
            continue;
        }
        // Split first and decoded afterwards, so an escaped "%3D" or "%26" stays part of its name
        // or value. Only the first equals sign separates: "a=b=c" gives "b=c", and a bare "a"
        // gives an empty value.
        const auto equals = pair.find('=');
        auto name = form_decode(pair.substr(0, equals));
        auto value = form_decode(equals == std::string_view::npos ? std::string_view()
                                                                  : pair.substr(equals + 1));
        if (!name || !value) {
            return std::nullopt;
        }
        fields.emplace(std::move(*name), std::move(*value));
    }
    return fields;
}

std::vector<std::string> find_cookies(const httplib::Request& request, std::string_view name) {
    std::vector<std::string> values;
    const auto count = request.get_header_value_count("Cookie");
    for (std::size_t header = 0; header < count; ++header) {
        const std::string header_value = request.get_header_value("Cookie", header);
        // The views below point into header_value, so matches are copied out before the next
        // header replaces it.
        std::string_view cookies = header_value;
        while (!cookies.empty()) {
            const auto end = cookies.find(';');
            const std::string_view pair = trim(cookies.substr(0, end));
            cookies = end == std::string_view::npos ? std::string_view() : cookies.substr(end + 1);
            const auto equals = pair.find('=');
            // A piece without an equals sign is skipped, but "name=" counts and adds an empty
            // value.
            if (equals != std::string_view::npos && trim(pair.substr(0, equals)) == name) {
                values.emplace_back(trim(pair.substr(equals + 1)));
            }
        }
    }
    return values;
}

std::optional<std::string> bearer_token(const httplib::Request& request) {
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    // A missing header reads as empty and fails the size test, as does the prefix with nothing
    // after it. The scheme is compared case-sensitively.
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return std::string(trim(std::string_view(header).substr(prefix.size())));
}

}  // namespace orvel::service
