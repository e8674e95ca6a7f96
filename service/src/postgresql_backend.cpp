/*
 * Implements the storage interfaces on PostgreSQL through libpq. The backend opens connections, a
 * connection prepares named statements on the server, and a statement collects its values as text,
 * runs at the first step() and then walks the rows held in memory. Statements write the number of
 * changed rows into a counter of the connection that made them, so they must not outlive it. A
 * failed command leaves check() as an SqlError, and a statement has to be reset before it can run
 * again.
 */
#include "postgresql_backend.h"

#include <libpq-fe.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "schema.h"
#include "sql_dialect.h"

namespace orvel::service {

namespace {

// Enough for the service's readers and writers together, and small enough
// that several instances fit within PostgreSQL's default of 100 connections.
constexpr std::size_t pool_size = 16;

// The SQLSTATE of a write that found no room on the disk.
constexpr std::string_view disk_full_state = "53100";

// Two instances that start at once take turns at migrating the schema.
constexpr const char* migration_lock = "SELECT pg_advisory_xact_lock(7306021846)";

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ResultDeleter>;

std::string trimmed(const char* text) {
    std::string message = text != nullptr ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

// Raises the error a finished command carries, if any. Only the primary
// message is kept: the detail may quote the row's values.
void check(PGconn* connection, const PGresult* result, std::string_view action) {
    // A null result, which libpq returns when memory runs out or the command could not be sent,
    // reads as PGRES_FATAL_ERROR. It has no fields, so the message then comes from the connection.
    const auto status = PQresultStatus(result);
    if (result != nullptr &&
        (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)) {
        return;
    }
    const char* primary =
        result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string message =
        primary != nullptr ? trimmed(primary) : trimmed(PQerrorMessage(connection));
    const bool full = state != nullptr && disk_full_state == state;
    throw SqlError(std::string(action) + ": " + message, full);
}

// Goes by the command tag, such as "INSERT 0 3" or "SELECT 5". Only writes count, so a SELECT that
// runs after an UPDATE leaves the number changes() returns as it was.
bool changes_rows(const PGresult* result) {
    const std::string_view command = PQcmdStatus(const_cast<PGresult*>(result));
    for (const std::string_view verb : {"INSERT", "UPDATE", "DELETE", "MERGE"}) {
        if (command.starts_with(verb)) {
            return true;
        }
    }
    return false;
}

// PostgreSQL's text cannot hold U+0000, and libpq would end the value at the
// first one, losing the rest of the line without a word. A bridge may send
// such a character in a line of output, so it is kept as U+FFFD instead,
// which shows that something was there.
std::string without_nul_characters(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (const char character : value) {
        // No other UTF-8 character contains a zero byte, so a test byte by byte is enough. The
        // replacement takes three bytes: a, NUL, b grows from 3 bytes to 5.
        if (character == '\0') {
            text += "\xEF\xBF\xBD";
        } else {
            text += character;
        }
    }
    return text;
}

class PostgresqlStatement final : public Statement {
  public:
    PostgresqlStatement(PGconn* connection, int& changes, std::string name, const std::string& sql)
        : m_connection(connection), m_changes(changes), m_name(std::move(name)) {
        const std::string translated = postgresql_dialect(sql);
        const ResultHandle prepared(
            PQprepare(m_connection, m_name.c_str(), translated.c_str(), 0, nullptr));
        check(m_connection, prepared.get(), "prepare");
        const ResultHandle described(PQdescribePrepared(m_connection, m_name.c_str()));
        check(m_connection, described.get(), "prepare");
        m_values.resize(static_cast<std::size_t>(PQnparams(described.get())));
    }

    // The first call runs the statement and fetches the whole result, and m_row goes from -1 to 0.
    // With two rows the calls return true, true, false. A write that returns no rows gives false
    // at once, though it has run.
    bool step() override {
        if (!m_result) {
            execute();
        }
        ++m_row;
        return m_row < PQntuples(m_result.get());
    }

    // Drops the result, which makes the next step() run the statement anew, and clears the bound
    // values too, which sqlite3_reset() would keep. Views from text_view() point into the result
    // and end here.
    void reset() override {
        m_result.reset();
        m_row = -1;
        for (auto& value : m_values) {
            value.reset();
        }
    }

    [[nodiscard]] bool is_null(int column) const override {
        return PQgetisnull(m_result.get(), m_row, column) != 0;
    }
    // Numbers arrive as decimal text. NULL gives an empty view, in which from_chars finds no
    // digits, so the value stays 0; a caller that must tell NULL from 0 asks is_null().
    [[nodiscard]] std::int64_t integer(int column) const override {
        const auto text = text_view(column);
        std::int64_t value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    [[nodiscard]] double real(int column) const override {
        // The text is NUL-terminated by libpq, and strtod reads every form
        // PostgreSQL writes, Infinity and NaN included.
        return std::strtod(PQgetvalue(m_result.get(), m_row, column), nullptr);
    }
    [[nodiscard]] std::string_view text_view(int column) const override {
        if (is_null(column)) {
            return {};
        }
        return {PQgetvalue(m_result.get(), m_row, column),
                static_cast<std::size_t>(PQgetlength(m_result.get(), m_row, column))};
    }

  protected:
    void bind_integer(int index, std::int64_t value) override {
        slot(index) = std::to_string(value);
    }
    void bind_real(int index, double value) override {
        std::array<char, 32> text{};
        const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
        slot(index) = std::string(text.data(), written.ptr);
    }
    void bind_text(int index, std::string_view value) override {
        slot(index) = without_nul_characters(value);
    }
    void bind_no_value(int index) override { slot(index).reset(); }

  private:
    // Parameters are numbered from 1, as in ?1, while the vector starts at 0. Index 0 or one past
    // the count throws.
    std::optional<std::string>& slot(int index) {
        if (index < 1 || static_cast<std::size_t>(index) > m_values.size()) {
            throw SqlError("bind: column index out of range");
        }
        return m_values[static_cast<std::size_t>(index) - 1];
    }

    void execute() {
        // These pointers lead into m_values, which must not change until PQexecPrepared returns. A
        // null pointer stands for SQL NULL. Without lengths or formats libpq takes each value as
        // NUL-terminated text, and the final 0 asks for results as text, which the column readers
        // parse.
        std::vector<const char*> values;
        values.reserve(m_values.size());
        for (const auto& value : m_values) {
            values.push_back(value ? value->c_str() : nullptr);
        }
        m_result.reset(PQexecPrepared(m_connection, m_name.c_str(), static_cast<int>(values.size()),
                                      values.data(), nullptr, nullptr, 0));
        check(m_connection, m_result.get(), "step");
        if (changes_rows(m_result.get())) {
            m_changes = std::atoi(PQcmdTuples(m_result.get()));
        }
    }

    PGconn* m_connection;
    int& m_changes;
    std::string m_name;
    std::vector<std::optional<std::string>> m_values;
    ResultHandle m_result;
    int m_row = -1;
};

void ignore_notice(void* /*context*/, const char* /*message*/) {
    // Notices such as "relation already exists, skipping" are for people at
    // a console; the service's log has no place for them.
}

class PostgresqlConnection final : public Connection {
  public:
    explicit PostgresqlConnection(const std::string& uri) : m_handle(PQconnectdb(uri.c_str())) {
        if (m_handle == nullptr) {
            throw SqlError("connect: out of memory");
        }
        if (PQstatus(m_handle) != CONNECTION_OK) {
            // The message lives in the connection, so it is copied before PQfinish() frees it. The
            // destructor does not run when the constructor throws, so the handle is closed by
            // hand.
            const std::string message = "connect: " + trimmed(PQerrorMessage(m_handle));
            PQfinish(m_handle);
            throw SqlError(message);
        }
        PQsetNoticeProcessor(m_handle, ignore_notice, nullptr);
        // As SQLite's busy timeout does, a statement that waits this long for
        // another writer's lock fails instead of holding its caller forever.
        execute("SET lock_timeout = '5s'");
    }
    ~PostgresqlConnection() override {
        // Statements hold the handle and a reference to m_changes, and the base class is destroyed
        // only after both are gone, so this has to come first.
        forget_statements();
        PQfinish(m_handle);
    }
    PostgresqlConnection(const PostgresqlConnection&) = delete;
    PostgresqlConnection& operator=(const PostgresqlConnection&) = delete;
    PostgresqlConnection(PostgresqlConnection&&) = delete;
    PostgresqlConnection& operator=(PostgresqlConnection&&) = delete;

    void execute(const char* sql) override {
        const ResultHandle result(PQexec(m_handle, sql));
        check(m_handle, result.get(), "execute");
        if (changes_rows(result.get())) {
            m_changes = std::atoi(PQcmdTuples(result.get()));
        }
    }
    [[nodiscard]] int changes() const override { return m_changes; }
    [[nodiscard]] bool in_transaction() const override {
        // A failed transaction counts as open, since it still needs a rollback. A broken
        // connection reports PQTRANS_UNKNOWN and so counts as well.
        return PQtransactionStatus(m_handle) != PQTRANS_IDLE;
    }
    // Tells what libpq last saw: a server that went away while the connection was idle shows only
    // after a command fails.
    [[nodiscard]] bool usable() const override { return PQstatus(m_handle) == CONNECTION_OK; }
    // A plain BEGIN takes no write lock, unlike SQLite's BEGIN IMMEDIATE, so write transactions
    // can overlap and wait only where their locks collide.
    void begin_write() override { execute("BEGIN"); }

  protected:
    std::unique_ptr<Statement> compile(const std::string& sql) override {
        // Names run s1, s2 and so on and are not reused within a connection, because the server
        // refuses to prepare a name that exists.
        return std::make_unique<PostgresqlStatement>(m_handle, m_changes,
                                                     "s" + std::to_string(++m_prepared), sql);
    }

  private:
    PGconn* m_handle;
    int m_changes = 0;
    int m_prepared = 0;
};

class PostgresqlBackend final : public Backend {
  public:
    explicit PostgresqlBackend(std::string uri) : m_uri(std::move(uri)) {}

    [[nodiscard]] std::unique_ptr<Connection> connect() const override {
        return std::make_unique<PostgresqlConnection>(m_uri);
    }
    [[nodiscard]] std::string description() const override;
    [[nodiscard]] std::size_t connection_limit() const override { return pool_size; }
    [[nodiscard]] const std::vector<const char*>& migrations() const override {
        return postgresql_schema_migrations();
    }
    [[nodiscard]] std::size_t schema_version(Connection& connection) const override {
        // The lock lasts until the transaction ends, so the caller needs one open from here until
        // after set_schema_version(); outside one it would be released as soon as this command
        // finished. It comes before CREATE TABLE because two of those at once can collide despite
        // IF NOT EXISTS.
        connection.execute(migration_lock);
        connection.execute("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
        auto& query = connection.prepare("SELECT version FROM schema_version");
        const std::size_t version = query.step() ? static_cast<std::size_t>(query.integer(0)) : 0;
        query.reset();
        return version;
    }
    void set_schema_version(Connection& connection, std::size_t version) const override {
        connection.execute("DELETE FROM schema_version");
        connection.prepare("INSERT INTO schema_version (version) VALUES (?1)")
            .bind(1, static_cast<std::int64_t>(version))
            .run();
    }

  private:
    std::string m_uri;
};

// The database's name and where it is, without the user's password.
std::string PostgresqlBackend::description() const {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(m_uri.c_str(), &error);
    if (options == nullptr) {
        // The parser's error text can quote parts of the URI, so it is freed without being shown.
        PQfreemem(error);
        return "postgresql (an unreadable connection URI)";
    }
    std::string database;
    std::string host;
    std::string port;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        const std::string value = option->val != nullptr ? option->val : "";
        if (std::strcmp(option->keyword, "dbname") == 0) {
            database = value;
        } else if (std::strcmp(option->keyword, "host") == 0) {
            host = value;
        } else if (std::strcmp(option->keyword, "port") == 0) {
            port = value;
        }
    }
    PQconninfoFree(options);
    // With dbname runs, host db and port 5433 the text is "postgresql database runs on db port
    // 5433"; with none of them it is "postgresql database (default) on the default socket".
    std::string text = "postgresql database " + (database.empty() ? "(default)" : database);
    text += " on " + (host.empty() ? std::string("the default socket") : host);
    if (!port.empty()) {
        text += " port " + port;
    }
    return text;
}

}  // namespace

bool is_postgresql_uri(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

// Opens no connection yet: a URI that does not work shows as an SqlError from connect().
std::unique_ptr<Backend> postgresql_backend(std::string uri) {
    return std::make_unique<PostgresqlBackend>(std::move(uri));
}

}  // namespace orvel::service
