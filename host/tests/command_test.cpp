/*
 * Drives run_command end to end against a temporary config folder and checks the exact result or
 * message for each command. Table-driven cases pin the order in which each command's checks fire,
 * and follow-up assertions check what is left on disk after failures. A stub context stands in for
 * the file manager, and a replaceable resolver shows which checks run before the config directory
 * is resolved.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "temp_dir.hpp"
#include "vesko/host/command_dispatch.hpp"

using namespace vesko::host;
using vesko::host::testing::TempDir;
namespace fs = std::filesystem;

namespace vesko::host {
// Lets gtest print a CommandResult when an expectation fails.
std::ostream& operator<<(std::ostream& os, const CommandResult& r) {
  return os << (r.ok ? "ok " : "failure ") << r.value;
}
}  // namespace vesko::host

namespace {

CommandResult ok(std::string json) { return CommandResult::json(std::move(json)); }
CommandResult err(std::string message) { return CommandResult::failure(std::move(message)); }

// Builds the signature, a chunk length and the header tag, then width and height big-endian,
// padded with filler bytes or cut to size; size 24 ends right after the height and 23 cuts its
// last byte.
std::string png(std::uint32_t width, std::uint32_t height, std::size_t size = 33) {
  std::string b = "\x89PNG\r\n\x1a\n";
  // The length form keeps the embedded zero bytes that a plain literal would cut off.
  b += std::string("\0\0\0\x0dIHDR", 8);
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>((v >> shift) & 0xff));
  b.resize(std::max(size, b.size()), '\x5a');
  return b.substr(0, size);
}

RequestBody json_body(const std::string& text) { return {RequestBody::Kind::json, text}; }
RequestBody raw_body(const std::string& bytes) { return {RequestBody::Kind::raw, bytes}; }

// A config directory in a temp folder and a file manager that only records.
class Commands : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<fs::path> opened;
  std::error_code open_error;
  // The resolver always gives the temp folder; the opener records each folder and returns
  // open_error, so a test can make revealing fail.
  CommandContext ctx{[this] { return Result<fs::path>::success(dir.path); },
                     [this](const fs::path& p) {
                       opened.push_back(p);
                       return open_error;
                     }};

  CommandResult call(const std::string& name, const std::string& args) {
    // Every call sends its arguments as a JSON body with no headers.
    return run_command(name, json_body(args), {}, ctx);
  }
  CommandResult upload(const Headers& headers, const RequestBody& body) {
    return run_command("config_write_png", body, headers, ctx);
  }
};

}  // namespace

// Each case fails at a different stage, so the table pins the order config_write checks in; the
// last two reach safe_write.
TEST_F(Commands, WriteChecksInOrderAndStoresTheTextAsReceived) {
  dir.write("systems/x/system.json", "{\"old\": true}\n");
  // A plain file where a folder is needed makes folder creation fail with Not a directory.
  dir.write("systems/file", "");
  // A folder at the temporary file's name makes opening it fail, giving the Is a directory message
  // for busy.json.
  std::filesystem::create_directories(dir / "biomes/busy.tmp");
  struct Case {
    const char* path;
    const char* contents;
    CommandResult want;
  } cases[] = {
      {"systems/x/map.png", "{}", err("Use config_write_png for images")},
      {"systems/x/System.JSON", "{}", err("Use config_write_png for images")},
      {"Systems/x/system.json", "{", err("Path is outside the editable config")},
      {"systems/x/notes.txt", "{}", err("Only .json and .png files are handled here")},
      {"systems/../galaxy.json", "{}", err("Invalid path")},
      {"systems/x/system.json", "{",
       err("Body is not valid JSON: parse error at line 1, column 2: syntax error while parsing object key - "
           "unexpected end of input; expected string literal")},
      {"systems/x/system.json", "{\"a\": 1,\n  \"b\" 2}",
       err("Body is not valid JSON: parse error at line 2, column 7: syntax error while parsing object separator - "
           "unexpected number literal; expected ':'")},
      {"systems/x/system.json", "{} {}",
       err("Body is not valid JSON: parse error at line 1, column 4: syntax error while parsing value - unexpected "
           "'{'; expected end of input")},
      {"systems/x/system.json", "",
       err("Body is not valid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected "
           "end of input; expected '[', '{', or a literal")},
      {"systems/file/system.json", "{}", err("Could not create the folder: Not a directory")},
      {"biomes/busy.json", "{}", err("Could not write the file: Is a directory")},
  };
  for (const auto& c : cases) {
    nlohmann::json args = {{"path", c.path}, {"contents", c.contents}};
    // The path and contents are printed with a failing case to tell the cases apart.
    EXPECT_EQ(call("config_write", args.dump()), c.want) << c.path << " / " << c.contents;
  }
  // No failure above touched the existing file or left anything behind.
  EXPECT_EQ(dir.read("systems/x/system.json"), "{\"old\": true}\n");
  // The failed write of busy.json left no temporary file here either.
  EXPECT_FALSE(dir.has("systems/x/system.tmp"));
  // The case-mismatched root was refused before any folder was made.
  EXPECT_FALSE(dir.has("Systems"));
}

TEST_F(Commands, WriteCreatesFoldersAndKeepsTheTextByteForByte) {
  // Odd spacing, a trailing zero and a bare string show the text is stored as sent, not
  // re-serialized.
  for (std::string text : {"{\n  \"name\": \"Nova\",\n  \"n\": 1.50\n}\n", " [1, 2] \n", "\"just a string\""}) {
    nlohmann::json args = {{"path", "systems/new_system/system.json"}, {"contents", text}};
    // Stops at the first failure, since the read below would then be meaningless.
    ASSERT_EQ(call("config_write", args.dump()), ok("null"));
    EXPECT_EQ(dir.read("systems/new_system/system.json"), text);
  }
}

// The cases follow config_write_png's order: header, body kind, path, extension, emptiness, size,
// signature.
TEST_F(Commands, PngUploadChecksInOrder) {
  const Headers to_b = {{"x-config-path", "systems/a/b.png"}};
  struct Case {
    const char* name;
    Headers headers;
    RequestBody body;
    CommandResult want;
  } cases[] = {
      {"no header", {}, raw_body(png(1, 1)), err("Missing path")},
      {"header before body kind", {}, json_body("{}"), err("Missing path")},
      {"control byte", {{"x-config-path", "systems/a/b.png\x7f"}}, raw_body(png(1, 1)), err("Missing path")},
      {"non-ASCII", {{"x-config-path", "systems/\xc3\xa9/b.png"}}, raw_body(png(1, 1)), err("Missing path")},
      {"tab passes the header test", {{"x-config-path", "systems/a/b.png\t"}}, raw_body(png(1, 1)), err("Invalid path")},
      {"JSON body", to_b, json_body("{}"), err("Expected raw image bytes")},
      {"empty header value", {{"x-config-path", ""}}, raw_body(png(1, 1)), err("Invalid path")},
      {"outside", {{"x-config-path", "config/b.png"}}, raw_body(png(1, 1)), err("Path is outside the editable config")},
      {"text file", {{"x-config-path", "systems/a/b.txt"}}, raw_body(""), err("Only .json and .png files are handled here")},
      {"json name", {{"x-config-path", "systems/a/b.json"}}, raw_body(""), err("Uploads must be saved as .png")},
      {"empty", to_b, raw_body(""), err("Empty upload")},
      {"too large before signature", to_b, raw_body(std::string(max_upload_bytes + 1, 'x')), err("Image is larger than 12MB")},
      {"one byte over", to_b, raw_body(png(1, 1, max_upload_bytes + 1)), err("Image is larger than 12MB")},
      {"23 bytes", to_b, raw_body(png(1, 1, 23)), err("File is not a valid PNG image")},
      {"bad signature", to_b, raw_body("GIF89a" + png(1, 1).substr(6)), err("File is not a valid PNG image")},
  };
  for (const auto& c : cases) EXPECT_EQ(upload(c.headers, c.body), c.want) << c.name;
  // No case reached safe_write, so no folder was created.
  EXPECT_FALSE(dir.has("systems"));
}

TEST_F(Commands, PngUploadStoresTheBytesAndReportsTheHeaderSize) {
  struct Case {
    const char* path;
    std::string bytes;
    const char* want;
  } cases[] = {
      {"systems/a/b.PNG", png(2048, 1024), "[2048,1024]"},  // the rest of the file is not checked
      {"systems/a/planets/p/map.png", png(0xffffffffu, 7, 24), "[4294967295,7]"},
      {"biomes/big.png", png(640, 480, max_upload_bytes), "[640,480]"},
  };
  for (const auto& c : cases) {
    // A mixed-case header name is found as well.
    EXPECT_EQ(upload({{"X-Config-Path", c.path}}, raw_body(c.bytes)), ok(c.want)) << c.path;
    // The stored bytes must equal the upload exactly.
    EXPECT_TRUE(dir.read(c.path) == c.bytes) << c.path;
  }
  dir.write("systems/file", "");
  // Storage errors from safe_write come only after every body check has passed.
  EXPECT_EQ(upload({{"x-config-path", "systems/file/b.png"}}, raw_body(png(1, 1))),
            err("Could not create the folder: Not a directory"));
}

TEST_F(Commands, DeleteFile) {
  dir.write("systems/a/system.json", "{}");
  dir.write("systems/a/planets/p/map.png", "png");
  // A folder with a .json name shows that only regular files are deleted.
  fs::create_directories(dir / "systems/a/folder.json");
  struct Case {
    const char* path;
    CommandResult want;
  } cases[] = {
      {"galaxy.json", err("galaxy.json cannot be deleted")},
      {R"(\galaxy.json/)", err("galaxy.json cannot be deleted")},
      {"systems/a/missing.json", err("Not found")},
      {"systems/a/folder.json", err("Not found")},
      {"systems/a", err("Only .json and .png files are handled here")},
      {"systems/../galaxy.json", err("Invalid path")},
      {"config/x.json", err("Path is outside the editable config")},
      {"systems/a/planets/p/map.png", ok("null")},
      {"systems/a/system.json", ok("null")},
  };
  // Cases run in order, so the two successful deletions come last and the earlier failures see the
  // files in place.
  for (const auto& c : cases) EXPECT_EQ(call("config_delete", nlohmann::json{{"path", c.path}}.dump()), c.want) << c.path;
  EXPECT_FALSE(dir.has("systems/a/system.json"));
  EXPECT_FALSE(dir.has("systems/a/planets/p/map.png"));
  // The .json-named folder survived its refused deletion.
  EXPECT_TRUE(dir.has("systems/a/folder.json"));
}

TEST_F(Commands, DeleteFolderTakesOnlySystemAndPlanetFolders) {
  dir.write("systems/a/system.json", "{}");
  dir.write("systems/a/planets/p/planet.json", "{}");
  dir.write("systems/b/system.json", "{}");
  // A plain file at a system's position is not a folder, so deleting it reports not found.
  dir.write("systems/file", "");
  struct Case {
    const char* folder;
    CommandResult want;
  } cases[] = {
      {"systems/a/planets", err("Only a system or planet folder can be deleted")},
      {"biomes", err("Only a system or planet folder can be deleted")},
      {"systems", err("Only a system or planet folder can be deleted")},
      {"systems/a/moons/p", err("Only a system or planet folder can be deleted")},
      {"biomes/a", err("Only a system or planet folder can be deleted")},
      {"systems/../b", err("Invalid path")},
      {"", err("Invalid path")},
      {"systems/missing", err("Not found")},
      {"systems/file", err("Not found")},
      {"systems/a/planets/p/", ok("null")},
      {R"(systems\b)", ok("null")},
  };
  // Each case names the folder argument config_delete_folder reads.
  for (const auto& c : cases)
    EXPECT_EQ(call("config_delete_folder", nlohmann::json{{"folder", c.folder}}.dump()), c.want) << c.folder;
  EXPECT_FALSE(dir.has("systems/a/planets/p"));
  // Deleting the planet folder left the rest of its system.
  EXPECT_TRUE(dir.has("systems/a/system.json"));
  // The backslash form removed system b.
  EXPECT_FALSE(dir.has("systems/b"));
}

TEST_F(Commands, DeletingALinkedSystemFolderRemovesTheLinkNotWhatItPointsTo) {
  TempDir elsewhere;
  elsewhere.write("system.json", "{}");
  fs::create_directories(dir / "systems");
  // A system folder that is a link to a folder outside the config.
  fs::create_directory_symlink(elsewhere.path, dir / "systems/linked");
  EXPECT_EQ(call("config_delete_folder", R"({"folder":"systems/linked"})"), ok("null"));
  EXPECT_FALSE(dir.has("systems/linked"));
  // What the link pointed to is untouched.
  EXPECT_EQ(elsewhere.read("system.json"), "{}");
}

TEST_F(Commands, ListIsSortedByBytesWithoutTheTopManifest) {
  // With no files the list is an empty array.
  EXPECT_EQ(call("config_list", "{}"), ok("[]"));
  for (const char* f : {"manifest.json", "systems/a/manifest.json", "systems/a/planet.tmp", "biomes/x.json",
                        "Systems/b/system.json", "systems/a/planets/p/map.PNG"})
    dir.write(f, "{}");
  // Uppercase sorts first; the root manifest drops out while the nested one stays, and the .tmp
  // file is not listed.
  EXPECT_EQ(call("config_list", "{}"),
            ok(R"(["Systems/b/system.json","biomes/x.json","systems/a/manifest.json","systems/a/planets/p/map.PNG"])"));
}

TEST_F(Commands, RevealCreatesTheFolderAndHandsItToTheFileManager) {
  // Removing the folder first shows that reveal creates it.
  fs::remove_all(dir.path);
  EXPECT_EQ(call("config_reveal", "{}"), ok("null"));
  EXPECT_TRUE(fs::is_directory(dir.path));
  EXPECT_EQ(opened, std::vector<fs::path>{dir.path});

  open_error = std::make_error_code(std::errc::no_such_file_or_directory);
  // The opener's error comes back as its message text.
  EXPECT_EQ(call("config_reveal", "{}"), err("No such file or directory"));
}

TEST_F(Commands, RevealReportsAFolderThatCannotBeCreated) {
  dir.write("blocker", "");
  // A file in the way of the path makes folder creation fail, so the opener is never called.
  ctx.config_dir = [this] { return Result<fs::path>::success(dir / "blocker/config"); };
  EXPECT_EQ(call("config_reveal", "{}"), err("Not a directory"));
  EXPECT_TRUE(opened.empty());
}

TEST_F(Commands, EveryCommandReportsAnUnresolvableConfigDirectory) {
  // Every command must report the resolver's own message.
  ctx.config_dir = [] { return Result<fs::path>::failure("unknown path"); };
  const Headers to_b = {{"x-config-path", "systems/a/b.png"}};
  EXPECT_EQ(call("config_list", "{}"), err("unknown path"));
  // A bad path still gives the resolution error, so resolution comes before path checks.
  EXPECT_EQ(call("config_write", R"({"path":"../x","contents":"{"})"), err("unknown path"));
  // An empty body likewise shows resolution comes before the body checks.
  EXPECT_EQ(upload(to_b, raw_body("")), err("unknown path"));
  EXPECT_EQ(call("config_delete", R"({"path":"../x"})"), err("unknown path"));
  EXPECT_EQ(call("config_delete_folder", R"({"folder":"../x"})"), err("unknown path"));
  EXPECT_EQ(call("config_reveal", "{}"), err("unknown path"));
  // These checks come before resolution.
  EXPECT_EQ(call("config_delete", R"({"path":"/galaxy.json"})"), err("galaxy.json cannot be deleted"));
  EXPECT_EQ(upload({}, raw_body("")), err("Missing path"));
  EXPECT_EQ(upload(to_b, json_body("{}")), err("Expected raw image bytes"));
  // Reveal did not reach the opener.
  EXPECT_TRUE(opened.empty());
}

TEST_F(Commands, BridgeArgumentErrorsComeBeforeTheCommandRuns) {
  // A resolver that fails with a telling message shows any case reaching it.
  ctx.config_dir = [] { return Result<fs::path>::failure("resolution must not be reached"); };
  struct Case {
    const char* name;
    RequestBody body;
    const char* want;
  } cases[] = {
      {"config_write", json_body(R"({"path":"galaxy.json"})"), "Missing or non-text argument: contents"},
      {"config_write", json_body(R"({"path":5,"contents":"{}"})"), "Missing or non-text argument: path"},
      {"config_write", raw_body("{}"), "Missing or non-text argument: path"},
      {"config_delete", json_body(R"({"path":null})"), "Missing or non-text argument: path"},
      {"config_delete_folder", json_body(R"({"path":"systems/a"})"), "Missing or non-text argument: folder"},
      {"config_delete", json_body(R"(["galaxy.json"])"), "Command arguments must be a JSON object"},
      {"config_delete", json_body("{"), "Command arguments must be a JSON object"},
      {"config_rename", json_body("{}"), "Unknown command: config_rename"},
  };
  // Every case must fail with the bridge's argument message, not the resolver's.
  for (const auto& c : cases) EXPECT_EQ(run_command(c.name, c.body, {}, ctx), err(c.want)) << c.name;
}
