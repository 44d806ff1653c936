// How a call on the ipc scheme becomes a command, and what the page gets back.
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "bridge.hpp"

namespace vesko::host::platform {
namespace {

// 32 lowercase hex characters, the same form make_bridge_key returns.
const std::string key = "00112233445566778899aabbccddeeff";
// Echoed unchanged in Access-Control-Allow-Origin, on forbidden answers as well.
const std::string origin = "vesko://localhost";

struct Seen {
  std::string name;
  RequestBody body;
  Headers headers;
};

// Records the call and answers with `result`.
struct Recorder {
  std::optional<Seen> seen;
  CommandResult result = CommandResult::json("null");
  // The lambda captures `this`, so the Recorder must outlive every use of the runner.
  CommandRunner runner() {
    return [this](std::string_view name, const RequestBody& body, const Headers& headers) {
      seen = Seen{std::string(name), body, headers};
      return result;
    };
  }
};

std::string header(const WebResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "<absent>";
}

WebRequest call(std::string url, HeaderList headers, std::string body = "{}") {
  return {std::move(url), "POST", std::move(headers), std::move(body)};
}

TEST(BridgeCall, WithoutTheRunsKeyNoCommandRuns) {
  // The cases are no header, an empty key, a key one character short, one character long, one
  // character changed, and the right key under another header name. Each must be refused, so the
  // match is exact in length and content.
  const HeaderList cases[] = {
      {},
      {{"x-vesko-key", ""}},
      {{"x-vesko-key", key.substr(1)}},
      {{"x-vesko-key", key + "0"}},
      {{"x-vesko-key", "f" + key.substr(1)}},
      {{"x-other", key}},
  };
  for (const auto& headers : cases) {
    Recorder rec;
    WebResponse r = answer_call(call("ipc://localhost/config_list", headers), key, origin, rec.runner());
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, forbidden_message);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), origin);
    EXPECT_FALSE(rec.seen);
  }
}

TEST(BridgeCall, AnEmptyKeyNeverMatches) {
  Recorder rec;
  // An expected key that is empty would equal the empty header under plain string equality, so the
  // call must still be refused.
  WebResponse r = answer_call(call("ipc://localhost/config_list", {{"x-vesko-key", ""}}), "", origin, rec.runner());
  EXPECT_EQ(r.status, 403);
  EXPECT_FALSE(rec.seen);
}

TEST(BridgeCall, PathNamesTheCommandAndContentTypeTheBodyKind) {
  struct Case {
    std::string url;
    HeaderList headers;
    std::string name;
    RequestBody::Kind kind;
  };
  const Case cases[] = {
      {"ipc://localhost/config_write", {{"X-Vesko-Key", key}, {"Content-Type", "application/json"}}, "config_write",
       RequestBody::Kind::json},
      {"ipc://localhost/config_write", {{"x-vesko-key", key}, {"content-type", "application/json; charset=UTF-8"}},
       "config_write", RequestBody::Kind::json},
      {"http://ipc.localhost/config_write_png?x=1",
       {{"x-vesko-key", key}, {"content-type", "application/octet-stream"}}, "config_write_png",
       RequestBody::Kind::raw},
      {"ipc://localhost//config_list#f", {{"x-vesko-key", key}}, "config_list", RequestBody::Kind::raw},
  };
  for (const auto& c : cases) {
    Recorder rec;
    answer_call(call(c.url, c.headers, "BODY"), key, origin, rec.runner());
    ASSERT_TRUE(rec.seen) << c.url;
    EXPECT_EQ(rec.seen->name, c.name) << c.url;
    EXPECT_EQ(rec.seen->body.kind, c.kind) << c.url;
    EXPECT_EQ(rec.seen->body.data, "BODY");
    // Headers reach the command as sent, with their original case.
    EXPECT_EQ(rec.seen->headers, c.headers) << "headers reach the command as sent";
  }
}

TEST(BridgeCall, ResultsAndFailuresCrossAsJsonAndPlainText) {
  Recorder rec;
  rec.result = CommandResult::json("[2048,1024]");
  WebResponse ok = answer_call(call("ipc://localhost/config_write_png", {{"x-vesko-key", key}}), key, origin, rec.runner());
  EXPECT_EQ(ok.status, 200);
  // The command's JSON text becomes the body as is, with no wrapping.
  EXPECT_EQ(ok.body, "[2048,1024]");
  EXPECT_EQ(header(ok, "Content-Type"), "application/json");
  EXPECT_EQ(header(ok, "Access-Control-Allow-Origin"), origin);

  rec.result = CommandResult::failure("Could not write the file: No space left on device");
  WebResponse failed = answer_call(call("ipc://localhost/config_write", {{"x-vesko-key", key}}), key, origin, rec.runner());
  // A failure becomes a 400 plain-text answer marked no-store, carrying the command's message as
  // its body.
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body, "Could not write the file: No space left on device");
  EXPECT_EQ(header(failed, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(header(failed, "Cache-Control"), "no-store");
}

TEST(BridgeScript, CarriesTheBaseAndKeyAndNoPlaceholder) {
  std::string script = bridge_script("http://ipc.localhost/", key);
  EXPECT_NE(script.find("const base = 'http://ipc.localhost/';"), std::string::npos);
  EXPECT_NE(script.find("const key = '" + key + "';"), std::string::npos);
  EXPECT_NE(script.find(bridge_global), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);
}

TEST(BridgeKey, IsFreshHexOfOneHundredTwentyEightBits) {
  std::set<std::string> keys;
  for (int i = 0; i < 16; ++i) {
    // Each key is 32 hex digits × 4 bits = 128 bits. Sixteen calls yielding sixteen distinct keys
    // shows a fresh key per call.
    std::string k = make_bridge_key();
    EXPECT_EQ(k.size(), 32u);
    EXPECT_EQ(k.find_first_not_of("0123456789abcdef"), std::string::npos) << k;
    keys.insert(k);
  }
  EXPECT_EQ(keys.size(), 16u);
}

}  // namespace
}  // namespace vesko::host::platform
