#pragma once
// The window and web view as the program uses them. Everything the host
// decides (which schemes answer what, the bridge, the start-up order) is
// written once against this interface; each platform supplies one backend.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesko/host/result.hpp"

namespace vesko::host::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct WebRequest {
  std::string url;
  std::string method;
  HeaderList headers;
  std::string body;
};

struct WebResponse {
  int status = 200;
  // Content-Type travels among the headers, not beside them: WebKit only
  // streams wasm whose HTTP headers say application/wasm.
  HeaderList headers;
  std::string body;
};

// Answers one request, exactly once, now or later (always on the main thread).
using Reply = std::function<void(WebResponse)>;
using SchemeHandler = std::function<void(WebRequest, Reply)>;

struct WindowOptions {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  // Names the folders that keep the web view's own data (local storage).
  std::string storage_name;
  // Copies the pages' console output to standard output (test builds).
  bool console_to_stdout = false;
};

class Engine {
 public:
  virtual ~Engine() = default;

  // Where a page reaches `scheme`: "name://localhost/" here, with a trailing
  // "/"; a WebView2 backend answers "http://name.localhost/".
  virtual std::string scheme_base(std::string_view scheme) const = 0;

  // Before create_window: the scheme is served by `handler` on the main
  // thread, as a secure origin that may be fetched across origins.
  virtual void register_scheme(std::string scheme, SchemeHandler handler) = 0;

  // Before create_window: `source` runs at document start in every frame
  // whose address begins with one of `url_prefixes`, and nowhere else.
  virtual void add_user_script(std::string source, std::vector<std::string> url_prefixes) = 0;

  // The one top-level window with its web view, shown, no page loaded.
  virtual Status create_window(const WindowOptions& window) = 0;

  virtual void navigate(const std::string& url) = 0;

  // Destroys the window; run() then returns.
  virtual void close_window() = 0;

  // The event loop, until the window is closed. A failure of the web view
  // while running (its web process gone) ends the loop with a message.
  virtual Status run() = 0;
};

// The backend of the platform this program was built for.
std::unique_ptr<Engine> make_engine();

}  // namespace vesko::host::platform
