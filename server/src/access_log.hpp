#pragma once
// One JSON line per request and per server event. Nothing secret goes in:
// no cookies, no bodies, no save ids, no e-mail addresses.
#include <httplib.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "http.hpp"
#include "vesko/json.hpp"

namespace vesko::server {

class AccessLog {
 public:
  // "-" writes to standard error; anything else is a file appended to.
  explicit AccessLog(const std::string& target);
  AccessLog(const AccessLog&) = delete;
  ~AccessLog();

  void request(const httplib::Request& req, const httplib::Response& res, const RequestContext* ctx);
  void event(const std::string& name, Json fields = Json::object());

 private:
  void write(const Json& line);
  std::FILE* out_;
  bool owned_;
  std::mutex mutex_;
};

// The query parameters worth logging for an api path; save ids and
// anything unknown are left out.
Json loggable_query(const httplib::Request& req);

}  // namespace vesko::server
