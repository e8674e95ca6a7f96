// The order in which a user's bridges are listed, on the service's database.
#include <gtest/gtest.h>

#include "accounts.h"
#include "bridges.h"
#include "postgresql_backend.h"
#include "postgresql_cluster.h"
#include "process.h"

namespace orvel::service {
namespace {

class BridgeOrder : public ::testing::TestWithParam<testing::Backend> {};

TEST_P(BridgeOrder, EnrolmentsWithinOneMillisecondAreListedNewestFirst) {
    // created_at counts milliseconds, so it cannot tell apart two enrolments
    // made within one; breaking the tie on the random bridge id put them in
    // any order, and the newer bridge could be listed after the older one.
    const testing::TempDir directory;
    auto opened = GetParam() == testing::Backend::sqlite
                      ? Database::open(directory.path() / "orvel.db")
                      : Database::open(postgresql_backend(
                            testing::PostgresqlCluster::shared().create_database()));
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    Database& database = *opened.value();
    auto user = create_user(database, "hal@example.org", "Hal", "order-password");
    ASSERT_TRUE(user.ok()) << user.error().message;

    // Inserted in this order, so that neither ascending nor descending ids
    // give the newest first.
    const std::vector<std::string> inserted = {"b", "a", "c"};
    const auto stored = database.write([&](Connection& connection) -> Status {
        auto& insert = connection.prepare(
            "INSERT INTO bridges (id, user_id, hostname, secret_digest, created_at) "
            "VALUES (?1, ?2, 'same-host', ?1, 1700000000000)");
        for (const auto& id : inserted) {
            insert.reset();
            insert.bind(1, id).bind(2, user->id);
            insert.run();
        }
        return Done{};
    });
    ASSERT_TRUE(stored.ok()) << stored.error().message;

    auto listed = list_bridges(database, user->id);
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    std::vector<std::string> ids;
    for (const auto& bridge : listed.value()) {
        ids.push_back(bridge.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "b"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, BridgeOrder, testing::every_backend(), testing::backend_name);

}  // namespace
}  // namespace orvel::service
