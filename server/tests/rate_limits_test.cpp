// The server purges old rate-limit counters without freeing anyone from a
// limit whose window is still under way.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "crypto.hpp"
#include "http.hpp"
#include "rate_limits.hpp"
#include "test_server.hpp"

namespace vesko::server::test {
namespace {

// Opens the test server's SQLite file read-only and lists the counter keys in order; a failed open
// or prepare yields an empty list.
std::vector<std::string> counter_keys(const TestServer& server) {
  sqlite3* db = nullptr;
  std::vector<std::string> keys;
  if (sqlite3_open_v2((server.dir() / "server.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key FROM rate_limits ORDER BY key", -1, &s, nullptr) == SQLITE_OK)
      while (sqlite3_step(s) == SQLITE_ROW) keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return keys;
}

// Four counters are stored: two whose windows ended long ago, a mail counter 50 minutes old, and
// ten recent sign-in hits on the account. One request must purge the first two and keep the other
// two, which still refuse. Sign-in with the right password gets 429, and so does mail to the
// counted address written with different letter case.
TEST(RateLimits, OldCountersGoWhileCurrentWindowsStillLimit) {
  TestServer server;
  server.add_user("ed@example.org", password, "editor");
  Store& store = server.store();
  const std::int64_t now = unix_now();
  // Twice the longest window back, so any purge must drop it.
  store.count_hit("login-client:192.0.2.7", sign_in_window_seconds, now - 2 * longest_rate_window_seconds);
  // Five seconds past the longest window, just over the edge.
  store.count_hit("mail-client:192.0.2.8", mail_window_seconds, now - longest_rate_window_seconds - 5);
  // Past the sign-in window but not the e-mail one: it must stay.
  const std::string mail_key = "mail-to:" + digest_hex("player@example.org");
  // Three hits 50 minutes ago, past the sign-in window but inside the mail one.
  for (int i = 0; i < 3; ++i) store.count_hit(mail_key, mail_window_seconds, now - 50 * 60);
  const std::string account_key = "login-account:" + digest_hex("ed@example.org");
  // Ten recent hits on the account block even the correct password.
  for (int i = 0; i < 10; ++i) store.count_hit(account_key, sign_in_window_seconds, now - 60);
  ASSERT_EQ(counter_keys(server).size(), 4u);

  Client c = server.client();
  EXPECT_EQ(c.post("/api/login.php", Json{{"email", "ed@example.org"}, {"password", password}}.dump()).status, 429);
  // After that one request only the two live counters remain, in key order.
  EXPECT_EQ(counter_keys(server), (std::vector<std::string>{account_key, mail_key}));
  Json mail{{"id", "abcdefghijklmnopqrstuvwxyz"}, {"email", "Player@example.org"}, {"website", ""}};
  // "Player@" differs in case from the counted address, so the limit must apply to the lower-cased
  // address.
  EXPECT_EQ(c.post("/api/email_save.php", mail.dump(), "application/json").status, 429);
}

}  // namespace
}  // namespace vesko::server::test
