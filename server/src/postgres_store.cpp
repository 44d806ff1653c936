/*
 * Implements the Store interface over PostgreSQL through libpq. Every public call leases a Conn
 * from a Pool, runs parameterised SQL through Conn::run, and reads rows back through the Result
 * wrapper, which owns each PGresult. Work made of several statements runs inside a Transaction,
 * which rolls back when it is destroyed unless commit() ran, so a thrown error leaves no
 * half-applied change. A StoreError raised inside with() marks the lease broken, so the pool
 * closes that connection instead of reusing it. The constructor runs migrate() before the store is
 * handed out, and config edits go through PgConfigTx inside change_config, which also raises the
 * shared revision counter.
 */
#include "postgres_store.hpp"

#include <libpq-fe.h>

#include <chrono>
#include <initializer_list>
#include <utility>

#include "migrations.hpp"
#include "pool.hpp"

namespace vesko::server {

namespace {

// Serialises schema migrations between processes that start together.
constexpr const char* migration_lock = "SELECT pg_advisory_xact_lock(7310422901)";

// Wall-clock Unix time in whole seconds, written to the updated_at and applied_at columns.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One query parameter held as text. The converting constructors let call sites pass strings and
// integers straight in a braced list, and an integer is sent as its decimal text.
struct Param {
  std::string value;
  bool binary = false;
  Param(std::string v) : value(std::move(v)) {}
  Param(const char* v) : value(v) {}
  Param(std::int64_t v) : value(std::to_string(v)) {}
  // Marks the value as binary so libpq sends its bytes unchanged, which bytea content needs
  // because it may hold any byte, zero included.
  static Param bytes(std::string_view b) {
    Param p{std::string(b)};
    p.binary = true;
    return p;
  }
};

// Move-only owner of one PGresult, freed with PQclear on destruction. A moved-from Result holds
// null, so only one owner ever clears a given result.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  Result(const Result&) = delete;
  ~Result() { PQclear(r_); }
  int rows() const { return PQntuples(r_); }
  bool empty() const { return rows() == 0; }
  // Copies the cell using its reported length rather than stopping at the first zero byte, so
  // bytea cells fetched in binary come back whole.
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
  }
  // Parses the text form, so it is only used on text-format results; std::stoll throws on a cell
  // that is not numeric.
  std::int64_t integer(int row, int col) const { return std::stoll(text(row, col)); }
  // PQcmdTuples gives the row count of an INSERT, UPDATE or DELETE as text, and an empty string
  // for other commands, which is read here as zero.
  std::size_t affected() const {
    const char* n = PQcmdTuples(r_);
    return (n && *n) ? static_cast<std::size_t>(std::stoull(n)) : 0;
  }

 private:
  PGresult* r_;
};

class Conn {
 public:
  // On failure the libpq message is copied before PQfinish frees the connection, and trailing
  // newlines and spaces are trimmed. The StoreError makes the pool's factory call fail, and the
  // pool then gives the slot back.
  explicit Conn(const std::string& url) : c_(PQconnectdb(url.c_str())) {
    if (!c_ || PQstatus(c_) != CONNECTION_OK) {
      std::string msg = c_ ? PQerrorMessage(c_) : "out of memory";
      PQfinish(c_);
      while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
      throw StoreError("postgresql: cannot connect: " + msg);
    }
    // Notices (for example "relation already exists, skipping") are not errors.
    PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
  }
  // Not copyable: each PGconn has exactly one owner, and that owner calls PQfinish.
  Conn(const Conn&) = delete;
  ~Conn() { PQfinish(c_); }

