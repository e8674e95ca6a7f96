#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "result.h"

namespace orvel::service {

enum class SpendRange { last_7_days, last_30_days, month_to_date };

std::optional<SpendRange> parse_spend_range(std::string_view text);

struct SpendRow {
    std::string pack_id{};
    std::string pack_name{};
    std::int64_t created_at = 0;
    std::int64_t tokens = 0;
    double cost_usd = 0;
};

// The earliest time whose runs the report for `range` at `now` reads: the
// start of the range or of the month, whichever is earlier (the projection
// always needs the month so far).
std::int64_t spend_window_start(SpendRange range, std::int64_t now);

Result<std::vector<SpendRow>> load_spend_rows(Database& database, std::int64_t user_id,
                                              std::int64_t since);

// Costs per pack and per UTC day over the range, and the month's cost so far
// with a straight-line projection to the month's end.
nlohmann::json build_spend_report(const std::vector<SpendRow>& rows, SpendRange range,
                                  std::int64_t now);

}  // namespace orvel::service
