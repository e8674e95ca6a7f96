// The pieces that tie instances on one PostgreSQL database together, each
// on a real throwaway cluster: the link's notifications, the bridge holds
// it keeps across a lost session, and the watchdog's lock.
#include "instance_link.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "catalogue.h"
#include "database.h"
#include "postgresql_backend.h"
#include "postgresql_cluster.h"
#include "process.h"
#include "watchdog_lock.h"

namespace orvel::testing {
namespace {

using service::Connection;
using service::InstanceLink;
using service::WatchdogLock;

// What one link's handlers were given, in order.
class Heard {
  public:
    // Both handlers write into one list as plain text, so the order across the two kinds is kept:
    // run key 7 with newest seq 3 becomes "run 7 3", and a message becomes "bridge-1: first". They
    // capture this object, so it must outlive the link; the tests declare each Heard before its
    // link for that reason.
    InstanceLink::Handlers handlers() {
        return InstanceLink::Handlers{
            .run_changed =
                [this](std::int64_t run_key, std::int64_t newest_seq) {
                    add("run " + std::to_string(run_key) + " " + std::to_string(newest_seq));
                },
            .bridge_message = [this](
                                  const std::string& bridge_id,
                                  const std::string& payload) { add(bridge_id + ": " + payload); },
        };
    }
    // Waits until `count` things were heard and gives all of them.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // A timeout is not reported here. The caller gets whatever was heard, and its comparison
        // fails showing the actual items. Items beyond `count` are returned too, so an unexpected
        // extra one also breaks the comparison.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_items.size() >= count; });
        return m_items;
    }

  private:
    void add(std::string item) {
        {
            const std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(item));
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_items;
};

class InstanceLinkTest : public ::testing::Test {
  protected:
    // Throws instead of asserting, because a fatal gtest assertion cannot be used in a function
    // that returns a value.
    std::unique_ptr<InstanceLink> link(Heard& heard) {
        auto started = InstanceLink::start(uri, heard.handlers());
        if (!started.ok()) {
            throw std::runtime_error(started.error().message);
        }
        return std::move(started.value());
    }

    // Runs SQL that yields one integer, on a session of the test's own.
    std::int64_t query_integer(const std::string& sql) {
        auto value = database->read([&](Connection& connection) -> service::Result<std::int64_t> {
            auto& query = connection.prepare(sql);
            // A query without rows gives -1, which no caller here expects as an answer.
            return query.step() ? query.integer(0) : -1;
        });
        if (!value.ok()) {
            throw std::runtime_error(value.error().message);
        }
        return value.value();
    }

    // A run with `lines` stored lines; its key.
    std::int64_t run_with_lines(int lines) {
        auto key = database->write([&](Connection& connection) -> service::Result<std::int64_t> {
            connection.execute(
                "INSERT INTO users (email, password_hash, created_at) VALUES ('a@b.c', 'x', 0)");
            // The SELECT makes one run for each user, so this relies on the user inserted above
            // being the only one. The fixed email and run id likewise suit one call per test.
            auto& run = connection.prepare(
                "INSERT INTO runs (id, user_id, pack_id, license_id, bridge_id, status, "
                "created_at) SELECT 'run-1', id, 'demo-hello', 'l', 'b', 'running', 0 FROM users "
                "RETURNING key");
            run.step();
            const auto run_key = run.integer(0);
            run.reset();
            auto& line = connection.prepare(
                "INSERT INTO run_lines (run_key, seq, stream, line) VALUES (?1, ?2, 0, 'text')");
            for (int seq = 1; seq <= lines; ++seq) {
                // One prepared statement serves every line, so it is reset before new values are
                // bound. Seqs run from 1 to `lines`, which makes the newest seq equal to `lines`.
                line.reset();
                line.bind(1, run_key).bind(2, seq).run();
            }
            return run_key;
        });
        if (!key.ok()) {
            throw std::runtime_error(key.error().message);
        }
        return key.value();
    }

    void end_session_of(int server_process) {
        // The cast turns PostgreSQL's boolean answer into the integer that query_integer reads.
        query_integer("SELECT pg_terminate_backend(" + std::to_string(server_process) + ")::int");
    }

