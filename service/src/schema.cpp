/*
 * Supplies the SQL that sets up the database, as a list of scripts whose one entry creates the
 * tables and indexes for accounts, packs, licenses, bridges and runs. Within the script a table
 * comes before those that refer to it. The caller gets a reference to one list kept for the whole
 * process and has to run the scripts itself.
 */
#include "schema.h"

namespace orvel::service {

const std::vector<const char*>& schema_migrations() {
    // The run queries lean on these definitions. The primary key of run_lines lets a repeated seq
    // be ignored, and AUTOINCREMENT keeps run keys from being reused, so that key order can stand
    // for age. The runs_active index lists the same three statuses as the query for active runs. A
    // run's bridge_id has no foreign key, so it may name a bridge that has no row.
    static const std::vector<const char*> migrations = {
        R"sql(
CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    display_name TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE sessions (
    token_digest TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE TABLE packs (
    id TEXT PRIMARY KEY,
    slug TEXT NOT NULL,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    description TEXT NOT NULL,
    screenshots TEXT NOT NULL,
    command TEXT NOT NULL
);
CREATE TABLE licenses (
    id TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    pack_id TEXT NOT NULL REFERENCES packs(id),
    tier TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    UNIQUE (user_id, pack_id)
);
CREATE TABLE enrollment_tokens (
    token_digest TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    used_at INTEGER
);
CREATE TABLE bridges (
    id TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    hostname TEXT NOT NULL,
    secret_digest TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL,
    last_seen_at INTEGER,
    revoked_at INTEGER
);
CREATE INDEX bridges_by_user ON bridges (user_id, created_at);
CREATE TABLE runs (
    key INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    pack_id TEXT NOT NULL REFERENCES packs(id),
    license_id TEXT NOT NULL,
    bridge_id TEXT NOT NULL,
    params TEXT,
    status TEXT NOT NULL,
    exit_code INTEGER,
    error TEXT,
    tokens INTEGER NOT NULL DEFAULT 0,
    cost_usd REAL NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    started_at INTEGER,
    finished_at INTEGER
);
CREATE INDEX runs_by_user ON runs (user_id, key);
CREATE INDEX runs_by_user_status ON runs (user_id, status, key);
CREATE INDEX runs_by_user_time ON runs (user_id, created_at);
CREATE INDEX runs_active ON runs (status) WHERE status IN ('queued', 'dispatching', 'running');
CREATE TABLE run_lines (
    run_key INTEGER NOT NULL REFERENCES runs(key) ON DELETE CASCADE,
    seq INTEGER NOT NULL,
    stream INTEGER NOT NULL,
    line TEXT NOT NULL,
    PRIMARY KEY (run_key, seq)
) WITHOUT ROWID;
)sql",
    };
    return migrations;
}

}  // namespace orvel::service
