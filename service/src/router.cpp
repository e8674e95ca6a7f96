/*
 * Keeps an ordered list of routes and runs the handler of the first one whose method and whole
 * path match. Plain handlers are wrapped as stream handlers that return no stream, so dispatch has
 * one kind to call, and a null result tells its caller that the response is already filled in.
 * Routes are added without a lock, so they must be in place before dispatch runs on other threads.
 */
#include "router.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace orvel::service {

namespace {

// The comparison is case-sensitive, as HTTP method names are: `get` is refused with 400, while
// `PUT` passes here and ends as 404 when no route takes it.
bool is_http_method(std::string_view method) {
    constexpr std::array<std::string_view, 10> methods = {
        "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

Router::StreamHandler answering_at_once(Router::Handler handler) {
    return [handler = std::move(handler)](const httplib::Request& request,
                                          httplib::Response& response) {
        handler(request, response);
        return std::shared_ptr<ResponseStream>();
    };
}

}  // namespace

void Router::on_get(const std::string& pattern, Handler handler) {
    add("GET", pattern, answering_at_once(std::move(handler)));
}

void Router::on_post(const std::string& pattern, Handler handler) {
    add("POST", pattern, answering_at_once(std::move(handler)));
}

void Router::on_delete(const std::string& pattern, Handler handler) {
    add("DELETE", pattern, answering_at_once(std::move(handler)));
}

void Router::on_get_stream(const std::string& pattern, StreamHandler handler) {
    add("GET", pattern, std::move(handler));
}

void Router::add(std::string method, const std::string& pattern, StreamHandler handler) {
    m_routes.push_back(Route{.method = std::move(method),
                             .pattern = std::regex(pattern),
                             .handler = std::move(handler)});
}

std::shared_ptr<ResponseStream> Router::dispatch(httplib::Request& request,
                                                 httplib::Response& response) const {
    if (!is_http_method(request.method)) {
        response.status = 400;
        return nullptr;
    }
    // Both branches must be views: mixing a literal with the std::string would
    // build a temporary string that dies before the loop reads the view.
    const std::string_view method =
        request.method == "HEAD" ? std::string_view{"GET"} : std::string_view{request.method};
    for (const auto& route : m_routes) {
        // `matches` refers into `request.path`, so the path must stay unchanged while the handler
        // reads its groups.
        if (route.method == method &&
            std::regex_match(request.path, request.matches, route.pattern)) {
            return route.handler(request, response);
        }
    }
    response.status = 404;
    return nullptr;
}

}  // namespace orvel::service
