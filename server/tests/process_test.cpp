// The vesko-server program itself: its command line, adduser, worker
// processes, shutdown on SIGTERM, and several processes on one PostgreSQL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "config_import.hpp"
#include "crypto.hpp"
#include "http.hpp"
#include "postgres_env.hpp"
#include "store.hpp"
#include "test_server.hpp"
#include "workers.hpp"

// Handed to posix_spawn so each child inherits the test's environment.
extern char** environ;

namespace vesko::server::test {
namespace {

namespace fs = std::filesystem;

struct Finished {
  // Stays -1 when the program could not be spawned.
  int status = -1;
  std::string out;
};

// Runs the program to its end with `input` on standard input.
Finished run(const std::vector<std::string>& args, const std::string& input = "") {
  // The child reads standard input from "in" and writes standard output and standard error to
  // "out", both inside this temporary folder.
  TempDir io;
  fs::path in = io.path() / "in", out = io.path() / "out";
  std::ofstream(in) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The dup2 must follow the open of descriptor 1, so standard error goes to the same out file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> all = {VESKO_SERVER_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, which must stay alive until the spawn call returns.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Finished f;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return f;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A death by signal maps to 128 plus the signal number, as shells report it: SIGKILL (9) gives
  // 137.
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream o(out);
  std::stringstream s;
  s << o.rdbuf();
  f.out = s.str();
  return f;
}

// A running server process on a free loopback port.
class ServerProcess {
 public:
  // A shared counter gives each instance its own port file, so two servers in one folder, as in
  // the PostgreSQL test, never read each other's port; pages, outbox and access log are shared.
  ServerProcess(const fs::path& dir, const std::string& database, std::vector<std::string> extra = {})
      : port_file_(dir / ("port-" + std::to_string(counter_++))) {
    // Port 0 lets the system pick a free port, which the server writes to --port-file.
    std::vector<std::string> all = {VESKO_SERVER_BIN,   "--listen",    "127.0.0.1:0", "--port-file",
                                    port_file_.string(), "--database", database,      "--pages",
                                    (dir / "pages").string(), "--outbox", (dir / "outbox").string(),
                                    "--access-log", (dir / "access.log").string(), "--import-config", VESKO_CONFIG_DIR};
    all.insert(all.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    // Polls up to 3000 times, 10 ms apart, about 30 seconds; a missing, empty or unreadable file
    // reads as 0 and the loop keeps waiting.
    for (int i = 0; i < 3000 && port_ == 0; ++i) {
      std::ifstream in(port_file_);
      if (!(in >> port_)) port_ = 0;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The destructor does not run when a constructor throws, so the child is signalled and reaped
    // here first.
    if (port_ == 0) {
      stop();
      throw std::runtime_error("the server did not start");
    }
  }
  ~ServerProcess() { stop(); }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // SIGTERM, then the exit status.
  int stop() {
    // After the first call pid_ is 0 and the saved status comes back, so both an explicit stop and
    // the destructor may call this.
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

 private:
  static inline std::atomic<int> counter_{0};
  fs::path port_file_;
  pid_t pid_ = 0;
  int port_ = 0;
  int status_ = -1;
};

// Help must name the main flags and the subcommand. An unknown flag, a listen value that is not
// host:port and a wildcard origin are each usage errors with exit status 2.
TEST(Program, HelpAndBadUsage) {
  Finished help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* flag : {"--listen", "--database", "--allowed-origins", "--mail-command", "adduser"})
    EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
  EXPECT_EQ(run({"--no-such-flag"}).status, 2);
  EXPECT_EQ(run({"--listen", "nowhere"}).status, 2);
  EXPECT_EQ(run({"--allowed-origins", "*"}).status, 2);
}

// Exit 0 on success and 1 for an address already taken or a password that is too short; the second
// adduser differs only in letter case and is still refused. A malformed address gives 2, and the
// output never echoes the password.
TEST(Program, AddUserReadsThePasswordFromInput) {
  TempDir dir;
  std::string db = (dir.path() / "s.sqlite3").string();
  Finished added = run({"adduser", "--admin", "--database", db, "Boss@Example.org"}, "correct horse\n");
  EXPECT_EQ(added.status, 0) << added.out;
  EXPECT_EQ(added.out.find("correct horse"), std::string::npos);
  EXPECT_EQ(run({"adduser", "--database", db, "boss@example.org"}, "another one\n").status, 1);
  EXPECT_EQ(run({"adduser", "--database", db, "short@example.org"}, "short\n").status, 1);
  EXPECT_EQ(run({"adduser", "--database", db, "not-an-address"}, "long enough\n").status, 2);

  auto store = open_store(db, 1);
  auto boss = store->find_user_by_email("boss@example.org");
  ASSERT_TRUE(boss);
  EXPECT_EQ(boss->user.role, "admin");
  // The program itself must hash at the interactive cost, not at a cheaper one.
  EXPECT_TRUE(boss->password_hash.starts_with("$argon2id$v=19$m=65536,t=2,p=1$")) << "the interactive cost";
  EXPECT_FALSE(store->find_user_by_email("short@example.org"));

  // The account made offline must work for sign-in on a real server process.
  ServerProcess server(dir.path(), db);
  Client c(server.port());
  EXPECT_TRUE(c.login("boss@example.org", "correct horse"));
  EXPECT_EQ(server.stop(), 0);
}

// Four threads post saves to one id until any of them is refused, and the server gets SIGTERM once
// at least 40 writes are acknowledged. Every path that got a 200 must then be in the stored save.
TEST(Program, StopsOnSigtermWithoutLosingAnAcknowledgedWrite) {
  TempDir dir;
  std::string db = (dir.path() / "s.sqlite3").string();
  ServerProcess server(dir.path(), db);
  const std::string id = "shutdownshutdownshutdown";
  std::mutex mutex;
  std::set<std::string> acknowledged;
  std::atomic<bool> refused{false};
  std::vector<std::thread> devices;
  for (int d = 0; d < 4; ++d)
    devices.emplace_back([&, d] {
      Client c(server.port());
      // refused also stops the other threads once any request fails, which happens as the server
      // shuts down.
      for (int i = 0; i < 2000 && !refused; ++i) {
        std::string path = "d" + std::to_string(d) + "/" + std::to_string(i);
        // Each thread writes its own paths, such as "d2/17", so the stored annotations can be
        // matched against the acknowledged set.
        Json body{{"v", 1}, {"annotations", {{path, {{"marked", true}, {"updated", 1}}}}}};
        Reply r = c.post("/api/saves.php?id=" + id, body.dump(), "application/json");
        if (r.status != 200) {
          refused = true;
          break;
        }
        std::lock_guard lock(mutex);
        acknowledged.insert(path);
      }
    });
  // Checks every 20 ms, so the stop lands while writes are still under way.
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(mutex);
    if (acknowledged.size() >= 40) break;
  }
  // Exit status 0 means the shutdown was clean despite requests in flight.
  EXPECT_EQ(server.stop(), 0);
  for (auto& t : devices) t.join();

  auto store = open_store(db, 1);
  Json saved = parse_json(*store->read_save(id));
  for (const auto& path : acknowledged) EXPECT_TRUE(saved["annotations"].contains(path)) << path;
  // The stored count may exceed the acknowledged one, because a write can be stored even though
  // its reply never reached the thread.
  EXPECT_GE(saved["annotations"].size(), acknowledged.size());
}

// Reads the main thread's children list from /proc, so this works on Linux only; an unreadable
// file yields an empty list.
std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  pid_t child;
  while (in >> child) out.push_back(child);
  return out;
}

// With --workers 2 the parent has exactly two children, and both answer on the one port. After
// SIGTERM to the parent, kill with signal 0 must fail for each worker, showing it is gone.
TEST(Program, WorkerProcessesShareThePortAndStopTogether) {
  TempDir dir;
  ServerProcess server(dir.path(), (dir.path() / "s.sqlite3").string(), {"--workers", "2"});
  auto workers = children_of(server.pid());
  EXPECT_EQ(workers.size(), 2u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Client(server.port()).get("/api/health").status, 200);
  EXPECT_EQ(server.stop(), 0);
  for (pid_t w : workers) EXPECT_NE(::kill(w, 0), 0) << "worker " << w << " still runs";
}

// The access log's events of one name, once there are at least `count` of
// them or after a few seconds: the parent may still be writing.
std::vector<Json> log_events(const fs::path& file, const std::string& name, std::size_t count) {
  std::vector<Json> out;
  // Rereads the whole file on each attempt, up to 300 tries 10 ms apart (about 3 seconds), and
  // returns what it found even if that is fewer than count; lines that do not parse to an object
  // are ignored.
  for (int attempt = 0; attempt < 300 && out.size() < count; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    out.clear();
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      Json j = parse_json(line);
      if (j.is_object() && j.value("event", "") == name) out.push_back(j);
    }
  }
  return out;
}

// After one worker is SIGKILLed, requests still succeed and the parent starts a replacement while
// leaving the other worker alone. The log must show one worker_exited and a third worker_started
// for the same worker slot.
TEST(Program, AKilledWorkerIsReplacedWhileTheOthersAnswer) {
  TempDir dir;
  ServerProcess server(dir.path(), (dir.path() / "s.sqlite3").string(), {"--workers", "2"});
  auto before = children_of(server.pid());
  ASSERT_EQ(before.size(), 2u);
  const pid_t killed = before[0], kept = before[1];
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Client(server.port()).get("/api/health").status, 200) << "request " << i;

