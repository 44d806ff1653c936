// The engine on Linux: a GTK 3 window holding a WebKitGTK 4.1 web view.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "engine.hpp"

namespace vesko::host::platform {

namespace {

// A scheme request kept until its reply; finished with an error if the reply
// is dropped, so WebKit never waits on it for ever.
class PendingRequest {
 public:
  // Takes its own reference, so the request stays valid after the scheme callback returns and
  // until a reply comes.
  explicit PendingRequest(WebKitURISchemeRequest* request) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~PendingRequest() {
    // The reply was dropped unanswered: WebKit gets a cancelled error instead of waiting.
    if (!finished_) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The request was not answered");
      webkit_uri_scheme_request_finish_error(request_, error);
      g_error_free(error);
    }
    g_object_unref(request_);
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  // A second call is ignored, so a request is answered only once.
  void finish(WebResponse response) {
    if (finished_) return;
    finished_ = true;
    const gsize size = response.body.size();
    // GLib copies the body here, so the response may be freed after this call.
    GBytes* bytes = g_bytes_new(response.body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      // Content-Type is matched case-insensitively and set both as a header and as the response's
      // content type.
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
        webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request_, answer);
    // Releases the references made above once the response is handed over.
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

 private:
  WebKitURISchemeRequest* request_;
  bool finished_ = false;
};

// Reads in 64 KiB chunks until end of stream or a read error; a request without a body gives an
// empty string.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

// Keeps the headers in WebKit's order, repeats included; no headers give an empty list.
HeaderList read_headers(WebKitURISchemeRequest* request) {
  HeaderList out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&it, &name, &value)) out.emplace_back(name, value);
  return out;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  // `data` is the handler registered for this scheme in create_window.
  auto& handler = *static_cast<SchemeHandler*>(data);
  WebRequest incoming;
  incoming.url = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A request that reports no method is taken as GET.
  incoming.method = method ? method : "GET";
  incoming.headers = read_headers(request);
  incoming.body = read_body(request);
  // Shared by every copy of the reply; when the last copy goes without being called, the
  // destructor finishes the request with an error.
  auto pending = std::make_shared<PendingRequest>(request);
  handler(std::move(incoming), [pending](WebResponse response) { pending->finish(std::move(response)); });
}

// Joins with the platform separator: base "/data" and name "app" give "/data/app".
std::string user_folder(const char* base, const std::string& name) {
  gchar* joined = g_build_filename(base, name.c_str(), nullptr);
  std::string out = joined;
  g_free(joined);
  return out;
}

class WebKitGtkEngine final : public Engine {
 public:
  WebKitGtkEngine() = default;
  ~WebKitGtkEngine() override {
    // The window goes first: its destroy signal runs on_destroy, which still needs the loop.
    if (window_) gtk_widget_destroy(window_);
    if (context_) g_object_unref(context_);
    if (loop_) g_main_loop_unref(loop_);
  }

  std::string scheme_base(std::string_view scheme) const override { return std::string(scheme) + "://localhost/"; }

  void register_scheme(std::string scheme, SchemeHandler handler) override {
    // The handler sits behind a pointer so its address, given to WebKit as callback data, stays
    // fixed when the vector grows.
    schemes_.push_back({std::move(scheme), std::make_unique<SchemeHandler>(std::move(handler))});
  }

  void add_user_script(std::string source, std::vector<std::string> url_prefixes) override {
    // Kept until create_window, which applies only the scripts stored by then.
    scripts_.push_back({std::move(source), std::move(url_prefixes)});
  }

  Status create_window(const WindowOptions& window) override {
    // Fails when no display can be opened; the message names the DISPLAY value.
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      return std::string("cannot open the display ") + (display ? display : "(DISPLAY is not set)");
    }
    loop_ = g_main_loop_new(nullptr, FALSE);

    // Local storage of the pages lives in the user's data folder, kept
    // across runs; the cache in the user's cache folder.
    std::string data_dir = user_folder(g_get_user_data_dir(), window.storage_name);
    std::string cache_dir = user_folder(g_get_user_cache_dir(), window.storage_name);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    // The context keeps its own reference to the data manager.
    g_object_unref(data);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Only schemes registered before this call are served; each is also marked secure and allowed
    // across origins.
    for (auto& [name, handler] : schemes_) {
      webkit_web_context_register_uri_scheme(context_, name.c_str(), on_scheme_request, handler.get(), nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const auto& [source, prefixes] : scripts_) {
      std::vector<std::string> patterns;
      for (const auto& prefix : prefixes) patterns.push_back(prefix + "*");
      std::vector<const gchar*> allow;
      for (const auto& p : patterns) allow.push_back(p.c_str());
      // WebKit expects a null-terminated list of patterns.
      allow.push_back(nullptr);
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    // On this failure loop_ and context_ are already set; the destructor frees them.
    if (!view) return std::string("the web view could not be created");
    view_ = WEBKIT_WEB_VIEW(view);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, window.console_to_stdout);
    // `this` is the callback data, so the engine must outlive the view.
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), window.width, window.height);
    GdkGeometry limits{};
    limits.min_width = window.min_width;
    limits.min_height = window.min_height;
    // Only the minimum size is hinted; the default size is not a hard limit.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), view);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    gtk_widget_show_all(window_);
    return std::nullopt;
  }

  void navigate(const std::string& url) override {
    if (view_) webkit_web_view_load_uri(view_, url.c_str());
  }

  void close_window() override {
    if (window_) gtk_widget_destroy(window_);  // on_destroy ends the loop
  }

  Status run() override {
    // Without a window, returns at once; otherwise blocks until on_destroy quits the loop.
    // failure_ is empty unless the web process died.
    if (window_ && loop_) g_main_loop_run(loop_);
    return failure_;
  }

 private:
  static void on_destroy(GtkWidget*, gpointer self) {
    auto* engine = static_cast<WebKitGtkEngine*>(self);
    // Cleared so navigate, close_window and the destructor never touch the destroyed widgets.
    engine->window_ = nullptr;
    engine->view_ = nullptr;
    if (engine->loop_) g_main_loop_quit(engine->loop_);
  }

  // No fallback: a page without its web process is a dead window.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    // An end asked for through the API is not a failure.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* engine = static_cast<WebKitGtkEngine*>(self);
    // Kept for run() to return once the loop has ended.
    engine->failure_ = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the web view ran out of memory"
                                                                          : "the web view's process ended unexpectedly";
    engine->close_window();
  }

  struct Script {
    std::string source;
    std::vector<std::string> prefixes;
  };
  std::vector<std::pair<std::string, std::unique_ptr<SchemeHandler>>> schemes_;
  std::vector<Script> scripts_;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GMainLoop* loop_ = nullptr;
  Status failure_;
};

}  // namespace

// Returns an engine with no window; schemes and scripts go in before create_window.
std::unique_ptr<Engine> make_engine() { return std::make_unique<WebKitGtkEngine>(); }

}  // namespace vesko::host::platform
