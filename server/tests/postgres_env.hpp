#pragma once
// PostgreSQL for the tests: the server ctest started for the whole run
// (VESKO_TEST_PG_STATE names its state folder), else one this test process
// starts on first use and stops at exit. When none can be started the
// tests that need it skip with the reason the start script gave.
#include <optional>
#include <string>

namespace vesko::server::test {

struct PostgresAvailability {
  std::string url;          // the maintenance database; empty when unavailable
  std::string skip_reason;  // why it is unavailable
};

const PostgresAvailability& postgres();

// A new, empty database on that server; its URL.
std::string fresh_postgres_database();

}  // namespace vesko::server::test

// Skips the current test, printing why, when PostgreSQL is unavailable.
#define VESKO_REQUIRE_POSTGRES()                                                            \
  do {                                                                                      \
    const auto& pg_ = ::vesko::server::test::postgres();                                    \
    if (pg_.url.empty()) GTEST_SKIP() << "PostgreSQL tests skipped: " << pg_.skip_reason; \
  } while (0)
