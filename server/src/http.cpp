/*
 * Keeps the route table of api scripts, keyed by path and then by method. It also holds the
 * helpers the handlers share: the origin check for state-changing requests, JSON answers, body
 * parsing, and small text and time helpers.
 */
#include "http.hpp"

#include <algorithm>

#include "config_rules.hpp"
#include "http_error.hpp"

namespace vesko::server {

void Routes::add(const std::string& path, const std::string& method, Route route) {
  // A second add for the same path and method replaces the earlier route.
  table_[path][method] = std::move(route);
}

const std::map<std::string, Route>* Routes::methods(const std::string& path) const {
  auto it = table_.find(path);
  return it == table_.end() ? nullptr : &it->second;
}

const Route* Routes::find(const std::string& path, const std::string& method) const {
  const auto* m = methods(path);
  if (!m) return nullptr;
  // HEAD finds the GET route. An unknown method on a known path gives nothing here, while
  // methods() still lets the caller tell that apart from an unknown path.
  auto it = m->find(method == "HEAD" ? "GET" : method);
  return it == m->end() ? nullptr : &it->second;
}

bool is_state_changing(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto host_end = url.find_first_of("/?#", scheme_end + 3);
  std::string out(url.substr(0, host_end));
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool origin_trusted(const std::string& origin, const std::string& referer, const std::string& host,
                    const std::vector<std::string>& allowed) {
  std::string from = !origin.empty() ? origin_of(origin) : origin_of(referer);
  // Covers "null" (sandboxed frames, some redirects) and missing headers.
  if (from.empty()) return false;
  std::string authority = from.substr(from.find("://") + 3);
  std::string own_host = host;
  std::transform(own_host.begin(), own_host.end(), own_host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!own_host.empty() && authority == own_host) return true;
  return std::find(allowed.begin(), allowed.end(), from) != allowed.end();
}

void send_json_text(httplib::Response& res, int status, std::string text) {
  res.status = status;
  res.set_content(std::move(text), "application/json");
}

void send_json(httplib::Response& res, int status, const Json& body) {
  send_json_text(res, status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void send_error(httplib::Response& res, int status, std::string_view message) {
  send_json(res, status, Json{{"error", std::string(message)}});
}

Json body_object(const httplib::Request& req) {
  Json body;
  if (auto problem = parse_json_checked(req.body, body)) throw HttpError(400, "Body is not valid JSON: " + *problem);
  if (!body.is_object()) throw HttpError(400, "Expected a JSON object");
  return body;
}

std::optional<std::string> text_member(const Json& body, std::string_view key) {
  const Json* v = member(body, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For example, "é" is two bytes
// but counts as one.
std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace vesko::server
