// The real program in a virtual X display: a test page calls every command
// and the config scheme through the injected bridge and reports what it saw;
// these tests check that report and the files left on disk. Failure paths of
// start-up run the shipped vesko-map binary.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "vesko/host/settings.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace vesko::host::testing;

// The prefix the program writes to stderr before a start-up error. The tests match it together
// with the message that follows.
constexpr const char* run_failure = "error while running the Vesko Map app: ";

// Each test gets its own scratch tree with XDG data, cache, config and runtime folders, a home
// folder and a bin folder holding a fake xdg-open. The program sees these only through
// environment().
class DesktopProgram : public ::testing::Test {
 protected:
  fs::path root, config_home, config_dir, fake_bin;

  void SetUp() override {
    // The process id plus the test name keep runs and tests apart, and remove_all clears what an
    // earlier run with the same pid left behind.
    root = fs::temp_directory_path() /
           ("vesko-map-e2e-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    config_home = root / "config-home";
    // The config folder the program is expected to fill: the XDG base plus
    // com.vesko.dalvoro/config, the same rule config_dir_for follows.
    config_dir = config_home / "com.vesko.dalvoro" / "config";
    fake_bin = root / "bin";
    for (const char* dir : {"config-home", "data-home", "cache-home", "runtime", "home", "bin"})
      fs::create_directories(root / dir);
    // Under the XDG base directory rules, the runtime folder must be accessible only by its owner;
    // replace sets exactly owner read, write and execute.
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // Stands in for the desktop's file manager: notes the folder it was asked to show.
    std::ofstream opener(fake_bin / "xdg-open");
    // The script writes to a .part file and then renames it, so the test never reads a
    // half-written revealed.txt. printf '%s' adds no newline, so the file can equal
    // config_dir.string() exactly.
    opener << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (root / "revealed.txt").string() << ".part\"\nmv \""
           << (root / "revealed.txt").string() << ".part\" \"" << (root / "revealed.txt").string() << "\"\n";
    opener.close();
    // The execute bit lets the program run the script when it finds it through PATH.
    fs::permissions(fake_bin / "xdg-open", fs::perms::owner_all);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(root, ec);
  }

  // fake_bin comes first in PATH so the fake xdg-open is found before any real one. DISPLAY and
  // WAYLAND_DISPLAY are removed, so only a display the runner provides is used, and GDK_BACKEND
  // asks for X11.
  std::map<std::string, std::optional<std::string>> environment() const {
    const char* path = std::getenv("PATH");
    return {{"XDG_CONFIG_HOME", config_home.string()},
            {"XDG_DATA_HOME", (root / "data-home").string()},
            {"XDG_CACHE_HOME", (root / "cache-home").string()},
            {"XDG_RUNTIME_DIR", (root / "runtime").string()},
            {"HOME", (root / "home").string()},
            {"PATH", fake_bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
            {"VESKO_E2E_REPORT", (root / "report.json").string()},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"GDK_BACKEND", "x11"}};
  }

  Outcome in_virtual_display(const std::string& program, std::map<std::string, std::optional<std::string>> env,
                             std::chrono::seconds limit) {
    // The -s argument gives the virtual server a 1400x900, 24-bit screen, which is larger than the
    // 1280x800 window checked later. Output files go to root, so they are removed with the tree.
    return run({VESKO_XVFB_RUN, "-a", "-s", "-screen 0 1400x900x24", program}, env, root, limit);
  }

  // Paths are relative to config_dir.
  bool has(const std::string& rel) const { return fs::exists(config_dir / rel); }
};

// Every .json and .png of the factory tree but the top-level manifest, in byte order.
std::vector<std::string> factory_listing() {
  // Yields the expected value of the program's listing for a config folder that holds only the
  // factory tree.
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(VESKO_FACTORY_DIR)) {
    if (!e.is_regular_file()) continue;
    // generic_string uses '/' separators, the same form as the program's listing.
    std::string rel = fs::relative(e.path(), VESKO_FACTORY_DIR).generic_string();
    std::string ext = e.path().extension().string();
    if ((ext == ".json" || ext == ".png") && rel != "manifest.json") out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Reads a big-endian 32-bit number starting at byte at. bytes.at throws on a short string instead
// of reading past its end.
std::uint32_t be32(const std::string& bytes, std::size_t at) {
  // Each byte is cast to unsigned char first, so values from 0x80 up do not sign-extend into the
  // high bits.
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// The e2e build runs for up to 180 s. Its page makes all its calls, then sends e2e_report, which
// writes report.json and closes the window. A normal end with code 0 therefore also means the
// report was stored.
TEST_F(DesktopProgram, PageReachesEveryCommandAndTheConfigSchemeThroughTheBridge) {
  Outcome o = in_virtual_display(VESKO_MAP_E2E_BIN, environment(), 180s);
  ASSERT_TRUE(o.finished) << "the program did not end by itself\n" << o;
  ASSERT_EQ(o.exit_code, 0) << o;
  EXPECT_TRUE(o.survivors.empty()) << "still running after the window closed: " << ::testing::PrintToString(o.survivors);
  ASSERT_TRUE(fs::exists(root / "report.json")) << "the page sent no report\n" << o;
  json r = json::parse(slurp(root / "report.json"));
  // A "fatal" key means the page itself gave up; the full report is printed then.
  ASSERT_FALSE(r.contains("fatal")) << r["fatal"] << "\n" << r.dump(2);

  // shown is used only as trace text, so it can be trimmed freely.
  json shown = r;  // the listings are long and checked on their own
  shown.erase("list");
  shown.erase("listAfter");
  shown["scheme"]["galaxy"].erase("text");
  SCOPED_TRACE(shown.dump(2));

  // The factory tree was installed before the page's first call.
  for (const auto& e : fs::recursive_directory_iterator(VESKO_FACTORY_DIR)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), VESKO_FACTORY_DIR).generic_string();
    // This loop, unlike factory_listing, also covers the top-level manifest.json, so the whole
    // factory tree must be installed byte for byte.
    ASSERT_TRUE(has(rel)) << rel << " was not installed";
    EXPECT_EQ(slurp(config_dir / rel), slurp(e.path())) << rel;
  }

  // The injected object and the module over it.
  EXPECT_EQ(r["global"], true);
  EXPECT_EQ(r["module"]["available"], true);
  EXPECT_EQ(r["module"]["list"]["ok"], true);
  ASSERT_EQ(r["list"]["ok"], true);
  // Equality with the factory listing shows that the first listing saw only installed factory
  // files.
  EXPECT_EQ(r["list"]["value"].get<std::vector<std::string>>(), factory_listing());

  // Every factory file is also served from the program's own origin.
  std::size_t bundled = 0;
  for (const auto& e : fs::recursive_directory_iterator(VESKO_FACTORY_DIR)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), VESKO_FACTORY_DIR).generic_string();
    ++bundled;
    // Each entry must be exactly a status of 200 and the file's size. The size check after the
    // loop rules out extra entries.
    EXPECT_EQ(r["bundled"][rel], json({{"status", 200}, {"bytes", e.file_size()}})) << rel;
  }
  EXPECT_EQ(r["bundled"].size(), bundled);

  // The config scheme.
  const json& s = r["scheme"];
  EXPECT_EQ(s["galaxy"]["status"], 200);
  EXPECT_EQ(s["galaxy"]["type"], "application/json");
  // Readable at all from the page's origin: the cross-origin check passed.
  EXPECT_EQ(s["galaxy"]["cache"], "no-cache");
  EXPECT_EQ(s["galaxy"]["text"], slurp(fs::path(VESKO_FACTORY_DIR) / "galaxy.json"));
  EXPECT_EQ(s["doubleSlashWithQuery"]["status"], 200);
  // An address with a doubled slash and a query string must give the same body as the plain
  // address.
  EXPECT_EQ(s["doubleSlashWithQuery"]["text"], s["galaxy"]["text"]);
  EXPECT_EQ(s["post"]["text"], s["galaxy"]["text"]);
  EXPECT_EQ(s["missing"]["status"], 404);
  EXPECT_EQ(s["missing"]["text"], "Not found");
  EXPECT_EQ(s["missing"]["type"], "text/plain");
  EXPECT_EQ(s["outside"]["status"], 400);
  EXPECT_EQ(s["outside"]["text"], "Path is outside the editable config");
  EXPECT_EQ(s["bare"]["status"], 400);
  EXPECT_EQ(s["bare"]["text"], "Invalid path");

  // A JSON write lands byte for byte and reads back through the scheme.
  const std::string written = r["writtenText"];
  EXPECT_EQ(r["write"], json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(slurp(config_dir / "systems/e2e_system/system.json"), written) << "also unchanged by the bad JSON write";
  // The text read back through the scheme must equal what was written.
  EXPECT_EQ(r["readBack"]["text"], written);

  // PNG uploads: size result, stored bytes, served type, image load, limit.
  const json& p = r["png"];
  // The value is [width, height] = [37, 21].
  EXPECT_EQ(p["keep"], json({{"ok", true}, {"value", {37, 21}}}));
  std::string keep = slurp(config_dir / "systems/e2e_system/keep.png");
  ASSERT_EQ(keep.size(), p["bytes"].get<std::size_t>());
  EXPECT_EQ(keep.substr(1, 3), "PNG");
  // In a PNG, the IHDR width and height sit at byte offsets 16 and 20, after the 8-byte signature,
  // the 4-byte chunk length and the 4-byte chunk type. So the stored file must itself say 37 by
  // 21.
  EXPECT_EQ(be32(keep, 16), 37u);
  EXPECT_EQ(be32(keep, 20), 21u);
  EXPECT_EQ(p["fetched"]["type"], "image/png");
  EXPECT_EQ(p["image"], json({{"width", 37}, {"height", 21}}));
  EXPECT_EQ(p["atLimit"], json({{"ok", true}, {"value", {37, 21}}}));
  // A file of exactly 12 × 1024 × 1024 = 12,582,912 bytes is accepted. A larger one is refused
  // with the message below and leaves no file behind.
  EXPECT_EQ(fs::file_size(config_dir / "systems/e2e_system/big.png"), 12u * 1024 * 1024);
  EXPECT_EQ(p["overLimit"]["error"], "Image is larger than 12MB");
  EXPECT_FALSE(has("systems/e2e_system/over.png"));

  // Deletes.
  EXPECT_EQ(r["deleteFile"], json({{"ok", true}, {"value", nullptr}}));
  EXPECT_FALSE(has("systems/e2e_system/gone.png"));
  EXPECT_EQ(r["afterDelete"], 404);
  EXPECT_EQ(r["deleteFolder"], json({{"ok", true}, {"value", nullptr}}));
  EXPECT_FALSE(has("systems/e2e_doomed"));

  // Calls sent together all land.
  ASSERT_EQ(r["burst"].size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(r["burst"][i]["ok"], true) << i;
    // Each burst call wrote its own file with its own number, so all eight files with the right
    // contents show that no call sent together was lost.
    EXPECT_EQ(slurp(config_dir / ("biomes/e2e_burst_" + std::to_string(i) + ".json")),
              "{\"n\": " + std::to_string(i) + "}");
  }
  auto after = r["listAfter"]["value"].get<std::vector<std::string>>();
  // The listing must still be in order after the writes and deletes.
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
  for (const char* present : {"systems/e2e_system/system.json", "systems/e2e_system/keep.png", "biomes/e2e_burst_7.json"})
    EXPECT_NE(std::find(after.begin(), after.end(), present), after.end()) << present;
  for (const char* absent : {"systems/e2e_system/gone.png", "systems/e2e_doomed/system.json", "manifest.json"})
    EXPECT_EQ(std::find(after.begin(), after.end(), absent), after.end()) << absent;

  // Each failure rejects with the host's message as a plain string.
  const std::map<std::string, std::string> messages = {
      {"dotdot", "Invalid path"},
      {"unknownRoot", "Path is outside the editable config"},
      {"textFile", "Only .json and .png files are handled here"},
      {"pngByWrite", "Use config_write_png for images"},
      {"missingArgument", "Missing or non-text argument: contents"},
      {"pngWithoutPath", "Missing path"},
      {"pngAsJson", "Expected raw image bytes"},
      {"notPng", "File is not a valid PNG image"},
      {"pngToJsonPath", "Uploads must be saved as .png"},
      {"deleteGalaxy", "galaxy.json cannot be deleted"},
      {"deleteMissing", "Not found"},
      {"deleteFolderRoot", "Only a system or planet folder can be deleted"},
      {"deleteFolderMissing", "Not found"},
      {"unknownCommand", "Unknown command: nope"},
  };
  const json& f = r["failures"];
  for (const auto& [name, message] : messages) {
    EXPECT_EQ(f[name]["ok"], false) << name;
    EXPECT_EQ(f[name]["error"], message) << name;
    EXPECT_EQ(f[name]["errorType"], "string") << name;
  }
  EXPECT_EQ(f["badJson"]["ok"], false);
  // The badJson message starts with a fixed prefix followed by parser detail, so only the prefix
  // is compared; rfind(..., 0) == 0 tests for a prefix.
  EXPECT_EQ(f["badJson"]["error"].get<std::string>().rfind("Body is not valid JSON: ", 0), 0u) << f["badJson"];
  // The failed call must leave no file behind.
  EXPECT_FALSE(has("systems/e2e_system/bad.png"));

  // Without the run's key nothing runs.
  for (const char* c : {"none", "wrong"}) EXPECT_EQ(r["keyless"][c]["status"], 403) << c;
  // The page also tried to write this file without the key. Its absence shows that the 403 came
  // before anything was written.
  EXPECT_FALSE(has("systems/e2e_system/intruder.json"));

  // The page policy is in force.
  const json& pol = r["policy"];
  // The header the page saw must be the same text the settings code serves.
  EXPECT_EQ(pol["header"], vesko::host::settings::served_content_security_policy());
  EXPECT_EQ(pol["eval"], "blocked EvalError");
  EXPECT_EQ(pol["remote"], "refused");
  EXPECT_EQ(pol["wasm"]["ok"], true) << pol["wasm"];
  EXPECT_EQ(pol["wasmType"], "application/wasm");
  EXPECT_EQ(pol["missingPage"], 404);
  auto seen = pol["violations"].get<std::vector<std::string>>();
  // connect-src must be among the reported violations; other directives may be reported too.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "connect-src"), seen.end());
  EXPECT_EQ(r["localStorage"], "kept");

  // A frame of the program gets the bridge too.
  EXPECT_EQ(r["frame"]["bridge"], true) << r["frame"];
  // The frame's listing count must equal the length of the final listing.
  EXPECT_EQ(r["frame"]["list"], r["listAfter"]["value"].size());

  // config_reveal started the file manager on the config directory.
  EXPECT_EQ(r["reveal"], json({{"ok", true}, {"value", nullptr}}));
  // The fake opener may finish after the report was sent, so the test polls for up to 50 × 100 ms
  // = 5 s.
  for (int i = 0; i < 50 && !fs::exists(root / "revealed.txt"); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(slurp(root / "revealed.txt"), config_dir.string());
}

// sh -c takes the first argument after the script as $0. So the shipped program is $0 and runs in
// the background, close_window is $1 with title 'Vesko Map' and 90 s, and the go-file is $2. The
// script waits for the program, prints both exit codes and exits with the program's code.
TEST_F(DesktopProgram, RunsWithoutANetworkPortAndEndsWhenItsWindowCloses) {
  // The program and a helper that asks its window to close once this test
  // has watched the program's sockets with both web view helpers running.
  const fs::path go = root / "close-now";
  const std::string script =
      "\"$0\" & app=$!; \"$1\" 'Vesko Map' 90 \"$2\"; helper=$?; wait $app; code=$?; "
      "echo \"helper=$helper app=$code\"; exit $code";
  std::set<std::string> ports;
  std::optional<std::chrono::steady_clock::time_point> both_seen;
  // run calls this every 100 ms. It collects the group's listening sockets, except those the Xvfb
  // line shows, and notes when both web view helper processes are first present. Two seconds after
  // that it creates the go-file. The names are matched by prefix because the command field in
  // /proc stat is cut to 15 characters.
  auto watch = [&](pid_t group) {
    for (const auto& p : open_ports(group))
      if (p.find("(Xvfb)") == std::string::npos) ports.insert(p);
    bool web = false, network = false;
    for (const auto& m : group_members(group)) {
      web = web || m.find("(WebKitWebProces") != std::string::npos;
      network = network || m.find("(WebKitNetworkPr") != std::string::npos;
    }
    if (web && network && !both_seen) both_seen = std::chrono::steady_clock::now();
    // Creating the empty file lets close_window send the close; creating it again on later calls
    // does no harm.
    if (both_seen && std::chrono::steady_clock::now() - *both_seen > 2s) std::ofstream{go};
  };
  Outcome o = run({VESKO_XVFB_RUN, "-a", "-s", "-screen 0 1400x900x24", "/bin/sh", "-c", script, VESKO_MAP_BIN,
                   VESKO_CLOSE_WINDOW_BIN, go.string()},
                  environment(), root, 200s, watch);
  ASSERT_TRUE(o.finished) << "still running after the close\n" << o;
  EXPECT_EQ(o.exit_code, 0) << o;
  // close_window printed the window's size and the minimum size the program set.
  EXPECT_NE(o.out.find("size 1280x800 min 900x600\n"), std::string::npos) << o;
  // Both the helper and the program must have exited with 0.
  EXPECT_NE(o.out.find("helper=0 app=0\n"), std::string::npos) << o;
  EXPECT_TRUE(o.survivors.empty()) << ::testing::PrintToString(o.survivors);
  EXPECT_TRUE(both_seen) << "the watch never saw the web view's processes";
  // No process of the group apart from Xvfb may have held a listening TCP socket or an unconnected
  // UDP socket at any watched moment.
  EXPECT_TRUE(ports.empty()) << ::testing::PrintToString(ports);
  EXPECT_TRUE(has("galaxy.json")) << "the normal start installs the factory tree";
}

TEST_F(DesktopProgram, FailedFactoryInstallEndsStartUp) {
  // With a regular file as XDG_CONFIG_HOME, creating the config folder beneath it fails with "Not
  // a directory".
  std::ofstream(root / "not-a-folder") << "x";
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    std::string message;
  };
  const Case cases[] = {
      {"copy fails", {{"XDG_CONFIG_HOME", (root / "not-a-folder").string()}},
       "Could not copy the bundled config: Not a directory"},
      {"no base folder", {{"XDG_CONFIG_HOME", "relative"}, {"HOME", std::nullopt}}, "unknown path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = environment();
    // The case's variables override or remove entries of the base environment.
    for (const auto& [k, v] : c.env) env[k] = v;
    Outcome o = in_virtual_display(VESKO_MAP_BIN, env, 90s);
    ASSERT_TRUE(o.finished) << "the window stayed open\n" << o;
    EXPECT_NE(o.exit_code, 0) << o;
    // The message must appear as a whole line: the prefix, the message, then a newline.
    EXPECT_NE(o.err.find(std::string(run_failure) + c.message + "\n"), std::string::npos) << o;
    EXPECT_TRUE(o.survivors.empty()) << ::testing::PrintToString(o.survivors);
  }
}

TEST_F(DesktopProgram, WithoutADisplayTheProgramEndsBeforeInstalling) {
  // This runs without the virtual display runner, and environment() has removed DISPLAY, so the
  // program finds no display.
  Outcome o = run({VESKO_MAP_BIN}, environment(), root, 60s);
  ASSERT_TRUE(o.finished) << o;
  EXPECT_NE(o.exit_code, 0) << o;
  EXPECT_EQ(o.err.rfind(run_failure, 0), 0u) << o;
  // An absent config folder shows that start-up failed before the factory install.
  EXPECT_FALSE(fs::exists(config_dir)) << "the install ran without a window";
}

}  // namespace
