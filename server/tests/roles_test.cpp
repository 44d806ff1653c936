// Who may change what: signed out, editor and admin against every kind of
// change, unlocked and locked planets, and the lock flag itself.
#include <gtest/gtest.h>

#include "test_server.hpp"

namespace vesko::server::test {
namespace {

enum class Actor { signed_out, editor, admin };

const char* name(Actor a) { return a == Actor::signed_out ? "signed out" : a == Actor::editor ? "editor" : "admin"; }

// One change to try, with the status each kind of actor should get; send runs it on a given
// client.
struct Action {
  std::string label;
  std::function<Reply(Client&)> send;
  int signed_out, editor, admin;  // expected statuses
};

// A locked planet with a map image and an unlocked planet share one system, so deleting the system
// touches a locked planet.
const std::string locked_planet = "systems/lsys/planets/locked_p/planet.json";
const std::string open_planet = "systems/lsys/planets/open_p/planet.json";

void seed(TestServer& s) {
  s.put_file(locked_planet, "{\n  \"name\": \"Held\",\n  \"locked\": true\n}\n");
  s.put_file("systems/lsys/planets/locked_p/map.png", png_bytes(8, 4));
  s.put_file(open_planet, "{\n  \"name\": \"Free\"\n}\n");
  s.put_file("systems/lsys/system.json", "{}");
}

std::vector<Action> actions() {
  // write and del capture path, body and query by value, so each returned request outlives the
  // factory call.
  auto write = [](std::string path, std::string body) {
    return [=](Client& c) { return c.post("/api/config.php?path=" + path, body); };
  };
  auto del = [](std::string query) { return [=](Client& c) { return c.del("/api/config.php?" + query); }; };
  // Signed out always gets 401. Editors get 403 for anything touching the locked planet, for
  // setting or clearing the flag, and for team management; an admin gets 200 for all of it.
  // Writing locked as 1 is refused for editors too, though planet_file_locked reads 1 as unlocked.
  return {
      {"write an unlocked planet", write(open_planet, R"({"name": "Still free"})"), 401, 200, 200},
      {"write a locked planet", write(locked_planet, R"({"name": "Taken", "locked": true})"), 401, 403, 200},
      {"write beside a locked planet", write("systems/lsys/planets/locked_p/extra.json", "{}"), 401, 403, 200},
      {"upload into a locked planet",
       [](Client& c) {
         // The upload replaces the locked planet's existing map with a larger image.
         return c.post("/api/upload.php?path=systems/lsys/planets/locked_p/map.png", png_bytes(16, 8), "image/png");
       },
       401, 403, 200},
      {"delete a file of a locked planet", del("path=systems/lsys/planets/locked_p/map.png"), 401, 403, 200},
      {"delete a locked planet's file", del("path=" + locked_planet), 401, 403, 200},
      {"delete a locked planet", del("folder=systems/lsys/planets/locked_p"), 401, 403, 200},
      {"delete a system holding a locked planet", del("folder=systems/lsys"), 401, 403, 200},
      {"delete an unlocked planet", del("folder=systems/lsys/planets/open_p"), 401, 200, 200},
      {"lock a planet", write(open_planet, R"({"name": "Free", "locked": true})"), 401, 403, 200},
      {"lock a planet with another spelling", write(open_planet, R"({"name": "Free", "locked": 1})"), 401, 403, 200},
      {"unlock a planet", write(locked_planet, R"({"name": "Held"})"), 401, 403, 200},
      {"list the team", [](Client& c) { return c.get("/api/users.php"); }, 401, 403, 200},
      {"add a person",
       [](Client& c) {
         // The team actions target id 1, the first person each fresh server gets.
         return c.post("/api/users.php", R"({"email": "new@example.org", "password": "long enough", "role": "editor"})");
       },
       401, 403, 200},
      {"change a role", [](Client& c) { return c.patch("/api/users.php", R"({"id": 1, "role": "admin"})"); }, 401,
       403, 200},
      {"set a password",
       [](Client& c) { return c.patch("/api/users.php", R"({"id": 1, "password": "another one"})"); }, 401, 403, 200},
      {"remove a person", [](Client& c) { return c.del("/api/users.php?id=1"); }, 401, 403, 200},
      {"change my password",
       [](Client& c) {
         return c.post("/api/password.php", Json{{"current", password}, {"new", "a new password"}}.dump());
       },
       401, 200, 200},
  };
}

// Each pair of action and actor runs on a brand-new server, so an earlier success cannot change a
// later case. After any refusal the config revision, each file's content and each user's role must
// be unchanged.
TEST(Roles, EachActorGetsTheAnswerItsRoleAllowsAndRefusalsChangeNothing) {
  for (const auto& action : actions()) {
    for (Actor actor : {Actor::signed_out, Actor::editor, Actor::admin}) {
      SCOPED_TRACE(action.label + " as " + name(actor));
      TestServer s({}, false);
      // Added before the actor, so it gets id 1, which the team actions target.
      s.add_user("first@example.org", password, "editor");  // id 1, the target of team actions
      seed(s);
      Client c = actor == Actor::signed_out ? s.client()
                                            : s.signed_in("actor@example.org", actor == Actor::admin ? "admin" : "editor");
      // Taken before the request, for comparison only when it is refused.
      auto config_before = s.store().config_snapshot(true);
      auto users_before = s.store().list_users();

      Reply r = action.send(c);
      int expected = actor == Actor::signed_out ? action.signed_out
                     : actor == Actor::editor   ? action.editor
                                                : action.admin;
      EXPECT_EQ(r.status, expected) << r.body;
      if (r.status != 200) {
        auto config_after = s.store().config_snapshot(true);
        EXPECT_EQ(config_after.revision, config_before.revision);
        ASSERT_EQ(config_after.files.size(), config_before.files.size());
        // Files are compared by position, so this relies on both snapshots listing them in the
        // same order.
        for (std::size_t i = 0; i < config_after.files.size(); ++i)
          EXPECT_EQ(config_after.files[i].content, config_before.files[i].content);
        auto users_after = s.store().list_users();
        ASSERT_EQ(users_after.size(), users_before.size());
        // Only roles are compared, not passwords or sessions.
        for (std::size_t i = 0; i < users_after.size(); ++i) EXPECT_EQ(users_after[i].role, users_before[i].role);
      }
    }
  }
}

// Each kind of refusal carries its own message, read through error().
TEST(Roles, RefusalsSayWhy) {
  TestServer s({}, false);
  seed(s);
  Client editor = s.signed_in("ed@example.org", "editor");
  EXPECT_EQ(editor.post("/api/config.php?path=" + locked_planet, "{}").error(),
            "This planet is locked: only an admin can change it");
  EXPECT_EQ(editor.post("/api/config.php?path=" + open_planet, R"({"locked": true})").error(),
            "Only an admin can lock or unlock a planet");
  EXPECT_EQ(editor.get("/api/users.php").error(), "Only an admin can manage the team");
  // A signed-out write gets the sign-in message, not a locking one.
  EXPECT_EQ(s.client().post("/api/config.php?path=" + open_planet, "{}").error(), "Sign in first");
}

// boss and other get ids 1 and 2; demoting id 2 must take effect on its existing session at once,
// with no new sign-in.
TEST(Roles, ADemotedAdminLosesTheRightAtOnce) {
  TestServer s({}, false);
  Client boss = s.signed_in("boss@example.org", "admin");
  Client other = s.signed_in("other@example.org", "admin");
  ASSERT_EQ(other.get("/api/users.php").status, 200);
  ASSERT_EQ(boss.patch("/api/users.php", R"({"id": 2, "role": "editor"})").status, 200);
  EXPECT_EQ(other.get("/api/users.php").status, 403);
}

}  // namespace
}  // namespace vesko::server::test
