#include "database.h"

#include "schema.h"

namespace orvel::service {

namespace {

bool is_full(sqlite3* connection) {
    return (sqlite3_extended_errcode(connection) & 0xff) == SQLITE_FULL;
}

[[noreturn]] void fail(sqlite3* connection, std::string_view action) {
    throw SqlError(std::string(action) + ": " + sqlite3_errmsg(connection), is_full(connection));
}

}  // namespace

bool is_disk_full(const Error& error) {
    return error.message.starts_with(disk_full_message);
}

Statement::Statement(sqlite3* connection, std::string_view sql) : m_connection(connection) {
    if (sqlite3_prepare_v3(connection, sql.data(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) != SQLITE_OK) {
        fail(connection, "prepare");
    }
}

Statement::~Statement() {
    sqlite3_finalize(m_statement);
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK) {
        fail(m_connection, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (sqlite3_bind_double(m_statement, index, value) != SQLITE_OK) {
        fail(m_connection, "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    if (sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        fail(m_connection, "bind");
    }
    return *this;
}

Statement& Statement::bind_null(int index) {
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK) {
        fail(m_connection, "bind");
    }
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    fail(m_connection, "step");
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(m_statement, column);
}

std::string Statement::text(int column) const {
    return std::string(text_view(column));
}

std::string_view Statement::text_view(int column) const {
    const auto* bytes = sqlite3_column_text(m_statement, column);
    if (bytes == nullptr) {
        return {};
    }
    return {reinterpret_cast<const char*>(bytes),
            static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
}

std::optional<std::int64_t> Statement::optional_integer(int column) const {
    if (is_null(column)) {
        return std::nullopt;
    }
    return integer(column);
}

std::optional<std::string> Statement::optional_text(int column) const {
    if (is_null(column)) {
        return std::nullopt;
    }
    return text(column);
}

Connection::Connection(const std::filesystem::path& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_handle, flags, nullptr) != SQLITE_OK) {
        const std::string message =
            m_handle != nullptr ? sqlite3_errmsg(m_handle) : "out of memory";
        sqlite3_close(m_handle);
        throw SqlError("open " + path.string() + ": " + message);
    }
    sqlite3_busy_timeout(m_handle, 5000);
    execute("PRAGMA journal_mode = WAL");
    execute("PRAGMA synchronous = NORMAL");
    execute("PRAGMA foreign_keys = ON");
}

Connection::~Connection() {
    m_statements.clear();
    sqlite3_close(m_handle);
}

Statement& Connection::prepare(const std::string& sql) {
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        found = m_statements.emplace(sql, std::make_unique<Statement>(m_handle, sql)).first;
    }
    found->second->reset();
    return *found->second;
}

void Connection::execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_handle, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message != nullptr ? message : sqlite3_errmsg(m_handle);
        sqlite3_free(message);
        throw SqlError(text, is_full(m_handle));
    }
}

int Connection::changes() const {
    return sqlite3_changes(m_handle);
}

void Connection::reset_statements() {
    for (auto& [sql, statement] : m_statements) {
        statement->reset();
    }
}

bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(m_handle) == 0;
}

Transaction::Transaction(Connection& connection) : m_connection(connection) {
    m_connection.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!m_open) {
        return;
    }
    m_connection.reset_statements();
    try {
        m_connection.execute("ROLLBACK");
    } catch (...) {
        // SQLite closed the transaction itself, or the rollback failed; the
        // pool then closes the connection instead of keeping it.
    }
}

void Transaction::commit() {
    m_connection.reset_statements();
    m_connection.execute("COMMIT");
    m_open = false;
}

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& path) {
    std::unique_ptr<Database> database(new Database(path));
    auto migrated = database->migrate();
    if (!migrated.ok()) {
        // Start-up errors reach whoever runs the service, who needs to know
        // which file to look at.
        return Error{"the database " + path.string() + ": " + migrated.error().message};
    }
    return database;
}

Result<Database::Lease> Database::borrow() {
    {
        const std::lock_guard lock(m_pool_mutex);
        if (!m_idle.empty()) {
            Connection* connection = m_idle.back().release();
            m_idle.pop_back();
            return Lease(connection, Returner{this});
        }
    }
    try {
        return Lease(new Connection(m_path), Returner{this});
    } catch (const SqlError& error) {
        return Error{error.what()};
    }
}

void Database::give_back(Connection* connection) {
    connection->reset_statements();
    // A connection still inside a transaction would hold SQLite's write lock
    // for every later writer; closing it rolls the transaction back.
    if (connection->in_transaction()) {
        delete connection;
        return;
    }
    const std::lock_guard lock(m_pool_mutex);
    m_idle.emplace_back(connection);
}

Result<Unit> Database::migrate() {
    return write([](Connection& connection) -> Result<Unit> {
        auto& version_query = connection.prepare("PRAGMA user_version");
        version_query.step();
        const auto current = static_cast<std::size_t>(version_query.integer(0));
        version_query.reset();
        const auto& migrations = schema_migrations();
        if (current > migrations.size()) {
            return Error{"the database was written by a newer version of orvel-service"};
        }
        for (std::size_t index = current; index < migrations.size(); ++index) {
            connection.execute(migrations[index]);
        }
        const std::string set_version =
            "PRAGMA user_version = " + std::to_string(migrations.size());
        connection.execute(set_version.c_str());
        return Unit{};
    });
}

}  // namespace orvel::service
