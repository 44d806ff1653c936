#pragma once
// Routes of api/ with what each requires before its handler runs
// (trusted origin, sign-in, role, body size), and the helpers the
// handlers share.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store.hpp"
#include "vesko/json.hpp"

namespace vesko::server {

enum class Access { anyone, signed_in, admin };

// What the checks before a handler learnt about its request.
struct RequestContext {
  const httplib::Request* req = nullptr;
  std::chrono::steady_clock::time_point start;
  std::string client;                 // address used for rate limits and the log
  std::optional<User> user;           // the signed-in user, when looked up
  std::string session_hash;           // digest of the presented session token
  bool api = false;
  // A refusal decided from the headers, answered once the body is read:
  // closing on an unread body would cost the client the answer.
  int refusal_status = 0;
  std::string refusal;
};

using Handler = std::function<void(RequestContext&, const httplib::Request&, httplib::Response&)>;

struct Route {
  Access access = Access::anyone;
  bool wants_session = false;  // look the session up even when anyone may call
  std::size_t body_cap = 64 * 1024;
  std::string too_large = "The request body is too large";
  Handler handler;
};

// Method → route, per api script.
class Routes {
 public:
  void add(const std::string& path, const std::string& method, Route route);
  // The routes of a path by method; nothing when the path is unknown.
  const std::map<std::string, Route>* methods(const std::string& path) const;
  // The route of a request (HEAD is answered as GET); nothing when none.
  const Route* find(const std::string& path, const std::string& method) const;

 private:
  std::map<std::string, std::map<std::string, Route>> table_;
};

bool is_state_changing(std::string_view method);

// Whether a state-changing request comes from a page we trust: the Origin
// header (else the scheme and host of the Referer) must be this server
// itself or one of `allowed`. A request with neither header is refused.
bool origin_trusted(const std::string& origin, const std::string& referer, const std::string& host,
                    const std::vector<std::string>& allowed);

// The "scheme://host[:port]" part of an address, lower-cased; empty when
// there is none.
std::string origin_of(std::string_view url);

void send_json(httplib::Response& res, int status, const Json& body);
void send_json_text(httplib::Response& res, int status, std::string text);
void send_error(httplib::Response& res, int status, std::string_view message);

// The request body as a JSON object, whatever its content type; HttpError
// 400 when it is not JSON or not an object.
Json body_object(const httplib::Request& req);

// A member that must be text; nothing when absent or of another type.
std::optional<std::string> text_member(const Json& body, std::string_view key);

// Code points of a UTF-8 text.
std::size_t char_count(std::string_view text);

std::int64_t unix_now();

}  // namespace vesko::server
