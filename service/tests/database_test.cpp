// Database::write's transaction: committed on success, rolled back on every
// other way out.
#include "database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "http_support.h"
#include "process.h"

namespace orvel::service {
namespace {

class DatabaseWriteTest : public ::testing::Test {
  protected:
    DatabaseWriteTest() {
        auto opened = Database::open(directory.path() / "orvel.db");
        if (!opened.ok()) {
            throw std::runtime_error(opened.error().message);
        }
        database = std::move(opened.value());
        auto created = database->write([](Connection& connection) -> Result<Unit> {
            connection.execute("CREATE TABLE notes (text TEXT NOT NULL)");
            return Unit{};
        });
        if (!created.ok()) {
            throw std::runtime_error(created.error().message);
        }
    }

    Result<Unit> insert(const std::string& text) {
        return database->write([&](Connection& connection) -> Result<Unit> {
            connection.prepare("INSERT INTO notes (text) VALUES (?1)").bind(1, text).run();
            return Unit{};
        });
    }

    std::vector<std::string> notes() {
        auto read = database->read([](Connection& connection) -> Result<std::vector<std::string>> {
            auto& query = connection.prepare("SELECT text FROM notes ORDER BY rowid");
            std::vector<std::string> texts;
            while (query.step()) {
                texts.push_back(query.text(0));
            }
            return texts;
        });
        EXPECT_TRUE(read.ok()) << read.error().message;
        return read.ok() ? read.value() : std::vector<std::string>{};
    }

    testing::TempDir directory;
    std::unique_ptr<Database> database;
};

TEST_F(DatabaseWriteTest, AnExceptionOtherThanASqlErrorRollsBackAndLaterWritesSucceed) {
    EXPECT_THROW(
        {
            auto ignored = database->write([](Connection& connection) -> Result<Unit> {
                connection.prepare("INSERT INTO notes (text) VALUES ('lost')").run();
                throw std::logic_error("not a database failure");
            });
        },
        std::logic_error);
    const auto later = insert("kept");
    ASSERT_TRUE(later.ok()) << later.error().message;
    EXPECT_EQ(notes(), std::vector<std::string>{"kept"});

    // A second database on the same file, as a second process would be,
    // can write too: no transaction holds SQLite's write lock.
    auto other = Database::open(directory.path() / "orvel.db");
    ASSERT_TRUE(other.ok()) << other.error().message;
    const auto from_other = other.value()->write([](Connection& connection) -> Result<Unit> {
        connection.prepare("INSERT INTO notes (text) VALUES ('other')").run();
        return Unit{};
    });
    EXPECT_TRUE(from_other.ok()) << from_other.error().message;
}

TEST_F(DatabaseWriteTest, AnErrorValueOrAFailedStatementRollsBack) {
    const auto refused = database->write([](Connection& connection) -> Result<Unit> {
        connection.prepare("INSERT INTO notes (text) VALUES ('refused')").run();
        return Error{"refused"};
    });
    EXPECT_FALSE(refused.ok());
    const auto failed = database->write([](Connection& connection) -> Result<Unit> {
        connection.prepare("INSERT INTO notes (text) VALUES ('failed')").run();
        connection.prepare("INSERT INTO notes (text) VALUES (NULL)").run();
        return Unit{};
    });
    EXPECT_FALSE(failed.ok());
    ASSERT_TRUE(insert("kept").ok());
    EXPECT_EQ(notes(), std::vector<std::string>{"kept"});
}

// A full disk was answered with a generic 500, and only the service's log
// said why. SQLite's page limit stands in for the disk here: it fails a
// write the same way.
TEST_F(DatabaseWriteTest, AWriteThatFindsNoRoomIsAnsweredAsAFullDisk) {
    const auto full = database->write([](Connection& connection) -> Result<Unit> {
        connection.execute("PRAGMA max_page_count = 1");
        connection.prepare("INSERT INTO notes (text) VALUES (?1)")
            .bind(1, std::string(std::size_t{1024} * 1024, 'x'))
            .run();
        return Unit{};
    });
    ASSERT_FALSE(full.ok());
    EXPECT_TRUE(is_disk_full(full.error())) << full.error().message;
    httplib::Response response;
    reply_internal_error(response, full.error());
    EXPECT_EQ(response.status, 507);
    EXPECT_EQ(response.body, R"({"detail":"The service's disk is full"})");

    // Other failures stay internal errors.
    const auto failed = database->write([](Connection& connection) -> Result<Unit> {
        connection.prepare("INSERT INTO notes (text) VALUES (NULL)").run();
        return Unit{};
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(is_disk_full(failed.error()));
    reply_internal_error(response, failed.error());
    EXPECT_EQ(response.status, 500);
}

// "file is not a database" alone did not say which file.
TEST(DatabaseOpen, AStartUpErrorNamesTheDatabaseFile) {
    testing::TempDir directory;
    const auto path = directory.path() / "orvel.db";
    std::ofstream(path) << std::string(4096, 'x');
    const auto opened = Database::open(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().message.find(path.string()), std::string::npos)
        << opened.error().message;
}

}  // namespace
}  // namespace orvel::service