  // Text results, except `binary_result` for queries that return only text
  // and bytea columns, whose binary form is the raw bytes.
  Result run(const char* sql, std::initializer_list<Param> params = {}, bool binary_result = false) {
    // The value, length and format arrays stay in step, one entry per parameter. The values point
    // into the Param strings, which live in the initializer list until PQexecParams returns, and
    // the null type array lets the server infer each parameter's type.
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const auto& p : params) {
      values.push_back(p.value.data());
      lengths.push_back(static_cast<int>(p.value.size()));
      formats.push_back(p.binary ? 1 : 0);
    }
    // A result format of 1 asks for binary output in every column, which is why binary_result is
    // kept to queries that return only text and bytea.
    return checked(PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(),
                                formats.data(), binary_result ? 1 : 0));
  }

  // Unparameterised SQL through PQexec, used for transaction control, the migration lock and the
  // migration steps.
  void exec(const char* sql) { checked(PQexec(c_, sql)); }

 private:
  // Only the primary message and the SQL state: the detail line can quote
  // the values of a row.
  Result checked(PGresult* r) {
    // Any status other than the two success codes is an error. A null result from libpq also lands
    // here, and its message is then taken from the connection.
    auto status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Result(r);
    std::string msg;
    if (r) {
      const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
      const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      // For example, a primary message "X" with state 23505 becomes "X (23505)".
      msg = std::string(primary ? primary : "query failed") + (state ? std::string(" (") + state + ")" : "");
    } else {
      msg = PQerrorMessage(c_);
    }
    // The failed result is freed before throwing because no Result owns it.
    PQclear(r);
    throw StoreError("postgresql: " + msg);
  }

  PGconn* c_;
};

// Scoped transaction: the constructor issues `begin`, which may be a BEGIN with options, and the
// destructor rolls back unless commit() succeeded. Rollback errors are swallowed because the
// destructor can run during stack unwinding.
class Transaction {
 public:
  explicit Transaction(Conn& c, const char* begin = "BEGIN") : c_(c) { c_.exec(begin); }
  Transaction(const Transaction&) = delete;
  ~Transaction() {
    if (!done_) {
      try {
        c_.exec("ROLLBACK");
      } catch (...) {
      }
    }
  }
  // done_ is set only after COMMIT succeeds, so a failed commit still gets a ROLLBACK attempt from
  // the destructor.
  void commit() {
    c_.exec("COMMIT");
    done_ = true;
  }

 private:
  Conn& c_;
  bool done_ = false;
};

// ConfigTx over a connection the caller has already put inside a transaction; it opens no
// transaction of its own.
class PgConfigTx : public ConfigTx {
 public:
  explicit PgConfigTx(Conn& c) : c_(c) {}
  std::optional<std::string> read(const std::string& path) override {
    // A binary result, so the bytea content comes back as its raw bytes.
    auto r = c_.run("SELECT content FROM config_files WHERE path = $1", {path}, true);
    if (r.empty()) return std::nullopt;
    return r.text(0, 0);
  }
  std::vector<std::string> paths_under(const std::string& prefix) override {
    // Prefix match with substr rather than LIKE, so % and _ in the prefix are plain characters. An
    // empty prefix matches every path, which import_config_if_empty uses to test whether any
    // config exists.
    auto r = c_.run("SELECT path FROM config_files WHERE substr(path, 1, length($1)) = $1 ORDER BY path", {prefix});
    std::vector<std::string> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  }
  void put(const std::string& path, std::string_view content) override {
    // Upsert keyed on path: the content goes in as binary bytea, and updated_at takes the current
    // second on both insert and update.
    c_.run(
        "INSERT INTO config_files (path, content, updated_at) VALUES ($1, $2, $3) "
        "ON CONFLICT (path) DO UPDATE SET content = excluded.content, updated_at = excluded.updated_at",
        {path, Param::bytes(content), now_seconds()});
  }
  bool remove(const std::string& path) override {
    return c_.run("DELETE FROM config_files WHERE path = $1", {path}).affected() > 0;
  }
  std::size_t remove_under(const std::string& prefix) override {
    return c_.run("DELETE FROM config_files WHERE substr(path, 1, length($1)) = $1", {prefix}).affected();
  }

 private:
  Conn& c_;
};

// Builds a User from columns 0 to 2 (id, email, role), the order every user query in this file
// selects.
User user_at(const Result& r, int row) { return {r.integer(row, 0), r.text(row, 1), r.text(row, 2)}; }

class PostgresStore : public Store {
  // Runs `f` on a pooled connection; a database error retires the connection.
  template <class F>
  auto with(F&& f) {
    // The lease hands the connection back to the pool when it leaves scope, whether f returns or
    // throws.
    auto lease = pool_.take();
    try {
      return f(*lease);
    } catch (const StoreError&) {
      // Only StoreError retires the connection. Other exceptions, such as an HttpError from a
      // callback, hand it back for reuse; any Transaction inside f has already rolled back by
      // then, because its destructor runs before the catch.
      lease.mark_broken();
      throw;
    }
  }

