#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "result.h"

namespace orvel::service {

bool is_known_status(std::string_view status);
bool is_terminal_status(std::string_view status);

struct RunRecord {
    std::int64_t key = 0;
    std::string id{};
    std::int64_t user_id = 0;
    std::string pack_id{};
    std::string license_id{};
    std::string bridge_id{};
    std::optional<std::string> params{};
    std::string status{};
    std::optional<std::int64_t> exit_code{};
    std::optional<std::string> error{};
    std::int64_t tokens = 0;
    double cost_usd = 0;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> started_at{};
    std::optional<std::int64_t> finished_at{};
};

enum class OutputStream { standard_output = 0, standard_error = 1 };

struct OutputLine {
    std::int64_t seq = 0;
    OutputStream stream = OutputStream::standard_output;
    std::string line{};
};

struct RunOutcome {
    std::string status{};
    std::optional<std::int64_t> exit_code{};
    std::optional<std::string> error{};
    std::int64_t tokens = 0;
    double cost_usd = 0;
};

struct NewRun {
    std::int64_t user_id = 0;
    std::string pack_id{};
    std::string license_id{};
    std::string bridge_id{};
    std::optional<std::string> params{};
};

struct RunFilter {
    std::int64_t user_id = 0;
    std::optional<std::string> status{};
    // Only runs older than this key; none for the newest page.
    std::optional<std::int64_t> before_key{};
    int limit = 20;
};

// What a run's record shows beside its ids, so that a client need not look
// them up run by run; empty where the pack or the bridge is not known.
struct RunNames {
    std::optional<std::string> pack_name{};
    std::optional<std::string> bridge_hostname{};
};

// What became of a request to change a run that may already have ended.
enum class Change { applied, already_ended };

Result<RunRecord> create_run(Database& database, const NewRun& run);
Result<std::optional<RunRecord>> find_run(Database& database, std::int64_t user_id,
                                          const std::string& run_id);
Result<std::optional<RunRecord>> find_bridge_run(Database& database, const std::string& bridge_id,
                                                 const std::string& run_id);
Result<RunRecord> load_run(Database& database, std::int64_t key);
// Newest first.
Result<std::vector<RunRecord>> list_runs(Database& database, const RunFilter& filter);
// Runs that have not reached a terminal status yet, of every bridge or of one.
Result<std::vector<RunRecord>> active_runs(Database& database,
                                           const std::optional<std::string>& bridge_id);

// The names of each of `runs`, in the same order.
Result<std::vector<RunNames>> find_run_names(Database& database,
                                             const std::vector<RunRecord>& runs);

Status mark_dispatching(Database& database, std::int64_t key);
// Moves a run that is waiting for its bridge to `running`; `already_ended`
// when it is running or over already, so that one assignment starts one
// process however often it was delivered.
Result<Change> mark_running(Database& database, std::int64_t key);
// Stores lines; a seq that is already stored is kept as it was, so a batch
// sent twice is stored once. Refused once the run has ended.
Result<Change> append_lines(Database& database, std::int64_t key,
                            const std::vector<OutputLine>& lines);
Result<Change> finish_run(Database& database, std::int64_t key, const RunOutcome& outcome);

// Up to `limit` stored lines with a seq above `after_seq`, in seq order.
Result<std::vector<OutputLine>> read_lines(Database& database, std::int64_t key,
                                           std::int64_t after_seq, int limit);

}  // namespace orvel::service
