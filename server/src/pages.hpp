#pragma once
// The viewer and editor pages and their assets, served from the pages'
// build folder under the same content security policy as the desktop
// program, with the "vesko-backend" meta element pointing at this server.
#include <httplib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vesko::server {

extern const char* const page_security_policy;

// `html` with its <meta name="vesko-backend"> element's content set to
// `base` (HTML-escaped); the element is added to the head when missing.
std::string fill_backend_meta(std::string_view html, std::string_view base);

class Pages {
 public:
  Pages(std::filesystem::path folder, std::string backend_base);
  // GET and HEAD of anything outside api/.
  void serve(const httplib::Request& req, httplib::Response& res) const;

 private:
  std::filesystem::path folder_;
  std::string base_;
};

}  // namespace vesko::server
