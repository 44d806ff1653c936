/*
 * Turns the argument list into a CommandLine. One pass sorts the arguments into early help and
 * version exits, the --admin flag, positional words and --key settings, and remembers the last
 * --config file. That file's lines are applied first and the command-line settings second, and
 * apply overwrites earlier values, so flags win. apply checks and stores each value in
 * ServerOptions, and every bad key, value or command raises UsageError with a message for the
 * user. The file also normalises origins, derives the viewer address and holds the help text.
 */
#include "options.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>

#ifndef VESKO_SERVER_PAGES_DIR
// The build may define the default pages and import folders; without that they are relative paths.
#define VESKO_SERVER_PAGES_DIR "ui/dist"
#endif
#ifndef VESKO_SERVER_CONFIG_DIR
#define VESKO_SERVER_CONFIG_DIR "config"
#endif

namespace vesko::server {

namespace {

// Strips spaces, tabs, CR and LF from both ends; a value made only of these becomes "".
std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// from_chars must consume the whole value, so "12x", " 12", "+5" and "" are all refused, and the
// range is inclusive. Example: workers "65" against 1..64 throws "--workers needs a whole number
// from 1 to 64".
long long to_number(const std::string& key, const std::string& value, long long min, long long max) {
  long long v = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || p != value.data() + value.size() || v < min || v > max)
    throw UsageError("--" + key + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  return v;
}

// The comparison ignores case, so "Yes" and "OFF" are accepted; anything else throws.
bool to_bool(const std::string& key, const std::string& value) {
  std::string v = lower(value);
  if (v == "true" || v == "yes" || v == "1" || v == "on") return true;
  if (v == "false" || v == "no" || v == "0" || v == "off") return false;
  throw UsageError("--" + key + " needs true or false");
}

// The split is at the last colon, so "[::1]:8080" gives host "[::1]", which loses its brackets to
// become "::1", and port 8080. A leading colon (":8080") is refused as an empty host. "host:"
// fails in to_number, and "[]" keeps its brackets.
void parse_listen(ServerOptions& o, const std::string& value) {
  auto colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) throw UsageError("--listen needs HOST:PORT");
  std::string host = value.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  o.host = host;
  o.port = static_cast<int>(to_number("listen", value.substr(colon + 1), 0, 65535));
}

// These are the keys that take the next argument as their value when written without "=". The
// three switches are listed here too, but is_switch is tested first, so a bare switch means true
// while "--secure-cookies=no" still gives false.
const std::vector<std::string> flag_names = {"listen",        "workers",        "threads",      "database",
                                             "allowed-origins", "cross-site-cookies", "secure-cookies",
                                             "pages",         "import-config",  "public-base",  "viewer-url",
                                             "mail-command",  "outbox",         "mail-from",    "session-days",
                                             "max-save-bytes", "trust-proxy",   "access-log",   "port-file"};
const std::vector<std::string> switch_names = {"cross-site-cookies", "secure-cookies", "trust-proxy"};

bool is_switch(const std::string& key) {
  return std::find(switch_names.begin(), switch_names.end(), key) != switch_names.end();
}

// Each call replaces the earlier value of its key. For allowed-origins this means the whole list
// is replaced rather than added to.
void apply(ServerOptions& o, const std::string& key, const std::string& value) {
  if (key == "listen") {
    parse_listen(o, value);
  } else if (key == "workers") {
    o.workers = static_cast<int>(to_number(key, value, 1, 64));
  } else if (key == "threads") {
    o.threads = static_cast<int>(to_number(key, value, 1, 256));
  } else if (key == "database") {
    if (value.empty()) throw UsageError("--database needs a file name or a postgresql:// URL");
    o.database = value;
  } else if (key == "allowed-origins") {
    o.allowed_origins.clear();
    std::string item;
    for (char c : value + ",") {
      if (c == ',' || c == ' ') {
        if (!item.empty()) o.allowed_origins.push_back(normalize_origin(item));
        item.clear();
      } else {
        item += c;
      }
    }
  } else if (key == "cross-site-cookies") {
    o.cross_site_cookies = to_bool(key, value);
  } else if (key == "secure-cookies") {
    o.secure_cookies = to_bool(key, value);
  } else if (key == "pages") {
    o.pages_dir = value;
  } else if (key == "import-config") {
    o.import_dir = value;
  } else if (key == "public-base") {
    o.public_base = value;
  } else if (key == "viewer-url") {
    // An empty value is accepted and brings back the address derived from host and port.
    // rfind(..., 0) tests only for the prefix.
    if (!value.empty() && value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0)
      throw UsageError("--viewer-url needs an http:// or https:// address");
    o.viewer_url = value;
  } else if (key == "mail-command") {
    o.mail_command = value;
  } else if (key == "outbox") {
    o.outbox_dir = value;
  } else if (key == "mail-from") {
    // Keeps the From: address on a single line.
    if (value.find_first_of("\r\n") != std::string::npos) throw UsageError("--mail-from must be one line");
    o.mail_from = value;
  } else if (key == "session-days") {
    o.session_days = static_cast<int>(to_number(key, value, 1, 365));
  } else if (key == "max-save-bytes") {
    // The limit runs from 1 KiB to 64 MiB inclusive.
    o.max_save_bytes = static_cast<std::size_t>(to_number(key, value, 1024, 64LL * 1024 * 1024));
  } else if (key == "trust-proxy") {
    o.trust_proxy = to_bool(key, value);
  } else if (key == "access-log") {
    o.access_log = value;
  } else if (key == "port-file") {
    o.port_file = value;
  } else {
    throw UsageError("unknown setting: " + key);
  }
}

// "key = value" lines; "#" starts a comment line.
std::vector<std::pair<std::string, std::string>> read_config_file(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw UsageError("cannot read the config file " + file);
  std::vector<std::pair<std::string, std::string>> out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Every line counts toward the line number in messages, skipped ones included. The split is at
    // the first "=", so values may contain "=". Keys are checked later in apply, which means a
    // "config" line in the file throws "unknown setting".
    std::string t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) throw UsageError(file + ":" + std::to_string(number) + ": expected key = value");
    out.emplace_back(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
  }
  return out;
}

}  // namespace

