// The packer and the lookup together: what the build packs is what the
// program serves, byte for byte.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "packed_pages.hpp"

namespace vesko::host::platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; binary mode keeps every byte as stored, so the comparison
// below is exact.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks every regular file under the test pages folder, looks each one up by its path relative to
// that folder with forward slashes, and compares the bytes. The final count check catches packed
// entries that have no file on disk.
TEST(PackedPages, EveryFileComesBackAsItWasOnDisk) {
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(VESKO_TEST_PAGES_DIR)) {
    if (!e.is_regular_file()) continue;
    ++files;
    std::string rel = fs::relative(e.path(), VESKO_TEST_PAGES_DIR).generic_string();
    auto page = find_page(embedded_pages(), rel);
    ASSERT_TRUE(page) << rel;
    EXPECT_EQ(page->bytes, slurp(e.path())) << rel;
  }
  EXPECT_EQ(embedded_pages().count, files);
}

TEST(PackedPages, ContentTypeFollowsTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/app.js", "text/javascript; charset=utf-8"},
      {"assets/Z.css", "text/css; charset=utf-8"},
      {"assets/core.wasm", "application/wasm"},
      {"assets/noise.bin", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    auto page = find_page(embedded_pages(), path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->content_type, type) << path;
  }
}

// Lookup is by exact relative path only: no leading slash, no case folding, no folder names, and
// no prefix or extension guessing.
TEST(PackedPages, OnlyExactPathsAreFound) {
  for (const char* path : {"", "/index.html", "INDEX.HTML", "assets", "assets/", "index.htm", "assets/app.js/x"})
    EXPECT_FALSE(find_page(embedded_pages(), path)) << path;
}

}  // namespace
}  // namespace vesko::host::platform
