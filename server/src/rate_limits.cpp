#include "rate_limits.hpp"

namespace vesko::server {

void StaleCounterPurge::maybe_run(Store& store, std::int64_t now) {
  std::int64_t due = next_.load();
  // One thread wins the turn; the others go on without waiting.
  if (now < due || !next_.compare_exchange_strong(due, now + every_)) return;
  store.purge_hits(longest_rate_window_seconds, now);
}

}  // namespace vesko::server
