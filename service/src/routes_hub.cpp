#include "catalogue.h"
#include "context.h"
#include "hub_page.h"

namespace orvel::service {
namespace {

// Only inline style and this page's own script run; the page loads nothing.
constexpr const char* hub_page_policy =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'";

void serve_hub_page(httplib::Response& response) {
    auto packs = seed_catalogue();
    if (reply_if_failed(response, packs)) {
        return;
    }
    response.set_header("Content-Security-Policy", hub_page_policy);
    response.set_header("Cache-Control", "no-store");
    response.set_content(hub_page_html(packs.value()), "text/html; charset=utf-8");
}

void serve_hub_pack(const httplib::Request& request, httplib::Response& response) {
    auto packs = seed_catalogue();
    if (reply_if_failed(response, packs)) {
        return;
    }
    const auto slug = request.matches[1].str();
    for (const auto& pack : packs.value()) {
        if (pack.slug == slug) {
            reply_json(response, 200,
                       json{{"id", pack.id},
                            {"slug", pack.slug},
                            {"name", pack.name},
                            {"version", pack.version},
                            {"description", pack.description}});
            return;
        }
    }
    reply_error(response, 404, "No pack has this address");
}

}  // namespace

// The marketplace hub page the desktop app shows by default, and the address
// each of its packs is installed from.
void add_hub_routes(httplib::Server& server, ServiceContext& /*context*/) {
    for (const char* path : {"/hub", "/hub/"}) {
        server.Get(path, [](const httplib::Request& /*request*/, httplib::Response& response) {
            serve_hub_page(response);
        });
    }
    server.Get("/hub/packs/([a-z0-9-]+)",
               [](const httplib::Request& request, httplib::Response& response) {
                   serve_hub_pack(request, response);
               });
}

}  // namespace orvel::service
