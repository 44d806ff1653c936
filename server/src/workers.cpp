/*
 * Forks a fixed number of worker processes and keeps them running. The parent waits synchronously
 * for SIGINT, SIGTERM or SIGCHLD, which must already be blocked. When a worker ends, it reaps the
 * process and sets a restart time using restart_pause, then starts the worker again once that time
 * has passed. A Worker's pid is also its state: positive while running, 0 while waiting for a
 * restart. On SIGINT or SIGTERM, SIGTERM goes to every running worker, and the parent waits for
 * each before returning.
 */
#include "workers.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

namespace vesko::server {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Worker {
  pid_t pid = 0;  // 0 while it waits for its restart
  Clock::time_point started;
  Clock::time_point restart_at;
  // The pause chosen before the latest restart; restart_pause uses it to compute the next one.
  milliseconds pause{0};
};

sigset_t supervised_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGCHLD);
  return set;
}

Json exit_fields(int status) {
  if (WIFSIGNALED(status)) return Json{{"signal", WTERMSIG(status)}};
  // -1 when the child neither exited normally nor was killed by a signal.
  return Json{{"code", WIFEXITED(status) ? WEXITSTATUS(status) : -1}};
}

class Supervisor {
 public:
  Supervisor(int count, const std::function<int()>& work, AccessLog& log, const RestartPolicy& policy)
      : workers_(static_cast<std::size_t>(count)), work_(work), log_(log), policy_(policy) {}

  void start_all() {
    for (std::size_t i = 0; i < workers_.size(); ++i) start(i);
  }

  // Until SIGINT or SIGTERM: reaps ended workers and restarts them when due.
  int run_until_signalled() {
    sigset_t set = supervised_signals();
    while (true) {
      int sig = 0;
      if (auto due = next_restart()) {
        // The wait lasts only until the earliest due restart. An overdue one gives a zero timeout,
        // so sigtimedwait returns at once with -1 and the loop falls through to restart_due.
        auto wait = std::max(Clock::duration::zero(), *due - Clock::now());
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        // Splits the nanoseconds into a timespec, so 1.5 s becomes {1, 500000000}.
        timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        sig = ::sigtimedwait(&set, nullptr, &timeout);
      } else {
        sig = ::sigwaitinfo(&set, nullptr);
      }
      // -1, from a timeout or an interruption, is neither of these and leads straight to
      // restart_due.
      if (sig == SIGINT || sig == SIGTERM) {
        log_.event("stopping", Json{{"signal", sig == SIGINT ? "SIGINT" : "SIGTERM"}, {"pid", ::getpid()}});
        return stop_all();
      }
      // Signals of the same kind do not queue, so one SIGCHLD may stand for several exits; reap
      // therefore checks every worker.
      if (sig == SIGCHLD) reap();
      restart_due();
    }
  }

 private:
  void start(std::size_t i) {
    Worker& w = workers_[i];
    w.started = Clock::now();
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
      // A worker whose parent is killed outright stops too, instead of
      // holding the port with nobody left to restart or stop it.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent died before prctl took effect, the death signal will never arrive, so the
      // child exits at once.
      if (::getppid() != parent) ::_exit(1);
      int rc = 1;
      try {
        rc = work_();
      } catch (const std::exception& e) {
        log_.event("worker_failed", Json{{"message", e.what()}});
      }
      // _exit skips stdio flushing as well as the parent's atexit handlers and static destructors,
      // so buffers are flushed here by hand.
      std::fflush(nullptr);
      ::_exit(rc);
    }
    if (pid < 0) {
      log_.event("fork_failed", Json{{"worker", i}});
      // A failed fork is handled like an immediate exit: the pause grows, because `ran` is close
      // to zero.
      schedule_restart(i);
      return;
    }
    w.pid = pid;
    log_.event("worker_started", Json{{"worker", i}, {"pid", pid}});
  }

  void schedule_restart(std::size_t i) {
    Worker& w = workers_[i];
    auto ran = std::chrono::duration_cast<milliseconds>(Clock::now() - w.started);
    w.pause = restart_pause(w.pause, ran, policy_);
    w.pid = 0;
    w.restart_at = Clock::now() + w.pause;
  }

  void reap() {
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      Worker& w = workers_[i];
      int status = 0;
      // WNOHANG leaves running workers alone. Slots waiting for a restart have pid 0 and are
      // skipped.
      if (w.pid <= 0 || ::waitpid(w.pid, &status, WNOHANG) != w.pid) continue;
      pid_t ended = w.pid;
      schedule_restart(i);
      Json fields{{"worker", i}, {"pid", ended}, {"restart_in_ms", w.pause.count()}};
      fields.update(exit_fields(status));
      log_.event("worker_exited", fields);
    }
  }

  std::optional<Clock::time_point> next_restart() const {
    std::optional<Clock::time_point> due;
    for (const auto& w : workers_)
      if (w.pid == 0 && (!due || w.restart_at < *due)) due = w.restart_at;
    return due;
  }

  void restart_due() {
    auto now = Clock::now();
    for (std::size_t i = 0; i < workers_.size(); ++i)
      if (workers_[i].pid == 0 && workers_[i].restart_at <= now) start(i);
  }

  // Each worker finishes the requests it has under way before it ends.
  int stop_all() {
    for (const auto& w : workers_)
      if (w.pid > 0) ::kill(w.pid, SIGTERM);
    int failed = 0;
    for (auto& w : workers_) {
      if (w.pid <= 0) continue;
      int status = 0;
      while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      // Death by a signal or a non-zero exit code makes the whole result 1.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
      w.pid = 0;
    }
    return failed;
  }

  std::vector<Worker> workers_;
  // Held by reference, so the function must outlive the Supervisor; the parameter of
  // supervise_workers does.
  const std::function<int()>& work_;
  AccessLog& log_;
  RestartPolicy policy_;
};

}  // namespace

milliseconds restart_pause(milliseconds previous, milliseconds ran, const RestartPolicy& policy) {
  // With the default policy, quick failures give pauses of 200, 400, 800 … 6400 ms and then 10000
  // ms from then on. A run of at least 30 s, or a first start, brings the pause back to 200 ms.
  if (previous <= milliseconds::zero() || ran >= policy.settled) return policy.first;
  return std::min(previous * 2, policy.longest);
}

int supervise_workers(int count, const std::function<int()>& work, AccessLog& log,
                      const std::function<void()>& started, const RestartPolicy& policy) {
  Supervisor supervisor(count, work, log, policy);
  supervisor.start_all();
  // Runs only in the parent, because each child calls _exit inside start.
  if (started) started();
  return supervisor.run_until_signalled();
}

}  // namespace vesko::server
