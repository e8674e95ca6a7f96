#include "documents/navigation_rule.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace orvel::documents {
namespace {

constexpr std::array<std::string_view, 1> hub_origins = {"http://127.0.0.1:8000"};

struct NavigationCase {
    std::string_view address;
    bool user_clicked;
    NavigationVerdict verdict;
};

class Navigations : public ::testing::TestWithParam<NavigationCase> {};

NavigationRule packaged_app() {
    return NavigationRule("orvel://localhost/index.html", hub_origins);
}

TEST_P(Navigations, KeepTheAppAndItsHubInTheWindowAndSendClicksElsewhereToTheBrowser) {
    EXPECT_EQ(packaged_app().decide(GetParam().address, GetParam().user_clicked),
              GetParam().verdict)
        << GetParam().address << (GetParam().user_clicked ? " clicked" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, Navigations,
    ::testing::Values(
        NavigationCase{"orvel://localhost/agents", true, NavigationVerdict::allow},
        NavigationCase{"orvel://localhost/", false, NavigationVerdict::allow},
        NavigationCase{"about:srcdoc", false, NavigationVerdict::allow},
        NavigationCase{"blob:orvel://localhost/5d1c", true, NavigationVerdict::allow},
        // The hub's own links move its frame, clicked or not.
        NavigationCase{"http://127.0.0.1:8000/hub/packs/dev-tools", true, NavigationVerdict::allow},
        // Another port is another origin.
        NavigationCase{"http://127.0.0.1:8001/hub", true, NavigationVerdict::open_in_browser},
        NavigationCase{"https://example.org/docs", true, NavigationVerdict::open_in_browser},
        NavigationCase{"mailto:support@orvel.ai", true, NavigationVerdict::open_in_browser},
        // Another host's document named like the app's is not the app's.
        NavigationCase{"orvel://localhost.example/", true, NavigationVerdict::refuse},
        NavigationCase{"file:///etc/passwd", true, NavigationVerdict::refuse},
        NavigationCase{"not an address", false, NavigationVerdict::refuse},
        // Without a click nothing opens outside; whether the window may show
        // it is decided when its answer arrives.
        NavigationCase{"https://example.org/", false, NavigationVerdict::allow}));

TEST(Navigations, TheMainFrameShowsOnlyTheAppsOwnDocuments) {
    for (const std::string_view address :
         {"orvel://localhost/", "orvel://localhost/runs?x=1", "about:blank"}) {
        EXPECT_TRUE(packaged_app().may_show_at_top_level(address)) << address;
    }
    for (const std::string_view address :
         {"http://127.0.0.1:8000/hub", "https://example.org/", "orvel://localhost:8080/",
          "orvel://elsewhere/", "data:text/html,<p>x", "blob:orvel://localhost/5d1c", ""}) {
        EXPECT_FALSE(packaged_app().may_show_at_top_level(address)) << address;
    }
}

// A development build starts from its development server, which is then the
// app's own origin.
TEST(Navigations, TheAppsOriginIsTheStartAddresssOrigin) {
    const NavigationRule development("http://localhost:1420/", {});
    EXPECT_TRUE(development.may_show_at_top_level("http://localhost:1420/agents"));
    EXPECT_FALSE(development.may_show_at_top_level("orvel://localhost/"));
    EXPECT_EQ(development.decide("http://localhost:1420/runs", true), NavigationVerdict::allow);
    EXPECT_EQ(development.decide("http://localhost:1421/", true),
              NavigationVerdict::open_in_browser);
}

}  // namespace
}  // namespace orvel::documents
