/*
 * Implements Store on one SQLite file. Connections (Conn) come from a Pool, and each keeps a cache
 * of prepared statements keyed by their SQL text. Stmt wraps one cached statement and resets it
 * when it goes out of scope. SqliteStore sends reads through with() and writes through writing(),
 * which first takes a process-wide mutex; both hand the leased Conn to a lambda, and Transaction
 * gives BEGIN/COMMIT with a rollback when it is destroyed. change_config lends a SqliteConfigTx on
 * the same connection to the caller's callback, and the constructor runs the migrations before the
 * store can be used.
 */
#include "sqlite_store.hpp"

#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "migrations.hpp"
#include "pool.hpp"

namespace vesko::server {

namespace {

// Marked noreturn so that Stmt::step can end on this call without a return value. A null handle
// means SQLite could not even allocate one, hence the fixed message.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw StoreError(std::string("sqlite: ") + std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

class Conn;

// A cached prepared statement, reset when the holder goes out of scope.
class Stmt {
 public:
  // Holds no ownership: the Conn cache finalizes the statement. Because the copy constructor is
  // deleted, no move constructor is declared either, so a Stmt can only be returned through
  // guaranteed copy elision, as prepare and `auto s = c.prepare(...)` do.
  Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  Stmt(const Stmt&) = delete;
  // Resetting lets the next prepare of the same SQL step it from the start. Clearing the bindings
  // stops a later user from inheriting this user's values.
  ~Stmt() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Stmt& bind(int i, std::int64_t v) {
    check(sqlite3_bind_int64(s_, i, v));
    return *this;
  }
  Stmt& bind(int i, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string_view only has to live for the
    // duration of the call.
    check(sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Stmt& bind_blob(int i, std::string_view bytes) {
    check(sqlite3_bind_blob64(s_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
  }
  // True while there is a row.
  bool step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
  }
  // Steps until DONE and ignores any rows. It is also called after a RETURNING row has been read,
  // so that the statement finishes.
  void run() {
    while (step()) {
    }
  }
  std::int64_t int_at(int col) { return sqlite3_column_int64(s_, col); }
  std::string text_at(int col) {
    // Reading through column_blob returns the stored bytes unchanged, embedded NULs included. A
    // NULL column or a zero-length value gives a null pointer, which becomes an empty string.
    const void* p = sqlite3_column_blob(s_, col);
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
  }
  // The count belongs to the connection and covers its last completed INSERT, UPDATE or DELETE, so
  // read it after run().
  int changes() { return sqlite3_changes(db_); }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(db_, "bind");
  }
  sqlite3* db_;
  sqlite3_stmt* s_;
};

class Conn {
 public:
  explicit Conn(const std::string& file) {
    // NOMUTEX turns off SQLite's own locking on this handle, so only one thread may use a Conn at
    // a time.
    int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      // A failed open can still return a handle, which must be closed. A null handle means
      // allocation failed.
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("sqlite: cannot open the database: " + msg);
    }
    // Other processes on the same file: retry every millisecond for up to
    // ten seconds instead of SQLite's growing sleeps.
    sqlite3_busy_handler(
        db_,
        [](void*, int tries) {
          // Returning 0 makes the waiting call fail with SQLITE_BUSY, which the wrappers here turn
          // into a StoreError.
          if (tries >= 10000) return 0;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return 1;
        },
        nullptr);
    // FULL: a commit is on disk before the answer that acknowledges it.
    exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
  }
  Conn(const Conn&) = delete;
  ~Conn() {
    // Every cached statement is finalized before the close, because sqlite3_close refuses a
    // connection that still has unfinalized statements.
    for (auto& [sql, s] : cache_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  // May run several ';'-separated statements. SQLite's own error text is preferred over the
  // connection's last message.
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw StoreError("sqlite: " + msg);
    }
  }

  // The first call for a given SQL text prepares and caches the statement; later calls reuse it.
  // Two Stmts for the same SQL share one sqlite3_stmt, so a caller must not hold both at once. A
  // failed prepare leaves the cache unchanged.
  Stmt prepare(const char* sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail(db_, "prepare");
      it = cache_.emplace(sql, s).first;
    }
    return Stmt(db_, it->second);
  }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// BEGIN IMMEDIATE takes the write lock up front, so two writers never
// deadlock upgrading a read lock.
class Transaction {
 public:
  Transaction(Conn& c, bool write) : c_(c) { c_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  Transaction(const Transaction&) = delete;
  // Rolls back unless commit succeeded. Errors are swallowed because this may run while another
  // exception is unwinding.
  ~Transaction() {
    if (!done_) {
      try {
        c_.exec("ROLLBACK");
      } catch (...) {
      }
    }
  }
  void commit() {
    c_.exec("COMMIT");
    // done_ is set only after COMMIT succeeds, so a failed COMMIT is still rolled back by the
    // destructor.
    done_ = true;
  }

 private:
  Conn& c_;
  bool done_ = false;
};

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class SqliteConfigTx : public ConfigTx {
 public:
  explicit SqliteConfigTx(Conn& c) : c_(c) {}
  std::optional<std::string> read(const std::string& path) override {
    auto s = c_.prepare("SELECT content FROM config_files WHERE path = ?1");
    s.bind(1, path);
    if (!s.step()) return std::nullopt;
    return s.text_at(0);
  }
  std::vector<std::string> paths_under(const std::string& prefix) override {
    // Compares a literal prefix rather than using LIKE, so '%' and '_' in it match only
    // themselves. For example, "maps/" matches "maps/a.json" but not "mapsx". An empty prefix
    // matches every path.
    auto s = c_.prepare("SELECT path FROM config_files WHERE substr(path, 1, length(?1)) = ?1 ORDER BY path");
    s.bind(1, prefix);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text_at(0));
    return out;
  }
  void put(const std::string& path, std::string_view content) override {
    auto s = c_.prepare(
        "INSERT INTO config_files (path, content, updated_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (path) DO UPDATE SET content = excluded.content, updated_at = excluded.updated_at");
    // Content is bound as a blob, so its bytes are stored exactly as given.
    s.bind(1, path).bind_blob(2, content).bind(3, now_seconds());
    s.run();
  }
  bool remove(const std::string& path) override {
    auto s = c_.prepare("DELETE FROM config_files WHERE path = ?1");
    s.bind(1, path);
    s.run();
    // False when no file had that path.
    return s.changes() > 0;
  }
  std::size_t remove_under(const std::string& prefix) override {
    auto s = c_.prepare("DELETE FROM config_files WHERE substr(path, 1, length(?1)) = ?1");
    s.bind(1, prefix);
    s.run();
    return static_cast<std::size_t>(s.changes());
  }

