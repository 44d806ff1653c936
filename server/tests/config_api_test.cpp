// api/config.php and api/upload.php over HTTP: reads, bundles, writes,
// uploads and deletes, their refusals, and that a refusal changes nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "config_import.hpp"
#include "test_server.hpp"

namespace vesko::server::test {
namespace {

// Percent-encodes one query value with cpp-httplib's helper, so paths containing "/", "\", ".." or
// nothing at all reach the server exactly as written.
std::string enc(const std::string& s) { return httplib::detail::encode_query_param(s); }

// Fixture with an anonymous client and a signed-in editor. files() reads the listing anonymously,
// which also shows that reads need no sign-in.
class ConfigApi : public ::testing::Test {
 protected:
  TestServer server;
  Client anon = server.client();
  Client editor = server.signed_in("ed@example.org", "editor");

  std::vector<std::string> files() {
    Json j = anon.get("/api/config.php").json();
    return j["files"].get<std::vector<std::string>>();
  }
};

// The served list must equal, in the same order, the paths read_config_folder finds in
// VESKO_CONFIG_DIR. It must be sorted and must leave out manifest.json.
TEST_F(ConfigApi, ListsTheTreeSortedWithoutTheManifest) {
  auto list = files();
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  EXPECT_NE(std::find(list.begin(), list.end(), "galaxy.json"), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), "manifest.json"), list.end());
  std::vector<std::string> factory;
  for (const auto& f : read_config_folder(VESKO_CONFIG_DIR).files) factory.push_back(f.path);
  EXPECT_EQ(list, factory);
}

TEST_F(ConfigApi, ReadsFilesAsStoredWithTheirType) {
  server.put_file("systems/a/planets/p/map.png", png_bytes(4, 2));
  Reply json = anon.get("/api/config.php?path=galaxy.json");
  EXPECT_EQ(json.status, 200);
  // JSON is returned byte for byte as stored, not re-serialised.
  EXPECT_EQ(json.body, *server.file("galaxy.json"));
  EXPECT_EQ(json.header("Content-Type"), "application/json");

  // The viewer's image addresses carry a version the server ignores.
  Reply png = anon.get("/api/config.php?path=" + enc("systems/a/planets/p/map.png") + "&v=17");
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.body, png_bytes(4, 2));
  EXPECT_EQ(png.header("Content-Type"), "image/png");

  // A valid path with no stored file gives 404 "Not found", not a path error.
  Reply missing = anon.get("/api/config.php?path=systems/none/system.json");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.error(), "Not found");
}

// Paths are checked before any lookup. ".." segments, dot-names and an empty path are invalid.
// Absolute paths, manifest.json and "Systems" with a capital fall outside the editable tree, so
// matching is case-sensitive. Other extensions are refused by type.
TEST_F(ConfigApi, ReadsRefuseWhatThePathCheckRefuses) {
  struct Case {
    std::string path, message;
  };
  for (const auto& c : std::vector<Case>{
           {"systems/../galaxy.json", "Invalid path"},
           {"/etc/passwd", "Path is outside the editable config"},
           {"manifest.json", "Path is outside the editable config"},
           {"Systems/dalvoro/system.json", "Path is outside the editable config"},
           {"systems/dalvoro/.hidden.json", "Invalid path"},
           {"systems/dalvoro/notes.txt", "Only .json and .png files are handled here"},
           {"", "Invalid path"},
       }) {
    Reply r = anon.get("/api/config.php?path=" + enc(c.path));
    EXPECT_EQ(r.status, 400) << c.path;
    EXPECT_EQ(r.error(), c.message) << c.path;
  }
}