std::string normalize_origin(std::string_view origin) {
  std::string o = lower(trim(origin));
  while (!o.empty() && o.back() == '/') o.pop_back();
  auto scheme_end = o.find("://");
  std::string scheme = scheme_end == std::string::npos ? "" : o.substr(0, scheme_end);
  std::string rest = scheme_end == std::string::npos ? "" : o.substr(scheme_end + 3);
  // A wildcard would hand the session cookie to every site.
  if ((scheme != "http" && scheme != "https") || rest.empty() || rest.find_first_of("/?#*@ ") != std::string::npos)
    throw UsageError("an allowed origin looks like https://editor.example.org (scheme, host, optional port): " +
                     std::string(origin));
  return o;
}

std::string ServerOptions::effective_viewer_url() const {
  if (!viewer_url.empty()) return viewer_url;
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (h == "0.0.0.0" || h == "[::]") h = "127.0.0.1";
  return "http://" + h + ":" + std::to_string(port) + "/index.html";
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  cl.options.pages_dir = VESKO_SERVER_PAGES_DIR;
  cl.options.import_dir = VESKO_SERVER_CONFIG_DIR;

  std::vector<std::pair<std::string, std::string>> settings;
  std::optional<std::string> config_file;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help and version return at once, before any setting is checked or any later argument is
    // looked at.
    if (a == "--help" || a == "-h") {
      cl.command = CommandLine::Command::help;
      return cl;
    }
    if (a == "--version") {
      cl.command = CommandLine::Command::version;
      return cl;
    }
    if (a == "--admin") {
      cl.admin = true;
      continue;
    }
    // Anything not starting with "--" is positional, including single-dash words other than "-h".
    if (a.rfind("--", 0) != 0) {
      positional.push_back(a);
      continue;
    }
    std::string key = a.substr(2), value;
    auto eq = key.find('=');
    if (eq != std::string::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    } else if (is_switch(key)) {
      value = "true";
    } else if (key == "config" ||
               std::find(flag_names.begin(), flag_names.end(), key) != flag_names.end()) {
      // The next argument is taken as the value even if it starts with "--".
      if (i + 1 >= args.size()) throw UsageError("--" + key + " needs a value");
      value = args[++i];
    } else {
      throw UsageError("unknown option --" + key + " (see --help)");
    }
    if (key == "config") {
      // Only the last --config is read.
      config_file = value;
    } else {
      settings.emplace_back(key, value);
    }
  }

  if (config_file)
    for (const auto& [k, v] : read_config_file(*config_file)) apply(cl.options, k, v);
  for (const auto& [k, v] : settings) apply(cl.options, k, v);

  // No positional word leaves the command at serve.
  if (!positional.empty()) {
    if (positional[0] == "serve") {
      if (positional.size() > 1) throw UsageError("serve takes no arguments");
    } else if (positional[0] == "adduser") {
      if (positional.size() != 2) throw UsageError("usage: vesko-server adduser [--admin] EMAIL");
      cl.command = CommandLine::Command::adduser;
      cl.email = positional[1];
    } else {
      throw UsageError("unknown command " + positional[0] + " (see --help)");
    }
  }
  // --admin is refused with serve, and that includes a run with no command word.
  if (cl.admin && cl.command != CommandLine::Command::adduser) throw UsageError("--admin belongs to adduser");
  return cl;
}

