/*
 * Answers the account requests: signing in and out with a session cookie, and reading the
 * signed-in user and their licences. Sign-in goes through the form, the throttle, the limited
 * password checks and the credentials, in that order, and opens a session only after the last.
 * Where a database or user lookup fails, reply_if_failed fills in the response and returns true,
 * so the handler just returns.
 */
#include "context.h"

namespace orvel::service {

namespace {

// Signing in and out both build their cookie here, because a browser replaces a cookie only when
// its name and path agree. A `max_age_seconds` of 0 makes the browser drop it at once.
std::string session_cookie(const ServiceOptions& options, const std::string& value,
                           std::int64_t max_age_seconds) {
    std::string cookie = std::string(session_cookie_name) + "=" + value +
                         "; Path=/; HttpOnly; Max-Age=" + std::to_string(max_age_seconds) +
                         "; SameSite=" + options.cookie_same_site;
    if (options.cookie_security == CookieSecurity::secure) {
        cookie += "; Secure";
    }
    return cookie;
}

// A field given twice counts as missing, so `username=a&username=b` is refused rather than one
// value being picked. A field with an empty value is still returned.
std::optional<std::string> single_field(const std::multimap<std::string, std::string>& fields,
                                        const std::string& name) {
    if (fields.count(name) != 1) {
        return std::nullopt;
    }
    return fields.find(name)->second;
}

void reply_throttled(httplib::Response& response, const ThrottleRefusal& refusal) {
    response.set_header("Retry-After", std::to_string(refusal.retry_after.count()));
    reply_error(response, 429, throttle_detail(refusal));
}

void handle_login(ServiceContext& context, const httplib::Request& request,
                  httplib::Response& response) {
    // Only the start is compared, so `application/x-www-form-urlencoded; charset=UTF-8` passes
    // too.
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) !=
        0) {
        reply_error(response, 400, "Sign-in expects a form with username and password");
        return;
    }
    const auto fields = parse_form(request.body);
    if (!fields) {
        reply_error(response, 400, "The form body is malformed");
        return;
    }
    const auto username = single_field(*fields, "username");
    const auto password = single_field(*fields, "password");
    if (!username || !password) {
        reply_error(response, 400, "Sign-in expects a form with username and password");
        return;
    }
    // Checked before the password, so that a throttled account or address
    // learns nothing from the answer, not even with the right password.
    auto attempt = context.sign_in_throttle.admit(*username, request.remote_addr);
    if (!attempt.ok()) {
        reply_throttled(response, attempt.error());
        return;
    }
    // Each check holds tens of megabytes while the password is hashed, so
    // only a few run at once; the rest wait their turn or are told to come
    // back.
    auto pass = context.password_checks.enter();
    if (!pass) {
        response.set_header("Retry-After", "1");
        reply_error(response, 503, "The service is busy checking other sign-ins. Try again.");
        return;
    }
    auto checked = check_credentials(context.database, *username, *password);
    // The place is given back as soon as the check is over, so that replying and opening the
    // session do not keep others waiting.
    pass.reset();
    // A check that could not be carried out says nothing about the password, so on this path the
    // attempt is reported neither as failed nor as succeeded.
    if (reply_if_failed(response, checked)) {
        return;
    }
    // One answer for an unknown e-mail and a wrong password alike.
    if (!checked->user) {
        if (checked->account_exists) {
            attempt->failed();
        } else {
            attempt->failed_unknown_account();
        }
        reply_error(response, 400, "Wrong e-mail or password");
        return;
    }
    attempt->succeeded();
    auto session = open_session(context.database, checked->user->id);
    if (reply_if_failed(response, session)) {
        return;
    }
    // Max-Age counts seconds and the lifetime is in milliseconds: 3600000 would become 3600.
    response.set_header(
        "Set-Cookie", session_cookie(context.options, session->token, session_lifetime_ms / 1000));
    response.set_header("Cache-Control", "no-store");
    response.status = 204;
}

void handle_logout(ServiceContext& context, const httplib::Request& request,
                   httplib::Response& response) {
    bool closed_any = false;
    // A request can carry several cookies of this name, and the session of each is closed. If
    // closing one fails, the reply is the error and the cookie stays, so the client can ask to
    // sign out again.
    for (const auto& token : find_cookies(request, session_cookie_name)) {
        auto closed = close_session(context.database, token);
        if (reply_if_failed(response, closed)) {
            return;
        }
        closed_any = closed_any || closed.value();
    }
    if (!closed_any) {
        reply_error(response, 401, "Not signed in");
        return;
    }
    response.set_header("Set-Cookie", session_cookie(context.options, "", 0));
    response.status = 204;
}

// The slug goes out twice, inside `pack` and as `pack_slug`; a change to one must keep the other
// equal.
json license_to_json(const License& license) {
    return json{
        {"id", license.id},
        {"pack",
         {
             {"id", license.pack.id},
             {"slug", license.pack.slug},
             {"name", license.pack.name},
             {"version", license.pack.version},
             {"description", license.pack.description},
             {"screenshots", license.pack.screenshots},
         }},
        {"pack_slug", license.pack.slug},
        {"tier", license.tier},
    };
}

}  // namespace

// The handlers keep a reference to `context`, so it must outlive the router.
void add_account_routes(Router& router, ServiceContext& context) {
    router.on_post("/auth/jwt/login",
                   [&context](const httplib::Request& request, httplib::Response& response) {
                       handle_login(context, request, response);
                   });
    router.on_post("/auth/jwt/logout",
                   [&context](const httplib::Request& request, httplib::Response& response) {
                       handle_logout(context, request, response);
                   });
    router.on_get("/v1/users/me",
                  [&context](const httplib::Request& request, httplib::Response& response) {
                      auto user = require_user(context, request);
                      if (reply_if_failed(response, user)) {
                          return;
                      }
                      // The id goes out as text, which keeps it exact in clients that read JSON
                      // numbers as doubles, where integers beyond 2^53 lose digits.
                      reply_json(response, 200,
                                 json{{"id", std::to_string(user->id)},
                                      {"email", user->email},
                                      {"display_name", user->display_name}});
                  });
    router.on_get("/v1/licenses",
                  [&context](const httplib::Request& request, httplib::Response& response) {
                      auto user = require_user(context, request);
                      if (reply_if_failed(response, user)) {
                          return;
                      }
                      auto licenses = list_licenses(context.database, user->id);
                      if (reply_if_failed(response, licenses)) {
                          return;
                      }
                      // Made an array from the start: a default json is null, so a user without
                      // licences would get `null` instead of `[]`.
                      json items = json::array();
                      for (const auto& license : licenses.value()) {
                          items.push_back(license_to_json(license));
                      }
                      reply_json(response, 200, items);
                  });
}

}  // namespace orvel::service
