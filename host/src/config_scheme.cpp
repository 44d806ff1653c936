/*
 * Serves config files for a custom URL scheme. The request address is reduced to its path, that
 * path goes through the same check as the commands, and the whole file is returned with a content
 * type chosen by its extension. Each response allows any origin and disables caching. Failures
 * become plain-text replies, 404 for the not-found message and 400 for any other.
 */
#include "vesko/host/config_scheme.hpp"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "vesko/host/commands.hpp"
#include "vesko/host/config_path.hpp"

namespace vesko::host {

namespace {

SchemeResponse respond(int status, std::string_view type, std::string body) {
  return {status,
          {{"Content-Type", std::string(type)}, {"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-cache"}},
          std::move(body)};
}

SchemeResponse failure(std::string message) {
  // Chosen by comparing the text, so only the exact not-found message maps to 404; path and
  // resolution errors give 400.
  int status = message == messages::not_found ? 404 : 400;
  return respond(status, "text/plain", std::move(message));
}

// The whole file, or nothing when it cannot be opened or read (a folder
// opens but fails to read).
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // An interrupted read is retried; any other error closes the descriptor and counts as
    // unreadable.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

std::string address_path(std::string_view address) {
  std::string_view rest = address;
  // Skip "scheme:" and then "//authority" when present.
  std::size_t colon = rest.find(':');
  std::size_t first_delim = rest.find_first_of("/?#");
  // A colon after the first '/', '?' or '#' belongs to the path, not to a scheme.
  if (colon != std::string_view::npos && colon < first_delim) rest.remove_prefix(colon + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t end = rest.find_first_of("/?#");
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  // Query and fragment are cut off; an empty remainder becomes "/".
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string("/") : std::string(rest);
}

SchemeResponse handle_config_request(std::string_view address, const ConfigDirResolver& resolve) {
  std::string path = address_path(address);
  // Not percent-decoded: no character a valid config path may hold needs it.
  std::size_t start = path.find_first_not_of('/');
  path.erase(0, start == std::string::npos ? path.size() : start);
  auto dir = resolve();
  if (!dir.ok()) return failure(dir.error());
  auto target = check_config_path(dir.value(), path);
  if (!target.ok()) return failure(target.error());
  auto bytes = read_whole(target.value());
  // Any open or read failure, a folder included, is answered as not found.
  if (!bytes) return failure(std::string(messages::not_found));
  bool png = lower_ascii(file_extension(target.value().filename().string())) == "png";
  return respond(200, png ? "image/png" : "application/json", std::move(*bytes));
}

}  // namespace vesko::host