std::string help_text() {
  return R"(vesko-server: the Vesko Map pages and their api/ (config, saves, accounts).

Usage:
  vesko-server [serve] [options]        answer requests until SIGINT or SIGTERM
  vesko-server adduser [--admin] EMAIL  add an account; the password is read
                                        from standard input (first line)
  vesko-server --help | --version

Options (each can also be a line "name = value" in a --config file;
options on the command line win):
  --config FILE             read settings from FILE
  --listen HOST:PORT        address to listen on (default 127.0.0.1:8787;
                            port 0 picks a free one)
  --workers N               processes sharing the port (default 1)
  --threads N               request threads per process (default 8)
  --database PATH|URL       SQLite file (default vesko-server.sqlite3), or a
                            PostgreSQL connection (postgresql://... or
                            "host=... dbname=...") shared by several processes
  --allowed-origins LIST    comma-separated origins (https://host[:port]) of
                            pages on other sites that may use this server;
                            they get CORS answers and may send changes
  --cross-site-cookies      session cookie SameSite=None; Secure, for editors
                            on another site (needs HTTPS in front)
  --secure-cookies          mark the session cookie Secure (HTTPS in front)
  --pages DIR               folder of the built pages (default ui/dist)
  --import-config DIR       config tree copied into an empty database
                            (default: the source tree's config/)
  --public-base TEXT        server address written into the pages'
                            "vesko-backend" meta element (default ".")
  --viewer-url URL          viewer page address used in e-mailed save links
                            (default http://LISTEN/index.html)
  --mail-command "CMD ARG"  program that sends a message given on its input,
                            e.g. "sendmail -t"; run without a shell
  --outbox DIR              without --mail-command, messages are written to
                            DIR as .eml files (default vesko-outbox)
  --mail-from ADDRESS       From: header (default "Vesko Map <noreply@localhost>")
  --session-days N          sign-in lifetime (default 30)
  --max-save-bytes N        largest stored save (default 1048576)
  --trust-proxy             take the client address from X-Forwarded-For
                            (only behind a proxy that sets it)
  --access-log FILE|-       one JSON line per request (default - : stderr)
  --port-file FILE          write the port actually listened on to FILE
)";
}

}  // namespace vesko::server
