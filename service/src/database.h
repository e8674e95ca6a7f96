#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace orvel::service {

// Raised only inside this layer; Database::read and Database::write turn it
// into an error value before it reaches any caller.
class SqlError : public std::runtime_error {
  public:
    explicit SqlError(const std::string& what, bool disk_full = false)
        : std::runtime_error(what), m_disk_full(disk_full) {}
    // SQLite found no room on the disk (or in the database's page limit).
    [[nodiscard]] bool disk_full() const { return m_disk_full; }

  private:
    bool m_disk_full;
};

// How every error of a write refused for want of disk space begins, so that
// callers far from the database can answer it as such.
inline constexpr std::string_view disk_full_message = "database write failed: the disk is full";
bool is_disk_full(const Error& error);

// One prepared statement. Values are always bound, never spliced into the
// SQL text, so no outside input can change what a statement does.
class Statement {
  public:
    Statement(sqlite3* connection, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Statement& bind_null(int index);
    template <typename Value>
    Statement& bind(int index, const std::optional<Value>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }

    // Advances to the next row; false when there is none.
    bool step();
    // Runs a statement that yields no rows.
    void run();
    void reset();

    [[nodiscard]] bool is_null(int column) const;
    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] std::string text(int column) const;
    [[nodiscard]] std::string_view text_view(int column) const;
    [[nodiscard]] std::optional<std::int64_t> optional_integer(int column) const;
    [[nodiscard]] std::optional<std::string> optional_text(int column) const;

  private:
    sqlite3* m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

class Connection {
  public:
    explicit Connection(const std::filesystem::path& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A prepared statement kept for the life of the connection, reset and
    // with its bindings cleared, ready to bind.
    Statement& prepare(const std::string& sql);
    void execute(const char* sql);
    [[nodiscard]] int changes() const;
    // A statement left on a row holds its read snapshot open; ending them all
    // before a commit and before the connection goes back to the pool keeps
    // every later read current.
    void reset_statements();
    // True while a transaction is open on this connection.
    [[nodiscard]] bool in_transaction() const;

  private:
    sqlite3* m_handle = nullptr;
    std::map<std::string, std::unique_ptr<Statement>, std::less<>> m_statements;
};

// One immediate transaction on a connection: begun by the constructor, ended
// by commit(), and rolled back by the destructor unless it was committed,
// whichever way the scope is left.
class Transaction {
  public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

  private:
    Connection& m_connection;
    bool m_open = true;
};

// SQLite in WAL mode behind a small pool of connections: readers run side by
// side, writers take turns through one lock so no writer ever waits on
// SQLite's busy handler inside a transaction.
class Database {
  public:
    static Result<std::unique_ptr<Database>> open(const std::filesystem::path& path);

    template <typename Function>
    auto read(Function&& function) -> decltype(function(std::declval<Connection&>())) {
        auto lease = borrow();
        if (!lease.ok()) {
            return lease.error();
        }
        try {
            return function(*lease.value());
        } catch (const SqlError& error) {
            return Error{std::string("database read failed: ") + error.what()};
        }
    }

    // Runs `function` inside one immediate transaction; it commits when the
    // function succeeds and rolls back on every other way out: an error
    // value, a failed statement or commit, or any other exception, which then
    // goes on to the caller. No connection ever goes back to the pool, or on
    // to the next writer, with the transaction (and SQLite's write lock) open.
    template <typename Function>
    auto write(Function&& function) -> decltype(function(std::declval<Connection&>())) {
        const std::lock_guard lock(m_write_mutex);
        auto lease = borrow();
        if (!lease.ok()) {
            return lease.error();
        }
        Connection& connection = *lease.value();
        try {
            Transaction transaction(connection);
            auto result = function(connection);
            if (result.ok()) {
                transaction.commit();
            }
            return result;
        } catch (const SqlError& error) {
            if (error.disk_full()) {
                return Error{std::string(disk_full_message) + " (" + error.what() + ")"};
            }
            return Error{std::string("database write failed: ") + error.what()};
        }
    }

  private:
    struct Returner {
        Database* database;
        void operator()(Connection* connection) const { database->give_back(connection); }
    };
    using Lease = std::unique_ptr<Connection, Returner>;

    explicit Database(std::filesystem::path path) : m_path(std::move(path)) {}
    Result<Lease> borrow();
    void give_back(Connection* connection);
    Result<Unit> migrate();

    std::filesystem::path m_path;
    std::mutex m_pool_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle{};
    std::mutex m_write_mutex;
};

}  // namespace orvel::service
