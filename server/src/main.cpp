// vesko-server: serve the pages and api/, or add an account.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "app.hpp"
#include "config_import.hpp"
#include "crypto.hpp"
#include "http.hpp"
#include "mail.hpp"
#include "options.hpp"
#include "store.hpp"
#include "workers.hpp"

namespace vs = vesko::server;

namespace {

// A set mail command wins over the outbox. Its text is split at blanks into argv, so "sendmail -t"
// runs sendmail with the single argument "-t"; otherwise each message becomes a file in
// outbox_dir.
std::unique_ptr<vs::Mailer> make_mailer(const vs::ServerOptions& o) {
  if (!o.mail_command.empty()) return vs::command_mailer(vs::split_command(o.mail_command), o.mail_from);
  return vs::outbox_mailer(o.outbox_dir, o.mail_from);
}

// Database connections for one process are one per request thread plus two more, so the default of
// 8 threads opens 10.
std::size_t connections_for(const vs::ServerOptions& o) { return static_cast<std::size_t>(o.threads) + 2; }

// An empty name means no port file. The port goes to "FILE.tmp" first and is then renamed over
// FILE, so a reader of FILE sees either nothing or a whole line, never a half-written one.
void write_port_file(const std::string& file, int port) {
  if (file.empty()) return;
  std::string tmp = file + ".tmp";
  {
    std::ofstream out(tmp);
    out << port << "\n";
  }
  std::rename(tmp.c_str(), file.c_str());
}

// Opens the database (migrating it) and fills an empty config tree.
std::unique_ptr<vs::Store> prepare_store(const vs::ServerOptions& o, vs::AccessLog& log) {
  auto store = vs::open_store(o.database, connections_for(o));
  // Only a database with no stored config files gets the import folder. Each skipped path is
  // logged as its own event, and a false result from import_config_if_empty logs nothing.
  if (store->config_snapshot(false).files.empty()) {
    auto tree = vs::read_config_folder(o.import_dir);
    for (const auto& path : tree.skipped) log.event("import_skipped", vesko::Json{{"path", path}});
    if (tree.files.empty()) {
      log.event("import_empty", vesko::Json{{"folder", o.import_dir}});
    } else if (store->import_config_if_empty(tree.files)) {
      log.event("imported_config", vesko::Json{{"folder", o.import_dir}, {"files", tree.files.size()}});
    }
  }
  return store;
}

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Serves until SIGINT or SIGTERM, then lets the requests under way finish.
int serve_until_signalled(vs::App& app, const vs::ServerOptions& o, vs::AccessLog& log,
                          std::unique_ptr<vs::Store> store) {
  // A worker process is handed a null store, so each process opens its own connections here.
  if (!store) store = vs::open_store(o.database, connections_for(o));
  auto mailer = make_mailer(o);
  // The thread borrows store and mailer by reference; both outlive it, because the thread is
  // joined before this function returns.
  std::thread worker([&] { app.serve(*store, *mailer); });
  // stop() before the loop runs would be lost; signals stay pending meanwhile.
  for (int i = 0; i < 10000 && !app.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sigset_t set = stop_signals();
  int sig = 0;
  // This works only because main blocked SIGINT and SIGTERM before any thread started. The set
  // holds just those two, so any signal other than SIGINT is logged as SIGTERM.
  sigwait(&set, &sig);
  log.event("stopping", vesko::Json{{"signal", sig == SIGINT ? "SIGINT" : "SIGTERM"}, {"pid", ::getpid()}});
  app.stop();
  worker.join();
  return 0;
}

int serve(const vs::ServerOptions& options) {
  vs::AccessLog log(options.access_log);
  auto store = prepare_store(options, log);
  vs::App app(options, log);
  int port = app.bind();
  log.event("listening", vesko::Json{{"host", options.host},
                                  {"port", port},
                                  {"database", store->backend()},
                                  {"workers", options.workers},
                                  {"pages", options.pages_dir}});
  // With one worker this process serves by itself, reusing the store that prepare_store opened and
  // migrated. The port file is written before serving starts.
  if (options.workers <= 1) {
    write_port_file(options.port_file, port);
    return serve_until_signalled(app, options, log, std::move(store));
  }

  // Workers share the bound socket; each opens its own database connections.
  store.reset();
  // Here the port file is written only through the callback handed to supervise_workers, and each
  // worker runs serve_until_signalled with a null store.
  int rc = vs::supervise_workers(
      options.workers, [&] { return serve_until_signalled(app, options, log, nullptr); }, log,
      [&] { write_port_file(options.port_file, port); });
  log.event("stopped", vesko::Json{{"pid", ::getpid()}});
  return rc;
}

// Echo is turned off only when standard input is a terminal, and the prompt goes to stderr, so
// piped input is read as is. The old terminal settings come back after one line, and a trailing
// "\r" from CRLF input is dropped.
std::string read_password_line(const char* prompt) {
  bool tty = ::isatty(STDIN_FILENO);
  termios old{};
  if (tty) {
    std::fprintf(stderr, "%s", prompt);
    ::tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::fprintf(stderr, "\n");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The address is lowercased before it is checked and stored. The exit status is 2 for a malformed
// address, 1 for the other refusals and 0 once the account is created. The second prompt runs only
// on a terminal, so piped input supplies a single line.
int add_user(const vs::CommandLine& cl) {
  std::string email = cl.email;
  for (char& c : email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!vs::valid_email(email)) {
    std::cerr << "vesko-server: that doesn't look like an email address\n";
    return 2;
  }
  std::string password = read_password_line("Password: ");
  if (::isatty(STDIN_FILENO) && read_password_line("Password again: ") != password) {
    std::cerr << "vesko-server: the two passwords differ; nothing was changed\n";
    return 1;
  }
  // char_count sets the minimum length, not the number of bytes.
  if (vs::char_count(password) < 8) {
    std::cerr << "vesko-server: the password needs at least 8 characters\n";
    return 1;
  }
  auto store = vs::open_store(cl.options.database, 1);
  std::string role = cl.admin ? "admin" : "editor";
  auto created = store->create_user(email, vs::hash_password(password, cl.options.hash_cost), role, vs::unix_now());
  if (!created) {
    std::cerr << "vesko-server: " << email << " already has an account\n";
    return 1;
  }
  std::cout << "added " << email << " as " << role << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vs::CommandLine cl;
  try {
    cl = vs::parse_command_line(args);
  } catch (const vs::UsageError& e) {
    std::cerr << "vesko-server: " << e.what() << "\n";
    return 2;
  }
  // Help and version are answered before the signals are set up or crypto is initialised.
  if (cl.command == vs::CommandLine::Command::help) {
    std::cout << vs::help_text();
    return 0;
  }
  if (cl.command == vs::CommandLine::Command::version) {
    std::cout << "vesko-server 0.1.0\n";
    return 0;
  }
  // Before any thread starts, so that only sigwait sees these signals.
  sigset_t set = stop_signals();
  // SIGCHLD is blocked as well but is not in stop_signals(), so sigwait never returns for it.
  // SIGPIPE is ignored, so a write to a closed connection fails instead of ending the process.
  sigaddset(&set, SIGCHLD);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // Any std::exception from crypto setup, adding the account or serving ends the run with status
  // 1.
  try {
    vs::init_crypto();
    if (cl.command == vs::CommandLine::Command::adduser) return add_user(cl);
    return serve(cl.options);
  } catch (const std::exception& e) {
    std::cerr << "vesko-server: " << e.what() << "\n";
    return 1;
  }
}
