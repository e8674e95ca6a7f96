/*
 * Offers SQLite in two ways: a factory for callers that need only a Backend, and the connection
 * class itself, which owns one SQLite handle and runs its statements on it.
 */
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "database.h"

namespace orvel::service {

// SQLite in WAL mode, one file in the data directory: the embedded default.
std::unique_ptr<Backend> sqlite_backend(const std::filesystem::path& path);

// Neither copied nor moved, as it alone closes its handle and its statements keep the raw pointer.
class SqliteConnection final : public Connection {
  public:
    explicit SqliteConnection(const std::filesystem::path& path);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    SqliteConnection(SqliteConnection&&) = delete;
    SqliteConnection& operator=(SqliteConnection&&) = delete;

    void execute(const char* sql) override;
    [[nodiscard]] int changes() const override;
    [[nodiscard]] bool in_transaction() const override;
    void begin_write() override;

  protected:
    std::unique_ptr<Statement> compile(const std::string& sql) override;

  private:
    sqlite3* m_handle = nullptr;
};

}  // namespace orvel::service
