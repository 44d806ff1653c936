/*
 * Runs the program over an engine. The three scheme handlers (config files, bridge calls and
 * embedded pages) all pass through one shared gate, and the bridge script is injected into page
 * frames only. Schemes and the script are registered before the window exists. The factory config
 * is installed after the window is made, and only then does the gate open and the start page load,
 * so no request is answered before the config directory is filled.
 */
#include "app.hpp"

#include <deque>
#include <memory>

#include "bridge.hpp"
#include "vesko/host/command_dispatch.hpp"
#include "vesko/host/config_scheme.hpp"
#include "vesko/host/factory_install.hpp"
#include "vesko/host/settings.hpp"

namespace vesko::host::platform {

namespace {

// Holds every request until the factory install has finished, so the first
// read of a page already sees the installed files.
class RequestGate {
 public:
  // Answers at once when open; otherwise queues the answer, keeping arrival order.
  void pass(std::function<void()> answer) {
    if (open_)
      answer();
    else
      waiting_.push_back(std::move(answer));
  }
  void open() {
    // Set before draining, so an answer that passes a new request runs that request directly
    // instead of queueing it behind the loop.
    open_ = true;
    while (!waiting_.empty()) {
      auto answer = std::move(waiting_.front());
      waiting_.pop_front();
      answer();
    }
  }

 private:
  bool open_ = false;
  std::deque<std::function<void()>> waiting_;
};

// "//a/b" gives "a/b"; a path made only of slashes gives an empty string.
std::string strip_leading_slashes(std::string path) {
  std::size_t start = path.find_first_not_of('/');
  path.erase(0, start == std::string::npos ? path.size() : start);
  return path;
}

}  // namespace

WebResponse serve_page(const PackedSet& pages, std::string_view url, std::string_view start_page) {
  std::string path = strip_leading_slashes(address_path(url));
  // An empty path, as from an address of "/", serves the start page.
  if (path.empty()) path = start_page;
  // The policy goes on the 404 as well as on a found page.
  std::string policy = settings::served_content_security_policy();
  auto file = find_page(pages, path);
  if (!file)
    return {404, {{"Content-Type", "text/plain; charset=utf-8"}, {"Content-Security-Policy", policy}}, "Not found"};
  return {200, {{"Content-Type", file->content_type}, {"Content-Security-Policy", policy}}, std::move(file->bytes)};
}

int run_app(Engine& engine, const PackedSet& pages, const AppOptions& options, std::ostream& diagnostics) {
  // Shared so all three handlers, which the engine keeps, hold the same gate.
  auto gate = std::make_shared<RequestGate>();
  const std::string key = make_bridge_key();
  const std::string page_base = engine.scheme_base(page_scheme);
  const std::string page_origin = page_base.substr(0, page_base.find_last_not_of('/') + 1);
  const CommandContext context = options.commands;

  engine.register_scheme(std::string(config_scheme_name), [gate, context](WebRequest request, Reply reply) {
    gate->pass([request = std::move(request), reply = std::move(reply), context] {
      SchemeResponse r = handle_config_request(request.url, context.config_dir);
      reply({r.status, std::move(r.headers), std::move(r.body)});
    });
  });

  // Extra commands are matched first by exact name, so one shadows a built-in of the same name;
  // the engine is captured by reference and must outlive the runner.
  CommandRunner runner = [&engine, context, extras = options.extra_commands](
                             std::string_view name, const RequestBody& body, const Headers& headers) {
    for (const auto& [extra, command] : extras)
      if (extra == name) return command(body, engine);
    return run_command(name, body, headers, context);
  };
  engine.register_scheme(std::string(ipc_scheme), [gate, key, page_origin, runner](WebRequest request, Reply reply) {
    gate->pass([request = std::move(request), reply = std::move(reply), key, page_origin, runner] {
      reply(answer_call(request, key, page_origin, runner));
    });
  });

  // The pages are held by reference and must stay alive as long as the engine can serve requests.
  engine.register_scheme(std::string(page_scheme),
                         [gate, &pages, start = options.start_page](WebRequest request, Reply reply) {
                           gate->pass([request = std::move(request), reply = std::move(reply), &pages, start] {
                             reply(serve_page(pages, request.url, start));
                           });
                         });

  // Only frames under the page base get the script, so only the program's own pages learn the key.
  engine.add_user_script(bridge_script(engine.scheme_base(ipc_scheme), key), {page_base});

  WindowOptions window{std::string(settings::window_title),
                       settings::window_width,
                       settings::window_height,
                       settings::window_min_width,
                       settings::window_min_height,
                       std::string(settings::identifier),
                       options.console_to_stdout};
  if (Status failed = engine.create_window(window)) {
    diagnostics << run_failure_prefix << *failed << std::endl;
    return 1;
  }

  // The start-up hook: runs on the main thread before any request is answered.
  auto candidates = options.factory_candidates ? options.factory_candidates() : default_factory_candidates();
  // On failure the window is closed and the gate stays shut, so no queued request is answered.
  if (Status failed = install_factory_config(context.config_dir, candidates)) {
    diagnostics << run_failure_prefix << *failed << std::endl;
    engine.close_window();
    return 1;
  }
  // Answers everything queued since the window was made, in arrival order.
  gate->open();

  engine.navigate(page_base + options.start_page);
  if (Status failed = engine.run()) {
    diagnostics << run_failure_prefix << *failed << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace vesko::host::platform
