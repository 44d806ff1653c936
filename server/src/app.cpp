/*
 * App wraps an httplib server. It binds, registers the config, save and account routes plus a
 * health check, and serves packed pages for every other GET. Each request first passes
 * check_request, which fills the thread-local RequestContext and either answers directly or
 * records a refusal. dispatch then sends that refusal or runs the route's handler, and the logger
 * writes the access line and clears the context. bind must run before serve, which blocks in
 * listen_after_bind until stop.
 */
#include "app.hpp"

#include <algorithm>

#include "config_rules.hpp"
#include "crypto.hpp"
#include "http_error.hpp"
#include "sessions.hpp"

namespace vesko::server {

namespace {

// Filled by the checks before a handler and read by the handler and the
// access log: httplib runs all three on the request's own thread.
thread_local RequestContext current;

// Reason phrases for error bodies; any status not listed gets the word Error.
const char* status_text(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// std::map keeps the methods sorted, and HEAD is added when GET exists; for users.php this gives
// "DELETE, GET, PATCH, POST, HEAD, OPTIONS".
std::string allow_header(const std::map<std::string, Route>& methods) {
  std::string out;
  for (const auto& [m, r] : methods) out += m + ", ";
  if (methods.count("GET")) out += "HEAD, ";
  return out + "OPTIONS";
}

bool is_api(const std::string& path) { return path.rfind("/api/", 0) == 0; }

}  // namespace

// decoy_hash hashes a fresh random token at the configured cost, once at startup, for login to
// check against when no account matches.
Services::Services(Store& s, const ServerOptions& o, Mailer& m, AccessLog& l)
    : store(s), options(o), mailer(m), log(l), reader(s), decoy_hash(hash_password(new_token(), o.hash_cost)) {}

// With no header, or a blank last entry, this falls back to the socket address; for "a, b" the
// result is "b".
std::string client_address(const httplib::Request& req, bool trust_proxy) {
  if (trust_proxy) {
    // The last entry is the one our own proxy added; earlier ones are the
    // client's say-so.
    std::string fwd = req.get_header_value("X-Forwarded-For");
    auto comma = fwd.rfind(',');
    std::string last = comma == std::string::npos ? fwd : fwd.substr(comma + 1);
    last.erase(0, last.find_first_not_of(' '));
    last.erase(last.find_last_not_of(' ') + 1);
    if (!last.empty()) return last;
  }
  return req.remote_addr;
}

App::App(ServerOptions options, AccessLog& log)
    : options_(std::move(options)), log_(log), pages_(options_.pages_dir, options_.public_base) {
  int threads = options_.threads;
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  // Headers and body go out in separate writes; without this, Nagle holds
  // the body back for the client's delayed acknowledgement.
  server_.set_tcp_nodelay(true);
  // max_upload_bytes caps bodies at the socket; a larger body becomes a 413 that the error handler
  // words per route.
  server_.set_payload_max_length(max_upload_bytes);
  // A connection serves at most 100 requests and closes after 2 idle seconds; reads and writes
  // time out after 15 seconds.
  server_.set_keep_alive_max_count(100);
  server_.set_keep_alive_timeout(2);
  server_.set_read_timeout(15, 0);
  server_.set_write_timeout(15, 0);
}

int App::bind() {
  int port = options_.port;
  // Port 0 asks for any free port; the chosen port is stored back in options_ and returned.
  if (port == 0) {
    port = server_.bind_to_any_port(options_.host);
    if (port < 0) throw std::runtime_error("cannot listen on " + options_.host);
  } else if (!server_.bind_to_port(options_.host, port)) {
    throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(port));
  }
  options_.port = port;
  return port;
}

void App::serve(Store& store, Mailer& mailer) {
  // Services must exist before the route modules run, since their handlers keep a reference to it.
  services_ = std::make_unique<Services>(store, options_, mailer, log_);
  add_config_routes(routes_, *services_);
  add_save_routes(routes_, *services_);
  add_account_routes(routes_, *services_);
  routes_.add("/api/health", "GET", {Access::anyone, false, 16 * 1024, {}, [this](RequestContext&, const auto&, auto& res) {
                services_->store.ping();
                send_json(res, 200, Json{{"status", "ok"}, {"database", services_->store.backend()}});
              }});

  server_.set_pre_routing_handler([this](const auto& req, auto& res) { return check_request(req, res); });
  auto api = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  // Only these five methods reach dispatch, which also sends the refusals recorded by
  // check_request.
  server_.Get("/api/.*", api);
  server_.Post("/api/.*", api);
  server_.Put("/api/.*", api);
  server_.Patch("/api/.*", api);
  server_.Delete("/api/.*", api);
  server_.Get(".*", [this](const auto& req, auto& res) { pages_.serve(req, res); });
  server_.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A body already set by send_error or a page is kept. Otherwise api paths answer through
    // send_error, using the route's own too_large text for a 413, and pages get a one-line text
    // body.
    if (!res.body.empty()) return;
    if (is_api(req.path)) {
      // Bodies beyond the largest any route takes never reach the routes.
      const Route* route = routes_.find(req.path, req.method);
      send_error(res, res.status, res.status == 413 && route ? route->too_large : status_text(res.status));
    } else {
      res.set_content(std::string(status_text(res.status)) + "\n", "text/plain; charset=utf-8");
    }
  });
  server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    // The context is passed only when it belongs to this very request, and it is cleared
    // afterwards, so the next request on a kept-alive thread never sees stale values.
    log_.request(req, res, current.req == &req ? &current : nullptr);
    current = RequestContext{};
  });
  server_.listen_after_bind();
}

