#pragma once
// The windows of the sign-in and e-mail limits, and the clean-up of counters
// whose window has passed for every limit.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "store.hpp"

namespace vesko::server {

constexpr std::int64_t sign_in_window_seconds = 15 * 60;
constexpr std::int64_t mail_window_seconds = 60 * 60;
constexpr std::int64_t longest_rate_window_seconds = std::max(sign_in_window_seconds, mail_window_seconds);

// Deletes old counters when a limit is checked, at most once per `every`
// seconds in this process, so that a stream of clients that each try once
// cannot grow the table without end.
class StaleCounterPurge {
 public:
  explicit StaleCounterPurge(std::int64_t every_seconds = 300) : every_(every_seconds) {}
  void maybe_run(Store& store, std::int64_t now);

 private:
  std::int64_t every_;
  std::atomic<std::int64_t> next_{0};
};

}  // namespace vesko::server