    std::string uri = PostgresqlCluster::shared().create_database();
    // Initialised from `uri`, which must therefore stay declared above it.
    std::unique_ptr<service::Database> database = [this] {
        auto opened = service::Database::open(service::postgresql_backend(uri));
        if (!opened.ok() || !service::install_catalogue(*opened.value()).ok()) {
            throw std::runtime_error("the test database did not open");
        }
        return std::move(opened.value());
    }();
};

TEST_F(InstanceLinkTest, ARunChangeReachesTheOtherInstancesWithItsNewestSeqButNotItsSender) {
    Heard sender_heard;
    Heard other_heard;
    auto sender = link(sender_heard);
    auto other = link(other_heard);
    const auto run_key = run_with_lines(3);

    // Only the key is passed in, yet the other link must hear 3, the highest seq stored for the
    // run.
    sender->announce_run(run_key);
    EXPECT_EQ(other_heard.wait_for(1),
              std::vector<std::string>{"run " + std::to_string(run_key) + " 3"});
    // Notifications arrive in the order they were sent, so once this one
    // is in, the sender's own announcement would have come back too.
    sender->hold_bridge("marker");
    // Without this wait, "done" could be sent before the sender listens for its marker, and would
    // be lost.
    ASSERT_TRUE(sender->settle(std::chrono::seconds(5)));
    other->send_to_bridge("marker", "done");
    EXPECT_EQ(sender_heard.wait_for(1), std::vector<std::string>{"marker: done"});
}

TEST_F(InstanceLinkTest, MessagesForABridgeReachOnlyTheInstanceHoldingIt) {
    Heard holder_heard;
    Heard bystander_heard;
    Heard sender_heard;
    auto holder = link(holder_heard);
    auto bystander = link(bystander_heard);
    auto sender = link(sender_heard);
    holder->hold_bridge("bridge-1");
    // The bystander holds a bridge too, so its silence about bridge-1 cannot come from listening
    // to nothing.
    bystander->hold_bridge("bridge-2");
    ASSERT_TRUE(holder->settle(std::chrono::seconds(5)));
    ASSERT_TRUE(bystander->settle(std::chrono::seconds(5)));

    sender->send_to_bridge("bridge-1", "first");
    sender->send_to_bridge("bridge-1", "second");
    EXPECT_EQ(holder_heard.wait_for(2),
              (std::vector<std::string>{"bridge-1: first", "bridge-1: second"}));

    holder->release_bridge("bridge-1");
    // The release has to be in effect before the next message is sent, or that message could still
    // be delivered rightly.
    ASSERT_TRUE(holder->settle(std::chrono::seconds(5)));
    holder->hold_bridge("bridge-3");
    ASSERT_TRUE(holder->settle(std::chrono::seconds(5)));
    sender->send_to_bridge("bridge-1", "after release");
    // One sender's notifications arrive in order, so once this one is in,
    // the released bridge's message would have been too.
    sender->send_to_bridge("bridge-3", "marker");
    // The list is cumulative: two earlier messages, then the marker. A delivered "after release"
    // would stand third, ahead of the marker.
    EXPECT_EQ(
        holder_heard.wait_for(3),
        (std::vector<std::string>{"bridge-1: first", "bridge-1: second", "bridge-3: marker"}));
    sender->send_to_bridge("bridge-2", "to bystander");
    EXPECT_EQ(bystander_heard.wait_for(1), std::vector<std::string>{"bridge-2: to bystander"});
}

TEST_F(InstanceLinkTest, ALinkWhoseSessionIsEndedConnectsAgainAndHoldsItsBridgesAgain) {
    Heard holder_heard;
    Heard sender_heard;
    auto holder = link(holder_heard);
    auto sender = link(sender_heard);
    holder->hold_bridge("bridge-1");
    ASSERT_TRUE(holder->settle(std::chrono::seconds(5)));
    // PostgreSQL lists an advisory lock on one 64-bit key with objsubid 1 and one on a pair of
    // 32-bit keys with 2. This therefore counts bridge holds and leaves out the watchdog's lock.
    const std::string lock_holders =
        "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 1 AND granted";
    ASSERT_EQ(query_integer(lock_holders), 1);

    const int lost_session = holder->server_process();
    end_session_of(lost_session);
    // Neither 0 nor the old process counts as a new session, so the wait ends only after a
    // reconnection.
    ASSERT_TRUE(wait_until([&] {
        const int now = holder->server_process();
        return now != 0 && now != lost_session;
    }));
    // A new session alone does not mean the holds are back, so they are settled before the locks
    // are counted.
    ASSERT_TRUE(holder->settle(std::chrono::seconds(5)));
    EXPECT_EQ(query_integer(lock_holders), 1);

    sender->send_to_bridge("bridge-1", "after the loss");
    EXPECT_EQ(holder_heard.wait_for(1), std::vector<std::string>{"bridge-1: after the loss"});

    holder->stop();
    // Polled, as the server may take a moment to drop the locks of a session that has gone.
    EXPECT_TRUE(wait_until([&] { return query_integer(lock_holders) == 0; }));
}

TEST_F(InstanceLinkTest, OneWatchdogLockHolderAtATimeAndTheNextTakesOverWhenItGoes) {
    auto first = std::make_unique<WatchdogLock>(uri);
    WatchdogLock second(uri);
    EXPECT_TRUE(first->held());
    EXPECT_FALSE(second.held());
    // Asked again to show that the second's refused attempt took nothing from the first.
    EXPECT_TRUE(first->held());

    // A holder whose session the server ended must stop acting at once.
    const auto holder = query_integer(
        "SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 2 AND granted");
    end_session_of(static_cast<int>(holder));
    // Asked before the second has been seen to take over, so the first must notice the loss of its
    // own session.
    EXPECT_FALSE(first->held());
    EXPECT_TRUE(wait_until([&] { return second.held(); }));

    first.reset();
    EXPECT_TRUE(second.held());
    // With the former holder destroyed, a newcomer must still be refused: that cleanup may not
    // release the lock the second now has.
    WatchdogLock third(uri);
    EXPECT_FALSE(third.held());
}

}  // namespace
}  // namespace orvel::testing
