#include <algorithm>

#include "catalogue.h"
#include "context.h"
#include "hub_page.h"

namespace orvel::service {
namespace {

// Only inline style and this page's own script run; the page loads nothing.
constexpr const char* hub_page_policy =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'";

// The tier a pack installed from the hub is granted with, the same one the
// administrator's grant command gives when it names none.
constexpr const char* hub_install_tier = "standard";

void serve_hub_page(httplib::Response& response) {
    auto packs = seed_catalogue();
    if (reply_if_failed(response, packs)) {
        return;
    }
    response.set_header("Content-Security-Policy", hub_page_policy);
    response.set_header("Cache-Control", "no-store");
    response.set_content(hub_page_html(packs.value()), "text/html; charset=utf-8");
}

// The hub shows the packs compiled into the service, each at its slug.
Result<Pack, Failure> hub_pack(const std::string& slug) {
    auto packs = seed_catalogue();
    if (!packs.ok()) {
        return Failure{500, packs.error().message};
    }
    const auto found = std::ranges::find(packs.value(), slug, &Pack::slug);
    if (found == packs->end()) {
        return Failure{404, "The hub has no pack at this address"};
    }
    return *found;
}

json pack_to_json(const Pack& pack) {
    return json{{"id", pack.id},
                {"slug", pack.slug},
                {"name", pack.name},
                {"version", pack.version},
                {"description", pack.description}};
}

void serve_hub_pack(const httplib::Request& request, httplib::Response& response) {
    auto pack = hub_pack(request.matches[1].str());
    if (reply_if_failed(response, pack)) {
        return;
    }
    reply_json(response, 200, pack_to_json(pack.value()));
}

// The licence the user already holds for the pack, if any.
Result<std::optional<License>> held_license(Database& database, std::int64_t user_id,
                                            const std::string& pack_id) {
    auto licenses = ORVEL_TRY(list_licenses(database, user_id));
    const auto held = std::ranges::find(licenses, pack_id,
                                        [](const License& license) { return license.pack.id; });
    if (held == licenses.end()) {
        return std::optional<License>();
    }
    return std::optional<License>(*held);
}

// Install from the hub: grants the pack to the signed-in user, as the
// administrator's grant command does, so that it is among the user's packs
// at once. A pack the user holds already keeps its licence and its tier,
// which may be better than the hub's; asking again changes nothing.
void handle_install(ServiceContext& context, const httplib::Request& request,
                    httplib::Response& response) {
    auto user = require_user(context, request);
    if (reply_if_failed(response, user)) {
        return;
    }
    auto pack = hub_pack(request.matches[1].str());
    if (reply_if_failed(response, pack)) {
        return;
    }
    auto held = held_license(context.database, user->id, pack->id);
    if (reply_if_failed(response, held)) {
        return;
    }
    if (held.value()) {
        reply_json(response, 200,
                   json{{"license_id", held.value()->id},
                        {"tier", held.value()->tier},
                        {"already_installed", true},
                        {"pack", pack_to_json(pack.value())}});
        return;
    }
    auto license = grant_pack(context.database, user->id, pack->id, hub_install_tier);
    if (reply_if_failed(response, license)) {
        return;
    }
    reply_json(response, 201,
               json{{"license_id", license.value()},
                    {"tier", hub_install_tier},
                    {"already_installed", false},
                    {"pack", pack_to_json(pack.value())}});
}

}  // namespace

// The marketplace hub page the desktop app shows by default, the address
// each of its packs is offered at, and the signed-in user's install of one.
void add_hub_routes(Router& router, ServiceContext& context) {
    for (const char* path : {"/hub", "/hub/"}) {
        router.on_get(path, [](const httplib::Request& /*request*/, httplib::Response& response) {
            serve_hub_page(response);
        });
    }
    router.on_get("/hub/packs/([^/]+)",
                  [](const httplib::Request& request, httplib::Response& response) {
                      serve_hub_pack(request, response);
                  });
    router.on_post("/v1/hub/packs/([^/]+)/install",
                   [&context](const httplib::Request& request, httplib::Response& response) {
                       handle_install(context, request, response);
                   });
}

}  // namespace orvel::service
