/*
 * Adds a source to one directive of a Content-Security-Policy string, leaving the rest of the text
 * as written.
 */
#include "vesko/host/settings.hpp"

#include <vector>

namespace vesko::host::settings {

namespace {

// Splits on spaces and tabs only; runs of them produce no empty words.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string add_csp_source(std::string_view policy, std::string_view directive, std::string_view source) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t end = policy.find(';', pos);
    std::string_view part = policy.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    auto w = words(part);
    // The directive name must match exactly, case included.
    bool target = !w.empty() && w.front() == directive;
    bool listed = false;
    // Words after the name are sources; an already listed source leaves the directive unchanged,
    // so adding twice adds once.
    for (std::size_t i = 1; i < w.size(); ++i) listed = listed || w[i] == source;
    if (target && !listed) {
      // The source goes after the last non-blank character, keeping trailing blanks; "script-src
      // 'self' " becomes "script-src 'self' 'wasm-unsafe-eval' ".
      std::size_t last = part.find_last_not_of(" \t");
      out.append(part.substr(0, last + 1)).append(" ").append(source).append(part.substr(last + 1));
    } else {
      out.append(part);
    }
    if (end == std::string_view::npos) break;
    // Each separator is restored, so a directive not named is copied byte for byte.
    out.push_back(';');
    pos = end + 1;
  }
  return out;
}

std::string served_content_security_policy() {
  return add_csp_source(content_security_policy, "script-src", "'wasm-unsafe-eval'");
}

}  // namespace vesko::host::settings
