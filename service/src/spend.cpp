/*
 * Builds a user's spending report from the runs in the database: cost and tokens per pack and UTC
 * day, plus a projection of the month's cost. A caller parses the range, asks spend_window_start()
 * how far back to read, loads the rows from there and passes them to build_spend_report() with the
 * same range and time. Times are milliseconds since the epoch, turned into whole day numbers for
 * grouping and comparing and back into milliseconds for formatting dates.
 */
#include "spend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "clock.h"

namespace orvel::service {

namespace {

using nlohmann::json;
using std::chrono::days;
using std::chrono::sys_days;

constexpr std::int64_t day_ms = 24LL * 60 * 60 * 1000;

// Rounds down also for times before the epoch: -1 ms belongs to day -1, where plain division would
// give day 0.
std::int64_t day_number(std::int64_t milliseconds) {
    return milliseconds >= 0 ? milliseconds / day_ms : (milliseconds - day_ms + 1) / day_ms;
}

std::int64_t month_start_day(std::int64_t now) {
    const std::chrono::year_month_day today{sys_days(days(day_number(now)))};
    return sys_days(today.year() / today.month() / 1).time_since_epoch().count();
}

std::int64_t first_day(SpendRange range, std::int64_t now) {
    switch (range) {
        case SpendRange::last_7_days:
            // Today is one of the days, so 7 days reach back only 6.
            return day_number(now) - 6;
        case SpendRange::last_30_days:
            return day_number(now) - 29;
        case SpendRange::month_to_date:
            break;
    }
    return month_start_day(now);
}

// Keeps six decimals and drops floating-point noise, so 0.30000000000000004 becomes 0.3. It is
// applied only on output; sums are kept unrounded, so rounded days need not add up exactly to the
// rounded total.
double rounded_money(double value) {
    return std::round(value * 1e6) / 1e6;
}

struct PackTotals {
    std::string name;
    double cost_usd = 0;
    std::int64_t tokens = 0;
    // Day number to tokens and cost, holding only days that have runs; the report fills in the
    // others.
    std::map<std::int64_t, std::pair<std::int64_t, double>> by_day;
};

}  // namespace

// Matches exactly, case included, and gives nullopt for any other text. The report writes these
// same three strings back.
std::optional<SpendRange> parse_spend_range(std::string_view text) {
    if (text == "7d") {
        return SpendRange::last_7_days;
    }
    if (text == "30d") {
        return SpendRange::last_30_days;
    }
    if (text == "month") {
        return SpendRange::month_to_date;
    }
    return std::nullopt;
}

// On 3 March 2025 the last 7 days begin on 25 February, before the month does; on 20 March the
// month's start is the earlier one.
std::int64_t spend_window_start(SpendRange range, std::int64_t now) {
    return std::min(first_day(range, now), month_start_day(now)) * day_ms;
}

Result<std::vector<SpendRow>> load_spend_rows(Database& database, std::int64_t user_id,
                                              std::int64_t since) {
    return database.read([&](Connection& connection) -> Result<std::vector<SpendRow>> {
        // The join leaves out runs whose pack has no row. There is no upper time limit here, as
        // build_spend_report() skips later days itself.
        auto& query = connection.prepare(
            "SELECT r.pack_id, p.name, r.created_at, r.tokens, r.cost_usd FROM runs r JOIN packs "
            "p ON p.id = r.pack_id WHERE r.user_id = ?1 AND r.created_at >= ?2");
        query.bind(1, user_id).bind(2, since);
        std::vector<SpendRow> rows;
        while (query.step()) {
            rows.push_back(SpendRow{
                .pack_id = query.text(0),
                .pack_name = query.text(1),
                .created_at = query.integer(2),
                .tokens = query.integer(3),
                .cost_usd = query.real(4),
            });
        }
        return rows;
    });
}

json build_spend_report(const std::vector<SpendRow>& rows, SpendRange range, std::int64_t now) {
    const std::int64_t today = day_number(now);
    const std::int64_t range_start = first_day(range, now);
    const std::int64_t month_start = month_start_day(now);
    double month_cost = 0;
    std::map<std::string, PackTotals> packs;
    for (const auto& row : rows) {
        const std::int64_t day = day_number(row.created_at);
        // A run dated after today would add cost to the month without a matching elapsed day.
        if (day > today) {
            continue;
        }
        // Must come before the range check: on the 20th, a run of the 2nd is outside the last 7
        // days but still part of the month's cost.
        if (day >= month_start) {
            month_cost += row.cost_usd;
        }
        if (day < range_start) {
            continue;
        }
        auto& totals = packs[row.pack_id];
        totals.name = row.pack_name;
        totals.cost_usd += row.cost_usd;
        totals.tokens += row.tokens;
        auto& [tokens, cost] = totals.by_day[day];
        tokens += row.tokens;
        cost += row.cost_usd;
    }
    const std::chrono::year_month_day current{sys_days(days(today))};
    const auto month_length = static_cast<unsigned>(
        std::chrono::year_month_day_last(current.year() / current.month() / std::chrono::last)
            .day());
    // Today counts as a whole day, so the divisor is at least 1. With 20 USD spent by 10 June, the
    // projection is 20 / 10 * 30 = 60.
    const auto elapsed_days = static_cast<double>(today - month_start + 1);

    // The pointers refer into `packs`, which must not change while they are in use.
    std::vector<std::pair<std::string, const PackTotals*>> ordered;
    ordered.reserve(packs.size());
    for (const auto& [pack_id, totals] : packs) {
        ordered.emplace_back(pack_id, &totals);
    }
    // Dearest first; the sort is stable, so packs of equal cost keep the map's order by pack id.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& left, const auto& right) {
        return left.second->cost_usd > right.second->cost_usd;
    });
    json pack_entries = json::array();
    for (const auto& [pack_id, totals] : ordered) {
        json day_entries = json::array();
        // Every day of the range gets an entry, with zeros where the pack had no runs, so all
        // packs list the same dates.
        for (std::int64_t day = range_start; day <= today; ++day) {
            const auto found = totals->by_day.find(day);
            const auto [tokens, cost] = found == totals->by_day.end()
                                            ? std::pair<std::int64_t, double>{0, 0}
                                            : found->second;
            day_entries.push_back({{"date", format_iso_day(day * day_ms)},
                                   {"tokens", tokens},
                                   {"cost_usd", rounded_money(cost)}});
        }
        pack_entries.push_back({{"pack_id", pack_id},
                                {"pack_name", totals->name},
                                {"total_cost_usd", rounded_money(totals->cost_usd)},
                                {"total_tokens", totals->tokens},
                                {"days", day_entries}});
    }
    return json{
        {"range", range == SpendRange::last_7_days    ? "7d"
                  : range == SpendRange::last_30_days ? "30d"
                                                      : "month"},
        {"from", format_iso_day(range_start * day_ms)},
        {"to", format_iso_day(today * day_ms)},
        {"projection",
         {{"mtd_cost_usd", rounded_money(month_cost)},
          {"projected_month_cost_usd", rounded_money(month_cost / elapsed_days * month_length)}}},
        {"packs", pack_entries},
    };
}

}  // namespace orvel::service