 private:
  Conn& c_;
};

class SqliteStore : public Store {
  // Runs `f` on a pooled connection; a database error retires the connection.
  // Writers of this process queue here rather than in SQLite's busy
  // handler, whose growing sleeps make the slowest writes very slow.
  template <class F>
  auto writing(F&& f) {
    std::lock_guard lock(write_mutex_);
    return with(std::forward<F>(f));
  }

  template <class F>
  auto with(F&& f) {
    // Only a StoreError marks the lease broken. Other exceptions, such as one thrown by a caller's
    // lambda, pass through without doing so.
    auto lease = pool_.take();
    try {
      return f(*lease);
    } catch (const StoreError&) {
      lease.mark_broken();
      throw;
    }
  }

 public:
  SqliteStore(const std::string& file, std::size_t max_connections)
      : pool_([file] { return std::make_unique<Conn>(file); }, max_connections) {
    // Runs in the constructor, so a failed migration throws out of open_sqlite_store and no store
    // is returned.
    migrate();
  }

  std::string backend() const override { return "sqlite"; }

  void ping() override {
    with([](Conn& c) { c.prepare("SELECT 1").run(); });
  }

  std::uint64_t config_revision() override {
    return with([](Conn& c) {
      auto s = c.prepare("SELECT revision FROM config_state WHERE id = 1");
      // A missing state row reads as revision 0.
      return s.step() ? static_cast<std::uint64_t>(s.int_at(0)) : 0;
    });
  }

