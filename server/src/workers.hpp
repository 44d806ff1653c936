#pragma once
// Worker processes sharing the listening socket: started together,
// restarted one by one after an unexpected end with a pause that grows while
// a worker keeps failing soon after its start, and stopped together on
// SIGINT or SIGTERM.
#include <chrono>
#include <functional>

#include "access_log.hpp"

namespace vesko::server {

struct RestartPolicy {
  std::chrono::milliseconds first{200};
  std::chrono::milliseconds longest{10'000};
  // A worker that ran at least this long is restarted after `first` again.
  std::chrono::milliseconds settled{30'000};
};

// The pause before restarting a worker that ended after running `ran`, when
// the pause before its last start was `previous` (zero for its first start).
std::chrono::milliseconds restart_pause(std::chrono::milliseconds previous, std::chrono::milliseconds ran,
                                        const RestartPolicy& policy = {});

// Runs `work` in `count` forked processes until SIGINT or SIGTERM, which the
// caller has blocked in every thread together with SIGCHLD; a worker's exit
// status is what `work` returns. `started` runs once the first workers are
// forked. Returns 0 when every worker stopped cleanly at the end.
int supervise_workers(int count, const std::function<int()>& work, AccessLog& log,
                      const std::function<void()>& started, const RestartPolicy& policy = {});

}  // namespace vesko::server
