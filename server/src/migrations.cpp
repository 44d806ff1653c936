/*
 * Holds the database schema steps for SQLite and PostgreSQL as two fixed arrays of numbered
 * migrations, each with a name and its SQL text, and hands them out as spans. Both arrays build
 * the same tables (config files, a config revision, saves, users, sessions, rate limits) in the
 * same version order. They differ in column types (BLOB or BYTEA, INTEGER or BIGINT), in how user
 * ids are generated, and in the "C" collation on config file paths.
 */
#include "migrations.hpp"

#include <array>

namespace vesko::server {

namespace {

// Times are seconds since 1970 except saves.updated_ms.
constexpr std::array sqlite_steps = {
    Migration{1, "initial schema", R"sql(
CREATE TABLE config_files (
  path TEXT PRIMARY KEY,
  content BLOB NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE config_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  revision INTEGER NOT NULL
);
INSERT INTO config_state (id, revision) VALUES (1, 0);
CREATE TABLE saves (
  id TEXT PRIMARY KEY,
  payload TEXT NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('editor', 'admin')),
  created_at INTEGER NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_by_user ON sessions (user_id);
CREATE TABLE rate_limits (
  key TEXT PRIMARY KEY,
  window_start INTEGER NOT NULL,
  hits INTEGER NOT NULL
)
)sql"},
    // Old counters are purged by the start of their window.
    Migration{2, "rate limit purge index", R"sql(
CREATE INDEX rate_limits_by_start ON rate_limits (window_start)
)sql"},
};

// Step 1 here creates the same tables as the SQLite step 1, with BIGINT times and an identity
// column for user ids. COLLATE "C" makes config paths compare and sort byte by byte rather than by
// locale. In both backends the CHECK (id = 1) on config_state, together with the seeded row, keeps
// exactly one revision row. Versions must keep rising within each array, because the steps are
// applied in order.
constexpr std::array postgres_steps = {
    Migration{1, "initial schema", R"sql(
CREATE TABLE config_files (
  path TEXT COLLATE "C" PRIMARY KEY,
  content BYTEA NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE TABLE config_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  revision BIGINT NOT NULL
);
INSERT INTO config_state (id, revision) VALUES (1, 0);
CREATE TABLE saves (
  id TEXT PRIMARY KEY,
  payload TEXT NOT NULL,
  updated_ms BIGINT NOT NULL
);
CREATE TABLE users (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('editor', 'admin')),
  created_at BIGINT NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_by_user ON sessions (user_id);
CREATE TABLE rate_limits (
  key TEXT PRIMARY KEY,
  window_start BIGINT NOT NULL,
  hits BIGINT NOT NULL
)
)sql"},
    Migration{2, "rate limit purge index", R"sql(
CREATE INDEX rate_limits_by_start ON rate_limits (window_start)
)sql"},
};

}  // namespace

// The spans view arrays of static storage, so they stay valid for the whole run and copying them
// copies no SQL.
std::span<const Migration> sqlite_migrations() { return sqlite_steps; }
std::span<const Migration> postgres_migrations() { return postgres_steps; }

}  // namespace vesko::server
