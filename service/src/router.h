#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "response_stream.h"

namespace orvel::service {

// The service's routes: a request's method and path (matched whole against
// a pattern, whose groups land in `request.matches`) pick its handler.
// Handlers read an httplib::Request and fill an httplib::Response, which
// serve here as plain data; the connection loop is the service's own.
class Router {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // A handler whose answer may go on for a long time: it fills in the
    // status and headers, and returns the stream that writes the body, or
    // none when it answered at once (an error, usually).
    using StreamHandler =
        std::function<std::shared_ptr<ResponseStream>(const httplib::Request&, httplib::Response&)>;

    void on_get(const std::string& pattern, Handler handler);
    void on_post(const std::string& pattern, Handler handler);
    void on_delete(const std::string& pattern, Handler handler);
    void on_get_stream(const std::string& pattern, StreamHandler handler);

    // Runs the handler of the request's route, which may throw. Without
    // one, the response is 404 (400 for a method HTTP does not have). HEAD
    // is answered by the GET route.
    std::shared_ptr<ResponseStream> dispatch(httplib::Request& request,
                                             httplib::Response& response) const;

  private:
    struct Route {
        std::string method;
        std::regex pattern;
        StreamHandler handler;
    };

    void add(std::string method, const std::string& pattern, StreamHandler handler);

    std::vector<Route> m_routes;
};

}  // namespace orvel::service
