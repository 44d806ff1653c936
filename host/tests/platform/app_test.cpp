// The program over a fake engine: start-up order, the request gate, the
// bridge's key, the three schemes and every way start-up fails.
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../temp_dir.hpp"
#include "app.hpp"
#include "bridge.hpp"
#include "vesko/host/settings.hpp"

namespace vesko::host::platform {
namespace {

using vesko::host::testing::TempDir;

// Spells addresses the way a WebView2 backend would, so nothing in the app
// may assume the Linux spelling.
class FakeEngine : public Engine {
 public:
  // Every engine call in order; the tests compare the whole log or its tail.
  std::vector<std::string> events;
  // send looks handlers up with at, so sending to a scheme that was never registered throws.
  std::map<std::string, SchemeHandler> schemes;
  std::vector<std::pair<std::string, std::vector<std::string>>> scripts;
  std::optional<WindowOptions> window;
  // Left empty they mean success; a message set here makes create_window or run fail with it.
  Status create_failure, run_failure;
  // Each hook runs inside its engine call before that call returns, so a test can act at that
  // exact point of start-up, such as before the install.
  std::function<void()> on_create, on_navigate, during_run;

  std::string scheme_base(std::string_view scheme) const override {
    return "http://" + std::string(scheme) + ".localhost/";
  }
  void register_scheme(std::string scheme, SchemeHandler handler) override {
    events.push_back("scheme " + scheme);
    schemes[scheme] = std::move(handler);
  }
  void add_user_script(std::string source, std::vector<std::string> prefixes) override {
    events.push_back("script");
    scripts.emplace_back(std::move(source), std::move(prefixes));
  }
  Status create_window(const WindowOptions& s) override {
    events.push_back("create_window");
    window = s;
    if (on_create) on_create();
    return create_failure;
  }
  void navigate(const std::string& url) override {
    events.push_back("navigate " + url);
    if (on_navigate) on_navigate();
  }
  void close_window() override { events.push_back("close_window"); }
  Status run() override {
    events.push_back("run");
    if (during_run) during_run();
    return run_failure;
  }

  // Sends a request as a page would; the answer, once given, lands in the result.
  std::shared_ptr<std::optional<WebResponse>> send(const std::string& scheme, WebRequest request) {
    auto answer = std::make_shared<std::optional<WebResponse>>();
    // A handler may reply now or later. The shared slot outlives this call and stays empty until
    // the reply callback runs, which is how deferred answers are observed.
    schemes.at(scheme)(std::move(request), [answer](WebResponse r) { *answer = std::move(r); });
    return answer;
  }

  std::string key() const {
    const std::string& s = scripts.at(0).first;
    // "const key = '" is 13 characters long, so `at` is the key's first character. The key runs to
    // the next quote and is read from the first registered script only.
    std::size_t at = s.find("const key = '") + 13;
    return s.substr(at, s.find('\'', at) - at);
  }
};

std::string header(const WebResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  // A missing header yields "<absent>", so a comparison with an expected value fails with a
  // readable difference.
  return "<absent>";
}

// One start of the program: a factory tree, an empty home for the config
// directory, the fake engine.
struct Harness {
  TempDir factory, home;
  FakeEngine engine;
  AppOptions options;
  std::ostringstream diagnostics;

  Harness() {
    factory.write("galaxy.json", "{\"name\":\"factory\"}\n");
    factory.write("systems/a/system.json", "{}");
    // The config folder does not exist yet, so start-up must create it through the install.
    options.commands.config_dir = [this] { return Result<std::filesystem::path>::success(home.path / "config"); };
    options.commands.open_folder = [](const std::filesystem::path&) { return std::error_code(); };
    options.factory_candidates = [this] { return std::vector<std::filesystem::path>{factory.path}; };
  }
  // The lambdas capture `this`, so a copy would still point at the original's temporary folders.
  Harness(const Harness&) = delete;

