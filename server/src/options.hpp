#pragma once
// Settings of one server run, from a config file and command-line flags
// (flags win), and the command the run performs.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crypto.hpp"

namespace vesko::server {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8787;  // 0 picks a free port
  int workers = 1;  // processes sharing the listening socket
  int threads = 8;  // request threads per process
  std::string database = "vesko-server.sqlite3";
  std::vector<std::string> allowed_origins;  // normalised "scheme://host[:port]"
  bool cross_site_cookies = false;           // SameSite=None; Secure (needs HTTPS in front)
  bool secure_cookies = false;
  std::string pages_dir;
  std::string import_dir;
  std::string public_base = ".";  // written into the pages' "vesko-backend" meta element
  std::string viewer_url;         // e-mailed links; empty: this server's own index.html
  std::string mail_command;       // empty: write to the outbox folder
  std::string outbox_dir = "vesko-outbox";
  std::string mail_from = "Vesko Map <noreply@localhost>";
  int session_days = 30;
  std::size_t max_save_bytes = 1024 * 1024;
  bool trust_proxy = false;  // client address from X-Forwarded-For
  std::string access_log = "-";
  std::string port_file;
  HashCost hash_cost = HashCost::interactive();  // not a flag: tests lower it

  // The address e-mailed links point at.
  std::string effective_viewer_url() const;
};

struct CommandLine {
  enum class Command { serve, adduser, help, version } command = Command::serve;
  ServerOptions options;
  bool admin = false;  // adduser
  std::string email;   // adduser
};

// Throws UsageError with a message for the user.
CommandLine parse_command_line(const std::vector<std::string>& args);

// "scheme://host[:port]" in lower case, or a UsageError.
std::string normalize_origin(std::string_view origin);

std::string help_text();

}  // namespace vesko::server
