#pragma once
// Text rules the pages share with the core: strings compare and hash by
// UTF-16 code units, as JavaScript strings do.
#include <string>
#include <string_view>
#include <vector>

namespace vesko {

// UTF-8 to UTF-16 code units; an invalid byte becomes U+FFFD, as a browser
// decoder would read it.
std::u16string to_utf16(std::string_view utf8);

// Ordering of two texts by UTF-16 code units (JavaScript's default sort).
bool utf16_less(std::string_view a, std::string_view b);

// Sorts texts by UTF-16 code units.
void sort_utf16(std::vector<std::string>& texts);

// Title made from a slug: "_" become blanks, then every word character that
// follows a non-word character or the start is upper-cased.
std::string display_name(std::string_view slug);

}  // namespace vesko