 public:
  // The factory captures the URL by value so the pool can open connections lazily, up to
  // max_connections at a time. A failed migration throws StoreError out of the constructor.
  PostgresStore(const std::string& url, std::size_t max_connections)
      : pool_([url] { return std::make_unique<Conn>(url); }, max_connections) {
    migrate();
  }

  std::string backend() const override { return "postgresql"; }

  void ping() override {
    with([](Conn& c) { c.run("SELECT 1"); });
  }

  // A missing state row reads as revision 0.
  std::uint64_t config_revision() override {
    return with([](Conn& c) -> std::uint64_t {
      auto r = c.run("SELECT revision FROM config_state WHERE id = 1");
      return r.empty() ? 0 : static_cast<std::uint64_t>(r.integer(0, 0));
    });
  }

  ConfigSnapshot config_snapshot(bool json_contents) override {
    return with([&](Conn& c) {
      // One snapshot for the revision and the files.
      Transaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
      ConfigSnapshot snap;
      auto rev = c.run("SELECT revision FROM config_state WHERE id = 1");
      if (!rev.empty()) snap.revision = static_cast<std::uint64_t>(rev.integer(0, 0));
      // With json_contents, paths ending in .json carry their bytes and every other path gets an
      // empty bytea, all fetched in binary. Otherwise only paths are selected and each content is
      // left empty. For example, a.json comes back with its text and b.png with "".
      auto r = json_contents ? c.run(
                                   "SELECT path, CASE WHEN right(path, 5) = '.json' THEN content ELSE ''::bytea END "
                                   "FROM config_files ORDER BY path",
                                   {}, true)
                             : c.run("SELECT path FROM config_files ORDER BY path");
      for (int i = 0; i < r.rows(); ++i)
        snap.files.push_back({r.text(i, 0), json_contents ? r.text(i, 1) : std::string()});
      // Ends the read-only transaction; nothing was written.
      tx.commit();
      return snap;
    });
  }

  std::optional<std::string> read_config(const std::string& path) override {
    return with([&](Conn& c) { return PgConfigTx(c).read(path); });
  }

  // If `change` returns false, the Transaction destructor rolls back everything it did and the
  // revision stays the same. If it returns true, its edits commit together with a revision one
  // higher.
  bool change_config(const std::function<bool(ConfigTx&)>& change) override {
    return with([&](Conn& c) {
      Transaction tx(c);
      // The state row is the lock that orders config changes across processes.
      c.run("SELECT revision FROM config_state WHERE id = 1 FOR UPDATE");
      PgConfigTx ctx(c);
      if (!change(ctx)) return false;
      c.run("UPDATE config_state SET revision = revision + 1 WHERE id = 1");
      tx.commit();
      return true;
    });
  }

  // Runs as a config change, so the emptiness check and the writes happen under the same state-row
  // lock. Returns false and writes nothing when any config file already exists.
  bool import_config_if_empty(const std::vector<ConfigFile>& files) override {
    return change_config([&](ConfigTx& tx) {
      if (!tx.paths_under("").empty()) return false;
      for (const auto& f : files) tx.put(f.path, f.content);
      return true;
    });
  }

  // Returns the stored payload text without parsing it.
  std::optional<std::string> read_save(const std::string& id) override {
    return with([&](Conn& c) -> std::optional<std::string> {
      auto r = c.run("SELECT payload FROM saves WHERE id = $1", {id});
      if (r.empty()) return std::nullopt;
      return r.text(0, 0);
    });
  }

  // Read, modify and write under a lock on the save id. The callback receives the stored payload
  // (nullopt when there is none) and returns the new payload, or nullopt to leave the row and its
  // updated_ms untouched.
  void merge_save(const std::string& id,
                  const std::function<std::optional<std::string>(const std::optional<std::string>&)>& merge,
                  std::int64_t now_ms) override {
    with([&](Conn& c) {
      Transaction tx(c);
      // Also covers a save that does not exist yet, which FOR UPDATE cannot lock.
      c.run("SELECT pg_advisory_xact_lock(hashtext($1))", {id});
      std::optional<std::string> stored;
      auto r = c.run("SELECT payload FROM saves WHERE id = $1", {id});
      if (!r.empty()) stored = r.text(0, 0);
      auto next = merge(stored);
      // Nothing to write: the Transaction destructor rolls back, which also releases the advisory
      // lock.
      if (!next) return;
      c.run(
          "INSERT INTO saves (id, payload, updated_ms) VALUES ($1, $2, $3) "
          "ON CONFLICT (id) DO UPDATE SET payload = excluded.payload, updated_ms = excluded.updated_ms",
          {id, *next, now_ms});
      tx.commit();
    });
  }

