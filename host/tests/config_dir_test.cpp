/*
 * Tests config_dir_for, which picks a base folder from an operating system family and an injected
 * environment lookup and appends com.vesko.dalvoro/config, and resolve_config_dir, which does the
 * same from the real process environment. The table test feeds fixed variable maps through env_of,
 * so no real variable is touched. The second test changes XDG_CONFIG_HOME between two calls and
 * puts it back before asserting.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "temp_dir.hpp"
#include "vesko/host/config_dir.hpp"

using namespace vesko::host;

namespace {

// Builds an EnvLookup from a fixed map. The move capture gives the lambda its own copy, so it
// stays valid after the caller's map is gone. An absent name yields nullopt, which is distinct
// from a present empty value such as the XDG_CONFIG_HOME "" case.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

TEST(ConfigDir, BaseFolderRulesPerOperatingSystem) {
  struct Case {
    OsFamily os;
    std::map<std::string, std::string> env;
    // One column holds the expected path string when ok is true and the error text when it is
    // false.
    const char* want;  // the path, or the failure message
    bool ok;
  } cases[] = {
      {OsFamily::linux_like, {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/com.vesko.dalvoro/config", true},
      {OsFamily::linux_like, {{"XDG_CONFIG_HOME", "/xdg/"}}, "/xdg/com.vesko.dalvoro/config", true},
      {OsFamily::linux_like, {{"HOME", "/home/u"}}, "/home/u/.config/com.vesko.dalvoro/config", true},
      // A relative or empty XDG value is ignored, not resolved against the working folder.
      {OsFamily::linux_like, {{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/home/u"}}, "/home/u/.config/com.vesko.dalvoro/config", true},
      {OsFamily::linux_like, {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/com.vesko.dalvoro/config", true},
      {OsFamily::linux_like, {}, "unknown path", false},
      {OsFamily::linux_like, {{"HOME", "home/u"}}, "unknown path", false},
      {OsFamily::linux_like, {{"XDG_CONFIG_HOME", "rel"}}, "unknown path", false},
      {OsFamily::windows, {{"APPDATA", R"(C:\Users\u\AppData\Roaming)"}},
       R"(C:\Users\u\AppData\Roaming\com.vesko.dalvoro\config)", true},
      {OsFamily::windows, {{"APPDATA", R"(\\server\profiles\u\)"}}, R"(\\server\profiles\u\com.vesko.dalvoro\config)", true},
      // The Linux variables mean nothing on Windows.
      {OsFamily::windows, {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "unknown path", false},
      {OsFamily::windows, {{"APPDATA", "Roaming"}}, "unknown path", false},
  };
  for (const auto& c : cases) {
    auto got = config_dir_for(c.os, env_of(c.env));
    // The cases have no names, so each failure is labelled with its expected text instead.
    SCOPED_TRACE(c.want);
    // ASSERT_EQ returns from the whole test on a mismatch, so value() or error() is never called
    // on the wrong alternative.
    ASSERT_EQ(got.ok(), c.ok);
    EXPECT_EQ(c.ok ? got.value().string() : got.error(), c.want);
  }
}

TEST(ConfigDir, ProcessResolutionReadsTheEnvironmentEveryTime) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The value is copied into a string because the pointer getenv returned may not survive the
  // setenv calls below.
  std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", "/first", 1);
  auto a = resolve_config_dir();
  ::setenv("XDG_CONFIG_HOME", "/second", 1);
  auto b = resolve_config_dir();
  // The variable is restored before any assertion, so a failing ASSERT cannot leave the changed
  // value for later tests in the same process.
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(a.ok() && b.ok());
  // Two different results from two calls show that the environment is read on each call and not
  // cached.
  EXPECT_EQ(a.value(), "/first/com.vesko.dalvoro/config");
  EXPECT_EQ(b.value(), "/second/com.vesko.dalvoro/config");
}