  // Returns 0 on success. On failure it returns 1 and writes one error line to diagnostics, as the
  // start-up failure test checks.
  int start() { return run_app(engine, embedded_pages(), options, diagnostics); }
};

class App : public ::testing::Test, public Harness {};

TEST_F(App, RegistersEverythingOpensTheWindowInstallsThenLoadsTheStartPage) {
  bool installed_at_navigate = false;
  // The check runs at navigate time, so it passes only if the install finished before the start
  // page loads.
  engine.on_navigate = [&] { installed_at_navigate = home.has("config/galaxy.json"); };
  EXPECT_EQ(start(), 0);
  // Every scheme and the bridge script are registered before the window exists. The install leaves
  // no event, but it falls between create_window and navigate.
  const std::vector<std::string> expected = {"scheme veskoconfig", "scheme ipc", "scheme vesko", "script",
                                             "create_window", "navigate http://vesko.localhost/index.html", "run"};
  EXPECT_EQ(engine.events, expected);
  EXPECT_TRUE(installed_at_navigate);
  EXPECT_EQ(diagnostics.str(), "");

  ASSERT_TRUE(engine.window);
  EXPECT_EQ(engine.window->title, "Vesko Map");
  EXPECT_EQ(engine.window->width, 1280);
  EXPECT_EQ(engine.window->height, 800);
  EXPECT_EQ(engine.window->min_width, 900);
  EXPECT_EQ(engine.window->min_height, 600);
  EXPECT_EQ(engine.window->storage_name, "com.vesko.dalvoro");

  // The bridge goes to the program's own pages only, and posts to its ipc base.
  ASSERT_EQ(engine.scripts.size(), 1u);
  // The bridge script is offered only to pages under the vesko base, not to the ipc or veskoconfig
  // origins.
  EXPECT_EQ(engine.scripts[0].second, std::vector<std::string>{"http://vesko.localhost/"});
  EXPECT_NE(engine.scripts[0].first.find("'http://ipc.localhost/'"), std::string::npos);
  EXPECT_EQ(engine.key().size(), 32u);
}

TEST_F(App, RequestsBeforeTheInstallWaitForIt) {
  std::vector<std::shared_ptr<std::optional<WebResponse>>> early;
  engine.on_create = [&] {
    // This URL uses the Linux spelling, yet it is answered with 200 below, so the handler does not
    // depend on the engine's spelling.
    early.push_back(engine.send("veskoconfig", {"veskoconfig://localhost/galaxy.json", "GET", {}, ""}));
    early.push_back(engine.send(
        "ipc", {"http://ipc.localhost/config_list", "POST", {{"x-vesko-key", engine.key()}}, "{}"}));
    early.push_back(engine.send("vesko", {"http://vesko.localhost/index.html", "GET", {}, ""}));
    // Inside create_window the install has not run, so all three handlers must hold their reply
    // rather than answer.
    for (const auto& answer : early) EXPECT_FALSE(*answer) << "answered before the install";
  };
  EXPECT_EQ(start(), 0);
  ASSERT_EQ(early.size(), 3u);
  for (const auto& answer : early) ASSERT_TRUE(*answer);
  EXPECT_EQ((*early[0])->status, 200);
  EXPECT_EQ((*early[0])->body, "{\"name\":\"factory\"}\n");
  // config_list reports the files the install placed, by path relative to the config folder.
  EXPECT_EQ((*early[1])->body, "[\"galaxy.json\",\"systems/a/system.json\"]");
  EXPECT_EQ((*early[2])->status, 200);
}

TEST_F(App, CommandsNeedTheRunsKeyAndReachTheConfigDirectory) {
  engine.during_run = [&] {
    const std::string body = R"({"path":"systems/b/system.json","contents":"{\"x\":1}"})";
    // The request carries no x-vesko-key header, so it must be refused with 403 and write nothing.
    auto without = engine.send("ipc", {"http://ipc.localhost/config_write", "POST",
                                       {{"content-type", "application/json"}}, body});
    ASSERT_TRUE(*without);
    EXPECT_EQ((*without)->status, 403);
    EXPECT_FALSE(home.has("config/systems/b/system.json"));

    auto with = engine.send("ipc", {"http://ipc.localhost/config_write", "POST",
                                    {{"content-type", "application/json"}, {"x-vesko-key", engine.key()}}, body});
    ASSERT_TRUE(*with);
    EXPECT_EQ((*with)->status, 200);
    EXPECT_EQ((*with)->body, "null");
    // The allowed origin is the vesko base without its trailing slash.
    EXPECT_EQ(header(**with, "Access-Control-Allow-Origin"), "http://vesko.localhost");
    EXPECT_EQ(home.read("config/systems/b/system.json"), "{\"x\":1}");

    // A read through the veskoconfig scheme sees the file the command just wrote.
    auto read = engine.send("veskoconfig", {"http://veskoconfig.localhost/systems/b/system.json", "GET", {}, ""});
    EXPECT_EQ((*read)->body, "{\"x\":1}");
  };
  EXPECT_EQ(start(), 0);
}

TEST_F(App, ExtraCommandsComeBeforeTheSixAndGetTheEngine) {
  bool closed_by_command = false;
  // An extra command receives the parsed body and the engine itself. Here it closes the window
  // from inside run.
  options.extra_commands.push_back({"e2e_report", [&](const RequestBody& body, Engine& e) {
                                      e.close_window();
                                      closed_by_command = body.data == "{\"done\":true}";
                                      return CommandResult::json("null");
                                    }});
  engine.during_run = [&] {
    auto answer = engine.send("ipc", {"http://ipc.localhost/e2e_report", "POST",
                                      {{"content-type", "application/json"}, {"x-vesko-key", engine.key()}},
                                      "{\"done\":true}"});
    EXPECT_EQ((*answer)->status, 200);
  };
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(closed_by_command);
  // The command ran during run, so close_window is the last event logged.
  EXPECT_EQ(engine.events.back(), "close_window");
}

TEST_F(App, EveryPageCarriesThePolicyAndUnknownPagesAreNotFound) {
  engine.during_run = [&] {
    struct Case {
      std::string url;
      int status;
      std::string type;
    };
    const Case cases[] = {
        {"http://vesko.localhost/", 200, "text/html; charset=utf-8"},
        {"http://vesko.localhost/index.html?from=editor#x", 200, "text/html; charset=utf-8"},
        {"http://vesko.localhost/assets/core.wasm", 200, "application/wasm"},
        {"http://vesko.localhost/assets/missing.js", 404, "text/plain; charset=utf-8"},
        {"http://vesko.localhost/../index.html", 404, "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
      auto answer = engine.send("vesko", {c.url, "GET", {}, ""});
      ASSERT_TRUE(*answer) << c.url;
      EXPECT_EQ((*answer)->status, c.status) << c.url;
      EXPECT_EQ(header(**answer, "Content-Type"), c.type) << c.url;
      EXPECT_EQ(header(**answer, "Content-Security-Policy"), settings::served_content_security_policy()) << c.url;
    }
  };
  EXPECT_EQ(start(), 0);
}

TEST(AppStartUp, FailuresEndTheProgramWithTheRunError) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> arrange;
    std::string message;
    std::vector<std::string> last_events;
    bool installed;
  };
  const Case cases[] = {
      {"window", [](Harness& h) { h.engine.create_failure = "cannot open the display :9"; },
       "cannot open the display :9", {"create_window"}, false},
      {"no factory tree",
       [](Harness& h) { h.options.factory_candidates = [] { return std::vector<std::filesystem::path>{}; }; },
       "The bundled config was not found", {"create_window", "close_window"}, false},
      {"no config directory",
       [](Harness& h) {
         h.options.commands.config_dir = [] { return Result<std::filesystem::path>::failure("unknown path"); };
       },
       "unknown path", {"create_window", "close_window"}, false},
      {"web view died", [](Harness& h) { h.engine.run_failure = "the web view's process ended unexpectedly"; },
       "the web view's process ended unexpectedly",
       {"create_window", "navigate http://vesko.localhost/index.html", "run"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.arrange(h);
    EXPECT_EQ(h.start(), 1);
    EXPECT_EQ(h.diagnostics.str(), "error while running the Vesko Map app: " + c.message + "\n");
    const auto& events = h.engine.events;
    // The test compares only the last events. std::min stops the start iterator from moving before
    // begin when fewer events were logged than expected.
    std::vector<std::string> tail(events.end() - std::min(events.size(), c.last_events.size()), events.end());
    EXPECT_EQ(tail, c.last_events);
    EXPECT_EQ(h.home.has("config/galaxy.json"), c.installed);
  }
}

}  // namespace
}  // namespace vesko::host::platform
