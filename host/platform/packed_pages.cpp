/*
 * Finds an embedded page by binary search over the path-sorted table and inflates its zlib data
 * into a buffer of the recorded size; an entry that fails to inflate, or that inflates to another
 * size, counts as absent.
 */
#include "packed_pages.hpp"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace vesko::host::platform {

std::optional<PageFile> find_page(const PackedSet& set, std::string_view path) {
  const PackedFile* end = set.files + set.count;
  const PackedFile* it = std::lower_bound(set.files, end, path,
                                          [](const PackedFile& f, std::string_view p) { return f.path < p; });
  if (it == end || it->path != path) return std::nullopt;
  PageFile out{it->content_type, std::string(it->size, '\0')};
  uLongf size = static_cast<uLongf>(it->size);
  int rc = uncompress(reinterpret_cast<Bytef*>(out.bytes.data()), &size, it->data, static_cast<uLong>(it->packed_size));
  if (rc != Z_OK || size != it->size) return std::nullopt;
  return out;
}

}  // namespace vesko::host::platform
