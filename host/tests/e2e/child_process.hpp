#pragma once
// Running a program for the end-to-end tests: in its own process group,
// with a changed environment and a time limit, and looking at what that
// group leaves behind (processes, open network ports).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vesko::host::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whole file, or what could be read: a /proc entry may vanish mid-read
// (libstdc++ then throws from the stream buffer).
inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string out;
  try {
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
  }
  return out;
}

struct Outcome {
  bool finished = false;  // false: killed at the time limit
  int exit_code = -1;
  std::string out, err;
  std::vector<std::string> survivors;  // processes of its group still alive after it ended
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "finished=" << o.finished << " exit=" << o.exit_code << "\n--- stdout\n"
            << o.out << "\n--- stderr\n"
            << o.err;
}

// Members of process group `group`, as "pid command".
inline std::vector<std::string> group_members(pid_t group) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::string stat = slurp(entry.path() / "stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group && state != "Z") out.push_back(name + " " + stat.substr(0, close + 1));
  }
  return out;
}

// Sockets of process group `group` that accept connections or datagrams
// from anywhere: listening TCP, unconnected UDP. As "pid table".
inline std::vector<std::string> open_ports(pid_t group) {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"}) {
    const bool tcp = std::strstr(table, "tcp") != nullptr;
    std::istringstream in(slurp(table));
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      bool unconnected = remote.find_first_not_of("0:") == std::string::npos;
      if (tcp ? state == "0A" : unconnected) inodes.insert("socket:[" + inode + "]");
    }
  }
  std::vector<std::string> out;
  for (const std::string& member : group_members(group)) {
    std::string pid = member.substr(0, member.find(' '));
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + pid + "/fd", ec)) {
      std::error_code link_ec;
      std::string target = fs::read_symlink(fd.path(), link_ec).string();
      if (!link_ec && inodes.count(target)) out.push_back(member + " " + target);
    }
  }
  return out;
}

// Runs `argv` in its own process group with the environment changed as
// given (nullopt removes a variable); kills the group at `limit`.
// `watch` is called with the group's id every 100 ms while it runs.
inline Outcome run(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& changes,
            const fs::path& scratch, std::chrono::seconds limit,
            const std::function<void(pid_t)>& watch = {}) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : changes) {
    if (v)
      env[k] = *v;
    else
      env.erase(k);
  }
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  const fs::path out_file = scratch / "stdout.txt", err_file = scratch / "stderr.txt";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &files, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  Outcome o;
  if (rc != 0) {
    o.err = "could not start " + argv[0] + ": " + std::strerror(rc);
    return o;
  }

  // Whatever happens in here, nothing of the group outlives the call.
  struct Reaper {
    pid_t pid;
    bool reaped = false;
    ~Reaper() {
      if (!group_members(pid).empty()) ::kill(-pid, SIGKILL);
      if (!reaped) ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      o.finished = reaper.reaped = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      reaper.reaped = true;
      break;
    }
    if (watch) watch(pid);
    std::this_thread::sleep_for(100ms);
  }
  if (o.finished && WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
  // Helpers of the web view get a moment to notice their parent is gone.
  const auto grace = std::chrono::steady_clock::now() + 15s;
  while (!(o.survivors = group_members(pid)).empty() && std::chrono::steady_clock::now() < grace)
    std::this_thread::sleep_for(200ms);
  o.out = slurp(out_file);
  o.err += slurp(err_file);
  return o;
}

}  // namespace vesko::host::testing
