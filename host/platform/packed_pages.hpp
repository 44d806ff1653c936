#pragma once
// The pages carried inside the program, each stored deflated. The table is
// generated at build time by vesko_pack_pages.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesko::host::platform {

struct PackedFile {
  const char* path;  // as served, without the leading "/"
  const char* content_type;
  const unsigned char* data;
  std::size_t packed_size;
  std::size_t size;
};

// Files sorted by path.
struct PackedSet {
  const PackedFile* files;
  std::size_t count;
};

// The set this executable was linked with.
const PackedSet& embedded_pages();

struct PageFile {
  std::string content_type;
  std::string bytes;
};

// The file at `path` (no leading "/"), inflated; nothing when the set has
// no such file or its data does not inflate to the recorded size.
std::optional<PageFile> find_page(const PackedSet& set, std::string_view path);

}  // namespace vesko::host::platform
