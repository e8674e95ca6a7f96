// The statements the service writes for SQLite, as PostgreSQL receives them.
#include "sql_dialect.h"

#include <gtest/gtest.h>

namespace orvel::service {
namespace {

// Compares text alone, with no database. The ignored conflict moves from the verb to the end of
// the statement, but ahead of a closing semicolon or a RETURNING clause, since PostgreSQL accepts
// ON CONFLICT only before RETURNING.
TEST(PostgresqlDialect, RewritesPlaceholdersAndIgnoredConflictsButNoQuotedText) {
    // Expected texts are exact to the character: in the spread-out insert, "or" and "ignore" go
    // together with the whitespace before them, while letter case and the final newline stay. In
    // "VALUES (?, ?5, ?)" the first ? becomes $1, ?5 keeps its number and the last becomes $6, one
    // past the highest. An optional filter ends at its matching parenthesis, so neither the inner
    // pair nor the one inside 'x)' may close it.
    const struct {
        const char* name;
        const char* sqlite;
        const char* postgresql;
    } cases[] = {
        {"numbered placeholders, used twice", "UPDATE t SET a = ?2 WHERE k = ?1 AND b = ?2",
         "UPDATE t SET a = $2 WHERE k = $1 AND b = $2"},
        {"numbers of two digits", "SELECT ?10, ?9", "SELECT $10, $9"},
        // SQLite gives a bare ? the number after the highest so far.
        {"bare placeholders", "VALUES (?, ?5, ?)", "VALUES ($1, $5, $6)"},
        {"question marks inside quotes",
         "SELECT 'why?' || \"who?\" || 'it''s ?1' FROM t WHERE a = ?1",
         "SELECT 'why?' || \"who?\" || 'it''s ?1' FROM t WHERE a = $1"},
        {"insert or ignore", "INSERT OR IGNORE INTO t (a, b) VALUES (?1, ?2)",
         "INSERT INTO t (a, b) VALUES ($1, $2) ON CONFLICT DO NOTHING"},
        {"insert or ignore, lower case, spread over lines and ended by a semicolon",
         "insert  or\n ignore into t (a) values (?1);\n",
         "insert into t (a) values ($1) ON CONFLICT DO NOTHING;\n"},
        {"insert or ignore that returns rows",
         "INSERT OR IGNORE INTO t (a) VALUES (?1) RETURNING a",
         "INSERT INTO t (a) VALUES ($1) ON CONFLICT DO NOTHING RETURNING a"},
        {"an ordinary insert keeps its own conflict clause",
         "INSERT INTO t (a) VALUES (?1) ON CONFLICT (a) DO UPDATE SET b = ?2 RETURNING id",
         "INSERT INTO t (a) VALUES ($1) ON CONFLICT (a) DO UPDATE SET b = $2 RETURNING id"},
        {"a column named ignore is no conflict clause",
         "INSERT OR REPLACE INTO t (ignore) VALUES (1)",
         "INSERT OR REPLACE INTO t (ignore) VALUES (1)"},
        {"words in quotes are text", "SELECT 'INSERT OR IGNORE' FROM t",
         "SELECT 'INSERT OR IGNORE' FROM t"},
        // PostgreSQL failed these with "could not determine data type of
        // parameter $1": it types a parameter where it first appears.
        {"optional filters test their parameter last",
         "SELECT a FROM t WHERE u = ?1 AND (?2 IS NULL OR s = ?2) AND (?3 is null or k < ?3)",
         "SELECT a FROM t WHERE u = $1 AND (s = $2 OR $2 IS NULL) AND (k < $3 OR $3 is null)"},
        {"an optional filter with parentheses and quotes inside",
         "WHERE (?1 IS NULL OR\n (b = ?1 AND c IN ('x)', 'y')))",
         "WHERE ((b = $1 AND c IN ('x)', 'y')) OR $1 IS NULL)"},
        {"a null test that is no optional filter stays",
         "WHERE (?1 IS NULL) OR (used_at IS NULL OR x = ?1)",
         "WHERE ($1 IS NULL) OR (used_at IS NULL OR x = $1)"},
    };
    for (const auto& example : cases) {
        // A mismatch prints the name of its case and the loop goes on, so one run can show several
        // broken rewrites.
        EXPECT_EQ(postgresql_dialect(example.sqlite), example.postgresql) << example.name;
    }
}

}  // namespace
}  // namespace orvel::service
