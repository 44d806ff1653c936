#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "vesko/host/config_scheme.hpp"

using namespace vesko::host;
using vesko::host::testing::TempDir;

TEST(ConfigScheme, AnswersEveryAddressWithTheSameRecordShape) {
  TempDir dir;
  const std::string galaxy = "{\n  \"name\": \"Local\"\n}\n";
  // The explicit length of 16 keeps the two embedded NUL bytes and the trailing text, so the test
  // shows that bodies are passed through as raw bytes.
  const std::string map = std::string("\x89PNG\r\n\x1a\n\0\0binary", 16);
  dir.write("galaxy.json", galaxy);
  dir.write("systems/a/planets/b/map.png", map);
  // The upper-case .PNG copy checks that the image type is picked without regard to the case of
  // the extension.
  dir.write("systems/a/planets/b/pic.PNG", map);
  // A folder whose name ends in .json must answer 404; it must not be read as a file.
  std::filesystem::create_directories(dir / "systems/a/folder.json");
  // The lambda captures dir by reference and always reports success with the scratch folder.
  ConfigDirResolver resolve = [&] { return Result<std::filesystem::path>::success(dir.path); };

  struct Case {
    std::string address;
    int status;
    const char* type;
    std::string body;
  } cases[] = {
      {"veskoconfig://localhost/galaxy.json", 200, "application/json", galaxy},
      {"http://veskoconfig.localhost/galaxy.json", 200, "application/json", galaxy},
      {"veskoconfig://localhost//galaxy.json", 200, "application/json", galaxy},
      {"veskoconfig://localhost/galaxy.json#top", 200, "application/json", galaxy},
      {"veskoconfig://localhost/systems/a/planets/b/map.png?v=123", 200, "image/png", map},
      {"http://veskoconfig.localhost/systems/a/planets/b/pic.PNG?v=1#x", 200, "image/png", map},
      {"veskoconfig://localhost/", 400, "text/plain", "Invalid path"},
      {"veskoconfig://localhost", 400, "text/plain", "Invalid path"},
      {"http://veskoconfig.localhost?v=1", 400, "text/plain", "Invalid path"},
      {"veskoconfig://localhost/systems/a%20b/x.json", 400, "text/plain", "Invalid path"},
      {"veskoconfig://localhost/systems/../galaxy.json", 400, "text/plain", "Invalid path"},
      {"veskoconfig://localhost/config/galaxy.json", 400, "text/plain", "Path is outside the editable config"},
      {"veskoconfig://localhost/systems/a/notes.txt", 400, "text/plain", "Only .json and .png files are handled here"},
      {"veskoconfig://localhost/systems/a/missing.json", 404, "text/plain", "Not found"},
      {"veskoconfig://localhost/systems/a/folder.json", 404, "text/plain", "Not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    SchemeResponse r = handle_config_request(c.address, resolve);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                             {"Content-Type", c.type}, {"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-cache"}}));
    // On a failure, the body actually received is printed.
    EXPECT_TRUE(r.body == c.body) << r.body;
  }
}

TEST(ConfigScheme, AnUnresolvableConfigDirectoryIsABadRequest) {
  SchemeResponse r = handle_config_request("veskoconfig://localhost/galaxy.json",
                                           [] { return Result<std::filesystem::path>::failure("unknown path"); });
  // A resolver failure becomes a 400 whose body is the resolver's own message, the same status
  // that path errors get.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.headers.at(0).second, "text/plain");
  EXPECT_EQ(r.body, "unknown path");
}