// The galaxy bundle's "files" equals the plain listing, and "data" maps each included path to its
// parsed JSON. It holds galaxy.json plus every system.json and planet.json, and nothing from
// biomes/ or planet_templates/.
TEST_F(ConfigApi, GalaxyBundleHoldsGalaxySystemAndPlanetFiles) {
  Json b = anon.get("/api/config.php?bundle=galaxy").json();
  ASSERT_TRUE(b.is_object());
  EXPECT_EQ(b["files"].get<std::vector<std::string>>(), files());
  const Json& data = b["data"];
  EXPECT_EQ(data["galaxy.json"], parse_json(*server.file("galaxy.json")));
  std::size_t systems = 0, planets = 0;
  for (const auto& [path, value] : data.items()) {
    EXPECT_EQ(value, parse_json(*server.file(path))) << path;
    if (path.ends_with("/system.json")) ++systems;
    if (path.ends_with("/planet.json")) ++planets;
    EXPECT_FALSE(path.starts_with("biomes/") || path.starts_with("planet_templates/")) << path;
  }
  // These are the factory tree's counts of system and planet files.
  EXPECT_EQ(systems, 10u);
  EXPECT_EQ(planets, 42u);
}

// A system bundle holds only that system's planet.json files plus all biome files. An unknown slug
// still gets the biomes. A traversal or missing slug gives 400, and an unknown bundle name is
// refused.
TEST_F(ConfigApi, SystemBundleHoldsThatSystemsPlanetsAndTheBiomes) {
  Json b = anon.get("/api/config.php?bundle=system&slug=dalvoro").json();
  ASSERT_TRUE(b["data"].is_object());
  std::size_t biomes = 0;
  for (const auto& [path, value] : b["data"].items()) {
    bool planet = path.starts_with("systems/dalvoro/planets/") && path.ends_with("/planet.json");
    bool biome = path.starts_with("biomes/");
    EXPECT_TRUE(planet || biome) << path;
    // A bool adds as 0 or 1.
    biomes += biome;
  }
  EXPECT_EQ(biomes, 10u);

  Json none = anon.get("/api/config.php?bundle=system&slug=nowhere").json();
  for (const auto& [path, value] : none["data"].items()) EXPECT_TRUE(path.starts_with("biomes/")) << path;

  EXPECT_EQ(anon.get("/api/config.php?bundle=system&slug=" + enc("../x")).status, 400);
  EXPECT_EQ(anon.get("/api/config.php?bundle=system").status, 400);
  EXPECT_EQ(anon.get("/api/config.php?bundle=everything").error(), "Unknown bundle");
}

// The first request fills a bundle cache. The write must invalidate or update it, otherwise the
// second bundle would still show the old name.
TEST_F(ConfigApi, BundleFollowsAWrite) {
  anon.get("/api/config.php?bundle=galaxy");  // now cached
  const std::string text = "{\n  \"name\": \"Renamed\"\n}\n";
  ASSERT_EQ(editor.post("/api/config.php?path=systems/dalvoro/system.json", text).status, 200);
  Json b = anon.get("/api/config.php?bundle=galaxy").json();
  EXPECT_EQ(b["data"]["systems/dalvoro/system.json"]["name"], "Renamed");
}

// The body is kept byte for byte, including spacing and the final newline. Writing under a new
// folder makes the file appear in the listing.
TEST_F(ConfigApi, WriteStoresTheBodyExactlyAndCreatesTheSystem) {
  const std::string text = "{\n  \"name\": \"New\",\n  \"star_radius\": 30\n}\n";
  Reply r = editor.post("/api/config.php?path=systems/new_system/system.json", text);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(server.file("systems/new_system/system.json"), text);
  auto list = files();
  EXPECT_NE(std::find(list.begin(), list.end(), "systems/new_system/system.json"), list.end());

  // Any label, and "\" separators, as the desktop command accepts them.
  Reply labelled = editor.post("/api/config.php?path=" + enc("\\systems\\new_system\\system.json"), "[1]",
                               "application/json");
  // The leading "\" and the backslash separators normalise to the same forward-slash path, and the
  // declared content type does not matter.
  EXPECT_EQ(labelled.status, 200);
  EXPECT_EQ(server.file("systems/new_system/system.json"), "[1]");
}

