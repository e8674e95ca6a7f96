// Many runs at once: 50 runs streaming on two bridges, each watched by one
// subscriber and 20 of them by a second one.
#include <gtest/gtest.h>

#include "bridge_daemon.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

TEST(Concurrency, EverySubscriberGetsEveryLineOnceAndInOrder) {
    constexpr int run_count = 50;
    constexpr int extra_subscribers = 20;
    constexpr int lines_per_run = 4000;
    ServiceProcess service;
    service.add_user("kim@example.org", "concurrency-password");
    UserClient user(service.url());
    user.sign_in("kim@example.org", "concurrency-password");
    BridgeDaemon first;
    BridgeDaemon second;
    first.enroll(service, "kim@example.org");
    second.enroll(service, "kim@example.org");
    first.start();
    second.start();
    // Both bridges must be online before the first run starts, as the runs are handed to them in
    // turn.
    ASSERT_TRUE(wait_until([&] {
        int online = 0;
        for (const auto& bridge : user.get("/v1/bridges").body) {
            online += bridge["status"] == "online" ? 1 : 0;
        }
        return online == 2;
    }));

    std::vector<std::string> run_ids;
    std::vector<std::unique_ptr<StreamReader>> readers;
    for (int index = 0; index < run_count; ++index) {
        // Even indexes go to the first bridge and odd ones to the second, 25 runs each.
        const auto& bridge = index % 2 == 0 ? first : second;
        const auto started =
            user.start_run("demo-flood", bridge.bridge_id(), json{{"lines", lines_per_run}});
        ASSERT_EQ(started.status, 201) << started.text;
        run_ids.push_back(started.body["run_id"]);
        readers.push_back(
            std::make_unique<StreamReader>(service.url(), user.cookie(), run_ids.back()));
        if (index < extra_subscribers) {
            readers.push_back(
                std::make_unique<StreamReader>(service.url(), user.cookie(), run_ids.back()));
        }
    }
    ASSERT_EQ(readers.size(), static_cast<std::size_t>(run_count + extra_subscribers));
    for (auto& reader : readers) {
        ASSERT_TRUE(reader->wait(std::chrono::seconds(240)));
        const auto events = reader->events();
        // 4000 lines and the closing event make 4001. Together with the check below this rules out
        // gaps, repeats and swaps: events[0] must carry seq 1 and events[3999] seq 4000. A fatal
        // assertion stops at the first mismatch instead of reporting thousands that follow from
        // it.
        ASSERT_EQ(events.size(), static_cast<std::size_t>(lines_per_run + 1));
        for (int seq = 1; seq <= lines_per_run; ++seq) {
            ASSERT_EQ(events[seq - 1].data["seq"], seq);
        }
        EXPECT_EQ(events.back().name, "finished");
        EXPECT_EQ(events.back().data["status"], "finished");
    }
}

}  // namespace
}  // namespace orvel::testing
