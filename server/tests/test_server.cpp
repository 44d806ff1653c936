#include "test_server.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config_import.hpp"
#include "crypto.hpp"
#include "http.hpp"

namespace vesko::server::test {

namespace fs = std::filesystem;

// mkdtemp replaces the X's in tmpl's own buffer and returns it; a null result throws instead of
// leaving an empty path.
TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vesko-server-test.XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

// Errors go into ec, so the destructor never throws, even when the folder is already gone.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Json Reply::json() const { return parse_json(body); }

// One value stored under the name, or an empty string when the header is absent.
std::string Reply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Empty unless the body has a string "error" member, so a test can compare the result with the
// expected message directly.
std::string Reply::error() const {
  Json j = json();
  const Json* e = member(j, "error");
  return e && e->is_string() ? e->get<std::string>() : std::string();
}

// port_ is declared before origin_, so own_origin() already sees the port here. The 30-second
// timeouts leave slow requests time before the transport fails and take() returns status 0.
Client::Client(int port) : port_(port), http_("127.0.0.1", port), origin_(own_origin()) {
  http_.set_read_timeout(30, 0);
  http_.set_write_timeout(30, 0);
}

// Headers from the caller win: Origin and Cookie are added only when extra lacks them, and after
// set_origin(nullopt) no Origin is sent at all.
httplib::Headers Client::headers(const httplib::Headers& extra) const {
  httplib::Headers h = extra;
  if (origin_ && !h.count("Origin")) h.emplace("Origin", *origin_);
  if (!cookie_.empty() && !h.count("Cookie")) h.emplace("Cookie", cookie_);
  return h;
}

// On a transport failure the default Reply is returned, with status 0 and an empty body and
// headers.
Reply Client::take(const httplib::Result& r) {
  Reply out;
  if (!r) return out;
  out.status = r->status;
  out.body = r->body;
  out.headers = r->headers;
  return out;
}

Reply Client::get(const std::string& path, const httplib::Headers& extra) {
  return take(http_.Get(path.c_str(), headers(extra)));
}

Reply Client::post(const std::string& path, const std::string& body, const std::string& type,
                   const httplib::Headers& extra) {
  return take(http_.Post(path.c_str(), headers(extra), body, type.c_str()));
}

Reply Client::patch(const std::string& path, const std::string& body, const httplib::Headers& extra) {
  return take(http_.Patch(path.c_str(), headers(extra), body, "text/plain;charset=UTF-8"));
}

Reply Client::del(const std::string& path, const httplib::Headers& extra) {
  return take(http_.Delete(path.c_str(), headers(extra)));
}

Reply Client::options(const std::string& path, const httplib::Headers& extra) {
  return take(http_.Options(path.c_str(), headers(extra)));
}

// Keeps only the "name=value" part of Set-Cookie, dropping the attributes after the first ';'. The
// body goes out with post's default text/plain type.
bool Client::login(const std::string& email, const std::string& pw) {
  Reply r = post("/api/login.php", Json{{"email", email}, {"password", pw}}.dump());
  if (r.status != 200) return false;
  std::string set = r.header("Set-Cookie");
  cookie_ = set.substr(0, set.find(';'));
  return true;
}

// Port 0 lets bind() pick a free port, and the port it returns is stored for clients. tweak runs
// after the defaults, so a test can override any of them. Mail is written to outbox files unless
// mail_command is set, in which case the command is split into arguments.
TestServer::TestServer(const std::function<void(ServerOptions&)>& tweak, bool import_factory) {
  options_.host = "127.0.0.1";
  options_.port = 0;
  options_.threads = 4;
  options_.database = (dir_.path() / "server.sqlite3").string();
  options_.pages_dir = (dir_.path() / "pages").string();
  options_.outbox_dir = outbox().string();
  options_.access_log = (dir_.path() / "access.log").string();
  options_.hash_cost = HashCost::minimum();
  if (tweak) tweak(options_);
  init_crypto();
  log_ = std::make_unique<AccessLog>(options_.access_log);
  store_ = open_store(options_.database, 8);
  if (import_factory) store_->import_config_if_empty(read_config_folder(VESKO_CONFIG_DIR).files);
  mailer_ = options_.mail_command.empty() ? outbox_mailer(options_.outbox_dir, options_.mail_from)
                                          : command_mailer(split_command(options_.mail_command), options_.mail_from);
  app_ = std::make_unique<App>(options_, *log_);
  port_ = app_->bind();
  thread_ = std::thread([this] { app_->serve(*store_, *mailer_); });
  // Waits up to 5000 × 1 ms for serve to report running, and carries on without failing if it
  // never does.
  for (int i = 0; i < 5000 && !app_->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop must come before join, because serve keeps the thread busy until the server is stopped.
TestServer::~TestServer() {
  app_->stop();
  thread_.join();
}

std::string TestServer::log_text() const {
  std::ifstream in(options_.access_log);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Tries up to 200 times at 10 ms intervals, about 2 seconds, because a request's log line can be
// written after its reply has arrived. If the needle never appears, the last text read is
// returned.
std::string TestServer::log_text_with(const std::string& needle) const {
  std::string text;
  for (int i = 0; i < 200 && (text = log_text()).find(needle) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return text;
}

// Uses the same cheap hash cost as the default options. A nullopt from create_user, as for an
// e-mail already taken, becomes an exception.
User TestServer::add_user(const std::string& email, const std::string& pw, const std::string& role) {
  auto u = store_->create_user(email, hash_password(pw, HashCost::minimum()), role, unix_now());
  if (!u) throw std::runtime_error("user exists");
  return *u;
}

// Every account made this way uses the shared test password.
Client TestServer::signed_in(const std::string& email, const std::string& role) {
  add_user(email, password, role);
  Client c = client();
  if (!c.login(email, password)) throw std::runtime_error("sign-in failed");
  return c;
}

std::optional<std::string> TestServer::file(const std::string& path) { return store_->read_config(path); }

void TestServer::put_file(const std::string& path, const std::string& content) {
  store_->change_config([&](ConfigTx& tx) {
    tx.put(path, content);
    return true;
  });
}

// The 8-byte PNG signature, the IHDR chunk's length and type, then width and height as big-endian
// 32-bit values; for example, width 3 gives the bytes 00 00 00 03. That makes 24 bytes,
// zero-padded up to total, and never cut when total is smaller.
std::string png_bytes(std::uint32_t width, std::uint32_t height, std::size_t total) {
  std::string b = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8);
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xff);
  if (b.size() < total) b.append(total - b.size(), '\0');
  return b;
}

}  // namespace vesko::server::test
