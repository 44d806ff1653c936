#pragma once
// A server on 127.0.0.1 with a fresh database in a temporary folder, and a
// small client that speaks to it the way the pages do.
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access_log.hpp"
#include "app.hpp"
#include "mail.hpp"
#include "options.hpp"
#include "store.hpp"
#include "vesko/json.hpp"

namespace vesko::server::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Reply {
  int status = 0;  // 0 when there was no answer
  std::string body;
  httplib::Headers headers;
  Json json() const;  // discarded when the body is not JSON
  std::string header(const std::string& name) const;
  std::string error() const;  // the body's "error" text
};

// Requests with this server's own Origin unless told otherwise, and with
// the session cookie once signed in.
class Client {
 public:
  Client(int port);
  Reply get(const std::string& path, const httplib::Headers& extra = {});
  // The editor posts JSON without a content type, which browsers send as text/plain.
  Reply post(const std::string& path, const std::string& body, const std::string& type = "text/plain;charset=UTF-8",
             const httplib::Headers& extra = {});
  Reply patch(const std::string& path, const std::string& body, const httplib::Headers& extra = {});
  Reply del(const std::string& path, const httplib::Headers& extra = {});
  Reply options(const std::string& path, const httplib::Headers& extra = {});

  // Signs in; false when the server refused.
  bool login(const std::string& email, const std::string& password);
  void set_cookie(std::string cookie) { cookie_ = std::move(cookie); }
  const std::string& cookie() const { return cookie_; }
  void set_origin(std::optional<std::string> origin) { origin_ = std::move(origin); }
  std::string own_origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Headers headers(const httplib::Headers& extra) const;
  Reply take(const httplib::Result& r);
  int port_;
  httplib::Client http_;
  std::string cookie_;
  std::optional<std::string> origin_;
};

class TestServer {
 public:
  // `tweak` adjusts the options before the server starts; the factory tree
  // is imported unless `import_factory` is false.
  explicit TestServer(const std::function<void(ServerOptions&)>& tweak = {}, bool import_factory = true);
  ~TestServer();

  int port() const { return port_; }
  Client client() const { return Client(port_); }
  Store& store() { return *store_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path outbox() const { return dir_.path() / "outbox"; }
  std::string log_text() const;
  // The log once it mentions `needle`: lines are written after their answer.
  std::string log_text_with(const std::string& needle) const;

  // An account made directly in the store (cheap hash).
  User add_user(const std::string& email, const std::string& password, const std::string& role);
  // A signed-in client of a new account.
  Client signed_in(const std::string& email, const std::string& role);

  // Config content as stored, or nothing.
  std::optional<std::string> file(const std::string& path);
  void put_file(const std::string& path, const std::string& content);

 private:
  TempDir dir_;
  ServerOptions options_;
  std::unique_ptr<AccessLog> log_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Mailer> mailer_;
  std::unique_ptr<App> app_;
  std::thread thread_;
  int port_ = 0;
};

// A PNG signature and header chunk of the given size, padded to `total`
// bytes.
std::string png_bytes(std::uint32_t width, std::uint32_t height, std::size_t total = 64);

inline const std::string password = "correct horse battery";

}  // namespace vesko::server::test
