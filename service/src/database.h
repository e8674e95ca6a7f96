#pragma once

#include <condition_variable>
#include <cstddef>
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
    // The database found no room on the disk (or, for SQLite, in the
    // database's page limit).
    [[nodiscard]] bool disk_full() const { return m_disk_full; }

  private:
    bool m_disk_full;
};

// How every error of a write refused for want of disk space begins, so that
// callers far from the database can answer it as such.
inline constexpr std::string_view disk_full_message = "database write failed: the disk is full";
bool is_disk_full(const Error& error);

// One prepared statement. Values are always bound, never spliced into the
// SQL text, so no outside input can change what a statement does. Each
// storage engine implements the few primitives at the bottom; callers see
// the same statement whichever engine runs it.
class Statement {
  public:
    Statement() = default;
    virtual ~Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&&) = delete;
    Statement& operator=(Statement&&) = delete;

    Statement& bind(int index, std::int64_t value) {
        bind_integer(index, value);
        return *this;
    }
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value) {
        bind_real(index, value);
        return *this;
    }
    Statement& bind(int index, std::string_view value) {
        bind_text(index, value);
        return *this;
    }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    // Binds text that stays where it is, unchanged, until the statement is
    // reset: an engine may then read it in place rather than copy it, which
    // counts when a statement stores hundreds of output lines.
    Statement& bind_lasting(int index, std::string_view value) {
        bind_lasting_text(index, value);
        return *this;
    }
    Statement& bind_null(int index) {
        bind_no_value(index);
        return *this;
    }
    template <typename Value>
    Statement& bind(int index, const std::optional<Value>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }

    // Advances to the next row; false when there is none.
    virtual bool step() = 0;
    // Runs a statement that yields no rows.
    void run() {
        while (step()) {
        }
    }
    // Ends the statement's rows and clears its bindings.
    virtual void reset() = 0;

    [[nodiscard]] virtual bool is_null(int column) const = 0;
    [[nodiscard]] virtual std::int64_t integer(int column) const = 0;
    [[nodiscard]] virtual double real(int column) const = 0;
    [[nodiscard]] std::string text(int column) const { return std::string(text_view(column)); }
    [[nodiscard]] virtual std::string_view text_view(int column) const = 0;
    [[nodiscard]] std::optional<std::int64_t> optional_integer(int column) const;
    [[nodiscard]] std::optional<std::string> optional_text(int column) const;

  protected:
    virtual void bind_integer(int index, std::int64_t value) = 0;
    virtual void bind_real(int index, double value) = 0;
    virtual void bind_text(int index, std::string_view value) = 0;
    virtual void bind_no_value(int index) = 0;
    virtual void bind_lasting_text(int index, std::string_view value) { bind_text(index, value); }
};

// One connection to the database, of whichever engine. The SQL texts that
// callers prepare are SQLite's (`?N` placeholders and all); an engine that
// speaks another dialect translates them when it compiles them.
class Connection {
  public:
    Connection() = default;
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&&) = delete;
    Connection& operator=(Connection&&) = delete;

    // A prepared statement kept for the life of the connection, reset and
    // with its bindings cleared, ready to bind.
    Statement& prepare(const std::string& sql);
    // Runs one or more statements that take no values, as written.
    virtual void execute(const char* sql) = 0;
    // The rows the last INSERT, UPDATE or DELETE changed.
    [[nodiscard]] virtual int changes() const = 0;
    // A statement left on a row holds its read snapshot open; ending them all
    // before a commit and before the connection goes back to the pool keeps
    // every later read current.
    void reset_statements();
    // True while a transaction is open on this connection.
    [[nodiscard]] virtual bool in_transaction() const = 0;
    // False once the connection can no longer be used, e.g. after the
    // database server went away; the pool then drops it.
    [[nodiscard]] virtual bool usable() const { return true; }
    // Opens a transaction that will write, taking the engine's write lock at
    // once where it has one, so a writer never fails halfway for want of it.
    virtual void begin_write() = 0;

  protected:
    virtual std::unique_ptr<Statement> compile(const std::string& sql) = 0;
    // Finalises every kept statement; an engine calls it before it closes
    // its handle, which the statements still refer to.
    void forget_statements() { m_statements.clear(); }

  private:
    std::map<std::string, std::unique_ptr<Statement>, std::less<>> m_statements;
};

