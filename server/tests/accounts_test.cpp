// Sign-in, sessions, the team and one's own password.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "crypto.hpp"
#include "test_server.hpp"

namespace vesko::server::test {
namespace {

// Fixture for the account tests. Members are initialised in declaration order, so the server is
// running before admin signs in through it. Each test gets a fresh server and database.
class Accounts : public ::testing::Test {
 protected:
  TestServer server;
  // The tests below compare against id 1 for this account and expect the next person added to get
  // id 2.
  Client admin = server.signed_in("boss@example.org", "admin");  // id 1

  // Posts the credentials as a JSON body from a new client that has no cookie, so it never sends
  // or replaces admin's session. It returns the whole Reply so callers can check the status and
  // Set-Cookie.
  Reply login(const std::string& email, const std::string& pw) {
    return server.client().post("/api/login.php", Json{{"email", email}, {"password", pw}}.dump());
  }
};

// A signed-out caller still gets a 200-style JSON object. Its "user" key is present and null, not
// missing.
TEST_F(Accounts, MeTellsWhoIsSignedIn) {
  Json anon = server.client().get("/api/me.php").json();
  EXPECT_TRUE(anon.contains("user") && anon["user"].is_null());
  Json me = admin.get("/api/me.php").json();
  EXPECT_EQ(me["user"], (Json{{"id", 1}, {"email", "boss@example.org"}, {"role", "admin"}}));
  // A cookie that is not one of ours is simply nobody.
  Client forged = server.client();
  // The token is 43 characters, the same length as real tokens (see
  // TheDatabaseHoldsNeitherTokensNorPasswords). The refusal therefore covers a well-formed token
  // that simply is not stored, not just a malformed one.
  forged.set_cookie("vesko_session=" + std::string(43, 'A'));
  EXPECT_TRUE(forged.get("/api/me.php").json()["user"].is_null());
}

// Every failing case must give the listed status and message and set no cookie. A wrong password
// and an unknown email share one message, so the answer does not tell which addresses have
// accounts.
TEST_F(Accounts, SignInAnswers) {
  server.add_user("ed@example.org", password, "editor");
  struct Case {
    std::string body;
    int status;
    std::string message;
  };
  // A missing password and a non-string email both count as "required". A JSON array is refused
  // before any field is read.
  for (const auto& c : std::vector<Case>{
           {Json{{"email", "ed@example.org"}, {"password", "wrong password"}}.dump(), 401, "Wrong email or password"},
           {Json{{"email", "nobody@example.org"}, {"password", password}}.dump(), 401, "Wrong email or password"},
           {Json{{"email", "ed@example.org"}}.dump(), 400, "Email and password are required"},
           {Json{{"email", 5}, {"password", password}}.dump(), 400, "Email and password are required"},
           {"[1, 2]", 400, "Expected a JSON object"},
       }) {
    Reply r = server.client().post("/api/login.php", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
    EXPECT_TRUE(r.header("Set-Cookie").empty());
  }
  // Cut-off JSON gets 400. The parser's own text follows a fixed prefix, so only the prefix is
  // compared.
  Reply bad = server.client().post("/api/login.php", "{\"email\":");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.error().starts_with("Body is not valid JSON: "));

  Reply ok = login("  Ed@Example.ORG ", password);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json()["user"]["email"], "ed@example.org");
}

// The default cookie is HttpOnly, SameSite=Lax and site-wide. Max-Age 2592000 s is 30 days, and it
// has no Secure flag.
TEST_F(Accounts, SessionCookieIsHttpOnlyAndLaxUnlessCrossSite) {
  std::string cookie = login("boss@example.org", password).header("Set-Cookie");
  EXPECT_TRUE(cookie.starts_with("vesko_session="));
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("; SameSite=Lax"), std::string::npos);
  EXPECT_NE(cookie.find("; Path=/"), std::string::npos);
  EXPECT_NE(cookie.find("; Max-Age=2592000"), std::string::npos);
  EXPECT_EQ(cookie.find("Secure"), std::string::npos);

  // With cross_site_cookies on, the cookie switches to SameSite=None, which browsers accept only
  // together with Secure.
  TestServer cross([](ServerOptions& o) { o.cross_site_cookies = true; }, false);
  cross.add_user("x@example.org", password, "editor");
  std::string c2 = cross.client().post("/api/login.php", Json{{"email", "x@example.org"}, {"password", password}}.dump())
                       .header("Set-Cookie");
  EXPECT_NE(c2.find("; SameSite=None; Secure"), std::string::npos);
}

