#pragma once
// What the server keeps, behind one interface: config files, player saves,
// accounts, sessions and rate-limit counters. SQLite and PostgreSQL each
// implement it; the rules above never see SQL.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesko::server {

// A database failure. Its text may name tables or constraints but never
// carries values, so it can be logged.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ConfigFile {
  std::string path;
  std::string content;
};

// One consistent view of the config tree.
struct ConfigSnapshot {
  std::uint64_t revision = 0;
  std::vector<ConfigFile> files;  // sorted by path (bytes); content of .json files when asked for
};

// Reads and writes inside one config transaction. Config transactions are
// serialised, so what a rule reads here is still true when the change commits.
class ConfigTx {
 public:
  virtual ~ConfigTx() = default;
  virtual std::optional<std::string> read(const std::string& path) = 0;
  // Paths of the files whose path begins with `prefix`, sorted.
  virtual std::vector<std::string> paths_under(const std::string& prefix) = 0;
  virtual void put(const std::string& path, std::string_view content) = 0;
  virtual bool remove(const std::string& path) = 0;
  virtual std::size_t remove_under(const std::string& prefix) = 0;
};

struct User {
  std::int64_t id = 0;
  std::string email;
  std::string role;  // "editor" or "admin"
};

struct UserWithHash {
  User user;
  std::string password_hash;
};

struct Session {
  User user;
  std::int64_t expires_at = 0;  // seconds since 1970
};

class Store {
 public:
  virtual ~Store() = default;

  virtual std::string backend() const = 0;  // "sqlite" or "postgresql"
  virtual void ping() = 0;

  // Config tree.
  virtual std::uint64_t config_revision() = 0;
  virtual ConfigSnapshot config_snapshot(bool json_contents) = 0;
  virtual std::optional<std::string> read_config(const std::string& path) = 0;
  // Runs `change` in one serialised transaction and commits when it returns
  // true; the revision moves on with every committed change. Exceptions roll
  // back and propagate.
  virtual bool change_config(const std::function<bool(ConfigTx&)>& change) = 0;
  // Fills an empty tree; does nothing when any file exists. True if it filled.
  virtual bool import_config_if_empty(const std::vector<ConfigFile>& files) = 0;

  // Player saves. `merge` gets the stored payload (if any) and returns the
  // payload to store, or nothing to leave it as it is; it runs inside the
  // transaction that holds the save, so two devices cannot interleave.
  virtual std::optional<std::string> read_save(const std::string& id) = 0;
  virtual void merge_save(const std::string& id,
                          const std::function<std::optional<std::string>(const std::optional<std::string>&)>& merge,
                          std::int64_t now_ms) = 0;

  // Accounts. Emails are stored as given (callers lower-case them).
  virtual std::vector<User> list_users() = 0;
  virtual std::optional<UserWithHash> find_user_by_email(const std::string& email) = 0;
  virtual std::optional<UserWithHash> find_user(std::int64_t id) = 0;
  // Nothing when the email is taken.
  virtual std::optional<User> create_user(const std::string& email, const std::string& password_hash,
                                          const std::string& role, std::int64_t now) = 0;
  virtual bool set_role(std::int64_t id, const std::string& role) = 0;
  virtual bool set_password_hash(std::int64_t id, const std::string& password_hash) = 0;
  virtual bool delete_user(std::int64_t id) = 0;

  // Sessions, keyed by the hash of their token.
  virtual void create_session(const std::string& token_hash, std::int64_t user_id, std::int64_t now,
                              std::int64_t expires_at) = 0;
  virtual std::optional<Session> find_session(const std::string& token_hash, std::int64_t now) = 0;
  virtual void delete_session(const std::string& token_hash) = 0;
  // Ends every session of the user except `keep_hash` (may be empty).
  virtual void delete_sessions_of(std::int64_t user_id, const std::string& keep_hash) = 0;
  virtual void delete_expired_sessions(std::int64_t now) = 0;

  // Fixed-window counters shared by every process on the database.
  // `count_hit` adds one and returns the count in the current window.
  virtual std::int64_t count_hit(const std::string& key, std::int64_t window_seconds, std::int64_t now) = 0;
  virtual std::int64_t hits(const std::string& key, std::int64_t window_seconds, std::int64_t now) = 0;
  virtual void clear_hits(const std::string& key) = 0;
  // Deletes the counters whose window began `longest_window_seconds` or more
  // before `now`: past for every limit. Returns how many went.
  virtual std::size_t purge_hits(std::int64_t longest_window_seconds, std::int64_t now) = 0;
};

// A PostgreSQL connection when `database` is a postgres:// or postgresql://
// URL or a "host=... dbname=..." string, else an SQLite file name. Runs the
// schema migrations.
std::unique_ptr<Store> open_store(const std::string& database, std::size_t max_connections);

bool is_postgres_url(std::string_view database);

}  // namespace vesko::server