// One write transaction on a connection: begun by the constructor, ended by
// commit(), and rolled back by the destructor unless it was committed,
// whichever way the scope is left.
class Transaction {
  public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction(Transaction&&) = delete;
    Transaction& operator=(Transaction&&) = delete;

    void commit();

  private:
    Connection& m_connection;
    bool m_open = true;
};

// What differs between the storage engines beyond their statements: how to
// connect, how many connections to keep, and how the schema's version is
// kept.
class Backend {
  public:
    Backend() = default;
    virtual ~Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    Backend(Backend&&) = delete;
    Backend& operator=(Backend&&) = delete;

    // Raises SqlError when the database cannot be reached.
    [[nodiscard]] virtual std::unique_ptr<Connection> connect() const = 0;
    // Names the database in start-up errors and the service's log, without
    // any password.
    [[nodiscard]] virtual std::string description() const = 0;
    // Connections open at once; zero for no limit.
    [[nodiscard]] virtual std::size_t connection_limit() const = 0;
    // The schema's steps for this engine, oldest first.
    [[nodiscard]] virtual const std::vector<const char*>& migrations() const = 0;
    // Inside the migration's write transaction: the version the database is
    // at, and the version it is now brought to.
    [[nodiscard]] virtual std::size_t schema_version(Connection& connection) const = 0;
    virtual void set_schema_version(Connection& connection, std::size_t version) const = 0;
};

// A database behind a small pool of connections: readers run side by side,
// writers take turns through one lock so no writer ever waits on the
// engine's own write lock inside a transaction.
class Database {
  public:
    // SQLite in the file at `path`.
    static Result<std::unique_ptr<Database>> open(const std::filesystem::path& path);
    static Result<std::unique_ptr<Database>> open(std::unique_ptr<Backend> backend);

    [[nodiscard]] std::string description() const { return m_backend->description(); }

    template <typename Function>
    auto read(Function&& function) -> decltype(function(std::declval<Connection&>())) {
        auto lease = ORVEL_TRY(borrow());
        try {
            return function(*lease);
        } catch (const SqlError& error) {
            return make_error(std::string("database read failed: ") + error.what());
        }
    }

    // Runs `function` inside one write transaction; it commits when the
    // function succeeds and rolls back on every other way out: an error
    // value, a failed statement or commit, or any other exception, which then
    // goes on to the caller. No connection ever goes back to the pool, or on
    // to the next writer, with the transaction (and its locks) open.
    template <typename Function>
    auto write(Function&& function) -> decltype(function(std::declval<Connection&>())) {
        const std::lock_guard lock(m_write_mutex);
        auto lease = ORVEL_TRY(borrow());
        Connection& connection = *lease;
        try {
            Transaction transaction(connection);
            auto result = function(connection);
            if (result.ok()) {
                transaction.commit();
            }
            return result;
        } catch (const SqlError& error) {
            if (error.disk_full()) {
                return make_error(std::string(disk_full_message) + " (" + error.what() + ")");
            }
            return make_error(std::string("database write failed: ") + error.what());
        }
    }

  private:
    struct Returner {
        Database* database;
        void operator()(Connection* connection) const { database->give_back(connection); }
    };
    using Lease = std::unique_ptr<Connection, Returner>;

    explicit Database(std::unique_ptr<Backend> backend) : m_backend(std::move(backend)) {}
    Result<Lease> borrow();
    void give_back(Connection* connection);
    Status migrate();

    std::unique_ptr<Backend> m_backend;
    std::mutex m_pool_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Connection>> m_idle{};
    std::size_t m_open = 0;
    std::mutex m_write_mutex;
};

}  // namespace orvel::service
