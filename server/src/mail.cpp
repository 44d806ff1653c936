/*
 * Offers two ways to hand on a composed plain-text message. OutboxMailer writes each one as a .eml
 * file into a folder. CommandMailer pipes it into the standard input of a spawned mail program and
 * waits a bounded time for it to exit successfully. Both build the text with compose_mail and
 * report the outcome as a bool.
 */
#include "mail.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "crypto.hpp"

extern char** environ;

namespace vesko::server {

namespace fs = std::filesystem;

bool valid_email(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  constexpr std::string_view separators = ",;<>()[]\\\":";
  std::size_t at = std::string_view::npos;
  for (std::size_t i = 0; i < address.size(); ++i) {
    auto c = static_cast<unsigned char>(address[i]);
    if (c <= 0x20 || c == 0x7f || separators.find(static_cast<char>(c)) != std::string_view::npos) return false;
    if (c == '@') {
      if (at != std::string_view::npos) return false;
      at = i;
    }
  }
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view domain = address.substr(at + 1);
  auto dot = domain.rfind('.');
  // Something before the last "." of the domain and something after it.
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size();
}

// Headers end with a bare "\n", then comes a blank line and the body, which gets a final newline
// if it lacks one. Every field is inserted as given.
std::string compose_mail(const MailMessage& message, const std::string& from) {
  std::string out;
  out += "From: " + from + "\n";
  out += "To: " + message.to + "\n";
  out += "Subject: " + message.subject + "\n";
  out += "MIME-Version: 1.0\n";
  out += "Content-Type: text/plain; charset=utf-8\n";
  out += "Content-Transfer-Encoding: 8bit\n";
  out += "\n";
  out += message.body;
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

// Splits only on spaces and tabs, with no quoting. "sendmail -t -i" gives three arguments, and
// runs of blanks produce no empty ones.
std::vector<std::string> split_command(std::string_view command) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < command.size() && command[i] != ' ' && command[i] != '\t') ++i;
    if (i > start) out.emplace_back(command.substr(start, i - start));
  }
  return out;
}

namespace {

// Retries interrupted writes and continues after partial ones until every byte is out. Any other
// error returns false.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A mail program that exits before reading its input must not raise SIGPIPE
// in the server: block it on this thread while writing, then discard it.
class SigpipeBlock {
 public:
  // Records whether SIGPIPE was already pending before blocking, so the destructor consumes only
  // signals raised while the block was held.
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  ~SigpipeBlock() {
    if (!was_pending_) {
      timespec zero{0, 0};
      // With a zero timeout, this takes each pending SIGPIPE without waiting until none remains.
      while (sigtimedwait(&set_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t set_{}, old_{};
  bool was_pending_ = false;
};

class OutboxMailer : public Mailer {
 public:
  OutboxMailer(fs::path folder, std::string from) : folder_(std::move(folder)), from_(std::move(from)) {}

  // Each name combines milliseconds with 12 token characters, and O_EXCL refuses an existing name.
  // The file is written as .tmp, synced, then renamed to .eml, so the folder shows a .eml only
  // once it is complete. On any failure the temporary file is removed.
  bool send(const MailMessage& message) override {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return false;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    std::string name = std::to_string(ms) + "-" + new_token().substr(0, 12);
    fs::path tmp = folder_ / (name + ".tmp");
    fs::path final_path = folder_ / (name + ".eml");
    // The message holds an address: readable by the server's user only.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write_all(fd, compose_mail(message, from_)) && ::fsync(fd) == 0;
    // close always runs, even after a failed write, and its failure also counts.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), final_path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
  }

 private:
  fs::path folder_;
  std::string from_;
};

class CommandMailer : public Mailer {
 public:
  CommandMailer(std::vector<std::string> argv, std::string from, std::chrono::milliseconds timeout)
      : argv_(std::move(argv)), from_(std::move(from)), timeout_(timeout) {}

  bool send(const MailMessage& message) override {
    if (argv_.empty()) return false;
    int fds[2];
    // Both pipe ends close on exec. The copy of the read end placed on the child's stdin does not
    // carry that flag, so the child sees end of input once the parent closes its write end.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // The mail program's own output could quote the message; it goes nowhere.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for the first argument, and the child inherits the server's
    // environment.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
      ::close(fds[1]);
      return false;
    }
    bool written = false;
    {
      SigpipeBlock block;
      written = write_all(fds[1], compose_mail(message, from_));
      ::close(fds[1]);
    }
    // wait_for runs even when writing failed, so the child is always reaped.
    return wait_for(pid) && written;
  }

 private:
  // Polls every 10 ms without blocking. Success needs a normal exit with status 0. Past
  // `timeout_`, the child is killed with SIGKILL, reaped, and the send counts as failed.
  bool wait_for(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (r < 0 && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::vector<std::string> argv_;
  std::string from_;
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<Mailer> outbox_mailer(fs::path folder, std::string from) {
  return std::make_unique<OutboxMailer>(std::move(folder), std::move(from));
}

std::unique_ptr<Mailer> command_mailer(std::vector<std::string> argv, std::string from,
                                       std::chrono::milliseconds timeout) {
  return std::make_unique<CommandMailer>(std::move(argv), std::move(from), timeout);
}

}  // namespace vesko::server