// Every refused write must leave the stored tree unchanged: the same paths, the same contents and
// the same revision.
TEST_F(ConfigApi, RefusedWritesLeaveTheTreeAsItWas) {
  struct Case {
    std::string query, body;
    int status;
    std::string message;  // whole message, or its beginning when it ends in "…"
  };
  const std::vector<Case> cases = {
      {"path=systems/x/map.png", "{}", 400, "Use config_write_png for images"},
      {"path=Systems/x/system.json", "{}", 400, "Path is outside the editable config"},
      {"path=systems/x/notes.txt", "{}", 400, "Only .json and .png files are handled here"},
      {"path=" + enc("systems/../galaxy.json"), "{}", 400, "Invalid path"},
      {"path=" + enc("systems/../../etc/x.json"), "{}", 400, "Invalid path"},
      {"path=systems/x/System.JSON", "{}", 400, "Use config_write_png for images"},
      {"", "{}", 400, "Missing path"},
      {"path=galaxy.json", "{", 400, "Body is not valid JSON: parse error at line 1, column 2…"},
      {"path=galaxy.json", "{} trailing", 400, "Body is not valid JSON: …"},
      {"path=galaxy.json", "", 400, "Body is not valid JSON: …"},
  };
  // The snapshot is taken before any case runs, so the comparison covers all ten refusals
  // together.
  auto before = server.store().config_snapshot(true);
  for (const auto& c : cases) {
    Reply r = editor.post("/api/config.php" + (c.query.empty() ? "" : "?" + c.query), c.body);
    EXPECT_EQ(r.status, c.status) << c.query << " " << c.body;
    if (c.message.ends_with("…")) {
      // "…" is several bytes in UTF-8, so its length is taken from a string rather than assumed to
      // be 1.
      std::string head = c.message.substr(0, c.message.size() - std::string("…").size());
      EXPECT_TRUE(r.error().starts_with(head)) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.message) << c.query;
    }
  }
  auto after = server.store().config_snapshot(true);
  ASSERT_EQ(after.files.size(), before.files.size());
  for (std::size_t i = 0; i < after.files.size(); ++i) {
    EXPECT_EQ(after.files[i].path, before.files[i].path);
    EXPECT_EQ(after.files[i].content, before.files[i].content);
  }
  EXPECT_EQ(after.revision, before.revision);
}

TEST_F(ConfigApi, OversizedJsonIsRefused) {
  // A JSON string of 4 MiB plus its two quotes is answered with 413, and the stored galaxy.json is
  // not replaced by it.
  std::string big = "\"" + std::string(4u * 1024 * 1024, 'a') + "\"";
  Reply r = editor.post("/api/config.php?path=galaxy.json", big);
  EXPECT_EQ(r.status, 413);
  EXPECT_NE(server.file("galaxy.json"), big);
}

