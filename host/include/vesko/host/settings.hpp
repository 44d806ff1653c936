#pragma once
// Settings of the desktop program that are fixed at build time.
#include <string>
#include <string_view>

namespace vesko::host::settings {

inline constexpr std::string_view product_name = "Vesko Map";
inline constexpr std::string_view version = "0.3.9";
inline constexpr std::string_view identifier = "com.vesko.dalvoro";
inline constexpr std::string_view description = "A sci-fi war-room map viewer for tabletop play";

inline constexpr std::string_view window_label = "main";
inline constexpr std::string_view start_page = "index.html";
inline constexpr std::string_view window_title = "Vesko Map";
inline constexpr int window_width = 1280;
inline constexpr int window_height = 800;
inline constexpr int window_min_width = 900;
inline constexpr int window_min_height = 600;

// Debug builds may load the pages from the development server instead of
// the embedded resources.
inline constexpr std::string_view dev_server_url = "http://localhost:5173";

// The page policy as the product defines it.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: veskoconfig: http://veskoconfig.localhost; "
    "connect-src 'self' ipc: http://ipc.localhost veskoconfig: http://veskoconfig.localhost; "
    "frame-src 'self'";

// The policy the pages are served with: WebKit refuses to compile core.wasm
// unless script-src also allows 'wasm-unsafe-eval'. JavaScript eval stays blocked.
std::string served_content_security_policy();

// `policy` with `source` appended to the named directive's source list;
// unchanged when the directive is absent or already lists the source.
std::string add_csp_source(std::string_view policy, std::string_view directive, std::string_view source);

}  // namespace vesko::host::settings
