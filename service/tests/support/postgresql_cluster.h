#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace orvel::testing {

// The storage engines the service runs on; behaviour tests run on each.
enum class Backend { sqlite, postgresql };

inline auto every_backend() {
    return ::testing::Values(Backend::sqlite, Backend::postgresql);
}

// Names a parameterised case after its engine, e.g. "Sqlite" or "Postgresql".
std::string backend_name(const ::testing::TestParamInfo<Backend>& info);
// How GoogleTest shows the engine in a case's description; GoogleTest looks
// the function up by this name.
void PrintTo(Backend backend, std::ostream* out);  // NOLINT(readability-identifier-naming)

// A throwaway PostgreSQL cluster: initdb into a temporary folder, listening
// only on a unix socket in that folder, run by an unprivileged user when the
// tests run as root (PostgreSQL refuses to run as root). It is started on
// first use and stopped and removed when the test program ends. Without
// PostgreSQL installed, using it throws, so those cases fail instead of being
// skipped.
class PostgresqlCluster {
  public:
    static PostgresqlCluster& shared();
    ~PostgresqlCluster();
    PostgresqlCluster(const PostgresqlCluster&) = delete;
    PostgresqlCluster& operator=(const PostgresqlCluster&) = delete;
    PostgresqlCluster(PostgresqlCluster&&) = delete;
    PostgresqlCluster& operator=(PostgresqlCluster&&) = delete;

    // Creates an empty database of its own for one test and gives its
    // connection URI.
    std::string create_database();

  private:
    PostgresqlCluster();
    void start();
    void stop();
    void create_data(const std::filesystem::path& data) const;
    [[nodiscard]] std::vector<std::string> as_owner(std::vector<std::string> arguments) const;
    [[nodiscard]] std::string uri(const std::string& database) const;
    void run(const std::vector<std::string>& arguments, const std::string& what) const;

    std::filesystem::path m_binaries;
    std::filesystem::path m_folder;
    std::string m_owner;
    bool m_switch_user = false;
    bool m_started = false;
    int m_databases = 0;
};

}  // namespace orvel::testing