TEST_F(ConfigApi, UploadsFollowTheCommandsChecks) {
  // The cases sit at and just over the 12 MiB upload limit, whose refusal message says "12MB".
  const std::size_t limit = 12u * 1024 * 1024;
  struct Case {
    std::string path;
    std::string bytes;
    int status;
    std::string message;
  };
  // An image that is damaged past its header is still accepted as is. The width and height sent
  // back come from the header, as checked after the loop.
  std::string damaged = png_bytes(2048, 1024, 24);
  const std::vector<Case> cases = {
      {"systems/a/map.png", png_bytes(2048, 1024, limit), 200, ""},
      {"systems/a/too_big.png", png_bytes(1, 1, limit + 1), 413, "Image is larger than 12MB"},
      {"systems/a/short.png", png_bytes(1, 1, 24).substr(0, 23), 400, "File is not a valid PNG image"},
      {"systems/a/text.png", std::string(100, 'x'), 400, "File is not a valid PNG image"},
      {"systems/a/empty.png", "", 400, "Empty upload"},
      {"systems/a/b.PNG", png_bytes(3, 5), 200, ""},
      {"systems/a/damaged.png", damaged, 200, ""},
      {"systems/a/b.json", png_bytes(3, 5), 400, "Uploads must be saved as .png"},
      {"systems/../a.png", png_bytes(3, 5), 400, "Invalid path"},
      {"config/a.png", png_bytes(3, 5), 400, "Path is outside the editable config"},
  };
  for (const auto& c : cases) {
    Reply r = editor.post("/api/upload.php?path=" + enc(c.path), c.bytes, "image/png");
    EXPECT_EQ(r.status, c.status) << c.path;
    // Accepted uploads are stored byte for byte. Refused ones leave no file, not even a partial
    // one.
    if (c.status == 200) {
      EXPECT_EQ(server.file(c.path), c.bytes) << c.path;
    } else {
      EXPECT_EQ(r.error(), c.message) << c.path;
      EXPECT_FALSE(server.file(c.path)) << c.path;
    }
  }
  // An upload answers with the image's width and height. Re-uploading to the same path simply
  // overwrites it.
  Json size = editor.post("/api/upload.php?path=systems/a/damaged.png", damaged, "image/png").json();
  EXPECT_EQ(size, (Json{{"width", 2048}, {"height", 1024}}));
  EXPECT_EQ(editor.post("/api/upload.php", png_bytes(1, 1), "image/png").error(), "Missing path");
}

TEST_F(ConfigApi, DeletesOneFile) {
  // Deleting by path removes one file. A second delete of the same file then gives 404.
  Reply r = editor.del("/api/config.php?path=systems/dalvoro/system.json");
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(server.file("systems/dalvoro/system.json"));

  struct Case {
    std::string path;
    int status;
    std::string message;
  };
  // galaxy.json cannot be deleted however it is written: a leading "/" or "\" and a trailing "/"
  // normalise to the same name. A folder given as path= is refused by extension.
  for (const auto& c : std::vector<Case>{
           {"galaxy.json", 400, "galaxy.json cannot be deleted"},
           {"/galaxy.json", 400, "galaxy.json cannot be deleted"},
           {"\\galaxy.json/", 400, "galaxy.json cannot be deleted"},
           {"systems/dalvoro/system.json", 404, "Not found"},
           {"systems/dalvoro", 400, "Only .json and .png files are handled here"},
           {"systems/../galaxy.json", 400, "Invalid path"},
       }) {
    Reply d = editor.del("/api/config.php?path=" + enc(c.path));
    EXPECT_EQ(d.status, c.status) << c.path;
    EXPECT_EQ(d.error(), c.message) << c.path;
  }
  EXPECT_TRUE(server.file("galaxy.json"));
  EXPECT_EQ(editor.del("/api/config.php").error(), "Missing path");
}

TEST_F(ConfigApi, DeletesAFolderAndNothingBesideIt) {
  // "_" must not act as a wildcard, nor a shared prefix reach a neighbour.
  for (const auto* p : {"systems/a_b/system.json", "systems/a_b/planets/p/planet.json", "systems/axb/system.json",
                        "systems/a_bc/system.json", "systems/a_b.json"})
    server.put_file(p, "{}");
  // The folder must match as a whole path segment. a_bc and a_b.json share its text prefix but are
  // left alone.
  EXPECT_EQ(editor.del("/api/config.php?folder=systems/a_b").status, 200);
  EXPECT_FALSE(server.file("systems/a_b/system.json"));
  EXPECT_FALSE(server.file("systems/a_b/planets/p/planet.json"));
  EXPECT_TRUE(server.file("systems/axb/system.json"));
  EXPECT_TRUE(server.file("systems/a_bc/system.json"));
  EXPECT_TRUE(server.file("systems/a_b.json"));

  // A planet folder can be deleted on its own, leaving its system.
  EXPECT_EQ(editor.del("/api/config.php?folder=systems/dalvoro/planets/pell").status, 200);
  EXPECT_FALSE(server.file("systems/dalvoro/planets/pell/planet.json"));
  EXPECT_TRUE(server.file("systems/dalvoro/system.json"));

  struct Case {
    std::string folder;
    int status;
    std::string message;
  };
  // Only systems/<name> or systems/<name>/planets/<name> may be deleted. A planets folder or a
  // top-level folder is refused, and a missing folder gives 404.
  for (const auto& c : std::vector<Case>{
           {"systems/dalvoro/planets", 400, "Only a system or planet folder can be deleted"},
           {"biomes", 400, "Only a system or planet folder can be deleted"},
           {"systems", 400, "Only a system or planet folder can be deleted"},
           {"systems/..", 400, "Invalid path"},
           {"systems/missing", 404, "Not found"},
       }) {
    Reply d = editor.del("/api/config.php?folder=" + enc(c.folder));
    EXPECT_EQ(d.status, c.status) << c.folder;
    EXPECT_EQ(d.error(), c.message) << c.folder;
  }
}

