#pragma once
// The read-only `veskoconfig` URL scheme: config files by address, reached
// as "veskoconfig://localhost/{path}" or "http://veskoconfig.localhost/{path}".
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesko/host/config_dir.hpp"

namespace vesko::host {

inline constexpr std::string_view config_scheme_name = "veskoconfig";

struct SchemeResponse {
  int status = 0;
  // Content-Type, Access-Control-Allow-Origin, Cache-Control, in that order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The address's path without query and fragment; "/" when it has none.
std::string address_path(std::string_view address);

// Answers a request from its address alone: method, headers and body of the
// request do not matter, so any method reads.
SchemeResponse handle_config_request(std::string_view address, const ConfigDirResolver& resolve = resolve_config_dir);

}  // namespace vesko::host
