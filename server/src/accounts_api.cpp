// api/me.php, login.php, logout.php, users.php and password.php: who is
// signed in, signing in and out, the team (admins only) and one's own password.
#include <algorithm>
#include <charconv>

#include "crypto.hpp"
#include "http_error.hpp"
#include "mail.hpp"
#include "rate_limits.hpp"
#include "services.hpp"
#include "sessions.hpp"

namespace vesko::server {

namespace {

// Failed attempts allowed within sign_in_window_seconds before a 429: per client on login, and per
// account, which also caps wrong current passwords on the password route.
constexpr std::int64_t failures_per_client = 30;
constexpr std::int64_t failures_per_account = 10;
constexpr std::size_t min_password_chars = 8;

const Json ok_body = Json{{"ok", true}};

Json user_json(const User& u) { return Json{{"id", u.id}, {"email", u.email}, {"role", u.role}}; }

std::string normalized_email(std::string text) {
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t") + 1);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A missing or too-short password throws 400 with the given text; a caller passes its own text
// when the field has another name.
std::string checked_password(const std::optional<std::string>& password,
                             const char* too_short = "The password needs at least 8 characters") {
  if (!password || char_count(*password) < min_password_chars) throw HttpError(400, too_short);
  return *password;
}

// Only the exact strings editor and admin pass; anything else, or no role at all, is a 400.
std::string checked_role(const std::optional<std::string>& role) {
  if (!role || (*role != "editor" && *role != "admin")) throw HttpError(400, "The role must be editor or admin");
  return *role;
}

void too_many_attempts() { throw HttpError(429, "Too many sign-in attempts. Try again in a few minutes."); }

void me(RequestContext& ctx, httplib::Response& res) {
  send_json(res, 200, Json{{"user", ctx.user ? user_json(*ctx.user) : Json()}});
}

// Both failure counters are checked before any lookup, so a blocked client or account is refused
// even with the right password.
void login(Services& s, RequestContext& ctx, const httplib::Request& req, httplib::Response& res) {
  Json body = body_object(req);
  auto email = text_member(body, "email");
  auto password = text_member(body, "password");
  if (!email || !password) throw HttpError(400, "Email and password are required");
  std::string address = normalized_email(*email);

  std::int64_t now = unix_now();
  std::string client_key = "login-client:" + ctx.client;
  // The account key is a digest of the normalized address, so the same account matches regardless
  // of case or surrounding blanks.
  std::string account_key = "login-account:" + digest_hex(address);
  s.counter_purge.maybe_run(s.store, now);
  if (s.store.hits(client_key, sign_in_window_seconds, now) >= failures_per_client ||
      s.store.hits(account_key, sign_in_window_seconds, now) >= failures_per_account)
    too_many_attempts();

  auto found = s.store.find_user_by_email(address);
  // Without an account the password is still checked against the decoy hash, so a missing account
  // costs the same hashing work as a wrong password; found is tested only after the check.
  bool ok = verify_password(found ? found->password_hash : s.decoy_hash, *password) && found;
  if (!ok) {
    // Every failure counts against both keys. Success below clears only the account key, so the
    // client's count stays until its window passes.
    s.store.count_hit(client_key, sign_in_window_seconds, now);
    s.store.count_hit(account_key, sign_in_window_seconds, now);
    throw HttpError(401, "Wrong email or password");
  }
  s.store.clear_hits(account_key);
  s.store.delete_expired_sessions(now);
  // A new token on every sign-in; the one the browser held before ends.
  if (!ctx.session_hash.empty()) s.store.delete_session(ctx.session_hash);
  std::string token = new_token();
  // Only the token's digest is stored, while the raw token goes to the browser in the cookie. The
  // session ends session_days times 86400 seconds from now; for example, 30 days is 2592000
  // seconds.
  s.store.create_session(digest_hex(token), found->user.id, now,
                         now + static_cast<std::int64_t>(s.options.session_days) * 86400);
  // Setting ctx.user lets the access log record who signed in on this very request.
  ctx.user = found->user;
  res.set_header("Set-Cookie", session_cookie(token, s.options));
  send_json(res, 200, Json{{"user", user_json(found->user)}});
}

// Answers ok even without a session, and always sends an expired cookie so the browser drops its
// token.
void logout(Services& s, RequestContext& ctx, httplib::Response& res) {
  if (!ctx.session_hash.empty()) s.store.delete_session(ctx.session_hash);
  res.set_header("Set-Cookie", expired_session_cookie(s.options));
  send_json(res, 200, ok_body);
}

void list_users(Services& s, httplib::Response& res) {
  Json users = Json::array();
  for (const auto& u : s.store.list_users()) users.push_back(user_json(u));
  send_json(res, 200, Json{{"users", users}});
}

void add_user(Services& s, const httplib::Request& req, httplib::Response& res) {
  Json body = body_object(req);
  auto email = text_member(body, "email");
  std::string address = email ? normalized_email(*email) : "";
  if (!valid_email(address)) throw HttpError(400, "That doesn't look like an email address");
  std::string password = checked_password(text_member(body, "password"));
  std::string role = checked_role(text_member(body, "role"));
  auto created = s.store.create_user(address, hash_password(password, s.options.hash_cost), role, unix_now());
  if (!created) throw HttpError(409, address + " already has an account");
  send_json(res, 200, Json{{"user", user_json(*created)}});
}

// Only a JSON integer counts; a string such as "5" or a fraction is refused.
std::int64_t id_member(const Json& body) {
  const Json* id = member(body, "id");
  if (!id || !id->is_number_integer()) throw HttpError(400, "Which person? The id is missing");
  return id->get<std::int64_t>();
}

// Every field is validated, and the new hash computed, before the person is looked up, so a bad
// role or password answers 400 even for an unknown id. ctx.user is set because the route requires
// an admin.
void change_user(Services& s, RequestContext& ctx, const httplib::Request& req, httplib::Response& res) {
  Json body = body_object(req);
  std::int64_t id = id_member(body);
  bool has_role = body.contains("role"), has_password = body.contains("password");
  if (!has_role && !has_password) throw HttpError(400, "Nothing to change");
  std::optional<std::string> role, hash;
  if (has_role) role = checked_role(text_member(body, "role"));
  if (has_password) hash = hash_password(checked_password(text_member(body, "password")), s.options.hash_cost);
  auto found = s.store.find_user(id);
  if (!found) throw HttpError(404, "No such person");
  // The acting admin always stays an admin, so the team never loses its last one.
  if (role && id == ctx.user->id && *role != "admin") throw HttpError(400, "You can't take away your own admin role");
  User updated = found->user;
  if (role) {
    s.store.set_role(id, *role);
    updated.role = *role;
  }
  if (hash) {
    s.store.set_password_hash(id, *hash);
    // A new password signs the person out everywhere; if admins change their own, the session
    // making this request is kept.
    s.store.delete_sessions_of(id, id == ctx.user->id ? ctx.session_hash : std::string());
  }
  send_json(res, 200, Json{{"user", user_json(updated)}});
}

void remove_user(Services& s, RequestContext& ctx, const httplib::Request& req, httplib::Response& res) {
  // The id comes from the query string and must parse in full: "12x" or an empty value is a 400,
  // while a leading minus sign does parse.
  std::string text = req.get_param_value("id");
  std::int64_t id = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size())
    throw HttpError(400, "Which person? The id is missing");
  if (id == ctx.user->id) throw HttpError(400, "You can't remove yourself");
  if (!s.store.delete_user(id)) throw HttpError(404, "No such person");
  send_json(res, 200, ok_body);
}

void change_own_password(Services& s, RequestContext& ctx, const httplib::Request& req, httplib::Response& res) {
  Json body = body_object(req);
  auto current = text_member(body, "current");
  if (!current) throw HttpError(400, "The current password is required");
  std::string next = checked_password(text_member(body, "new"), "The new password needs at least 8 characters");
  std::int64_t now = unix_now();
  // This counter is keyed by user id and shares the per-account limit, but is separate from the
  // sign-in counter.
  std::string key = "password-account:" + std::to_string(ctx.user->id);
  s.counter_purge.maybe_run(s.store, now);
  if (s.store.hits(key, sign_in_window_seconds, now) >= failures_per_account) too_many_attempts();
  auto found = s.store.find_user(ctx.user->id);
  // A wrong current password counts a failure and answers 403.
  if (!found || !verify_password(found->password_hash, *current)) {
    s.store.count_hit(key, sign_in_window_seconds, now);
    throw HttpError(403, "The current password is wrong");
  }
  s.store.clear_hits(key);
  s.store.set_password_hash(ctx.user->id, hash_password(next, s.options.hash_cost));
  // Other devices signed in with the old password are signed out.
  s.store.delete_sessions_of(ctx.user->id, ctx.session_hash);
  send_json(res, 200, ok_body);
}

}  // namespace

// Every route here takes bodies up to 16 KiB, and the handlers capture Services by reference, so s
// must outlive the routes. The true flag makes the checks load the session even on routes open to
// anyone, which me and login rely on. Access::signed_in and Access::admin are enforced before a
// handler runs, which is why those handlers may dereference ctx.user.
void add_account_routes(Routes& routes, Services& s) {
  routes.add("/api/me.php", "GET",
             {Access::anyone, true, 16 * 1024, {}, [](RequestContext& ctx, const auto&, auto& res) { me(ctx, res); }});
  routes.add("/api/login.php", "POST",
             {Access::anyone, true, 16 * 1024, {}, [&s](RequestContext& ctx, const auto& req, auto& res) {
                login(s, ctx, req, res);
              }});
  routes.add("/api/logout.php", "POST",
             {Access::anyone, true, 16 * 1024, {}, [&s](RequestContext& ctx, const auto&, auto& res) {
                logout(s, ctx, res);
              }});
  routes.add("/api/users.php", "GET",
             {Access::admin, true, 16 * 1024, {}, [&s](RequestContext&, const auto&, auto& res) { list_users(s, res); }});
  routes.add("/api/users.php", "POST",
             {Access::admin, true, 16 * 1024, {}, [&s](RequestContext&, const auto& req, auto& res) {
                add_user(s, req, res);
              }});
  routes.add("/api/users.php", "PATCH",
             {Access::admin, true, 16 * 1024, {}, [&s](RequestContext& ctx, const auto& req, auto& res) {
                change_user(s, ctx, req, res);
              }});
  routes.add("/api/users.php", "DELETE",
             {Access::admin, true, 16 * 1024, {}, [&s](RequestContext& ctx, const auto& req, auto& res) {
                remove_user(s, ctx, req, res);
              }});
  routes.add("/api/password.php", "POST",
             {Access::signed_in, true, 16 * 1024, {}, [&s](RequestContext& ctx, const auto& req, auto& res) {
                change_own_password(s, ctx, req, res);
              }});
}

}  // namespace vesko::server
