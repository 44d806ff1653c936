/*
 * Converts UTF-8 to UTF-16, replacing each byte that does not start a valid sequence with U+FFFD,
 * and orders strings by their UTF-16 code units. When both strings are ASCII it compares bytes
 * directly. display_name turns a slug into a title by replacing underscores with spaces and
 * upper-casing each ASCII letter that starts a word.
 */
#include "vesko/text.hpp"

#include <algorithm>
#include <cstdint>

namespace vesko {

namespace {

// Length of the valid UTF-8 sequence at `i` and its code point, or 0.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  // Reads without a bounds check, so i must be below s.size().
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  std::size_t len = 0;
  char32_t min = 0;
  if (b0 < 0x80) { cp = b0; return 1; }
  // The lead byte sets the length. min is the smallest code point that length may carry, so
  // overlong forms can be rejected.
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and surrogates: C0 80 decodes to 0, which is
  // below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    std::size_t len = decode_utf8(utf8, i, cp);
    // Each bad byte gives one replacement character, and decoding resumes at the next byte.
    if (len == 0) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += len;
    // Example: U+1F600 becomes 0xF600, then the pair 0xD83D 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

bool utf16_less(std::string_view a, std::string_view b) {
  // Byte order equals UTF-16 order for ASCII, the usual case.
  bool ascii = std::all_of(a.begin(), a.end(), [](char c) { return (c & 0x80) == 0; }) &&
               std::all_of(b.begin(), b.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) return a < b;
  // This differs from byte order when code points above U+FFFF meet ones from U+E000 to U+FFFF,
  // because surrogates sort lower.
  return to_utf16(a) < to_utf16(b);
}

void sort_utf16(std::vector<std::string>& texts) {
  // The stable sort keeps equal strings in their input order.
  std::stable_sort(texts.begin(), texts.end(),
                   [](const std::string& a, const std::string& b) { return utf16_less(a, b); });
}

std::string display_name(std::string_view slug) {
  std::string out(slug);
  for (char& c : out)
    if (c == '_') c = ' ';
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    // Example: "red_dwarf" becomes "Red Dwarf". Non-ASCII bytes count as word breaks, so a letter
    // after one is upper-cased.
    bool starts_word = i == 0 || !is_word_byte(static_cast<unsigned char>(out[i - 1]));
    if (starts_word && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace vesko