  std::vector<pid_t> after;
  // Waits up to 500 times 10 ms for two children, the killed pid no longer among them.
  for (int i = 0; i < 500; ++i) {
    after = children_of(server.pid());
    if (after.size() == 2 && std::find(after.begin(), after.end(), killed) == after.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(std::count(after.begin(), after.end(), killed), 0);
  EXPECT_EQ(std::count(after.begin(), after.end(), kept), 1) << "the other worker was left alone";
  // Of the two children, the one that is not kept must be the replacement.
  const pid_t replacement = after[0] == kept ? after[1] : after[0];
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Client(server.port()).get("/api/health").status, 200) << "request " << i;

  auto exits = log_events(dir.path() / "access.log", "worker_exited", 1);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0]["pid"], killed);
  EXPECT_EQ(exits[0]["signal"], SIGKILL);
  // The first two starts are the original workers, so the replacement's start is the third entry.
  auto starts = log_events(dir.path() / "access.log", "worker_started", 3);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[2]["pid"], replacement);
  EXPECT_EQ(starts[2]["worker"], exits[0]["worker"]);

  EXPECT_EQ(server.stop(), 0);
  for (pid_t w : {kept, replacement}) EXPECT_NE(::kill(w, 0), 0) << "worker " << w << " still runs";
}

