/*
 * Stores runs and their output lines, and moves each run through its statuses. A run is created as
 * queued, may pass through dispatching and running, and ends once with an outcome. Each status
 * change is an UPDATE whose WHERE clause names the statuses it may start from, so a late or
 * repeated request changes no row instead of overwriting newer state. Reads share one column list
 * and one row mapping, and work runs inside callbacks given to the database's read or write.
 */
#include "runs.h"

#include <array>
#include <bit>

#include "clock.h"
#include "crypto.h"

namespace orvel::service {

namespace {

// The last four are the terminal ones. A new status must also be weighed in is_terminal_status and
// in the status lists written into the queries below.
constexpr std::array<std::string_view, 7> statuses = {
    "queued", "dispatching", "running", "finished", "failed", "cancelled", "error"};

// The order is fixed by run_from_row, which reads columns by position. The trailing space lets a
// WHERE clause be appended directly.
constexpr const char* run_columns =
    "SELECT key, id, user_id, pack_id, license_id, bridge_id, params, status, exit_code, error, "
    "tokens, cost_usd, created_at, started_at, finished_at FROM runs ";

// Indexes 0 to 14 follow run_columns, so a column added or moved there must be added or moved here
// too. The optional getters are used for the columns that may be NULL.
RunRecord run_from_row(const Statement& row) {
    return RunRecord{
        .key = row.integer(0),
        .id = row.text(1),
        .user_id = row.integer(2),
        .pack_id = row.text(3),
        .license_id = row.text(4),
        .bridge_id = row.text(5),
        .params = row.optional_text(6),
        .status = row.text(7),
        .exit_code = row.optional_integer(8),
        .error = row.optional_text(9),
        .tokens = row.integer(10),
        .cost_usd = row.real(11),
        .created_at = row.integer(12),
        .started_at = row.optional_integer(13),
        .finished_at = row.optional_integer(14),
    };
}

std::optional<RunRecord> single_run(Statement& query) {
    if (!query.step()) {
        return std::nullopt;
    }
    return run_from_row(query);
}

// A key with no row counts as not active, and the status is read only after step has found a row.
bool is_active(Connection& connection, std::int64_t key) {
    auto& query = connection.prepare("SELECT status FROM runs WHERE key = ?1");
    query.bind(1, key);
    return query.step() && !is_terminal_status(query.text_view(0));
}

// Lines are stored many rows to a statement: one statement a line cost
// SQLite most of its time in running statements rather than storing rows,
// and PostgreSQL a round trip to the server for every line. The row counts
// are powers of two, so that a connection keeps a handful of prepared
// statements whatever the sizes of the batches.
constexpr std::size_t insert_rows_limit = 256;

// Returns the largest power of two, up to 256, that fits in what remains. For 300 lines the
// successive calls give 256, 32, 8 and 4, so four statements store the batch. The argument must be
// above zero, since zero would yield zero rows.
std::size_t insert_rows_for(std::size_t remaining) {
    std::size_t rows = insert_rows_limit;
    while (rows > remaining) {
        rows /= 2;
    }
    return rows;
}

// "INSERT OR IGNORE ... VALUES (?1, ?2, ?3, ?4), (?1, ?5, ?6, ?7), ..." for
// `rows` rows of one run, built once for each row count.
const std::string& insert_lines_sql(std::size_t rows) {
    // Nine texts, for 1 to 256 rows, are built on the first call and shared afterwards. The static
    // initialisation runs once even when several threads arrive together, and the returned
    // references stay valid until the program exits.
    static const std::array<std::string, std::bit_width(insert_rows_limit)> texts = [] {
        std::array<std::string, std::bit_width(insert_rows_limit)> built;
        for (std::size_t power = 0; power < built.size(); ++power) {
            std::string sql =
                "INSERT OR IGNORE INTO run_lines (run_key, seq, stream, line) VALUES ";
            const std::size_t count = std::size_t{1} << power;
            for (std::size_t row = 0; row < count; ++row) {
                // Parameter 1 is the run key shared by all rows, so row 0 takes 2 to 4 and row 255
                // takes 767 to 769. append_lines computes the same positions when it binds.
                const std::size_t first = 2 + row * 3;
                sql += row == 0 ? "(?1, ?" : ", (?1, ?";
                sql += std::to_string(first) + ", ?" + std::to_string(first + 1) + ", ?" +
                       std::to_string(first + 2) + ")";
            }
            built[power] = std::move(sql);
        }
        return built;
    }();
    // The exponent is the index: 32 rows have five trailing zero bits and pick texts[5]. Only
    // powers of two up to 256 may be passed.
    return texts[static_cast<std::size_t>(std::countr_zero(rows))];
}

}  // namespace

bool is_known_status(std::string_view status) {
    for (const auto known : statuses) {
        if (known == status) {
            return true;
        }
    }
    return false;
}

// A status that is not known at all counts as not terminal here; is_known_status tells the two
// apart.
bool is_terminal_status(std::string_view status) {
    return status == "finished" || status == "failed" || status == "cancelled" || status == "error";
}

Result<RunRecord> create_run(Database& database, const NewRun& run) {
    return database.write([&](Connection& connection) -> Result<RunRecord> {
        auto& insert = connection.prepare(
            "INSERT INTO runs (id, user_id, pack_id, license_id, bridge_id, params, status, "
            "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'queued', ?7) RETURNING key");
        // The record is filled before the insert and bound from there, so the caller gets the same
        // id and creation time as the row without reading it back. Its status must match the
        // literal in the SQL.
        RunRecord record{
            .id = new_uuid(),
            .user_id = run.user_id,
            .pack_id = run.pack_id,
            .license_id = run.license_id,
            .bridge_id = run.bridge_id,
            .params = run.params,
            .status = "queued",
            .created_at = now_ms(),
        };
        insert.bind(1, record.id)
            .bind(2, record.user_id)
            .bind(3, record.pack_id)
            .bind(4, record.license_id)
            .bind(5, record.bridge_id)
            .bind(6, record.params)
            .bind(7, record.created_at);
        // RETURNING makes the insert produce a row, so it is stepped like a query and the new key
        // is read from column 0.
        insert.step();
        record.key = insert.integer(0);
        return record;
    });
}

// The user is part of the condition, so a run that belongs to somebody else gives the same empty
// result as one that does not exist.
Result<std::optional<RunRecord>> find_run(Database& database, std::int64_t user_id,
                                          const std::string& run_id) {
    return database.read([&](Connection& connection) -> Result<std::optional<RunRecord>> {
        auto& query =
            connection.prepare(std::string(run_columns) + "WHERE id = ?1 AND user_id = ?2");
        query.bind(1, run_id).bind(2, user_id);
        return single_run(query);
    });
}

Result<std::optional<RunRecord>> find_bridge_run(Database& database, const std::string& bridge_id,
                                                 const std::string& run_id) {
    return database.read([&](Connection& connection) -> Result<std::optional<RunRecord>> {
        auto& query =
            connection.prepare(std::string(run_columns) + "WHERE id = ?1 AND bridge_id = ?2");
        query.bind(1, run_id).bind(2, bridge_id);
        return single_run(query);
    });
}

Result<RunRecord> load_run(Database& database, std::int64_t key) {
    return database.read([&](Connection& connection) -> Result<RunRecord> {
        auto& query = connection.prepare(std::string(run_columns) + "WHERE key = ?1");
        query.bind(1, key);
        auto run = single_run(query);
        // Here a missing run is an error, unlike in the find functions, because the caller already
        // holds its key.
        if (!run) {
            return make_error("run " + std::to_string(key) + " is missing");
        }
        return std::move(*run);
    });
}

Result<std::vector<RunRecord>> list_runs(Database& database, const RunFilter& filter) {
    return database.read([&](Connection& connection) -> Result<std::vector<RunRecord>> {
        // An unset filter is bound as NULL, which switches its condition off and keeps one
        // statement text for all combinations. Paging goes by key rather than offset: after a page
        // ending at key 41, before_key 41 continues with 40 and below, even if newer runs have
        // arrived meanwhile.
        auto& query = connection.prepare(
            std::string(run_columns) +
            "WHERE user_id = ?1 AND (?2 IS NULL OR status = ?2) AND (?3 IS NULL OR key < ?3) "
            "ORDER BY key DESC LIMIT ?4");
        query.bind(1, filter.user_id)
            .bind(2, filter.status)
            .bind(3, filter.before_key)
            .bind(4, filter.limit);
        std::vector<RunRecord> runs;
        while (query.step()) {
            runs.push_back(run_from_row(query));
        }
        return runs;
    });
}

// Without a bridge id the parameter is NULL and runs of all bridges match. The oldest run comes
// first.
Result<std::vector<RunRecord>> active_runs(Database& database,
                                           const std::optional<std::string>& bridge_id) {
    return database.read([&](Connection& connection) -> Result<std::vector<RunRecord>> {
        auto& query = connection.prepare(
            std::string(run_columns) +
            "WHERE status IN ('queued', 'dispatching', 'running') AND (?1 IS NULL OR "
            "bridge_id = ?1) ORDER BY key");
        query.bind(1, bridge_id);
        std::vector<RunRecord> runs;
        while (query.step()) {
            runs.push_back(run_from_row(query));
        }
        return runs;
    });
}

Result<std::vector<RunNames>> find_run_names(Database& database,
                                             const std::vector<RunRecord>& runs) {
    return database.read([&](Connection& connection) -> Result<std::vector<RunNames>> {
        // Only a bridge of the run's own user names the run's host: the id
        // comes from the run, and another user's machine is none of its business.
        auto& query = connection.prepare(
            "SELECT packs.name, bridges.hostname FROM runs "
            "LEFT JOIN packs ON packs.id = runs.pack_id "
            "LEFT JOIN bridges ON bridges.id = runs.bridge_id AND bridges.user_id = runs.user_id "
            "WHERE runs.key = ?");
        std::vector<RunNames> names;
        names.reserve(runs.size());
        for (const auto& run : runs) {
            // One statement serves all the runs, so it is reset before the next key is bound.
            query.reset();
            query.bind(1, run.key);
            RunNames found;
            if (query.step()) {
                found.pack_name = query.optional_text(0);
                found.bridge_hostname = query.optional_text(1);
            }
            // Pushed even when no row was found, because callers match names to runs by position.
            names.push_back(std::move(found));
        }
        return names;
    });
}

// Reports success even when no row matched, so the caller does not learn whether the run had
// already moved on.
Status mark_dispatching(Database& database, std::int64_t key) {
    return database.write([&](Connection& connection) -> Status {
        auto& update = connection.prepare(
            "UPDATE runs SET status = 'dispatching' WHERE key = ?1 AND status = 'queued'");
        update.bind(1, key);
        update.run();
        return Done{};
    });
}

Result<Change> mark_running(Database& database, std::int64_t key) {
    return database.write([&](Connection& connection) -> Result<Change> {
        auto& update = connection.prepare(
            "UPDATE runs SET status = 'running', started_at = ?2 WHERE key = ?1 AND status IN "
            "('queued', 'dispatching')");
        update.bind(1, key).bind(2, now_ms());
        update.run();
        // The condition and the change are one statement, so of two deliveries only the first
        // finds the run waiting. A key with no row also comes back as already_ended.
        return connection.changes() > 0 ? Change::applied : Change::already_ended;
    });
}

Result<Change> append_lines(Database& database, std::int64_t key,
                            const std::vector<OutputLine>& lines) {
    return database.write([&](Connection& connection) -> Result<Change> {
        // Checked in the same write callback as the inserts. An empty batch for an active run
        // stores nothing and still returns applied.
        if (!is_active(connection, key)) {
            return Change::already_ended;
        }
        std::size_t stored = 0;
        while (stored < lines.size()) {
            const std::size_t rows = insert_rows_for(lines.size() - stored);
            auto& insert = connection.prepare(insert_lines_sql(rows));
            insert.bind(1, key);
            for (std::size_t row = 0; row < rows; ++row) {
                const auto& line = lines[stored + row];
                const int first = 2 + static_cast<int>(row) * 3;
                insert.bind(first, line.seq)
                    .bind(first + 1, static_cast<std::int64_t>(line.stream))
                    .bind_lasting(first + 2, line.line);
            }
            insert.run();
            stored += rows;
        }
        return Change::applied;
    });
}

// The first outcome to arrive wins, since a terminal status no longer matches the condition. The
// outcome's status is stored as given, so it must be a terminal one or the run would still count
// as active.
Result<Change> finish_run(Database& database, std::int64_t key, const RunOutcome& outcome) {
    return database.write([&](Connection& connection) -> Result<Change> {
        auto& update = connection.prepare(
            "UPDATE runs SET status = ?2, exit_code = ?3, error = ?4, tokens = ?5, cost_usd = ?6, "
            "finished_at = ?7 WHERE key = ?1 AND status IN ('queued', 'dispatching', 'running')");
        update.bind(1, key)
            .bind(2, outcome.status)
            .bind(3, outcome.exit_code)
            .bind(4, outcome.error)
            .bind(5, outcome.tokens)
            .bind(6, outcome.cost_usd)
            .bind(7, now_ms());
        update.run();
        return connection.changes() > 0 ? Change::applied : Change::already_ended;
    });
}

Result<std::vector<OutputLine>> read_lines(Database& database, std::int64_t key,
                                           std::int64_t after_seq, int limit) {
    return database.read([&](Connection& connection) -> Result<std::vector<OutputLine>> {
        auto& query = connection.prepare(
            "SELECT seq, stream, line FROM run_lines WHERE run_key = ?1 AND seq > ?2 ORDER BY seq "
            "LIMIT ?3");
        query.bind(1, key).bind(2, after_seq).bind(3, limit);
        std::vector<OutputLine> lines;
        while (query.step()) {
            lines.push_back(OutputLine{
                .seq = query.integer(0),
                .stream = query.integer(1) == 1 ? OutputStream::standard_error
                                                : OutputStream::standard_output,
                .line = query.text(2),
            });
        }
        return lines;
    });
}

}  // namespace orvel::service