  ConfigSnapshot config_snapshot(bool json_contents) override {
    return with([&](Conn& c) {
      // One read transaction, so the revision and the file list come from the same database state.
      Transaction tx(c, false);
      ConfigSnapshot snap;
      {
        auto s = c.prepare("SELECT revision FROM config_state WHERE id = 1");
        if (s.step()) snap.revision = static_cast<std::uint64_t>(s.int_at(0));
      }
      // substr(path, -5) is the last five characters. "a/b.json" brings its content, while
      // "a/b.txt" gets the empty blob X'', which becomes an empty string.
      auto s = json_contents ? c.prepare(
                                   "SELECT path, CASE WHEN substr(path, -5) = '.json' THEN content ELSE X'' END "
                                   "FROM config_files ORDER BY path")
                             : c.prepare("SELECT path FROM config_files ORDER BY path");
      while (s.step()) snap.files.push_back({s.text_at(0), json_contents ? s.text_at(1) : std::string()});
      tx.commit();
      return snap;
    });
  }

  std::optional<std::string> read_config(const std::string& path) override {
    return with([&](Conn& c) { return SqliteConfigTx(c).read(path); });
  }

  bool change_config(const std::function<bool(ConfigTx&)>& change) override {
    return writing([&](Conn& c) {
      Transaction tx(c, true);
      SqliteConfigTx ctx(c);
      // Returning before the revision bump lets the Transaction destructor roll back any puts the
      // callback made.
      if (!change(ctx)) return false;
      c.prepare("UPDATE config_state SET revision = revision + 1 WHERE id = 1").run();
      tx.commit();
      return true;
    });
  }

  bool import_config_if_empty(const std::vector<ConfigFile>& files) override {
    // The emptiness check and the puts share one write transaction. An empty tree with an empty
    // `files` still returns true and advances the revision.
    return change_config([&](ConfigTx& tx) {
      if (!tx.paths_under("").empty()) return false;
      for (const auto& f : files) tx.put(f.path, f.content);
      return true;
    });
  }

  std::optional<std::string> read_save(const std::string& id) override {
    return with([&](Conn& c) -> std::optional<std::string> {
      auto s = c.prepare("SELECT payload FROM saves WHERE id = ?1");
      s.bind(1, id);
      if (!s.step()) return std::nullopt;
      return s.text_at(0);
    });
  }

  void merge_save(const std::string& id,
                  const std::function<std::optional<std::string>(const std::optional<std::string>&)>& merge,
                  std::int64_t now_ms) override {
    writing([&](Conn& c) {
      // The merge callback runs while holding both the process mutex and SQLite's write lock. If
      // it returns nothing, no commit is made and the transaction rolls back.
      Transaction tx(c, true);
      std::optional<std::string> stored;
      {
        auto s = c.prepare("SELECT payload FROM saves WHERE id = ?1");
        s.bind(1, id);
        if (s.step()) stored = s.text_at(0);
      }
      auto next = merge(stored);
      if (!next) return;
      auto s = c.prepare(
          "INSERT INTO saves (id, payload, updated_ms) VALUES (?1, ?2, ?3) "
          "ON CONFLICT (id) DO UPDATE SET payload = excluded.payload, updated_ms = excluded.updated_ms");
      s.bind(1, id).bind(2, *next).bind(3, now_ms);
      s.run();
      tx.commit();
    });
  }

  std::vector<User> list_users() override {
    return with([](Conn& c) {
      auto s = c.prepare("SELECT id, email, role FROM users ORDER BY id");
      std::vector<User> out;
      while (s.step()) out.push_back({s.int_at(0), s.text_at(1), s.text_at(2)});
      return out;
    });
  }

