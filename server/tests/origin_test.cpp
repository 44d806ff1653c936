// Requests from other sites: forged changes are refused whatever session
// cookie they carry, and only configured origins get CORS answers.
#include <gtest/gtest.h>

#include "http.hpp"
#include "options.hpp"
#include "test_server.hpp"

namespace vesko::server::test {
namespace {

// A fixed save id. The cross-site test checks that no save under it was created.
const std::string save_id = "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZ";

// origin_trusted weighs Origin, then Referer, against Host and the listed origins. Scheme and host
// compare case-insensitively, but the port, the exact scheme of a listed origin and the full host
// must match, so suffix tricks fail. "null" is untrusted. Without Origin, only the Referer's own
// origin counts, not text in its path. A present untrusted Origin wins over a good Referer, and no
// headers or no Host means untrusted.
TEST(OriginCheck, TrustsOnlyThisServerAndListedOrigins) {
  const std::vector<std::string> allowed = {"https://editor.example.org"};
  struct Case {
    std::string origin, referer, host;
    bool trusted;
  };
  for (const auto& c : std::vector<Case>{
           {"http://127.0.0.1:8787", "", "127.0.0.1:8787", true},
           {"HTTP://LocalHost:8787", "", "localhost:8787", true},
           {"http://127.0.0.1:9999", "", "127.0.0.1:8787", false},
           {"http://127.0.0.1:8787.evil.example", "", "127.0.0.1:8787", false},
           {"https://editor.example.org", "", "vesko.example.org", true},
           {"https://editor.example.org.evil.example", "", "vesko.example.org", false},
           {"http://editor.example.org", "", "vesko.example.org", false},
           {"null", "", "127.0.0.1:8787", false},
           {"", "http://127.0.0.1:8787/editor.html?x", "127.0.0.1:8787", true},
           {"", "https://evil.example/127.0.0.1:8787", "127.0.0.1:8787", false},
           {"https://evil.example", "http://127.0.0.1:8787/editor.html", "127.0.0.1:8787", false},
           {"", "", "127.0.0.1:8787", false},
           {"http://127.0.0.1:8787", "", "", false},
       }) {
    EXPECT_EQ(origin_trusted(c.origin, c.referer, c.host, allowed), c.trusted)
        << c.origin << " | " << c.referer << " | " << c.host;
  }
}

TEST(OriginCheck, AllowedOriginsMustBePlainOrigins) {
  // Normalisation trims, lower-cases, drops a trailing "/" and keeps the port. Wildcards, paths,
  // other schemes, a missing scheme or host, and user info all throw UsageError.
  EXPECT_EQ(normalize_origin(" HTTPS://Editor.Example.org:8443/ "), "https://editor.example.org:8443");
  for (const char* bad : {"*", "https://*.example.org", "https://x.org/path", "ftp://x.org", "x.org", "https://",
                          "https://user@x.org"})
    EXPECT_THROW(normalize_origin(bad), UsageError) << bad;
}

class CrossSite : public ::testing::Test {
 protected:
  // Besides the server's own origin, one extra origin is listed.
  TestServer server{[](ServerOptions& o) { o.allowed_origins = {"https://editor.example.org"}; }};
  Client admin = server.signed_in("boss@example.org", "admin");
};

TEST_F(CrossSite, ForgedChangesAreRefusedAndChangeNothing) {
  server.add_user("ed@example.org", password, "editor");
  struct Case {
    std::string method, path, body;
  };
  // Every endpoint that changes state is covered, including sign-in and sign-out, since a forged
  // sign-in or sign-out also changes the browser's session.
  const std::vector<Case> cases = {
      {"POST", "/api/config.php?path=galaxy.json", "{}"},
      {"POST", "/api/upload.php?path=systems/a/map.png", png_bytes(1, 1)},
      {"DELETE", "/api/config.php?path=systems/dalvoro/system.json", ""},
      {"DELETE", "/api/config.php?folder=systems/dalvoro", ""},
      {"POST", "/api/users.php", R"({"email": "evil@example.org", "password": "long enough", "role": "admin"})"},
      {"PATCH", "/api/users.php", R"({"id": 2, "role": "admin"})"},
      {"DELETE", "/api/users.php?id=2", ""},
      {"POST", "/api/password.php", R"({"current": "correct horse battery", "new": "evil password"})"},
      {"POST", "/api/logout.php", ""},
      {"POST", "/api/saves.php?id=" + save_id, R"({"v": 1, "annotations": {}})"},
      {"POST", "/api/email_save.php", R"({"id": ")" + save_id + R"(", "email": "x@example.org", "website": ""})"},
      {"POST", "/api/login.php", R"({"email": "boss@example.org", "password": "correct horse battery"})"},
  };
  // Each header set is tried with every case.
  const std::vector<httplib::Headers> forged = {
      {{"Origin", "https://evil.example"}},
      {{"Origin", "null"}},
      {{"Origin", "https://editor.example.org.evil.example"}},
      {{"Referer", "https://evil.example/page"}},
      {},  // neither header
  };
  auto config_before = server.store().config_snapshot(true);
  for (const auto& headers : forged) {
    Client attacker = server.client();
    // set_origin(std::nullopt) stops the client adding its own Origin, so only the case's headers
    // decide.
    attacker.set_origin(std::nullopt);
    attacker.set_cookie(admin.cookie());  // the browser would attach it
    for (const auto& c : cases) {
      // POSTs use text/plain, a type a browser can send across sites without a preflight.
      Reply r = c.method == "POST"    ? attacker.post(c.path, c.body, "text/plain", headers)
                : c.method == "PATCH" ? attacker.patch(c.path, c.body, headers)
                                      : attacker.del(c.path, headers);
      // Every forged request gets 403 and sets no cookie, even though admin's valid session cookie
      // is attached.
      EXPECT_EQ(r.status, 403) << c.method << " " << c.path << " with " << (headers.empty() ? "no header" : headers.begin()->second);
      EXPECT_TRUE(r.header("Set-Cookie").empty());
    }
  }
  // Afterwards nothing changed: the config revision, the user count, ed's role and the save are
  // the same, admin is still signed in, and no outbox path was created.
  auto config_after = server.store().config_snapshot(true);
  EXPECT_EQ(config_after.revision, config_before.revision);
  EXPECT_EQ(server.store().list_users().size(), 2u);
  EXPECT_EQ(server.store().find_user(2)->user.role, "editor");
  EXPECT_FALSE(server.store().read_save(save_id));
  EXPECT_FALSE(admin.get("/api/me.php").json()["user"].is_null()) << "the forged logout did not end the session";
  EXPECT_FALSE(std::filesystem::exists(server.outbox()));
}

// A Referer from the server's own origin is enough when Origin is absent. A listed Origin may
// write, and its reply names that origin and allows credentials, so that site's script can read
// the answer.
TEST_F(CrossSite, SameSiteRefererAndListedOriginMayChange) {
  Client by_referer = server.client();
  by_referer.set_origin(std::nullopt);
  by_referer.set_cookie(admin.cookie());
  EXPECT_EQ(by_referer.post("/api/config.php?path=systems/x/system.json", "{}", "text/plain",
                            {{"Referer", by_referer.own_origin() + "/editor.html"}})
                .status,
            200);

  Client listed = server.client();
  listed.set_origin("https://editor.example.org");
  listed.set_cookie(admin.cookie());
  Reply r = listed.post("/api/config.php?path=systems/y/system.json", "{}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "https://editor.example.org");
  EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), "true");
}

// A listed origin's preflight gets 204 with PATCH among the allowed methods and only Content-Type
// as an allowed header. Another origin's preflight gets no Allow-Origin.
TEST_F(CrossSite, CorsAnswersOnlyListedOrigins) {
  Client listed = server.client();
  listed.set_origin("https://editor.example.org");
  Reply pre = listed.options("/api/users.php", {{"Access-Control-Request-Method", "PATCH"}});
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), "https://editor.example.org");
  EXPECT_NE(pre.header("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
  EXPECT_EQ(pre.header("Access-Control-Allow-Headers"), "Content-Type");

  Client other = server.client();
  other.set_origin("https://evil.example");
  Reply refused = other.options("/api/users.php", {{"Access-Control-Request-Method", "PATCH"}});
  EXPECT_TRUE(refused.header("Access-Control-Allow-Origin").empty());
  // Reads are public, but another site's script cannot see the answer.
  Reply read = other.get("/api/config.php?path=galaxy.json");
  EXPECT_EQ(read.status, 200);
  EXPECT_TRUE(read.header("Access-Control-Allow-Origin").empty());
  // The answer depends on Origin, so Vary: Origin keeps caches from serving one origin's headers
  // to another.
  EXPECT_EQ(read.header("Vary"), "Origin");
}

}  // namespace
}  // namespace vesko::server::test
