// The run history: newest first, in pages of 20, with a cursor that stays
// right while new runs are inserted.
#include <gtest/gtest.h>

#include "protocol_bridge.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

// Each test gets its own service on the backend under test, with one signed-in user and one
// connected bridge. The members are built in the order they are declared, so the service must stay
// above the user, who needs its URL. They are destroyed in reverse, so the bridge goes before the
// service it talks to.
class RunHistoryTest : public ::testing::TestWithParam<Backend> {
  protected:
    RunHistoryTest() {
        service.add_user("eve@example.org", "history-password");
        user.sign_in("eve@example.org", "history-password");
        bridge = std::make_unique<ProtocolBridge>(service, "eve@example.org");
        bridge->connect();
    }

    std::string start_run() {
        const auto started = user.start_run("demo-hello", bridge->id());
        // A function that returns a value can't use the ASSERT macros, so a refused start is
        // recorded here without ending the test.
        EXPECT_EQ(started.status, 201);
        return started.body["run_id"];
    }

    // Keeps the order of the page, so comparing the result checks the sorting as well as the
    // contents.
    std::vector<std::string> ids(const json& page) {
        std::vector<std::string> result;
        for (const auto& run : page["items"]) {
            result.push_back(run["id"]);
        }
        return result;
    }

    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    UserClient user{service.url()};
    std::unique_ptr<ProtocolBridge> bridge;
};

TEST_P(RunHistoryTest, PagesAreNewestFirstAndStableWhileRunsAreInserted) {
    std::vector<std::string> created;
    created.reserve(45);
    // 45 runs fill two pages of 20 and leave 5 for a third, which has to end the history.
    for (int index = 0; index < 45; ++index) {
        created.push_back(start_run());
    }
    const std::vector<std::string> newest_first(created.rbegin(), created.rend());

    const auto first = user.get("/v1/pack-runs").body;
    ASSERT_EQ(first["items"].size(), 20U);
    EXPECT_EQ(ids(first),
              std::vector<std::string>(newest_first.begin(), newest_first.begin() + 20));
    ASSERT_TRUE(first["next_cursor"].is_string());

    // These seven runs are newer than the cursor and must not shift the pages after it. If the
    // cursor were a plain offset of 20, the second page would begin at newest_first[13] and repeat
    // seven runs of the first.
    for (int index = 0; index < 7; ++index) {
        start_run();
    }
    const auto second =
        user.get("/v1/pack-runs?cursor=" + first["next_cursor"].get<std::string>()).body;
    EXPECT_EQ(ids(second),
              std::vector<std::string>(newest_first.begin() + 20, newest_first.begin() + 40));
    const auto third =
        user.get("/v1/pack-runs?cursor=" + second["next_cursor"].get<std::string>()).body;
    EXPECT_EQ(ids(third), std::vector<std::string>(newest_first.begin() + 40, newest_first.end()));
    // A null cursor marks the last page; a string means that more runs follow.
    EXPECT_TRUE(third["next_cursor"].is_null());
}

TEST_P(RunHistoryTest, TheStatusFilterNarrowsEveryPage) {
    std::vector<std::string> failed;
    for (int index = 0; index < 24; ++index) {
        const std::string run_id = start_run();
        ASSERT_EQ(bridge->start(run_id), 204);
        // Even indexes fail, so the 24 runs split into 12 failed and 12 finished, taking turns.
        // Each filter therefore has to skip every other run, and its 12 matches fit on one page
        // with no cursor.
        const bool fails = index % 2 == 0;
        ASSERT_EQ(bridge->end(run_id, {{"status", fails ? "failed" : "finished"},
                                       {"exit_code", fails ? 1 : 0}}),
                  204);
        if (fails) {
            // Inserting at the front keeps the expected ids newest first, as the service lists
            // them.
            failed.insert(failed.begin(), run_id);
        }
    }
    const auto page = user.get("/v1/pack-runs?status=failed").body;
    EXPECT_EQ(ids(page), failed);
    EXPECT_TRUE(page["next_cursor"].is_null());
    for (const auto& run : page["items"]) {
        EXPECT_EQ(run["exit_code"], 1);
    }
    EXPECT_EQ(user.get("/v1/pack-runs?status=finished").body["items"].size(), 12U);
    EXPECT_EQ(user.get("/v1/pack-runs?status=running").body["items"].size(), 0U);
}

TEST_P(RunHistoryTest, BadFiltersAndCursorsAreRejected) {
    // An unknown status or a malformed cursor is an error, not an empty result or a silent return
    // to the first page.
    for (const std::string query : {"status=paused", "cursor=not-a-cursor", "cursor=YWJj"}) {
        const auto reply = user.get("/v1/pack-runs?" + query);
        EXPECT_EQ(reply.status, 400) << query;
        EXPECT_TRUE(reply.body["detail"].is_string()) << query;
    }
}

TEST_P(RunHistoryTest, UsersSeeOnlyTheirOwnRuns) {
    const std::string run_id = start_run();
    service.add_user("fay@example.org", "fay-password");
    UserClient other(service.url());
    other.sign_in("fay@example.org", "fay-password");
    EXPECT_TRUE(other.get("/v1/pack-runs").body["items"].empty());
    // Another user's run is answered with 404 and not 403, on the record, the stream and the
    // cancel route alike, so the reply doesn't confirm that the run exists.
    EXPECT_EQ(other.get("/v1/pack-runs/" + run_id).status, 404);
    EXPECT_EQ(other.get("/v1/pack-runs/" + run_id + "/stream").status, 404);
    EXPECT_EQ(other.post("/v1/pack-runs/" + run_id + "/cancel").status, 404);
}

// Runs each test above once for every backend, with the backend's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, RunHistoryTest, every_backend(), backend_name);

}  // namespace
}  // namespace orvel::testing
