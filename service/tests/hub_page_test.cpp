// The marketplace hub page the desktop app embeds by default.
#include "hub_page.h"

#include <gtest/gtest.h>

#include "service_fixture.h"

namespace orvel::testing {
namespace {

// Checks the hub page at two levels: the HTML built from a list of packs, and the answers of a
// running service. The first test calls hub_page_html directly with text full of markup
// characters, so it needs no service. The others each start a ServiceProcess of their own and
// share nothing, asking over HTTP for the page, a pack's record and an unknown pack. The addresses
// the page puts in data-pack-path are the ones these requests then use.
TEST(HubPage, EscapesCatalogueTextAndNamesEachPacksAddress) {
    const std::vector<service::Pack> packs = {
        service::Pack{.id = "p1",
                      .slug = "p-one",
                      .name = "<script>alert(1)</script>",
                      .version = "1.0.0",
                      .description = "Tom & \"Jerry\" 'quoted'"},
    };
    const auto html = service::hub_page_html(packs);
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("Tom &amp; &quot;Jerry&quot; &#39;quoted&#39;"), std::string::npos);
    // The id p1 and the slug p-one differ on purpose: an address built from the id would fail
    // here.
    EXPECT_NE(html.find(R"(data-pack-path="/hub/packs/p-one">Install</button>)"),
              std::string::npos);
}

TEST(HubPage, IsServedWithACardPerSeedPackAndEachPacksRecord) {
    ServiceProcess service;
    service.start();
    UserClient client(service.url());

    for (const std::string path : {"/hub", "/hub/"}) {
        const auto page = client.get(path);
        ASSERT_EQ(page.status, 200) << path;
        EXPECT_NE(page.text.find(R"(data-testid="hub-pack-demo-hello")"), std::string::npos);
        EXPECT_NE(page.text.find(R"(data-pack-path="/hub/packs/demo-hello")"), std::string::npos);
        EXPECT_NE(page.text.find("'orvel:install'"), std::string::npos);
        const auto policy = page.headers.find("Content-Security-Policy");
        // Must stop the test when the header is missing, since the next line reads through the
        // iterator.
        ASSERT_NE(policy, page.headers.end());
        EXPECT_TRUE(policy->second.starts_with("default-src 'none'"));
    }

    const auto record = client.get("/hub/packs/demo-hello");
    ASSERT_EQ(record.status, 200);
    EXPECT_EQ(record.body.at("id"), "demo-hello");
    EXPECT_EQ(record.body.at("name"), "Demo: Hello");
    EXPECT_EQ(client.get("/hub/packs/no-such-pack").status, 404);
}

// HEAD was once routed through a view of a temporary string, so the route
// table was matched against freed memory; a HEAD must find its GET route.
TEST(HubPage, AnswersAHeadRequestAsItsGetWouldWithoutABody) {
    ServiceProcess service;
    service.start();
    httplib::Client client(service.url());

    const struct {
        std::string path;
        int status;
    } cases[] = {{"/hub", 200}, {"/hub/packs/demo-hello", 200}, {"/hub/packs/no-such-pack", 404}};
    for (const auto& expected : cases) {
        const auto answer = client.Head(expected.path);
        // An httplib result is empty when no response came at all, and reading its status would
        // then be invalid.
        ASSERT_TRUE(answer) << expected.path;
        EXPECT_EQ(answer->status, expected.status) << expected.path;
        EXPECT_TRUE(answer->body.empty()) << expected.path;
    }
}

}  // namespace
}  // namespace orvel::testing
