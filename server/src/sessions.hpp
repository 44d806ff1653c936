#pragma once
// The session cookie: a random token the browser holds; the database keeps
// only its digest, so a copy of the database signs nobody in.
#include <optional>
#include <string>
#include <string_view>

#include "options.hpp"

namespace vesko::server {

inline constexpr std::string_view session_cookie_name = "vesko_session";

// The token of the session cookie in a Cookie header, when it has the
// shape of one.
std::optional<std::string> session_token(std::string_view cookie_header);

std::string session_cookie(const std::string& token, const ServerOptions& options);
std::string expired_session_cookie(const ServerOptions& options);

}  // namespace vesko::server
