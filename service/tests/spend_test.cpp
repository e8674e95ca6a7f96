// The spend report: costs per pack and per day, and the month's projection.
#include "spend.h"

#include <gtest/gtest.h>

#include "protocol_bridge.h"
#include "service_fixture.h"

namespace orvel::testing {
namespace {

using service::build_spend_report;
using service::SpendRange;
using service::SpendRow;

constexpr std::int64_t day_ms = 24LL * 60 * 60 * 1000;
// 2024-03-10T12:00:00Z, the tenth day of a 31-day month.
constexpr std::int64_t now = 1710072000000;

// Steps back from noon in whole days, so a row lands at noon UTC of its day, well away from a day
// boundary: days_ago 6 gives 2024-03-04.
SpendRow row(const std::string& pack, std::int64_t days_ago, std::int64_t tokens, double cost) {
    return SpendRow{.pack_id = pack,
                    .pack_name = "Pack " + pack,
                    .created_at = now - days_ago * day_ms,
                    .tokens = tokens,
                    .cost_usd = cost};
}

TEST(SpendReport, SumsEachPackPerDayOverTheRange) {
    // The range includes today, so seven days reach back six: a's row from 6 days ago falls on the
    // first day, while b's 9.0 from 7 days ago falls on 2024-03-03 and must be left out.
    const std::vector<SpendRow> rows = {row("a", 0, 100, 1.5), row("a", 0, 50, 0.5),
                                        row("a", 6, 10, 0.25), row("b", 2, 7, 3.0),
                                        row("b", 7, 1000, 9.0)};
    const auto report = build_spend_report(rows, SpendRange::last_7_days, now);
    EXPECT_EQ(report["from"], "2024-03-04");
    EXPECT_EQ(report["to"], "2024-03-10");
    ASSERT_EQ(report["packs"].size(), 2U);
    // The most expensive pack comes first.
    const auto& b = report["packs"][0];
    const auto& a = report["packs"][1];
    EXPECT_EQ(b["pack_id"], "b");
    // Counting the 9.0 as well would give 12.0.
    EXPECT_DOUBLE_EQ(b["total_cost_usd"].get<double>(), 3.0);
    EXPECT_EQ(a["pack_name"], "Pack a");
    EXPECT_DOUBLE_EQ(a["total_cost_usd"].get<double>(), 2.25);
    // Days without rows are listed too, so an index is an offset from 2024-03-04: index 6 is
    // today, where 100 and 50 tokens merge into 150, and index 4 is 2024-03-08, the day of b's
    // row.
    ASSERT_EQ(a["days"].size(), 7U);
    EXPECT_EQ(a["days"][0], json({{"date", "2024-03-04"}, {"tokens", 10}, {"cost_usd", 0.25}}));
    EXPECT_EQ(a["days"][6]["tokens"], 150);
    EXPECT_EQ(b["days"][4]["tokens"], 7);
}

TEST(SpendReport, ProjectsTheMonthFromItsCostSoFar) {
    // 9.0 falls on 2024-03-03, inside the month but outside the last 7 days;
    // the one on 2024-02-28 counts for neither.
    const std::vector<SpendRow> rows = {row("a", 0, 1, 1.0), row("b", 7, 1, 9.0),
                                        row("c", 11, 1, 50.0)};
    const auto report = build_spend_report(rows, SpendRange::last_7_days, now);
    // 10.0 over 10 days is 1.0 a day, which times 31 days gives 31.0. The report asked for covers
    // seven days, so the projection must count rows from outside its range.
    EXPECT_DOUBLE_EQ(report["projection"]["mtd_cost_usd"].get<double>(), 10.0);
    EXPECT_DOUBLE_EQ(report["projection"]["projected_month_cost_usd"].get<double>(), 31.0);
    EXPECT_EQ(report["packs"].size(), 1U);

    const auto month = build_spend_report(rows, SpendRange::month_to_date, now);
    EXPECT_EQ(month["from"], "2024-03-01");
    EXPECT_EQ(month["packs"].size(), 2U);
    const auto thirty = build_spend_report(rows, SpendRange::last_30_days, now);
    // Thirty days reach back to 2024-02-10, so c's row counts here, and its 50.0 puts it first.
    EXPECT_EQ(thirty["packs"].size(), 3U);
    EXPECT_EQ(thirty["packs"][0]["days"].size(), 30U);
}

TEST(SpendReport, AnEmptyMonthProjectsNothing) {
    // Without rows both costs must still be the number 0.0, not null or absent.
    const auto report = build_spend_report({}, SpendRange::month_to_date, now);
    EXPECT_TRUE(report["packs"].empty());
    EXPECT_EQ(report["projection"]["mtd_cost_usd"], 0.0);
    EXPECT_EQ(report["projection"]["projected_month_cost_usd"], 0.0);
}

class SpendEndpoint : public ::testing::TestWithParam<Backend> {};

TEST_P(SpendEndpoint, ReportsTheUsageThatBridgesSentWithTheirRuns) {
    ServiceProcess service{ServiceSettings{.backend = GetParam()}};
    service.add_user("gil@example.org", "spend-password");
    UserClient user(service.url());
    user.sign_in("gil@example.org", "spend-password");
    ProtocolBridge bridge(service, "gil@example.org");
    ASSERT_TRUE(bridge.connect());
    const std::pair<const char*, double> runs[] = {
        {"demo-hello", 0.5}, {"demo-hello", 0.25}, {"demo-fail", 2.0}};
    // demo-hello runs twice so that its costs must be summed: 0.5 + 0.25 = 0.75, still below
    // demo-fail's 2.0, which therefore comes first.
    for (const auto& [pack, cost] : runs) {
        const std::string run_id = user.start_run(pack, bridge.id()).body["run_id"];
        ASSERT_EQ(bridge.start(run_id), 204);
        // Usage travels with the message that ends a run, so the report is read only after all
        // three have ended.
        ASSERT_EQ(bridge.end(run_id, {{"status", "finished"},
                                      {"exit_code", 0},
                                      {"usage", {{"tokens", 1000}, {"cost_usd", cost}}}}),
                  204);
    }
    const auto report = user.get("/v1/observability/spend?range=7d");
    ASSERT_EQ(report.status, 200);
    ASSERT_EQ(report.body["packs"].size(), 2U);
    EXPECT_EQ(report.body["packs"][0]["pack_id"], "demo-fail");
    EXPECT_EQ(report.body["packs"][1]["pack_name"], "Demo: Hello");
    EXPECT_DOUBLE_EQ(report.body["packs"][1]["total_cost_usd"].get<double>(), 0.75);
    // Two runs of 1000 tokens each, in the last entry, the current day.
    EXPECT_EQ(report.body["packs"][1]["days"].back()["tokens"], 2000);
    EXPECT_DOUBLE_EQ(report.body["projection"]["mtd_cost_usd"].get<double>(), 2.75);
    // No fixed time is passed here, so the projection gets only a lower bound: on a month's last
    // day it equals the cost so far.
    EXPECT_GE(report.body["projection"]["projected_month_cost_usd"].get<double>(), 2.75);

    // Leaving the range out means 7d, but an unknown one is refused instead of falling back to
    // that.
    EXPECT_EQ(user.get("/v1/observability/spend").body["range"], "7d");
    EXPECT_EQ(user.get("/v1/observability/spend?range=month").status, 200);
    EXPECT_EQ(user.get("/v1/observability/spend?range=year").status, 400);
}

INSTANTIATE_TEST_SUITE_P(Backends, SpendEndpoint, every_backend(), backend_name);

}  // namespace
}  // namespace orvel::testing
