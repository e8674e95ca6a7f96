// Database::write's transaction: committed on success, rolled back on every
// other way out.
#include "database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "http_support.h"
#include "postgresql_backend.h"
#include "postgresql_cluster.h"
#include "process.h"

namespace orvel::service {
namespace {

// What differs between the engines in these tests: a table whose rows keep
// the order they were inserted in, and a write that finds no room. A
// database's page limit fails a SQLite write just as a full disk does;
// PostgreSQL's error code for a full disk comes from a trigger, since no
// test can fill the disk under a cluster.
struct EngineText {
    const char* create_notes;
    const char* leave_no_room;
};

EngineText engine_text(testing::Backend backend) {
    if (backend == testing::Backend::sqlite) {
        return {.create_notes = "CREATE TABLE notes (text TEXT NOT NULL)",
                .leave_no_room = "PRAGMA max_page_count = 1"};
    }
    return {
        .create_notes =
            "CREATE TABLE notes (rowid BIGINT GENERATED ALWAYS AS IDENTITY, text "
            "TEXT NOT NULL)",
        .leave_no_room =
            "CREATE FUNCTION no_room() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "RAISE EXCEPTION 'could not extend file: No space left on device' USING "
            "ERRCODE = 'disk_full'; END $$; CREATE TRIGGER no_room BEFORE INSERT ON "
            "notes FOR EACH ROW EXECUTE FUNCTION no_room()",
    };
}

// A new, empty database on either engine.
class FreshDatabase {
  public:
    explicit FreshDatabase(testing::Backend backend) {
        if (backend == testing::Backend::postgresql) {
            m_uri = testing::PostgresqlCluster::shared().create_database();
        }
    }
    [[nodiscard]] Result<std::unique_ptr<Database>> open() const {
        if (m_uri.empty()) {
            return Database::open(m_directory.path() / "orvel.db");
        }
        return Database::open(postgresql_backend(m_uri));
    }

  private:
    testing::TempDir m_directory;
    std::string m_uri;
};

class DatabaseWriteTest : public ::testing::TestWithParam<testing::Backend> {
  protected:
    DatabaseWriteTest() {
        auto opened = fresh.open();
        if (!opened.ok()) {
            throw std::runtime_error(opened.error().message);
        }
        database = std::move(opened.value());
        auto created = database->write([this](Connection& connection) -> Status {
            connection.execute(text.create_notes);
            return Done{};
        });
        if (!created.ok()) {
            throw std::runtime_error(created.error().message);
        }
    }

    Status insert(const std::string& text) {
        return database->write([&](Connection& connection) -> Status {
            connection.prepare("INSERT INTO notes (text) VALUES (?1)").bind(1, text).run();
            return Done{};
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

    EngineText text = engine_text(GetParam());
    FreshDatabase fresh{GetParam()};
    std::unique_ptr<Database> database;
};

TEST_P(DatabaseWriteTest, AnExceptionOtherThanASqlErrorRollsBackAndLaterWritesSucceed) {
    EXPECT_THROW(
        {
            auto ignored = database->write([](Connection& connection) -> Status {
                connection.prepare("INSERT INTO notes (text) VALUES ('lost')").run();
                throw std::logic_error("not a database failure");
            });
        },
        std::logic_error);
    const auto later = insert("kept");
    ASSERT_TRUE(later.ok()) << later.error().message;
    EXPECT_EQ(notes(), std::vector<std::string>{"kept"});

    // A second database on the same file or server, as a second process
    // would be, can write too: no transaction holds a write lock.
    auto other = fresh.open();
    ASSERT_TRUE(other.ok()) << other.error().message;
    const auto from_other = other.value()->write([](Connection& connection) -> Status {
        connection.prepare("INSERT INTO notes (text) VALUES ('other')").run();
        return Done{};
    });
    EXPECT_TRUE(from_other.ok()) << from_other.error().message;
}

TEST_P(DatabaseWriteTest, AnErrorValueOrAFailedStatementRollsBack) {
    const auto refused = database->write([](Connection& connection) -> Status {
        connection.prepare("INSERT INTO notes (text) VALUES ('refused')").run();
        return make_error("refused");
    });
    EXPECT_FALSE(refused.ok());
    const auto failed = database->write([](Connection& connection) -> Status {
        connection.prepare("INSERT INTO notes (text) VALUES ('failed')").run();
        connection.prepare("INSERT INTO notes (text) VALUES (NULL)").run();
        return Done{};
    });
    EXPECT_FALSE(failed.ok());
    ASSERT_TRUE(insert("kept").ok());
    EXPECT_EQ(notes(), std::vector<std::string>{"kept"});
}

// PostgreSQL ended a line at a NUL character and silently dropped the rest;
// SQLite keeps the character, PostgreSQL now keeps U+FFFD in its place and
// everything after it.
TEST_P(DatabaseWriteTest, TextWithANulCharacterKeepsEverythingAfterIt) {
    ASSERT_TRUE(insert(std::string("before\0after", 12)).ok());
    const std::string kept = GetParam() == testing::Backend::sqlite
                                 ? std::string("before\0after", 12)
                                 : std::string(
                                       "before\xEF\xBF\xBD"
                                       "after");
    EXPECT_EQ(notes(), std::vector<std::string>{kept});
}

// A full disk was answered with a generic 500, and only the service's log
// said why.
TEST_P(DatabaseWriteTest, AWriteThatFindsNoRoomIsAnsweredAsAFullDisk) {
    const auto full = database->write([this](Connection& connection) -> Status {
        connection.execute(text.leave_no_room);
        connection.prepare("INSERT INTO notes (text) VALUES (?1)")
            .bind(1, std::string(std::size_t{1024} * 1024, 'x'))
            .run();
        return Done{};
    });
    ASSERT_FALSE(full.ok());
    EXPECT_TRUE(is_disk_full(full.error())) << full.error().message;
    httplib::Response response;
    reply_internal_error(response, full.error());
    EXPECT_EQ(response.status, 507);
    EXPECT_EQ(response.body, R"({"detail":"The service's disk is full"})");

    // Other failures stay internal errors.
    const auto failed = database->write([](Connection& connection) -> Status {
        connection.prepare("INSERT INTO notes (text) VALUES (NULL)").run();
        return Done{};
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

// A PostgreSQL database that cannot be reached is named, and the password in
// its URI is not: start-up errors go to logs that others may read.
TEST(DatabaseOpen, AStartUpErrorNamesThePostgresqlDatabaseButNotItsPassword) {
    const auto uri = testing::PostgresqlCluster::shared().create_database();
    const auto host = uri.substr(uri.find("?host="));
    const auto opened =
        Database::open(postgresql_backend("postgresql://someone:hunter2secret@/no_such_db" + host));
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().message.find("no_such_db"), std::string::npos)
        << opened.error().message;
    EXPECT_EQ(opened.error().message.find("hunter2secret"), std::string::npos)
        << opened.error().message;
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseWriteTest, testing::every_backend(),
                         testing::backend_name);

}  // namespace
}  // namespace orvel::service