// The cookie carries the raw token, but sessions are looked up by digest_hex of it. A lookup with
// the raw token must therefore find nothing.
TEST_F(Accounts, TheDatabaseHoldsNeitherTokensNorPasswords) {
  std::string token = admin.cookie().substr(std::string("vesko_session=").size());
  ASSERT_EQ(token.size(), 43u);
  EXPECT_TRUE(server.store().find_session(digest_hex(token), unix_now()));
  EXPECT_FALSE(server.store().find_session(token, unix_now()));
  // Stored password hashes use the Argon2id encoded form.
  EXPECT_TRUE(server.store().find_user_by_email("boss@example.org")->password_hash.starts_with("$argon2id$"));
  // Both the SQLite main file and its write-ahead log are scanned as raw bytes, because recent
  // writes may sit only in the WAL.
  for (const char* file : {"server.sqlite3", "server.sqlite3-wal"}) {
    std::ifstream in(server.dir() / file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str().find(token), std::string::npos) << file;
    EXPECT_EQ(bytes.str().find(password), std::string::npos) << file;
  }
  // The request log must show the sign-in request while holding neither the token nor the
  // password.
  std::string log = server.log_text_with("/api/login.php");
  EXPECT_NE(log.find("/api/login.php"), std::string::npos);
  EXPECT_EQ(log.find(token), std::string::npos);
  EXPECT_EQ(log.find(password), std::string::npos);
}

TEST_F(Accounts, SignOutEndsTheSession) {
  std::string cookie = admin.cookie();
  Reply out = admin.post("/api/logout.php", "");
  EXPECT_EQ(out.status, 200);
  // Max-Age=0 makes the browser drop its cookie. The replayed copy below checks that the server
  // also ended the session, not just the browser.
  EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
  Client replay = server.client();
  replay.set_cookie(cookie);
  EXPECT_TRUE(replay.get("/api/me.php").json()["user"].is_null());
  // A write sent with the ended session is answered as signed out (401), not as forbidden.
  EXPECT_EQ(replay.post("/api/config.php?path=galaxy.json", "{}").status, 401);
  // Signing out twice, or while signed out, is fine.
  EXPECT_EQ(server.client().post("/api/logout.php", "").status, 200);
}

TEST_F(Accounts, ASecondSignInReplacesTheBrowsersSession) {
  std::string first = admin.cookie();
  // The new sign-in is sent with the old cookie, and the server ends that old session while
  // issuing the new one. The old token then resolves to nobody, while admin holds the new one.
  ASSERT_TRUE(admin.login("boss@example.org", password));  // sends the old cookie along
  Client old = server.client();
  old.set_cookie(first);
  EXPECT_TRUE(old.get("/api/me.php").json()["user"].is_null());
  EXPECT_FALSE(admin.get("/api/me.php").json()["user"].is_null());
}

// Ten wrong passwords for one account make the eleventh attempt fail with 429 even though the
// password is right.
TEST_F(Accounts, RepeatedFailuresLockTheAccountForAWhile) {
  server.add_user("ed@example.org", password, "editor");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(login("ed@example.org", "wrong").status, 401);
  Reply r = login("ed@example.org", password);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.error(), "Too many sign-in attempts. Try again in a few minutes.");
  // Another account from the same address is not affected yet.
  EXPECT_EQ(login("boss@example.org", password).status, 200);
}

// Thirty failures spread over different unknown emails, all from the test's one address, block a
// correct sign-in to another account.
TEST_F(Accounts, RepeatedFailuresFromOneAddressAreStopped) {
  for (int i = 0; i < 30; ++i) login("guess" + std::to_string(i) + "@example.org", "wrong");
  EXPECT_EQ(login("boss@example.org", password).status, 429);
}

// The whole JSON is compared, so any extra field such as a hash or session detail would fail the
// test.
TEST_F(Accounts, TeamListShowsNoSecrets) {
  server.add_user("ed@example.org", password, "editor");
  Json list = admin.get("/api/users.php").json();
  EXPECT_EQ(list, (Json{{"users",
                         {{{"id", 1}, {"email", "boss@example.org"}, {"role", "admin"}},
                          {{"id", 2}, {"email", "ed@example.org"}, {"role", "editor"}}}}}));
}

TEST_F(Accounts, AddingPeople) {
  // Exactly 8 characters ("eight ch") is long enough. The email is trimmed and lower-cased as it
  // is stored.
  Reply ok = admin.post("/api/users.php", R"({"email": " New@Example.org", "password": "eight ch", "role": "editor"})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json()["user"]["email"], "new@example.org");
  EXPECT_EQ(login("new@example.org", "eight ch").status, 200);

  struct Case {
    std::string body;
    int status;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"email": "NEW@example.org", "password": "long enough", "role": "admin"})", 409,
            "new@example.org already has an account"},
           {R"({"email": "not an address", "password": "long enough", "role": "editor"})", 400,
            "That doesn't look like an email address"},
           {R"({"email": "a,b@example.org", "password": "long enough", "role": "editor"})", 400,
            "That doesn't look like an email address"},
           {R"({"email": "b@example.org", "password": "seven c", "role": "editor"})", 400,
            "The password needs at least 8 characters"},
           {R"({"email": "b@example.org", "password": "long enough", "role": "owner"})", 400,
            "The role must be editor or admin"},
           {R"({"email": "b@example.org", "password": "long enough"})", 400, "The role must be editor or admin"},
       }) {
    Reply r = admin.post("/api/users.php", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
  }
  // Only the admin and the one accepted person exist, so none of the refused cases created an
  // account.
  EXPECT_EQ(server.store().list_users().size(), 2u);
}

