/*
 * AccessLog writes one compact JSON object per line, either to standard error or to a file opened
 * for appending. request builds a line from the httplib request and response plus the optional
 * RequestContext. event writes a named line with caller-supplied fields. Both go through write,
 * which serializes the line, locks and flushes.
 */
#include "access_log.hpp"

#include <ctime>
#include <stdexcept>

namespace vesko::server {

namespace {

std::string utc_now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

}  // namespace

// With "-" the stream stays stderr and owned_ stays false, so the destructor never closes it.
AccessLog::AccessLog(const std::string& target) : out_(stderr), owned_(false) {
  if (target != "-") {
    out_ = std::fopen(target.c_str(), "a");
    if (!out_) throw std::runtime_error("cannot open the access log " + target);
    owned_ = true;
  }
}

AccessLog::~AccessLog() {
  if (owned_) std::fclose(out_);
}

// Only the listed keys on the listed paths are copied. Every other path yields an empty object,
// and request then leaves the query member out.
Json loggable_query(const httplib::Request& req) {
  Json q = Json::object();
  auto keep = [&](const char* key) {
    if (req.has_param(key)) q[key] = req.get_param_value(key);
  };
  if (req.path == "/api/config.php" || req.path == "/api/upload.php") {
    for (const char* k : {"path", "folder", "bundle", "slug"}) keep(k);
  } else if (req.path == "/api/users.php") {
    keep("id");
  }
  return q;
}

void AccessLog::request(const httplib::Request& req, const httplib::Response& res, const RequestContext* ctx) {
  Json line = Json::object();
  line["time"] = utc_now();
  line["remote"] = ctx ? ctx->client : req.remote_addr;
  line["method"] = req.method;
  line["path"] = req.path;
  Json q = loggable_query(req);
  if (!q.empty()) line["query"] = q;
  line["status"] = res.status;
  line["bytes"] = res.body.size();
  if (ctx) {
    // Elapsed time since the context's start, at microsecond resolution: 1234 microseconds is
    // logged as 1.234.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - ctx->start);
    line["ms"] = static_cast<double>(us.count()) / 1000.0;
    if (ctx->user) line["user"] = ctx->user->id;
  }
  write(line);
}

void AccessLog::event(const std::string& name, Json fields) {
  Json line = Json::object();
  line["time"] = utc_now();
  line["event"] = name;
  // Fields are copied after time and event, so a field with either name replaces it.
  for (auto& [k, v] : fields.items()) line[k] = v;
  write(line);
}

void AccessLog::write(const Json& line) {
  // Compact output; the replace handler substitutes invalid UTF-8 instead of throwing.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  // The lock covers only the write and flush, so lines from concurrent requests never interleave.
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace vesko::server
