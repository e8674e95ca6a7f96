/*
 * Turns the bridge's exchanges with the service into results its callers can act on. Registration
 * and the bridge's own status come back as a value or an error text, a report about a run as one
 * of three verdicts. Registration sends its token in the body, since there is no secret yet; the
 * status request and the reports send the secret as a bearer header. A shared helper words the
 * failures, so a lost connection and an HTTP error reach the user in the same form.
 */
#include "service_api.h"

#include <nlohmann/json.hpp>

#include "log.h"

namespace orvel::bridge {

namespace {

using nlohmann::json;

// An empty result means no HTTP answer arrived, so there is no status to read. Parsing is told not
// to throw: a body that is not JSON fails is_object() and leaves just the status. A 409 with the
// detail "run is over" gives "run is over (HTTP 409)", an HTML error page with 502 gives "HTTP
// 502".
std::string reply_detail(const httplib::Result& result) {
    if (!result) {
        return "the service cannot be reached (" + httplib::to_string(result.error()) + ")";
    }
    const json body = json::parse(result->body, nullptr, false);
    if (body.is_object() && body.contains("detail") && body["detail"].is_string()) {
        return body["detail"].get<std::string>() + " (HTTP " + std::to_string(result->status) + ")";
    }
    return "HTTP " + std::to_string(result->status);
}

}  // namespace

bool is_valid_api_url(const std::string& url) {
    for (const std::string scheme : {"http://", "https://"}) {
        // The size check turns away a bare scheme with no host after it.
        if (url.rfind(scheme, 0) == 0 && url.size() > scheme.size()) {
            return url.find_first_of(" \t\r\n", scheme.size()) == std::string::npos;
        }
    }
    return false;
}

ServiceApi::ServiceApi(const std::string& api_url, std::string secret)
    : m_client(std::make_unique<httplib::Client>(api_url)), m_secret(std::move(secret)) {
    m_client->set_keep_alive(true);
    m_client->set_connection_timeout(5);
    m_client->set_read_timeout(30);
    m_client->set_write_timeout(30);
    m_client->set_tcp_nodelay(true);
}

httplib::Headers ServiceApi::auth_headers() const {
    return {{"Authorization", "Bearer " + m_secret}};
}

Result<Registration> ServiceApi::register_bridge(const std::string& token,
                                                 const std::string& hostname) {
    const auto body = json{{"token", token}, {"hostname", hostname}}.dump();
    auto result = m_client->Post("/v1/bridge/register", body, "application/json");
    if (!result || result->status != 201) {
        return make_error("registration failed: " + reply_detail(result));
    }
    const json reply = json::parse(result->body, nullptr, false);
    // The order of the checks matters: operator[] on a const object needs the key to exist, and
    // converting a value that is not a string would throw.
    if (!reply.is_object() || !reply.contains("bridge_id") || !reply["bridge_id"].is_string() ||
        !reply.contains("secret") || !reply["secret"].is_string()) {
        return make_error("registration failed: the service's reply has no bridge id and secret");
    }
    return Registration{.bridge_id = reply["bridge_id"], .secret = reply["secret"]};
}

Result<std::string> ServiceApi::bridge_status(bool& revoked) {
    // Reset first, so that a value left from an earlier call cannot pass for this answer. A 401
    // sets the flag and still returns an error.
    revoked = false;
    auto result = m_client->Get("/v1/bridge/self", auth_headers());
    if (result && result->status == 401) {
        revoked = true;
    }
    if (!result || result->status != 200) {
        return make_error(reply_detail(result));
    }
    const json reply = json::parse(result->body, nullptr, false);
    if (!reply.is_object() || !reply.contains("status") || !reply["status"].is_string()) {
        return make_error("the service's reply has no status");
    }
    return reply["status"].get<std::string>();
}

Delivery ServiceApi::post(const std::string& path, const std::string& body) {
    auto result = m_client->Post(path, auth_headers(), body, "application/json");
    if (result && result->status >= 200 && result->status < 300) {
        return Delivery::accepted;
    }
    // 401 means the bridge was revoked; 404 and 409 that the run is not (or no
    // longer) this bridge's to report on. None of them will change by trying
    // again.
    if (result && (result->status == 401 || result->status == 404 || result->status == 409)) {
        return Delivery::refused;
    }
    // Whoever runs the bridge must be able to see why its runs' output is
    // not arriving, a full disk on the service's side for one.
    logging::log(
        logging::Level::warn, daemon_log_target,
        "the service did not take " + path + ": " + reply_detail(result) + "; trying again");
    return Delivery::retry;
}

}  // namespace orvel::bridge
