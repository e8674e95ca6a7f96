#include "database.h"

#include <chrono>

#include "sqlite_backend.h"

namespace orvel::service {

namespace {

// A reader or writer that finds every connection of a capped pool busy waits
// this long for one to come back before its request fails.
constexpr auto connection_wait = std::chrono::seconds(30);

}  // namespace

bool is_disk_full(const Error& error) {
    return error.message.starts_with(disk_full_message);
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

Statement& Connection::prepare(const std::string& sql) {
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        found = m_statements.emplace(sql, compile(sql)).first;
    }
    found->second->reset();
    return *found->second;
}

void Connection::reset_statements() {
    for (auto& [sql, statement] : m_statements) {
        statement->reset();
    }
}

Transaction::Transaction(Connection& connection) : m_connection(connection) {
    m_connection.begin_write();
}

Transaction::~Transaction() {
    if (!m_open) {
        return;
    }
    m_connection.reset_statements();
    try {
        m_connection.execute("ROLLBACK");
    } catch (...) {
        // The engine closed the transaction itself, or the rollback failed;
        // the pool then closes the connection instead of keeping it.
    }
}

void Transaction::commit() {
    m_connection.reset_statements();
    m_connection.execute("COMMIT");
    m_open = false;
}

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& path) {
    return open(sqlite_backend(path));
}

Result<std::unique_ptr<Database>> Database::open(std::unique_ptr<Backend> backend) {
    std::unique_ptr<Database> database(new Database(std::move(backend)));
    auto migrated = database->migrate();
    if (!migrated.ok()) {
        // Start-up errors reach whoever runs the service, who needs to know
        // which database to look at.
        return make_error("the database " + database->description() + ": " +
                          migrated.error().message);
    }
    return database;
}

Result<Database::Lease> Database::borrow() {
    {
        std::unique_lock lock(m_pool_mutex);
        const std::size_t limit = m_backend->connection_limit();
        const bool available = m_returned.wait_for(
            lock, connection_wait, [&] { return !m_idle.empty() || limit == 0 || m_open < limit; });
        if (!available) {
            return make_error("no database connection came free in time");
        }
        if (!m_idle.empty()) {
            Connection* connection = m_idle.back().release();
            m_idle.pop_back();
            return Lease(connection, Returner{this});
        }
        ++m_open;
    }
    try {
        return Lease(m_backend->connect().release(), Returner{this});
    } catch (const SqlError& error) {
        const std::lock_guard lock(m_pool_mutex);
        --m_open;
        m_returned.notify_one();
        return make_error(error.what());
    }
}

void Database::give_back(Connection* connection) {
    connection->reset_statements();
    const std::lock_guard lock(m_pool_mutex);
    // A connection still inside a transaction would hold the engine's write
    // lock for every later writer; closing it rolls the transaction back.
    if (connection->in_transaction() || !connection->usable()) {
        delete connection;
        --m_open;
    } else {
        m_idle.emplace_back(connection);
    }
    m_returned.notify_one();
}

Status Database::migrate() {
    return write([this](Connection& connection) -> Status {
        const std::size_t current = m_backend->schema_version(connection);
        const auto& migrations = m_backend->migrations();
        if (current > migrations.size()) {
            return make_error("the database was written by a newer version of orvel-service");
        }
        if (current == migrations.size()) {
            return Done{};
        }
        for (std::size_t index = current; index < migrations.size(); ++index) {
            connection.execute(migrations[index]);
        }
        m_backend->set_schema_version(connection, migrations.size());
        return Done{};
    });
}

}  // namespace orvel::service
