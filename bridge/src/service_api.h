#pragma once

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace orvel::bridge {

// How the service answered a report about a run.
enum class Delivery {
    // Stored; go on.
    accepted,
    // The service will never take it (the run is over, or not this bridge's
    // any more): stop the run and drop what is left.
    refused,
    // No answer or a server failure: try again later.
    retry,
};

struct Registration {
    std::string bridge_id{};
    std::string secret{};
};

// True when `url` is an http:// or https:// address the client can use.
bool is_valid_api_url(const std::string& url);

// One connection to the service, authenticated as this bridge. Not safe to
// share between threads: every thread that talks to the service has its own.
class ServiceApi {
  public:
    ServiceApi(const std::string& api_url, std::string secret);

    Result<Registration> register_bridge(const std::string& token, const std::string& hostname);
    // The service's record of this bridge; an error text when it cannot be
    // had. `revoked` is set when the service refuses the secret.
    Result<std::string> bridge_status(bool& revoked);

    // Posts a report; a refusal that is worth retrying is logged with the
    // service's reason.
    Delivery post(const std::string& path, const std::string& body,
                  std::string_view content_type = "application/json");

    httplib::Headers auth_headers() const;
    httplib::Client& client() { return *m_client; }
    // Breaks off a request that is under way on another thread.
    void stop() { m_client->stop(); }

  private:
    std::unique_ptr<httplib::Client> m_client;
    std::string m_secret;
};

}  // namespace orvel::bridge
