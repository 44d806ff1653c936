/*
 * Checks the content security policy the host serves with its pages, and add_csp_source, which
 * appends a source to one named directive.
 */
#include <gtest/gtest.h>

#include "vesko/host/settings.hpp"

namespace settings = vesko::host::settings;

TEST(Settings, PagesAreServedWithWasmCompilationAllowedAndNothingElseChanged) {
  EXPECT_EQ(settings::served_content_security_policy(),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: veskoconfig: http://veskoconfig.localhost; "
            "connect-src 'self' ipc: http://ipc.localhost veskoconfig: http://veskoconfig.localhost; "
            "frame-src 'self'");
}

// A source is added only to an exact directive name that is already present. A missing script-src
// stays missing, a source already there is not repeated, and trailing spacing is kept.
TEST(Settings, AddingASourceTouchesOnlyItsDirectiveAndNeverDuplicates) {
  struct Case {
    const char* policy;
    const char* want;
  } cases[] = {
      {"script-src 'self'", "script-src 'self' 'wasm-unsafe-eval'"},
      {"script-src 'self' 'wasm-unsafe-eval'", "script-src 'self' 'wasm-unsafe-eval'"},
      {"default-src 'self'", "default-src 'self'"},
      // "script-src-elem" is another directive, not a longer spelling.
      {"script-src-elem 'self'; script-src 'self' ", "script-src-elem 'self'; script-src 'self' 'wasm-unsafe-eval' "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settings::add_csp_source(c.policy, "script-src", "'wasm-unsafe-eval'"), c.want) << c.policy;
}
