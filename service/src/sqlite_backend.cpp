/*
 * Runs the service's SQL on SQLite through its C API. The backend holds only a path; connect opens
 * a new SqliteConnection from it, whose compile turns SQL text into SqliteStatement objects that
 * borrow the connection's handle. A statement is bound, stepped until step returns false, then
 * reset for its next use; its columns hold a row only after a step that returned true. Failures to
 * prepare, bind, step or execute are thrown as SqlError, together with whether the database was
 * full.
 */
#include "sqlite_backend.h"

#include "schema.h"

namespace orvel::service {

namespace {

bool is_full(sqlite3* connection) {
    // The low byte of an extended code is its primary code, so every variant of one error compares
    // equal: 266, a failed read, gives 266 & 0xff = 10, the plain I/O error.
    return (sqlite3_extended_errcode(connection) & 0xff) == SQLITE_FULL;
}

// Must run right after the failing call, since the next call on the same connection may replace
// the code and the message read here.
[[noreturn]] void fail(sqlite3* connection, std::string_view action) {
    throw SqlError(std::string(action) + ": " + sqlite3_errmsg(connection), is_full(connection));
}

class SqliteStatement final : public Statement {
  public:
    SqliteStatement(sqlite3* connection, std::string_view sql) : m_connection(connection) {
        // The length is passed because a string_view need not end in a zero byte. The persistent
        // flag tells SQLite that the statement will be kept and reused.
        if (sqlite3_prepare_v3(connection, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) != SQLITE_OK) {
            fail(connection, "prepare");
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(m_statement); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement(SqliteStatement&&) = delete;
    SqliteStatement& operator=(SqliteStatement&&) = delete;

    bool step() override {
        const int code = sqlite3_step(m_statement);
        if (code == SQLITE_ROW) {
            return true;
        }
        if (code == SQLITE_DONE) {
            return false;
        }
        fail(m_connection, "step");
    }

    void reset() override {
        // The result is ignored because sqlite3_reset only repeats the error of the last step.
        // Resetting keeps the bound values, so they are cleared separately, and a parameter left
        // unbound next time is NULL rather than an old value.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

    // Ask this before reading the column as another type: after a conversion SQLite no longer
    // defines what the column's type is.
    [[nodiscard]] bool is_null(int column) const override {
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
    }
    [[nodiscard]] std::int64_t integer(int column) const override {
        return sqlite3_column_int64(m_statement, column);
    }
    [[nodiscard]] double real(int column) const override {
        return sqlite3_column_double(m_statement, column);
    }
    // The view points into memory SQLite owns and ends with the next step, reset or destruction of
    // the statement. NULL also gives an empty view, so only is_null tells it from empty text. The
    // text is fetched before its size, because fetching may convert the value and change its
    // length.
    [[nodiscard]] std::string_view text_view(int column) const override {
        const auto* bytes = sqlite3_column_text(m_statement, column);
        if (bytes == nullptr) {
            return {};
        }
        return {reinterpret_cast<const char*>(bytes),
                static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
    }

  protected:
    void bind_integer(int index, std::int64_t value) override {
        check_bound(sqlite3_bind_int64(m_statement, index, value));
    }
    void bind_real(int index, double value) override {
        check_bound(sqlite3_bind_double(m_statement, index, value));
    }
    void bind_text(int index, std::string_view value) override {
        // SQLITE_TRANSIENT makes SQLite copy the bytes before it returns, so the caller may free
        // them at once.
        check_bound(sqlite3_bind_text64(m_statement, index, value.data(), value.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void bind_no_value(int index) override { check_bound(sqlite3_bind_null(m_statement, index)); }
    void bind_lasting_text(int index, std::string_view value) override {
        // SQLITE_STATIC makes no copy: the caller's bytes must stay alive and unchanged until the
        // parameter is bound again or cleared, or the statement is destroyed.
        check_bound(sqlite3_bind_text64(m_statement, index, value.data(), value.size(),
                                        SQLITE_STATIC, SQLITE_UTF8));
    }

  private:
    void check_bound(int code) const {
        if (code != SQLITE_OK) {
            fail(m_connection, "bind");
        }
    }

    sqlite3* m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

class SqliteBackend final : public Backend {
  public:
    explicit SqliteBackend(std::filesystem::path path) : m_path(std::move(path)) {}

    [[nodiscard]] std::unique_ptr<Connection> connect() const override {
        return std::make_unique<SqliteConnection>(m_path);
    }
    [[nodiscard]] std::string description() const override { return m_path.string(); }
    // Connections are cheap, and readers never wait for one another.
    [[nodiscard]] std::size_t connection_limit() const override { return 0; }
    [[nodiscard]] const std::vector<const char*>& migrations() const override {
        return sqlite_schema_migrations();
    }
    [[nodiscard]] std::size_t schema_version(Connection& connection) const override {
        // SQLite keeps this number in the database file, and it is 0 in a new one. The reset below
        // ends the read, which would otherwise stay open with the statement.
        auto& query = connection.prepare("PRAGMA user_version");
        query.step();
        const auto version = static_cast<std::size_t>(query.integer(0));
        query.reset();
        return version;
    }
    void set_schema_version(Connection& connection, std::size_t version) const override {
        const std::string statement = "PRAGMA user_version = " + std::to_string(version);
        connection.execute(statement.c_str());
    }

  private:
    std::filesystem::path m_path;
};

}  // namespace

std::unique_ptr<Backend> sqlite_backend(const std::filesystem::path& path) {
    return std::make_unique<SqliteBackend>(path);
}

SqliteConnection::SqliteConnection(const std::filesystem::path& path) {
    // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must never use one
    // connection at the same time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_handle, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and needs closing;
        // the message is copied before the close frees it.
        const std::string message =
            m_handle != nullptr ? sqlite3_errmsg(m_handle) : "out of memory";
        sqlite3_close(m_handle);
        throw SqlError("open " + path.string() + ": " + message);
    }
    // Set first, so that the statements below also wait up to 5 seconds for another connection's
    // lock. WAL mode is stored in the file, but the other two settings last only as long as the
    // connection and are made each time.
    sqlite3_busy_timeout(m_handle, 5000);
    execute("PRAGMA journal_mode = WAL");
    execute("PRAGMA synchronous = NORMAL");
    execute("PRAGMA foreign_keys = ON");
}

SqliteConnection::~SqliteConnection() {
    // Statements go first, since sqlite3_close refuses to close a connection that still has some.
    forget_statements();
    sqlite3_close(m_handle);
}

std::unique_ptr<Statement> SqliteConnection::compile(const std::string& sql) {
    return std::make_unique<SqliteStatement>(m_handle, sql);
}

void SqliteConnection::execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_handle, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied because SQLite allocated the message and it has to be freed before the throw.
        std::string text = message != nullptr ? message : sqlite3_errmsg(m_handle);
        sqlite3_free(message);
        throw SqlError(text, is_full(m_handle));
    }
}

int SqliteConnection::changes() const {
    return sqlite3_changes(m_handle);
}

bool SqliteConnection::in_transaction() const {
    // Asked of SQLite rather than tracked, because some errors, a full disk among them, can roll a
    // transaction back by themselves.
    return sqlite3_get_autocommit(m_handle) == 0;
}

void SqliteConnection::begin_write() {
    // Takes the write lock at the start, so waiting for another writer happens here and not
    // halfway, where a transaction that has already read may fail without waiting.
    execute("BEGIN IMMEDIATE");
}

}  // namespace orvel::service