  std::optional<UserWithHash> find_user_by_email(const std::string& email) override {
    return with([&](Conn& c) -> std::optional<UserWithHash> {
      auto s = c.prepare("SELECT id, email, role, password_hash FROM users WHERE email = ?1");
      s.bind(1, email);
      if (!s.step()) return std::nullopt;
      return UserWithHash{{s.int_at(0), s.text_at(1), s.text_at(2)}, s.text_at(3)};
    });
  }

  std::optional<UserWithHash> find_user(std::int64_t id) override {
    return with([&](Conn& c) -> std::optional<UserWithHash> {
      auto s = c.prepare("SELECT id, email, role, password_hash FROM users WHERE id = ?1");
      s.bind(1, id);
      if (!s.step()) return std::nullopt;
      return UserWithHash{{s.int_at(0), s.text_at(1), s.text_at(2)}, s.text_at(3)};
    });
  }

  std::optional<User> create_user(const std::string& email, const std::string& password_hash, const std::string& role,
                                  std::int64_t now) override {
    // When the email is taken, DO NOTHING produces no RETURNING row, so the first step finds
    // nothing and nothing is returned.
    return writing([&](Conn& c) -> std::optional<User> {
      auto s = c.prepare(
          "INSERT INTO users (email, password_hash, role, created_at) VALUES (?1, ?2, ?3, ?4) "
          "ON CONFLICT (email) DO NOTHING RETURNING id");
      s.bind(1, email).bind(2, password_hash).bind(3, role).bind(4, now);
      if (!s.step()) return std::nullopt;
      User u{s.int_at(0), email, role};
      // Finishes the statement after the RETURNING row has been read.
      s.run();
      return u;
    });
  }

  bool set_role(std::int64_t id, const std::string& role) override {
    // Both setters go through update, binding the id to ?1 and the value to ?2. They return false
    // when no user has that id.
    return update("UPDATE users SET role = ?2 WHERE id = ?1", id, role);
  }

  bool set_password_hash(std::int64_t id, const std::string& password_hash) override {
    return update("UPDATE users SET password_hash = ?2 WHERE id = ?1", id, password_hash);
  }

  bool delete_user(std::int64_t id) override {
    return writing([&](Conn& c) {
      auto s = c.prepare("DELETE FROM users WHERE id = ?1");
      s.bind(1, id);
      s.run();
      return s.changes() > 0;
    });
  }

  void create_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now,
                      std::int64_t expires_at) override {
    writing([&](Conn& c) {
      auto s = c.prepare("INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)");
      s.bind(1, token_hash).bind(2, user_id).bind(3, now).bind(4, expires_at);
      s.run();
    });
  }

  std::optional<Session> find_session(const std::string& token_hash, std::int64_t now) override {
    return with([&](Conn& c) -> std::optional<Session> {
      auto s = c.prepare(
          "SELECT u.id, u.email, u.role, s.expires_at FROM sessions s JOIN users u ON u.id = s.user_id "
          "WHERE s.token_hash = ?1 AND s.expires_at > ?2");
      s.bind(1, token_hash).bind(2, now);
      if (!s.step()) return std::nullopt;
      return Session{{s.int_at(0), s.text_at(1), s.text_at(2)}, s.int_at(3)};
    });
  }

  void delete_session(const std::string& token_hash) override {
    writing([&](Conn& c) {
      auto s = c.prepare("DELETE FROM sessions WHERE token_hash = ?1");
      s.bind(1, token_hash);
      s.run();
    });
  }

  void delete_sessions_of(std::int64_t user_id, const std::string& keep_hash) override {
    writing([&](Conn& c) {
      auto s = c.prepare("DELETE FROM sessions WHERE user_id = ?1 AND token_hash <> ?2");
      s.bind(1, user_id).bind(2, keep_hash);
      s.run();
    });
  }

  void delete_expired_sessions(std::int64_t now) override {
    writing([&](Conn& c) {
      auto s = c.prepare("DELETE FROM sessions WHERE expires_at <= ?1");
      s.bind(1, now);
      s.run();
    });
  }

