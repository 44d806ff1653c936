/*
 * Makes the per-run key, fills the injected bridge script with the ipc base and that key, and
 * turns each ipc request into a command call. The key is checked first; then the command name
 * comes from the path and the body kind from the content type.
 */
#include "bridge.hpp"

#include <cstdint>
#include <random>

#include "vesko/host/config_path.hpp"
#include "vesko/host/config_scheme.hpp"

namespace vesko::host::platform {

// The bridge script text, with @IPC_BASE@ and @KEY@ markers that bridge_script fills in.
extern const char bridge_inject_template[];

namespace {

// Lowers each stored name before comparing, so `name` must be given in lower case; the first match
// wins.
const std::string* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (lower_ascii(key) == name) return &value;
  return nullptr;
}

// Same time whatever prefix matches, so the key cannot be guessed bytewise.
bool same_key(std::string_view given, std::string_view key) {
  // An empty key never matches; a length mismatch returns early, revealing only the length.
  if (key.empty() || given.size() != key.size()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ key[i]);
  return diff == 0;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // scanned again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string make_bridge_key() {
  std::random_device device;
  static constexpr char digits[] = "0123456789abcdef";
  std::string key;
  // Four 32-bit words of eight hex digits each, lowest nibble first: 32 digits, 128 bits.
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = device();
    for (int nibble = 0; nibble < 8; ++nibble, bits >>= 4) key.push_back(digits[bits & 15u]);
  }
  return key;
}

std::string bridge_script(std::string_view ipc_base, std::string_view key) {
  std::string script = bridge_inject_template;
  replace_all(script, "@IPC_BASE@", ipc_base);
  replace_all(script, "@KEY@", key);
  return script;
}

WebResponse answer_call(const WebRequest& request, std::string_view key, std::string_view page_origin,
                        const CommandRunner& run) {
  auto respond = [&](int status, std::string_view type, std::string body) {
    return WebResponse{status,
                       {{"Content-Type", std::string(type)},
                        {"Access-Control-Allow-Origin", std::string(page_origin)},
                        {"Cache-Control", "no-store"}},
                       std::move(body)};
  };
  const std::string* given = find_header(request.headers, key_header);
  // A missing or wrong key answers 403 before the command is looked up.
  if (!given || !same_key(*given, key)) return respond(403, "text/plain; charset=utf-8", std::string(forbidden_message));

  std::string name = address_path(request.url);
  std::size_t start = name.find_first_not_of('/');
  name.erase(0, start == std::string::npos ? name.size() : start);
  const std::string* type = find_header(request.headers, "content-type");
  // A prefix test, so "application/json; charset=utf-8" also marks named arguments.
  bool named = type && lower_ascii(*type).rfind("application/json", 0) == 0;
  RequestBody body{named ? RequestBody::Kind::json : RequestBody::Kind::raw, request.body};

  CommandResult result = run(name, body, request.headers);
  if (result.ok) return respond(200, "application/json", std::move(result.value));
  return respond(400, "text/plain; charset=utf-8", std::move(result.value));
}

}  // namespace vesko::host::platform