TEST_F(ConfigApi, EveryRequestIsOneJsonLogLine) {
  // Re-reads the whole log each call and parses every line. A line that is not JSON would throw
  // and fail the test.
  auto lines = [&] {
    std::vector<Json> out;
    std::istringstream in(server.log_text());
    for (std::string line; std::getline(in, line);) out.push_back(parse_json(line));
    return out;
  };
  // Lines of earlier requests (the fixture's sign-in) may still be on their
  // way, so find this test's lines by what they describe, not by count.
  std::size_t before = lines().size();
  editor.post("/api/config.php?path=systems/logged/system.json", "{}");
  // A save id in the query string must not reach the log.
  anon.get("/api/saves.php?id=SECRETSAVEIDSECRETSAVEID");
  anon.get("/");
  std::vector<Json> all;
  // Searches only lines after `before` and returns the first one for that path. Returns a null
  // Json when there is none.
  auto by_path = [&](const std::string& path) {
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i]["path"] == path) return all[i];
    return Json();
  };
  auto all_written = [&] {
    return !by_path("/api/config.php").is_null() && !by_path("/api/saves.php").is_null() &&
           !by_path("/").is_null();
  };
  // A line is written once its answer has gone out.
  for (int i = 0; i < 200 && !((all = lines()), all_written()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(all_written()) << server.log_text();
  ASSERT_GE(all.size(), before + 3);
  for (const auto& line : all) EXPECT_TRUE(line.is_object());
  Json write = by_path("/api/config.php");
  EXPECT_EQ(write["method"], "POST");
  EXPECT_EQ(write["query"], (Json{{"path", "systems/logged/system.json"}}));
  EXPECT_EQ(write["status"], 200);
  // The editor is this server's only account, so the logged user id is 1.
  EXPECT_EQ(write["user"], 1);
  EXPECT_TRUE(write["ms"].is_number());
  // For saves.php the query is left out entirely, not just masked.
  EXPECT_FALSE(by_path("/api/saves.php").contains("query")) << "save ids are not logged";
  // "/" has no route, and its 404 is still logged.
  EXPECT_EQ(by_path("/")["status"], 404);
  EXPECT_EQ(server.log_text().find("SECRETSAVEID"), std::string::npos);
  EXPECT_EQ(server.log_text().find(password), std::string::npos);
}

TEST_F(ConfigApi, UnknownScriptsAndMethodsAreRefused) {
  EXPECT_EQ(anon.get("/api/nothing.php").status, 404);
  // me.php accepts only GET, HEAD and OPTIONS. A POST gets 405 with those methods listed in Allow.
  Reply put = editor.post("/api/me.php", "{}");
  EXPECT_EQ(put.status, 405);
  EXPECT_EQ(put.header("Allow"), "GET, HEAD, OPTIONS");
}

}  // namespace
}  // namespace vesko::server::test
