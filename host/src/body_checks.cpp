/*
 * Checks an upload for the PNG signature and reads the image size from its header, and strips a
 * leading bracketed tag from a JSON reader's error text.
 */
#include "vesko/host/body_checks.hpp"

#include <algorithm>
#include <array>

namespace vesko::host {

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_header_size(std::string_view bytes) {
  static constexpr std::array<unsigned char, 8> signature = {137, 80, 78, 71, 13, 10, 26, 10};
  // At least 24 bytes are needed so the size fields at offsets 16 to 23 exist; a shorter body
  // fails before the signature is compared.
  bool png = bytes.size() >= 24 && std::equal(signature.begin(), signature.end(), bytes.begin(),
                                              [](unsigned char s, char b) { return s == static_cast<unsigned char>(b); });
  if (!png) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  // Width is the big-endian word at offset 16 and height the one at 20, e.g. bytes 00 00 08 00 at
  // offset 16 give a width of 2048.
  return std::make_pair(be32(16), be32(20));
}

// A message that starts with '[' loses everything up to and including the first "] ", so "[tag]
// parse error at ..." becomes "parse error at ..."; without that pair the text is kept whole.
std::string json_error_text(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    std::size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

}  // namespace vesko::host
