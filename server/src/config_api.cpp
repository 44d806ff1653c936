// api/config.php and api/upload.php: reading the config tree for everyone,
// changing it for signed-in users under the path, lock and role rules.
#include "config_rules.hpp"
#include "http_error.hpp"
#include "services.hpp"
#include "vesko/host/commands.hpp"
#include "vesko/host/config_path.hpp"

namespace vesko::server {

namespace {

namespace messages = vesko::host::messages;

// The cap for a JSON body on the POST route: 4 × 1024 × 1024 = 4194304 bytes, which matches the
// "larger than 4MB" message given with that route.
constexpr std::size_t max_json_file_bytes = 4u * 1024 * 1024;

// Only a signed-in user whose role is exactly "admin" counts. A request with no user is never an
// admin, so the planet and folder lock checks apply to it.
bool is_admin(const RequestContext& ctx) { return ctx.user && ctx.user->role == "admin"; }

const Json ok_body = Json{{"ok", true}};

// The parameters pick one of three answers. With `path` it returns that one file, with `bundle` a
// named bundle, and otherwise the full listing. When both `path` and `bundle` are given, `path`
// wins.
void read_config(Services& s, const httplib::Request& req, httplib::Response& res) {
  if (req.has_param("path")) {
    std::string key = config_key(req.get_param_value("path"));
    auto content = s.store.read_config(key);
    if (!content) throw HttpError(404, std::string(messages::not_found));
    // The content type comes from the key's extension, compared lower-cased, so "map.PNG" is sent
    // as image/png and every other stored file as application/json.
    bool png = vesko::host::lower_ascii(vesko::host::file_extension(key)) == "png";
    res.status = 200;
    res.set_content(std::move(*content), png ? "image/png" : "application/json");
    return;
  }
  if (req.has_param("bundle")) {
    std::string bundle = req.get_param_value("bundle");
    if (bundle == "galaxy") return send_json_text(res, 200, s.reader.galaxy_bundle());
    if (bundle != "system") throw HttpError(400, "Unknown bundle");
    auto slug = vesko::host::split_config_path(req.get_param_value("slug"));
    // The slug must split into exactly one component. "alpha" passes, while "alpha/planets" or a
    // missing slug gets 400. The has_param test also covers the case where the split ran on an
    // empty value.
    if (!req.has_param("slug") || !slug.ok() || slug.value().size() != 1) throw HttpError(400, "Invalid slug");
    return send_json_text(res, 200, s.reader.system_bundle(slug.value().front()));
  }
  send_json_text(res, 200, s.reader.list_json());
}

// The body is checked as JSON before the transaction opens, so a malformed body never reaches the
// store. The lock check and the put run inside the same change_config call, so the lock is read
// from the state the write goes into.
void write_config(Services& s, RequestContext& ctx, const httplib::Request& req, httplib::Response& res) {
  if (!req.has_param("path")) throw HttpError(400, std::string(messages::missing_path));
  std::string key = json_file_key(req.get_param_value("path"));
  if (auto problem = json_problem(req.body))
    throw HttpError(400, std::string(messages::invalid_json) + *problem);
  s.store.change_config([&](ConfigTx& tx) {
    check_planet_lock(tx, key, std::string_view(req.body), is_admin(ctx));
    tx.put(key, req.body);  // exactly as sent: the editor's own formatting
    return true;
  });
  send_json(res, 200, ok_body);
}

void delete_config(Services& s, RequestContext& ctx, const httplib::Request& req, httplib::Response& res) {
  // `folder` takes precedence over `path`. A folder with no stored file below it gets 404 before
  // the lock check, and the lock check looks at every planet.json under it.
  if (req.has_param("folder")) {
    std::string key = deletable_folder_key(req.get_param_value("folder"));
    s.store.change_config([&](ConfigTx& tx) {
      if (tx.paths_under(key + "/").empty()) throw HttpError(404, std::string(messages::not_found));
      check_folder_lock(tx, key, is_admin(ctx));
      tx.remove_under(key + "/");
      return true;
    });
    return send_json(res, 200, ok_body);
  }
  if (!req.has_param("path")) throw HttpError(400, std::string(messages::missing_path));
  std::string path = req.get_param_value("path");
  // galaxy.json is refused before any store access. is_galaxy_file normalizes the path first, so
  // other spellings of it are refused too.
  if (is_galaxy_file(path)) throw HttpError(400, std::string(messages::galaxy_undeletable));
  std::string key = config_key(path);
  s.store.change_config([&](ConfigTx& tx) {
    // Passing no new content makes the lock check treat this as a delete, so only the stored
    // planet.json's lock is consulted.
    check_planet_lock(tx, key, std::nullopt, is_admin(ctx));
    if (!tx.remove(key)) throw HttpError(404, std::string(messages::not_found));
    return true;
  });
  send_json(res, 200, ok_body);
}

// The PNG header is checked before the transaction. Its width and height are sent back, so the
// client learns the image size without decoding it.
void upload_png(Services& s, RequestContext& ctx, const httplib::Request& req, httplib::Response& res) {
  if (!req.has_param("path")) throw HttpError(400, std::string(messages::missing_path));
  std::string key = png_file_key(req.get_param_value("path"));
  PngSize size = check_png_upload(req.body);
  s.store.change_config([&](ConfigTx& tx) {
    check_planet_lock(tx, key, std::nullopt, is_admin(ctx));
    tx.put(key, req.body);
    return true;
  });
  send_json(res, 200, Json{{"width", size.width}, {"height", size.height}});
}

}  // namespace

void add_config_routes(Routes& routes, Services& s) {
  // The route fields, in order, are: access, whether to look up the session, body cap in bytes,
  // the too-large message, and the handler. Reading is open to anyone, with a 16 KiB body cap.
  routes.add("/api/config.php", "GET",
             {Access::anyone, false, 16 * 1024, {}, [&s](RequestContext&, const auto& req, auto& res) {
                read_config(s, req, res);
              }});
  routes.add("/api/config.php", "POST",
             {Access::signed_in, true, max_json_file_bytes, "The file is larger than 4MB",
              [&s](RequestContext& ctx, const auto& req, auto& res) { write_config(s, ctx, req, res); }});
  routes.add("/api/config.php", "DELETE",
             {Access::signed_in, true, 16 * 1024, {}, [&s](RequestContext& ctx, const auto& req, auto& res) {
                delete_config(s, ctx, req, res);
              }});
  // The upload cap is max_upload_bytes (12 MiB), the same limit check_png_upload enforces again
  // with 413.
  routes.add("/api/upload.php", "POST",
             {Access::signed_in, true, max_upload_bytes, std::string(messages::upload_too_large),
              [&s](RequestContext& ctx, const auto& req, auto& res) { upload_png(s, ctx, req, res); }});
}

}  // namespace vesko::server
