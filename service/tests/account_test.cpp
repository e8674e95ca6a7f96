// Sign-in, sessions, CORS and the service's error replies, against a real
// orvel-service on a loopback port.
#include <gtest/gtest.h>

#include <regex>

#include "service_fixture.h"

namespace orvel::testing {
namespace {

constexpr const char* email = "ada@example.org";
// The spaces, the & and the + all have a meaning of their own in a form body, so signing in works
// only if the fields are escaped and read back correctly.
constexpr const char* password = "correct horse & battery+staple";

// GoogleTest builds this anew for each test, so each one gets its own service with a single user,
// on the backend given as its parameter, and a client that has not signed in.
class AccountTest : public ::testing::TestWithParam<Backend> {
  protected:
    AccountTest()
        : service(ServiceSettings{.extra_arguments = {"--allow-origin", "https://app.example"},
                                  .backend = GetParam()}) {
        service.add_user(email, password, "Ada");
    }

    // Declared before the client, which needs its URL: members are initialised in the order they
    // are declared.
    ServiceProcess service;
    UserClient user{service.url()};
};

// The attributes are looked for one by one, so their order is free. HttpOnly hides the cookie from
// page scripts, Max-Age lets it outlive the browser session, and SameSite=None lets requests from
// another site's pages carry it.
TEST_P(AccountTest, SignInSetsAnHttpOnlySessionCookieThatIdentifiesTheUser) {
    const auto signed_in = user.sign_in(email, password);
    ASSERT_EQ(signed_in.status, 204);
    const std::string cookie = signed_in.headers.find("Set-Cookie")->second;
    EXPECT_NE(cookie.find("orvel_session="), std::string::npos);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("Max-Age="), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=None"), std::string::npos);

    const auto me = user.get("/v1/users/me");
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.body["email"], email);
    EXPECT_EQ(me.body["display_name"], "Ada");
}

// A browser sends two cookies of one name when they differ in path or
// domain; only the first was tried, so a stale one signed the user out.
TEST_P(AccountTest, WithTwoSessionCookiesTheValidOneIsUsedWhereverItStands) {
    ASSERT_EQ(user.sign_in(email, password).status, 204);
    const std::string valid = user.cookie();
    const std::string stale = "orvel_session=an-ended-session";
    // Joins two cookies as a browser does in a single Cookie header.
    const auto both = [](const std::string& first, const std::string& second) {
        return std::string(first).append("; ").append(second);
    };
    const std::string stale_first = both(stale, valid);
    const std::string valid_first = both(valid, stale);
    for (const auto& cookies : {stale_first, valid_first}) {
        user.set_cookie(cookies);
        const auto me = user.get("/v1/users/me");
        EXPECT_EQ(me.status, 200) << cookies;
        EXPECT_EQ(me.body["email"], email) << cookies;
    }
    // Signing out has to find the valid session behind the stale one as well. That it ended the
    // right session shows when the valid cookie, sent alone, gets 401.
    user.set_cookie(stale_first);
    EXPECT_EQ(user.post("/auth/jwt/logout").status, 204);
    user.set_cookie(valid);
    EXPECT_EQ(user.get("/v1/users/me").status, 401);
}

// Status and whole body must match for a wrong password and an unknown address, since any
// difference would tell a caller which addresses have accounts.
TEST_P(AccountTest, WrongCredentialsGetOneAnswerThatDoesNotSayWhichWasWrong) {
    const auto wrong_password = user.sign_in(email, "not the password");
    const auto unknown_user = user.sign_in("nobody@example.org", password);
    EXPECT_EQ(wrong_password.status, 400);
    EXPECT_EQ(unknown_user.status, 400);
    EXPECT_EQ(wrong_password.body, unknown_user.body);
    EXPECT_TRUE(wrong_password.body["detail"].is_string());
    // A refused sign-in must leave no cookie behind, and so no session for the next request.
    EXPECT_TRUE(user.cookie().empty());
    EXPECT_EQ(user.get("/v1/users/me").status, 401);
}

TEST_P(AccountTest, MalformedSignInRequestsAreRejected) {
    struct Case {
        const char* name;
        std::string body;
        std::string content_type;
    };
    // In the second case the escape is cut short: % needs two hex digits, but %4 is followed by
    // the & that separates the fields. The third is a sound body of the wrong content type. The
    // names appear only in failure messages.
    const Case cases[] = {
        {"password missing", "username=ada%40example.org", "application/x-www-form-urlencoded"},
        {"bad percent escape", "username=ada%4&password=x", "application/x-www-form-urlencoded"},
        {"JSON instead of a form", R"({"username":"ada@example.org","password":"x"})",
         "application/json"},
    };
    // A plain client sends each body exactly as written here, with nothing escaped or repaired on
    // the way.
    httplib::Client client(service.url());
    for (const auto& test_case : cases) {
        const auto reply =
            to_reply(client.Post("/auth/jwt/login", test_case.body, test_case.content_type));
        EXPECT_EQ(reply.status, 400) << test_case.name;
        EXPECT_TRUE(reply.body["detail"].is_string()) << test_case.name;
    }
}

TEST_P(AccountTest, SignOutEndsTheSessionAndASecondSignOutIsUnauthorised) {
    ASSERT_EQ(user.sign_in(email, password).status, 204);
    // Kept from before the sign-out, so that it can be sent again afterwards.
    const std::string cookie = user.cookie();
    EXPECT_EQ(user.post("/auth/jwt/logout").status, 204);
    // The old cookie must not work even if a client keeps sending it.
    user.set_cookie(cookie);
    // This shows that the session ended in the service and not merely in the client.
    EXPECT_EQ(user.get("/v1/users/me").status, 401);
    EXPECT_EQ(user.post("/auth/jwt/logout").status, 401);
}

TEST_P(AccountTest, EndpointsNeedASession) {
    // The id x belongs to no run, so 401 rather than 404 shows that the session is checked before
    // the id is looked up.
    for (const std::string path : {"/v1/users/me", "/v1/licenses", "/v1/bridges", "/v1/pack-runs",
                                   "/v1/observability/spend", "/v1/pack-runs/x/stream"}) {
        const auto reply = user.get(path);
        EXPECT_EQ(reply.status, 401) << path;
        EXPECT_TRUE(reply.body["detail"].is_string()) << path;
    }
    // The same holds for requests that change something, including the removal of a bridge that
    // does not exist.
    EXPECT_EQ(user.post("/v1/bridges/enroll").status, 401);
    EXPECT_EQ(user.remove("/v1/bridges/x").status, 401);
}

TEST_P(AccountTest, LicencesListTheUsersPacksWithTheirSummaries) {
    ASSERT_EQ(user.sign_in(email, password).status, 204);
    const auto licenses = user.get("/v1/licenses");
    ASSERT_EQ(licenses.status, 200);
    ASSERT_TRUE(licenses.body.is_array());
    // A set, so the order of the licences in the reply does not matter; a pack listed twice would
    // count once.
    std::set<std::string> packs;
    for (const auto& license : licenses.body) {
        EXPECT_TRUE(license["id"].is_string());
        // The slug stands both in the licence and in its pack, and the two must agree.
        EXPECT_EQ(license["pack_slug"], license["pack"]["slug"]);
        EXPECT_EQ(license["tier"], "standard");
        for (const char* field : {"id", "slug", "name", "version", "description"}) {
            EXPECT_TRUE(license["pack"][field].is_string()) << field;
        }
        EXPECT_TRUE(license["pack"]["screenshots"].is_array());
        packs.insert(license["pack"]["id"].get<std::string>());
    }
    // Compared as a whole, so a missing pack fails the test and so does an extra one. Whoever
    // changes the packs a new user gets has to change this list.
    EXPECT_EQ(packs, (std::set<std::string>{"demo-echo", "demo-fail", "demo-flood", "demo-hello",
                                            "demo-long"}));
}

TEST_P(AccountTest, PreflightFromAnAllowedOriginIsAnsweredWithCredentials) {
    // Carries no session cookie, as browsers send preflights without credentials; the service has
    // to answer them without a sign-in.
    httplib::Client client(service.url());
    for (const std::string origin : {"orvel://localhost", "https://app.example"}) {
        const auto reply = to_reply(
            client.Options("/v1/packs/demo-hello/run",
                           httplib::Headers{{"Origin", origin},
                                            {"Access-Control-Request-Method", "POST"},
                                            {"Access-Control-Request-Headers", "content-type"}}));
        EXPECT_EQ(reply.status, 204) << origin;
        // The very origin must come back: browsers reject the wildcard * for requests made with
        // credentials.
        EXPECT_EQ(reply.headers.find("Access-Control-Allow-Origin")->second, origin);
        EXPECT_EQ(reply.headers.find("Access-Control-Allow-Credentials")->second, "true");
        EXPECT_NE(reply.headers.find("Access-Control-Allow-Methods")->second.find("POST"),
                  std::string::npos);
    }
}

TEST_P(AccountTest, OtherOriginsGetNoCorsHeadersAndCannotChangeAnything) {
    ASSERT_EQ(user.sign_in(email, password).status, 204);
    const httplib::Headers foreign{{"Origin", "https://evil.example"}};
    httplib::Client client(service.url());
    const auto preflight = to_reply(client.Options(
        "/v1/bridges/enroll", httplib::Headers{{"Origin", "https://evil.example"},
                                               {"Access-Control-Request-Method", "POST"}}));
    EXPECT_FALSE(preflight.headers.contains("Access-Control-Allow-Origin"));

    // The read itself is answered, but without the CORS headers the browser keeps the reply from
    // the page that asked.
    const auto read = user.get("/v1/users/me", foreign);
    EXPECT_EQ(read.status, 200);
    EXPECT_FALSE(read.headers.contains("Access-Control-Allow-Origin"));
    EXPECT_FALSE(read.headers.contains("Access-Control-Allow-Credentials"));

    // The session cookie is SameSite=None, so a page on any site could make
    // the browser send it: state-changing requests from foreign origins are
    // refused outright.
    const auto enroll = user.post("/v1/bridges/enroll", std::nullopt, foreign);
    EXPECT_EQ(enroll.status, 403);
    EXPECT_EQ(user.post("/auth/jwt/logout", std::nullopt, foreign).status, 403);
    // The session still works, so the refused sign-out above had no effect.
    EXPECT_EQ(user.get("/v1/users/me").status, 200);

    // The same request from an allowed origin does get the header, so its absence above is due to
    // the origin.
    const auto allowed = user.get("/v1/users/me", {{"Origin", "orvel://localhost"}});
    EXPECT_EQ(allowed.headers.find("Access-Control-Allow-Origin")->second, "orvel://localhost");

    // The development server's origins were trusted by every build; any
    // local program can bind their port. Only a run that names them trusts
    // them.
    for (const std::string origin : {"http://localhost:1420", "http://127.0.0.1:1420"}) {
        const auto dev_preflight = to_reply(client.Options(
            "/v1/bridges/enroll",
            httplib::Headers{{"Origin", origin}, {"Access-Control-Request-Method", "POST"}}));
        EXPECT_EQ(dev_preflight.status, 403) << origin;
        EXPECT_FALSE(dev_preflight.headers.contains("Access-Control-Allow-Origin")) << origin;
        // The user is still signed in here, so the 403 comes from the origin and not from a
        // missing session.
        EXPECT_EQ(user.post("/v1/bridges/enroll", std::nullopt, {{"Origin", origin}}).status, 403)
            << origin;
    }
}

TEST_P(AccountTest, ErrorRepliesAreJsonWithATextDetail) {
    ASSERT_EQ(user.sign_in(email, password).status, 204);
    httplib::Client client(service.url());
    // 17 MiB, or 17,825,792 bytes, which has to stay above the server's limit for the 413 below.
    const std::string oversized(std::size_t{17} * 1024 * 1024, 'x');
    struct Case {
        const char* name;
        Reply reply;
        int status;
    };
    // The requests are sent while this array is being filled, one after the other, and the loop
    // below only compares the replies. The last body is 307,200 spaces and {}, 307,202 bytes in
    // all: JSON allows leading spaces, so only its size can be the reason to refuse it. The plain
    // client is used where the body must go out as raw text.
    const Case cases[] = {
        {"unknown path", user.get("/v1/nothing-here"), 404},
        {"malformed JSON",
         to_reply(client.Post("/v1/packs/demo-hello/run", user.cookie_headers(), "{not json",
                              "application/json")),
         400},
        {"JSON that is not an object", user.post("/v1/packs/demo-hello/run", json::array()), 400},
        {"body over the server's limit",
         to_reply(client.Post("/v1/packs/demo-hello/run", user.cookie_headers(), oversized,
                              "application/json")),
         413},
        {"body over a user endpoint's limit",
         to_reply(client.Post("/v1/packs/demo-hello/run", user.cookie_headers(),
                              std::string(std::size_t{300} * 1024, ' ') + "{}",
                              "application/json")),
         413},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(test_case.reply.status, test_case.status) << test_case.name;
        EXPECT_TRUE(test_case.reply.body.is_object()) << test_case.name;
        EXPECT_TRUE(test_case.reply.body["detail"].is_string()) << test_case.name;
    }
}

TEST_P(AccountTest, TheRequestLogNamesEachRequestButNoSecret) {
    const auto signed_in = user.sign_in(email, password);
    ASSERT_EQ(signed_in.status, 204);
    // Takes what follows the first equals sign, so orvel_session=abc gives abc. The bare value is
    // searched for because it would be a leak under any name.
    const auto token = user.cookie().substr(user.cookie().find('=') + 1);
    const auto enrolment = user.post("/v1/bridges/enroll");
    ASSERT_EQ(enrolment.status, 201);
    // Sent last, so that waiting for its line also gives the lines of the earlier requests time to
    // be written.
    user.get("/v1/users/me");

    // The line is written once the reply has gone out, so it may trail it.
    std::string log;
    EXPECT_TRUE(wait_until([&] {
        log = service.log();
        return log.find("GET /v1/users/me 200") != std::string::npos;
    }));
    EXPECT_NE(log.find("POST /auth/jwt/login 204"), std::string::npos);
    EXPECT_EQ(log.find(password), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    // The enrolment token is handed out in a reply body, so this also covers what the service
    // sends and not just what it receives.
    EXPECT_EQ(log.find(enrolment.body["token"].get<std::string>()), std::string::npos);
}

// A request refused before routing was logged with the time since the
// thread's previous request began ("400 3062705.1ms"): its own start was
// only noted once routing began. A request target too long to read is one.
TEST_P(AccountTest, ARequestRefusedBeforeRoutingIsLoggedWithItsOwnDuration) {
    // Leaves an earlier request behind, from whose start a wrong duration would be counted.
    ASSERT_EQ(user.get("/v1/users/me").status, 401);
    // Taken after that request and before the next client exists, so the measured time spans the
    // whole refused exchange. A steady clock does not jump when the system time is changed.
    const auto before = std::chrono::steady_clock::now();
    httplib::Client client(service.url());
    // The 9000 characters make the request target too long for the server to read, which it
    // reports as 414.
    const auto refused = client.Get("/v1/users/me?" + std::string(9000, 'q'));
    const double took_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
            .count();
    // The result is empty if no reply arrived, so this has to come before the status is read
    // through it.
    ASSERT_TRUE(refused);
    ASSERT_EQ(refused->status, 414);
    // Captures the number alone: from " 414 3.2ms" it takes 3.2, which stod can read.
    const std::regex line(R"( 414 ([0-9.]+)ms)");
    std::smatch match;
    // Lives outside the lambda because match keeps iterators into this string: it must neither
    // change nor go away until match[1] has been read below.
    std::string log;
    ASSERT_TRUE(wait_until([&] {
        log = service.log();
        return std::regex_search(log, match, line);
    })) << log;
    // No longer than the whole exchange as the client saw it.
    EXPECT_LE(std::stod(match[1]), took_ms) << log;
}

// Runs every test above once for each backend that every_backend supplies, with backend_name
// giving the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, AccountTest, every_backend(), backend_name);

}  // namespace
}  // namespace orvel::testing