  std::vector<User> list_users() override {
    return with([](Conn& c) {
      auto r = c.run("SELECT id, email, role FROM users ORDER BY id");
      std::vector<User> out;
      for (int i = 0; i < r.rows(); ++i) out.push_back(user_at(r, i));
      return out;
    });
  }

  std::optional<UserWithHash> find_user_by_email(const std::string& email) override {
    return find("SELECT id, email, role, password_hash FROM users WHERE email = $1", email);
  }

  std::optional<UserWithHash> find_user(std::int64_t id) override {
    return find("SELECT id, email, role, password_hash FROM users WHERE id = $1", std::to_string(id));
  }

  std::optional<User> create_user(const std::string& email, const std::string& password_hash, const std::string& role,
                                  std::int64_t now) override {
    return with([&](Conn& c) -> std::optional<User> {
      // ON CONFLICT DO NOTHING returns no row when the e-mail is already taken. A duplicate
      // therefore yields nullopt instead of a StoreError, and the connection stays in the pool.
      auto r = c.run(
          "INSERT INTO users (email, password_hash, role, created_at) VALUES ($1, $2, $3, $4) "
          "ON CONFLICT (email) DO NOTHING RETURNING id",
          {email, password_hash, role, now});
      if (r.empty()) return std::nullopt;
      return User{r.integer(0, 0), email, role};
    });
  }

  bool set_role(std::int64_t id, const std::string& role) override {
    return with([&](Conn& c) { return c.run("UPDATE users SET role = $2 WHERE id = $1", {id, role}).affected() > 0; });
  }

  bool set_password_hash(std::int64_t id, const std::string& password_hash) override {
    return with([&](Conn& c) {
      return c.run("UPDATE users SET password_hash = $2 WHERE id = $1", {id, password_hash}).affected() > 0;
    });
  }

  bool delete_user(std::int64_t id) override {
    return with([&](Conn& c) { return c.run("DELETE FROM users WHERE id = $1", {id}).affected() > 0; });
  }