  // Both CASEs in the SET read the row's old values. With a 60 s window, a stored start of 100 and
  // 3 hits: at now=150, 100+60<=150 is false, giving 4 hits and start 100; at now=160 the test is
  // true, giving 1 hit and start 160.
  std::int64_t count_hit(const std::string& key, std::int64_t window_seconds, std::int64_t now) override {
    return writing([&](Conn& c) {
      auto s = c.prepare(
          "INSERT INTO rate_limits (key, window_start, hits) VALUES (?1, ?2, 1) "
          "ON CONFLICT (key) DO UPDATE SET "
          "hits = CASE WHEN rate_limits.window_start + ?3 <= ?2 THEN 1 ELSE rate_limits.hits + 1 END, "
          "window_start = CASE WHEN rate_limits.window_start + ?3 <= ?2 THEN ?2 ELSE rate_limits.window_start END "
          "RETURNING hits");
      s.bind(1, key).bind(2, now).bind(3, window_seconds);
      std::int64_t hits = s.step() ? s.int_at(0) : 1;
      s.run();
      return hits;
    });
  }

  std::int64_t hits(const std::string& key, std::int64_t window_seconds, std::int64_t now) override {
    return with([&](Conn& c) -> std::int64_t {
      // A row whose window has passed reads as 0 even before it is purged; the boundary matches
      // the reset test in count_hit.
      auto s = c.prepare("SELECT hits FROM rate_limits WHERE key = ?1 AND window_start + ?2 > ?3");
      s.bind(1, key).bind(2, window_seconds).bind(3, now);
      return s.step() ? s.int_at(0) : 0;
    });
  }

  void clear_hits(const std::string& key) override {
    writing([&](Conn& c) {
      auto s = c.prepare("DELETE FROM rate_limits WHERE key = ?1");
      s.bind(1, key);
      s.run();
    });
  }

  std::size_t purge_hits(std::int64_t longest_window_seconds, std::int64_t now) override {
    return writing([&](Conn& c) {
      auto s = c.prepare("DELETE FROM rate_limits WHERE window_start <= ?1");
      // For example, longest 3600 and now 10000 delete starts at or before 6400, whose windows
      // have ended for every limit up to 3600.
      s.bind(1, now - longest_window_seconds);
      s.run();
      return static_cast<std::size_t>(s.changes());
    });
  }

 private:
  bool update(const char* sql, std::int64_t id, const std::string& value) {
    return writing([&](Conn& c) {
      auto s = c.prepare(sql);
      s.bind(1, id).bind(2, value);
      s.run();
      return s.changes() > 0;
    });
  }

  void migrate() {
    writing([](Conn& c) {
      // The tracking table is created outside the transaction, so it exists before the current
      // version is read.
      c.exec(
          "CREATE TABLE IF NOT EXISTS schema_migrations ("
          "version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at INTEGER NOT NULL)");
      Transaction tx(c, true);
      int current = 0;
      {
        auto s = c.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
        if (s.step()) current = static_cast<int>(s.int_at(0));
      }
      auto steps = sqlite_migrations();
      // Compares against the last step only, so the steps must come in ascending version order.
      if (!steps.empty() && current > steps.back().version)
        throw StoreError("the database schema (version " + std::to_string(current) +
                         ") is newer than this server knows");
      for (const auto& m : steps) {
        if (m.version <= current) continue;
        // Copied into a std::string so that exec receives a NUL-terminated string. Each step and
        // its record share the transaction, so a failure rolls back every step applied in this
        // run.
        c.exec(std::string(m.sql).c_str());
        auto s = c.prepare("INSERT INTO schema_migrations (version, name, applied_at) VALUES (?1, ?2, ?3)");
        s.bind(1, m.version).bind(2, m.name).bind(3, now_seconds());
        s.run();
      }
      tx.commit();
    });
  }

  // Serialises writers of this process only; other processes meet SQLite's locking and the busy
  // handler.
  std::mutex write_mutex_;
  Pool<Conn> pool_;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& file, std::size_t max_connections) {
  return std::make_unique<SqliteStore>(file, max_connections);
}

}  // namespace vesko::server
