/*
 * Serves the built page files under one folder. A URL path becomes a relative path, refusing
 * hidden, parent, empty or odd segments; it is resolved through canonical paths and must stay
 * inside the folder's canonical path. The file is then read whole and sent with a content type
 * chosen by its extension. HTML files get their "vesko-backend" meta element set to the configured
 * base and are marked no-cache. Every answer, 404s included, carries the security policy and
 * nosniff headers.
 */
#include "pages.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <system_error>

namespace vesko::server {

namespace fs = std::filesystem;

const char* const page_security_policy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: veskoconfig: http://veskoconfig.localhost; "
    "connect-src 'self' ipc: http://ipc.localhost veskoconfig: http://veskoconfig.localhost; frame-src 'self'";

namespace {

// Escapes the five characters that could end or break a quoted attribute, so the base can sit
// inside content="...".
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

const char* content_type(const fs::path& file) {
  static const std::map<std::string, const char*> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".txt", "text/plain; charset=utf-8"},
  };
  std::string ext = file.extension().string();
  // The extension is lowercased, so ".PNG" matches ".png". An unknown extension, or none at all,
  // gets application/octet-stream.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Relative file below the pages folder, or nothing for anything that names
// a hidden entry, a parent folder or an odd character.
std::optional<fs::path> relative_file(const std::string& url_path) {
  std::string p = url_path;
  if (p.empty() || p.front() != '/') return std::nullopt;
  // A path ending in "/" means that folder's index.html, so "/" maps to "index.html".
  if (p.back() == '/') p += "index.html";
  fs::path rel;
  std::size_t pos = 1;
  while (pos <= p.size()) {
    auto slash = p.find('/', pos);
    if (slash == std::string::npos) slash = p.size();
    std::string part = p.substr(pos, slash - pos);
    // An empty segment refuses "//". A leading dot refuses "..", "." and hidden names such as
    // ".well-known", so "/a/../b" returns nothing.
    if (part.empty() || part.front() == '.' || part.find('\\') != std::string::npos ||
        part.find('\0') != std::string::npos)
      return std::nullopt;
    rel /= part;
    pos = slash + 1;
  }
  return rel;
}

}  // namespace

std::string fill_backend_meta(std::string_view html, std::string_view base) {
  std::string element = "<meta name=\"vesko-backend\" content=\"" + html_escape(base) + "\">";
  std::string text(html);
  // Replaces the first meta tag whose name is vesko-backend, ignoring case and with or without
  // quotes. Failing that, the element goes right after the first <head> tag, or at the very start
  // when there is none.
  static const std::regex meta(R"(<meta\b[^>]*\bname\s*=\s*["']?vesko-backend["']?[^>]*>)", std::regex::icase);
  std::smatch m;
  if (std::regex_search(text, m, meta)) return m.prefix().str() + element + m.suffix().str();
  static const std::regex head(R"(<head\b[^>]*>)", std::regex::icase);
  if (std::regex_search(text, m, head)) return m.prefix().str() + m.str() + element + m.suffix().str();
  return element + text;
}

Pages::Pages(fs::path folder, std::string backend_base) : folder_(std::move(folder)), base_(std::move(backend_base)) {}

void Pages::serve(const httplib::Request& req, httplib::Response& res) const {
  res.set_header("Content-Security-Policy", page_security_policy);
  res.set_header("X-Content-Type-Options", "nosniff");
  auto not_found = [&] {
    res.status = 404;
    res.set_content("Not found\n", "text/plain; charset=utf-8");
  };
  auto rel = relative_file(req.path);
  if (!rel) return not_found();
  std::error_code ec;
  // A missing pages folder makes canonical fail, and every request then gets 404.
  fs::path root = fs::canonical(folder_, ec);
  if (ec) return not_found();
  // canonical follows links and fails for a file that does not exist; both failures and anything
  // that is not a regular file give 404.
  fs::path file = fs::canonical(root / *rel, ec);
  if (ec || !fs::is_regular_file(file, ec)) return not_found();
  // A link inside the folder must not lead out of it.
  auto [r, f] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (r != root.end()) return not_found();

  std::ifstream in(file, std::ios::binary);
  if (!in) return not_found();
  std::ostringstream data;
  data << in.rdbuf();
  std::string body = data.str();
  const char* type = content_type(file);
  // Only ".html" files get the meta fill and no-cache; other files are sent byte for byte.
  if (file.extension() == ".html") {
    body = fill_backend_meta(body, base_);
    res.set_header("Cache-Control", "no-cache");
  }
  res.status = 200;
  res.set_content(std::move(body), type);
}

}  // namespace vesko::server
