/*
 * Reads the session token from a Cookie request header and builds the Set-Cookie values that hand
 * it out or clear it. Both builders append the same attribute string, chosen from the server
 * options, so a clearing cookie has the Path and SameSite of the one it replaces.
 */
#include "sessions.hpp"

#include "crypto.hpp"

namespace vesko::server {

std::optional<std::string> session_token(std::string_view header) {
  std::size_t pos = 0;
  // Walks the ';'-separated pairs. A pair with the right name whose value fails looks_like_token
  // is skipped and the scan goes on, so a later well-formed copy can still match.
  while (pos < header.size()) {
    auto end = header.find(';', pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = header.substr(pos, end - pos);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == session_cookie_name) {
      std::string_view value = pair.substr(eq + 1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      if (looks_like_token(value)) return std::string(value);
    }
    pos = end + 1;
  }
  return std::nullopt;
}

namespace {

std::string attributes(const ServerOptions& o) {
  // Cross-site editors need the cookie on their requests, which browsers
  // only allow for SameSite=None cookies over HTTPS.
  if (o.cross_site_cookies) return "; Path=/; HttpOnly; SameSite=None; Secure";
  return std::string("; Path=/; HttpOnly; SameSite=Lax") + (o.secure_cookies ? "; Secure" : "");
}

}  // namespace

std::string session_cookie(const std::string& token, const ServerOptions& o) {
  // For example, 30 days gives Max-Age=2592000; the long long cast keeps the product from
  // overflowing int.
  return std::string(session_cookie_name) + "=" + token + attributes(o) +
         "; Max-Age=" + std::to_string(static_cast<long long>(o.session_days) * 86400);
}

std::string expired_session_cookie(const ServerOptions& o) {
  return std::string(session_cookie_name) + "=" + attributes(o) + "; Max-Age=0";
}

}  // namespace vesko::server