// False once the process is gone or only a zombie waiting to be reaped.
bool process_running(pid_t pid) {
  // The state letter comes right after the ")" that closes the command name; searching from the
  // end copes with names that contain ")" themselves. Z and X count as not running.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// The parent is SIGKILLed, so it cannot stop the workers; each must exit on its own within about 5
// seconds (500 times 10 ms). process_running is used rather than kill with signal 0 because a
// worker may linger as a zombie.
TEST(Program, WorkersStopWhenTheirParentIsKilled) {
  TempDir dir;
  ServerProcess server(dir.path(), (dir.path() / "s.sqlite3").string(), {"--workers", "2"});
  const auto workers = children_of(server.pid());
  ASSERT_EQ(workers.size(), 2u);
  ASSERT_EQ(::kill(server.pid(), SIGKILL), 0);
  // The SIGTERM from stop reaches a process that is already dead; its waitpid reaps it.
  server.stop();  // reaps the killed parent
  for (pid_t w : workers) {
    bool running = true;
    for (int i = 0; i < 500 && running; ++i) {
      running = process_running(w);
      if (running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(running) << "worker " << w << " outlived its parent";
  }
}

// The policy is a 200 ms first pause, a 1000 ms cap, and 30 s of running after which a worker
// counts as healthy. While runs stay short the pause doubles from the previous one, 200 to 400. It
// is capped at 1000 ms, since 800 doubled would be 1600. It drops back to 200 ms after a 30-second
// run.
TEST(Program, RestartPausesGrowWhileAWorkerKeepsFailingEarly) {
  using ms = std::chrono::milliseconds;
  RestartPolicy policy{ms(200), ms(1000), ms(30'000)};
  struct Case {
    ms previous, ran, pause;
  };
  for (const auto& c : std::vector<Case>{
           {ms(0), ms(5), ms(200)},           // first end of a worker
           {ms(200), ms(5), ms(400)},         // failed again soon after its restart
           {ms(800), ms(29'999), ms(1000)},   // no longer than the longest pause
           {ms(1000), ms(5), ms(1000)},
           {ms(1000), ms(30'000), ms(200)},   // ran long enough: a fresh start
       })
    EXPECT_EQ(restart_pause(c.previous, c.ran, policy), c.pause) << c.previous.count() << " " << c.ran.count();
}

// Two servers started together on one fresh PostgreSQL database must not import the config twice,
// and must then share sessions, config writes, the bundle cache and sign-outs.
TEST(Postgres, TwoProcessesShareSessionsAndConfig) {
  VESKO_REQUIRE_POSTGRES();
  std::string db = fresh_postgres_database();
  TempDir dir;
  // Both start on an empty database at once: one migrates and imports.
  std::unique_ptr<ServerProcess> a, b;
  // b starts on another thread while a starts here, so both race on the empty database.
  std::thread start_b([&] { b = std::make_unique<ServerProcess>(dir.path(), db); });
  a = std::make_unique<ServerProcess>(dir.path(), db);
  start_b.join();

  auto store = open_store(db, 1);
  // The file count matches the config folder's, so the concurrent imports did not add files twice.
  EXPECT_EQ(store->config_snapshot(false).files.size(), read_config_folder(VESKO_CONFIG_DIR).files.size());
  // The minimum hash cost keeps the test fast; the server checks the password against this stored
  // hash.
  store->create_user("ed@example.org", hash_password(password, HashCost::minimum()), "editor", unix_now());

  Client on_a(a->port());
  ASSERT_TRUE(on_a.login("ed@example.org", password));
  Client on_b(b->port());
  // Reusing a's cookie on b shows that the session lives in the shared database, not inside one
  // process.
  on_b.set_cookie(on_a.cookie());
  EXPECT_EQ(on_b.get("/api/me.php").json()["user"]["email"], "ed@example.org");

  const std::string text = "{\n  \"name\": \"Shared\"\n}\n";
  EXPECT_EQ(on_b.post("/api/config.php?path=systems/shared/system.json", text).status, 200);
  EXPECT_EQ(on_a.get("/api/config.php?path=systems/shared/system.json").body, text);
  Json bundle = on_a.get("/api/config.php?bundle=galaxy").json();
  // The bundle a serves must already include the file b wrote.
  EXPECT_EQ(bundle["data"]["systems/shared/system.json"]["name"], "Shared") << "a's bundle cache saw b's write";

  EXPECT_EQ(on_b.post("/api/logout.php", "").status, 200);
  // A logout on b ends the session for a as well.
  EXPECT_TRUE(on_a.get("/api/me.php").json()["user"].is_null()) << "signed out everywhere";
  EXPECT_EQ(a->stop(), 0);
  EXPECT_EQ(b->stop(), 0);
}

}  // namespace
}  // namespace vesko::server::test
