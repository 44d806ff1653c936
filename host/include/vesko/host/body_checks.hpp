#pragma once
// Checks on request bodies that the desktop commands and the server share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vesko::host {

// Width and height from a PNG's header chunk, or nothing when the bytes are
// shorter than 24 or lack the PNG signature. Nothing else is checked.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_header_size(std::string_view bytes);

// The JSON reader's error text without its "[json.exception...] " tag.
std::string json_error_text(std::string_view what);

}  // namespace vesko::host
