// api/saves.php and api/email_save.php: player saves under a save code,
// and the e-mail that carries a save link to another device.
#include <algorithm>

#include "crypto.hpp"
#include "http_error.hpp"
#include "rate_limits.hpp"
#include "saves.hpp"
#include "services.hpp"

namespace vesko::server {

namespace {

// Limits per hour-long mail window: an 11th request from one client, or a 4th to one address, is
// refused.
constexpr std::int64_t mails_per_client = 10;
constexpr std::int64_t mails_per_address = 3;

std::string save_id(const httplib::Request& req) {
  std::string id = req.get_param_value("id");
  if (!valid_save_id(id)) throw HttpError(400, "Invalid save id");
  return id;
}

// An absent save answers {"data":null}; a stored one is spliced into the response as raw JSON text
// without being parsed again.
void read_save(Services& s, const httplib::Request& req, httplib::Response& res) {
  auto stored = s.store.read_save(save_id(req));
  // Stored payloads are this server's own serialisation.
  send_json_text(res, 200, stored ? "{\"data\":" + *stored + "}" : std::string("{\"data\":null}"));
}

void write_save(Services& s, const httplib::Request& req, httplib::Response& res) {
  std::string id = save_id(req);
  // Size is checked on the body before parsing and again on the merged text, because merging can
  // grow the save past what was sent.
  if (req.body.size() > s.options.max_save_bytes) throw HttpError(413, "This save is too large");
  Json incoming = body_object(req);
  s.store.merge_save(
      id,
      [&](const std::optional<std::string>& stored) -> std::optional<std::string> {
        // A stored payload that does not parse counts as no save, so the merge rebuilds it and
        // marks it changed.
        Json before = stored ? parse_json(*stored) : Json();
        SaveMerge merged = merge_save_payload(before.is_discarded() ? Json() : before, incoming);
        // Returning nullopt tells merge_save to write nothing.
        if (!merged.changed) return std::nullopt;
        // error_handler_t::replace makes dump substitute invalid UTF-8 instead of throwing.
        std::string text = merged.payload.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (text.size() > s.options.max_save_bytes) throw HttpError(413, "This save is too large");
        return text;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  send_json(res, 200, Json{{"ok", true}});
}

// Drops any fragment and adds the id as a save query parameter. For example, "view?a=1#top"
// becomes "view?a=1&save=ID".
std::string save_link(const std::string& viewer, const std::string& id) {
  std::string base = viewer.substr(0, viewer.find('#'));
  return base + (base.find('?') == std::string::npos ? "?" : "&") + "save=" + id;
}

// Lowercases byte by byte so the same address in any letter case shares one counter.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

void email_save(Services& s, RequestContext& ctx, const httplib::Request& req, httplib::Response& res) {
  Json body = body_object(req);
  // A field people never see: whatever fills it is a robot, which is told
  // it succeeded and gets nothing.
  const Json* website = member(body, "website");
  if (website && !website->is_null() && !(website->is_string() && website->get_ref<const std::string&>().empty())) {
    s.log.event("email_honeypot", Json{{"remote", ctx.client}});
    return send_json(res, 200, Json{{"ok", true}});
  }
  auto id = text_member(body, "id");
  if (!id || !valid_save_id(*id)) throw HttpError(400, "That save code isn't valid.");
  auto email = text_member(body, "email");
  std::string address = email ? *email : "";
  // Trims spaces and tabs at both ends; an all-blank value becomes empty and fails valid_email.
  address.erase(0, address.find_first_not_of(" \t"));
  address.erase(address.find_last_not_of(" \t") + 1);
  if (!valid_email(address)) throw HttpError(400, "That doesn't look like an email address");

  std::int64_t now = unix_now();
  s.counter_purge.maybe_run(s.store, now);
  bool over = s.store.count_hit("mail-client:" + ctx.client, mail_window_seconds, now) > mails_per_client;
  // The address itself is not kept, only its digest while the window lasts.
  over = s.store.count_hit("mail-to:" + digest_hex(lower(address)), mail_window_seconds, now) > mails_per_address ||
         over;
  if (over) throw HttpError(429, "Too many emails were asked for. Try again in an hour.");

  MailMessage message;
  message.to = address;
  message.subject = "Your Vesko Map save link";
  message.body =
      "Open this link on any device to bring your Vesko Map marks and notes there:\n\n" +
      save_link(s.options.effective_viewer_url(), *id) +
      "\n\nAnyone who has this link can open and change your saves, so keep it to yourself.\n"
      "You get this message because someone asked for it on the Vesko Map viewer.\n";
  // A failed send is logged without the address and answered with 502.
  if (!s.mailer.send(message)) {
    s.log.event("email_failed", Json::object());
    throw HttpError(502, "The email could not be sent.");
  }
  send_json(res, 200, Json{{"ok", true}});
}

}  // namespace

void add_save_routes(Routes& routes, Services& s) {
  // Reads and e-mail requests accept bodies up to 16 KiB, while a save upload accepts
  // max_save_bytes and has its own message for an oversize body.
  routes.add("/api/saves.php", "GET",
             {Access::anyone, false, 16 * 1024, {}, [&s](RequestContext&, const auto& req, auto& res) {
                read_save(s, req, res);
              }});
  routes.add("/api/saves.php", "POST",
             {Access::anyone, false, s.options.max_save_bytes, "This save is too large",
              [&s](RequestContext&, const auto& req, auto& res) { write_save(s, req, res); }});
  routes.add("/api/email_save.php", "POST",
             {Access::anyone, false, 16 * 1024, {}, [&s](RequestContext& ctx, const auto& req, auto& res) {
                email_save(s, ctx, req, res);
              }});
}

}  // namespace vesko::server