void App::stop() { server_.stop(); }

httplib::Server::HandlerResponse App::check_request(const httplib::Request& req, httplib::Response& res) {
  using R = httplib::Server::HandlerResponse;
  // The reset comes first because the thread_local outlives each request on a pool thread.
  current = RequestContext{};
  current.req = &req;
  current.start = std::chrono::steady_clock::now();
  current.client = client_address(req, options_.trust_proxy);

  if (!is_api(req.path)) {
    // Pages accept only GET and HEAD; any other method gets a 405 with an Allow header here.
    if (req.method == "GET" || req.method == "HEAD") return R::Unhandled;
    res.status = 405;
    res.set_header("Allow", "GET, HEAD");
    return R::Handled;
  }
  current.api = true;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-store");

  // CORS answers go to configured origins only, with credentials.
  std::string origin = req.get_header_value("Origin");
  const auto& allowed = options_.allowed_origins;
  // The Origin header, reduced by origin_of, must appear in allowed_origins; the header itself is
  // echoed back unchanged.
  bool cors = !origin.empty() && std::find(allowed.begin(), allowed.end(), origin_of(origin)) != allowed.end();
  if (cors) {
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Access-Control-Allow-Credentials", "true");
  }
  res.set_header("Vary", "Origin");

  const auto* methods = routes_.methods(req.path);
  // Preflights are answered here: 204 with the allowed methods for a known path, 404 otherwise.
  // CORS headers are added only for an allowed origin, cached for 600 seconds.
  if (req.method == "OPTIONS") {
    res.status = methods ? 204 : 404;
    if (methods) {
      res.set_header("Allow", allow_header(*methods));
      if (cors) {
        res.set_header("Access-Control-Allow-Methods", allow_header(*methods));
        res.set_header("Access-Control-Allow-Headers", "Content-Type");
        res.set_header("Access-Control-Max-Age", "600");
      }
    }
    return R::Handled;
  }
  // A refusal is only recorded, and routing goes on, so dispatch sends the error the same way it
  // sends handler errors.
  auto refuse = [](int status, std::string message) {
    current.refusal_status = status;
    current.refusal = std::move(message);
    return R::Unhandled;
  };
  if (!methods) return refuse(404, "Not found");
  const Route* found = routes_.find(req.path, req.method);
  if (!found) {
    res.set_header("Allow", allow_header(*methods));
    return refuse(405, "Method not allowed");
  }
  const Route& route = *found;

  // The editor sends JSON as text/plain, which any site may post without a
  // preflight: a change is accepted only from a page this server trusts.
  if (is_state_changing(req.method) &&
      !origin_trusted(origin, req.get_header_value("Referer"), req.get_header_value("Host"), allowed))
    return refuse(403, "This request came from a page that may not change anything here");

  try {
    // Only routes that want a session, or restricted routes, read the cookie; a missing or expired
    // session just leaves user empty.
    if (route.wants_session || route.access != Access::anyone) {
      if (auto token = session_token(req.get_header_value("Cookie"))) {
        std::string hash = digest_hex(*token);
        if (auto session = services_->store.find_session(hash, unix_now())) {
          current.user = session->user;
          current.session_hash = hash;
        }
      }
    }
  } catch (const StoreError& e) {
    // A database failure while checking the session becomes a logged 500 refusal.
    log_.event("store_error", Json{{"message", e.what()}});
    return refuse(500, "The server could not reach its database");
  }
  if (route.access != Access::anyone && !current.user) return refuse(401, "Sign in first");
  if (route.access == Access::admin && current.user->role != "admin")
    return refuse(403, "Only an admin can manage the team");
  // A declared length over the route's cap is refused here, before the handler.
  if (req.has_header("Content-Length") && req.get_header_value<std::uint64_t>("Content-Length") > route.body_cap)
    return refuse(413, route.too_large);
  return R::Unhandled;
}

void App::dispatch(const httplib::Request& req, httplib::Response& res) {
  const Route* found = routes_.find(req.path, req.method);
  // A context from another request, or a route that vanished without a recorded refusal, is
  // treated as an internal error.
  if (current.req != &req || (!found && !current.refusal_status)) {
    send_error(res, 500, "Internal Server Error");
    return;
  }
  if (current.refusal_status) {
    send_error(res, current.refusal_status, current.refusal);
    return;
  }
  const Route& route = *found;
  try {
    // A chunked body carries no length for the checks before the handler.
    if (req.body.size() > route.body_cap) throw HttpError(413, route.too_large);
    route.handler(current, req, res);
  } catch (const HttpError& e) {
    send_error(res, e.status(), e.what());
  } catch (const StoreError& e) {
    log_.event("store_error", Json{{"message", e.what()}});
    send_error(res, 500, "The server could not reach its database");
  } catch (const std::exception& e) {
    log_.event("handler_error", Json{{"message", e.what()}});
    send_error(res, 500, "Internal Server Error");
  }
}

}  // namespace vesko::server