TEST_F(Accounts, ChangingRolesAndPasswords) {
  server.add_user("ed@example.org", password, "editor");  // id 2
  Client ed = server.client();
  ASSERT_TRUE(ed.login("ed@example.org", password));

  EXPECT_EQ(admin.patch("/api/users.php", R"({"id": 2, "role": "admin"})").json()["user"]["role"], "admin");
  EXPECT_EQ(server.store().find_user(2)->user.role, "admin");

  // When an admin sets someone's password, every session of that person ends and the old password
  // stops working.
  Reply pw = admin.patch("/api/users.php", R"({"id": 2, "password": "brand new pw"})");
  EXPECT_EQ(pw.status, 200);
  EXPECT_TRUE(ed.get("/api/me.php").json()["user"].is_null()) << "their old sessions end";
  EXPECT_EQ(login("ed@example.org", password).status, 401);
  EXPECT_EQ(login("ed@example.org", "brand new pw").status, 200);

  struct Case {
    std::string body;
    int status;
    std::string message;
  };
  // The id must be a JSON number; the string "2" counts as missing. An admin cannot demote
  // themselves, and a body with only an id has nothing to change.
  for (const auto& c : std::vector<Case>{
           {R"({"id": 1, "role": "editor"})", 400, "You can't take away your own admin role"},
           {R"({"role": "editor"})", 400, "Which person? The id is missing"},
           {R"({"id": "2", "role": "editor"})", 400, "Which person? The id is missing"},
           {R"({"id": 99, "role": "editor"})", 404, "No such person"},
           {R"({"id": 2})", 400, "Nothing to change"},
           {R"({"id": 2, "role": "boss"})", 400, "The role must be editor or admin"},
           {R"({"id": 2, "password": "short"})", 400, "The password needs at least 8 characters"},
       }) {
    Reply r = admin.patch("/api/users.php", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
  }
  // The refused self-demotion left the role intact. Setting one's own role to admin is accepted,
  // since it takes nothing away.
  EXPECT_EQ(server.store().find_user(1)->user.role, "admin");
  EXPECT_EQ(admin.patch("/api/users.php", R"({"id": 1, "role": "admin"})").status, 200);
}

TEST_F(Accounts, RemovingPeople) {
  server.add_user("ed@example.org", password, "editor");
  Client ed = server.client();
  ASSERT_TRUE(ed.login("ed@example.org", password));

  // Deleting by query string: an admin cannot delete themselves, an unknown id gives 404, and a
  // non-numeric or missing id gives 400.
  EXPECT_EQ(admin.del("/api/users.php?id=1").error(), "You can't remove yourself");
  EXPECT_EQ(admin.del("/api/users.php?id=99").status, 404);
  EXPECT_EQ(admin.del("/api/users.php?id=abc").status, 400);
  EXPECT_EQ(admin.del("/api/users.php").status, 400);
  EXPECT_EQ(admin.del("/api/users.php?id=2").status, 200);
  EXPECT_FALSE(server.store().find_user(2));
  // Removing a person also ends their session, so their later write is answered as signed out.
  EXPECT_EQ(ed.post("/api/config.php?path=galaxy.json", "{}").status, 401) << "their session ended with them";
}

TEST_F(Accounts, ChangingMyOwnPassword) {
  Client other_device = server.client();
  ASSERT_TRUE(other_device.login("boss@example.org", password));

  // A wrong current password gives 403, a short new one gives its own message, and a missing
  // current password gives 400.
  EXPECT_EQ(admin.post("/api/password.php", R"({"current": "wrong", "new": "new password"})").status, 403);
  EXPECT_EQ(admin.post("/api/password.php", Json{{"current", password}, {"new", "short"}}.dump()).error(),
            "The new password needs at least 8 characters");
  EXPECT_EQ(admin.post("/api/password.php", R"({"new": "new password"})").status, 400);

  // After success the session that made the change stays valid. Other sessions of the same account
  // end, and only the new password signs in.
  EXPECT_EQ(admin.post("/api/password.php", Json{{"current", password}, {"new", "new password"}}.dump()).status, 200);
  EXPECT_FALSE(admin.get("/api/me.php").json()["user"].is_null()) << "this device stays signed in";
  EXPECT_TRUE(other_device.get("/api/me.php").json()["user"].is_null()) << "other devices are signed out";
  EXPECT_EQ(login("boss@example.org", password).status, 401);
  EXPECT_EQ(login("boss@example.org", "new password").status, 200);
}

}  // namespace
}  // namespace vesko::server::test