  void create_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now,
                      std::int64_t expires_at) override {
    with([&](Conn& c) {
      c.run("INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES ($1, $2, $3, $4)",
            {token_hash, user_id, now, expires_at});
    });
  }

  std::optional<Session> find_session(const std::string& token_hash, std::int64_t now) override {
    return with([&](Conn& c) -> std::optional<Session> {
      // Only unexpired sessions match, so a session whose expires_at equals now is already
      // expired. Columns 0 to 2 feed user_at and column 3 is the expiry.
      auto r = c.run(
          "SELECT u.id, u.email, u.role, s.expires_at FROM sessions s JOIN users u ON u.id = s.user_id "
          "WHERE s.token_hash = $1 AND s.expires_at > $2",
          {token_hash, now});
      if (r.empty()) return std::nullopt;
      return Session{user_at(r, 0), r.integer(0, 3)};
    });
  }

  void delete_session(const std::string& token_hash) override {
    with([&](Conn& c) { c.run("DELETE FROM sessions WHERE token_hash = $1", {token_hash}); });
  }

  void delete_sessions_of(std::int64_t user_id, const std::string& keep_hash) override {
    with([&](Conn& c) {
      // Deletes every session of the user except the one whose hash is keep_hash.
      c.run("DELETE FROM sessions WHERE user_id = $1 AND token_hash <> $2", {user_id, keep_hash});
    });
  }

  void delete_expired_sessions(std::int64_t now) override {
    with([&](Conn& c) { c.run("DELETE FROM sessions WHERE expires_at <= $1", {now}); });
  }

  std::int64_t count_hit(const std::string& key, std::int64_t window_seconds, std::int64_t now) override {
    return with([&](Conn& c) {
      // Fixed-window counter in one upsert. A new key starts at 1; an existing key whose window
      // has ended (window_start + window_seconds <= now) restarts at 1 with window_start = now;
      // otherwise hits rises by one. For example, with a 900-second window started at 1000, a hit
      // at 1500 returns the old count plus one, and a hit at 1900 returns 1.
      auto r = c.run(
          "INSERT INTO rate_limits (key, window_start, hits) VALUES ($1, $2, 1) "
          "ON CONFLICT (key) DO UPDATE SET "
          "hits = CASE WHEN rate_limits.window_start + $3 <= $2 THEN 1 ELSE rate_limits.hits + 1 END, "
          "window_start = CASE WHEN rate_limits.window_start + $3 <= $2 THEN $2 ELSE rate_limits.window_start END "
          "RETURNING hits",
          {key, now, window_seconds});
      // An empty result is read as the first hit.
      return r.empty() ? std::int64_t{1} : r.integer(0, 0);
    });
  }

  std::int64_t hits(const std::string& key, std::int64_t window_seconds, std::int64_t now) override {
    return with([&](Conn& c) -> std::int64_t {
      // Reads the count without adding a hit. A key whose window has ended counts as 0, matching
      // the reset count_hit would make.
      auto r = c.run("SELECT hits FROM rate_limits WHERE key = $1 AND window_start + $2 > $3",
                     {key, window_seconds, now});
      return r.empty() ? 0 : r.integer(0, 0);
    });
  }

  void clear_hits(const std::string& key) override {
    with([&](Conn& c) { c.run("DELETE FROM rate_limits WHERE key = $1", {key}); });
  }

  std::size_t purge_hits(std::int64_t longest_window_seconds, std::int64_t now) override {
    return with([&](Conn& c) {
      // Deletes counters that started at or before now minus the longest window, so their window
      // has ended for every limit. For example, with 3600 and now = 10000, rows that started at
      // 6400 or earlier are removed.
      return c.run("DELETE FROM rate_limits WHERE window_start <= $1", {now - longest_window_seconds}).affected();
    });
  }

 private:
  // Shared by both user lookups. The key is always sent as text, so find_user passes the id as a
  // decimal string; column 3 is the password hash.
  std::optional<UserWithHash> find(const char* sql, const std::string& key) {
    return with([&](Conn& c) -> std::optional<UserWithHash> {
      auto r = c.run(sql, {key});
      if (r.empty()) return std::nullopt;
      return UserWithHash{user_at(r, 0), r.text(0, 3)};
    });
  }

  // Applies, in one transaction and with the advisory lock held, every step whose version is above
  // the highest one recorded. Processes that start together therefore wait for each other, and a
  // failing step leaves no partial schema. The last step's version is taken as the newest this
  // server knows.
  void migrate() {
    with([](Conn& c) {
      Transaction tx(c);
      c.exec(migration_lock);
      c.exec(
          "CREATE TABLE IF NOT EXISTS schema_migrations ("
          "version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at BIGINT NOT NULL)");
      auto r = c.run("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
      // For example, with versions 1 and 2 recorded and steps 1 to 4 known, current is 2 and only
      // steps 3 and 4 run.
      int current = static_cast<int>(r.integer(0, 0));
      auto steps = postgres_migrations();
      // A database recorded at a version past the last known step is refused rather than used.
      if (!steps.empty() && current > steps.back().version)
        throw StoreError("the database schema (version " + std::to_string(current) +
                         ") is newer than this server knows");
      for (const auto& m : steps) {
        if (m.version <= current) continue;
        // Copies the step's SQL into a std::string to get the zero-terminated text PQexec needs.
        c.exec(std::string(m.sql).c_str());
        c.run("INSERT INTO schema_migrations (version, name, applied_at) VALUES ($1, $2, $3)",
              {std::int64_t{m.version}, std::string(m.name), now_seconds()});
      }
      tx.commit();
    });
  }

  Pool<Conn> pool_;
};

}  // namespace

// Connects and migrates before returning, so any failure surfaces here as StoreError.
std::unique_ptr<Store> open_postgres_store(const std::string& url, std::size_t max_connections) {
  return std::make_unique<PostgresStore>(url, max_connections);
}

}  // namespace vesko::server
