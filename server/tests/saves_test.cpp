// Player saves: the record-by-record merge, saves.php from several devices,
// and the save-link e-mail.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "http_error.hpp"
#include "mail.hpp"
#include "saves.hpp"
#include "test_server.hpp"

namespace vesko::server::test {
namespace {

namespace fs = std::filesystem;

// The fixture's default save id, inside the 24 to 64 length range tested below and made only of
// letters, digits, '-' and '_'.
const std::string id = "AbCdEfGhIjKlMnOpQrStUvWx-_12";  // 28 characters

// One annotation record with the label fixed to "L"; "updated" is the time the merge compares to
// choose between copies of the same path.
Json record(bool marked, const std::string& note, double updated) {
  return Json{{"marked", marked}, {"note", note}, {"label", "L"}, {"updated", updated}};
}

// A version-1 save; the location key is added only when one is given, so the default null Json
// leaves it out entirely.
Json payload(Json annotations, Json location = Json()) {
  Json p{{"v", 1}, {"annotations", std::move(annotations)}};
  if (!location.is_null()) p["location"] = std::move(location);
  return p;
}

// Lengths 23 and 65 pin both ends of the accepted range. Each bad character sits in the middle of
// an otherwise valid 30-character id, and the failure message prints its code so '\0' shows up.
TEST(SaveIds, LengthAndAlphabet) {
  EXPECT_TRUE(valid_save_id(std::string(24, 'a')));
  EXPECT_TRUE(valid_save_id(std::string(64, 'Z')));
  EXPECT_TRUE(valid_save_id(id));
  EXPECT_FALSE(valid_save_id(std::string(23, 'a')));
  EXPECT_FALSE(valid_save_id(std::string(65, 'a')));
  for (char bad : {'+', '/', '=', '.', ' ', '%', '\0'}) {
    std::string s(30, 'a');
    s[10] = bad;
    EXPECT_FALSE(valid_save_id(s)) << int(bad);
  }
}

// Per path, a strictly newer incoming record replaces the stored one, an equal time keeps the
// stored one, and unknown paths are added. Location is compared as a whole by its own "updated",
// so the incoming one at 40 loses to the stored one at 50.
TEST(SaveMerge, NewestRecordWinsAndEqualKeepsStored) {
  Json stored = payload(Json{{"a", record(true, "mine", 10)}, {"b", record(false, "old", 5)}},
                        Json{{"hash", "dalvoro"}, {"updated", 50}});
  Json incoming = payload(Json{{"a", record(false, "theirs", 10)},   // equal: keep mine
                               {"b", record(true, "newer", 6)},      // newer: take
                               {"c", record(true, "", 1)}},          // new path: take
                          Json{{"hash", "older"}, {"updated", 40}});  // older: keep
  SaveMerge m = merge_save_payload(stored, incoming);
  EXPECT_TRUE(m.changed);
  EXPECT_EQ(m.payload["annotations"]["a"]["note"], "mine");
  EXPECT_EQ(m.payload["annotations"]["b"]["note"], "newer");
  EXPECT_EQ(m.payload["annotations"]["c"]["marked"], true);
  EXPECT_EQ(m.payload["location"]["hash"], "dalvoro");

  // After the first merge every incoming record is already stored or older, so a second merge
  // reports no change and returns an equal payload.
  SaveMerge again = merge_save_payload(m.payload, incoming);
  EXPECT_FALSE(again.changed) << "merging the same payload twice changes nothing";
  EXPECT_EQ(again.payload, m.payload);
}

// Records are coerced: marked 1 becomes true, and a non-string note or label becomes "". A record
// with no time, a string time or a non-object value is dropped, and a location whose hash is not a
// string is left out.
TEST(SaveMerge, IncomingRecordsAreNormalisedOrSkipped) {
  Json incoming = payload(Json{{"ok", {{"marked", 1}, {"note", 7}, {"label", nullptr}, {"updated", 3.5}}},
                               {"no_time", {{"marked", true}}},
                               {"text_time", {{"marked", true}, {"updated", "5"}}},
                               {"not_object", "x"}},
                          Json{{"hash", 5}, {"updated", 9}});
  SaveMerge m = merge_save_payload(Json(), incoming);
  EXPECT_EQ(m.payload["annotations"],
            (Json{{"ok", {{"marked", true}, {"note", ""}, {"label", ""}, {"updated", 3.5}}}}));
  EXPECT_FALSE(m.payload.contains("location"));

  // A new save is created even when nothing in it can be taken.
  SaveMerge empty = merge_save_payload(Json(), Json{{"v", 1}, {"annotations", nullptr}});
  // With nothing stored, the merge counts as a change even though nothing was taken, and the null
  // annotations come back as an empty object.
  EXPECT_TRUE(empty.changed);
  EXPECT_EQ(empty.payload, (Json{{"v", 1}, {"annotations", Json::object()}}));
}

// An array, a missing "v", version 2 and the string "1" must each throw HttpError with status 400.
// ADD_FAILURE flags a case that returned instead of throwing.
TEST(SaveMerge, OnlyVersionOneObjectsAreSaves) {
  for (const Json& bad : {Json::array(), Json{{"annotations", Json::object()}}, Json{{"v", 2}}, Json{{"v", "1"}}}) {
    try {
      merge_save_payload(Json(), bad);
      ADD_FAILURE() << bad.dump();
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status(), 400);
    }
  }
}

// One server without the factory import, and two clients standing for two devices that share the
// fixture id. The viewer URL carries a query and a fragment, so the e-mail test can check how the
// save link is built from it.
class Saves : public ::testing::Test {
 protected:
  TestServer server{[](ServerOptions& o) { o.viewer_url = "https://maps.example.org/index.html?x=1#galaxy"; }, false};
  Client phone = server.client();
  Client laptop = server.client();

  Reply push(Client& c, const Json& p, const std::string& type = "application/json") {
    return c.post("/api/saves.php?id=" + id, p.dump(), type);
  }
  // Only the "data" member of the GET answer, which is null for a save never pushed.
  Json pull(Client& c) { return c.get("/api/saves.php?id=" + id).json()["data"]; }

  // One string per file in the outbox folder. A folder that was never created means no mail was
  // sent. Directory order is unspecified, so callers only count the mails or read a single one.
  std::vector<std::string> outbox() {
    std::vector<std::string> out;
    if (!fs::exists(server.outbox())) return out;
    for (const auto& e : fs::directory_iterator(server.outbox())) {
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      out.push_back(s.str());
    }
    return out;
  }
  // A fresh client for each request; "website" is the honeypot field and stays empty for a real
  // request.
  Reply email(const std::string& address, const std::string& website = "", const std::string& save = id) {
    return server.client().post("/api/email_save.php",
                                Json{{"id", save}, {"email", address}, {"website", website}}.dump(),
                                "application/json");
  }
};

// An unknown id is not an error: the answer is 200 with data null, and no-store keeps caches from
// holding a copy.
TEST_F(Saves, AnUnknownSaveHasNoData) {
  Reply r = phone.get("/api/saves.php?id=" + id);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json(), (Json{{"data", nullptr}}));
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
}

// Covers empty, too short, too long, a '+', and a path-like id. Each is URL-encoded so the server
// receives it verbatim, and both GET and POST must answer 400.
TEST_F(Saves, BadIdsAreRefused) {
  for (const std::string& bad : std::vector<std::string>{"", "short", std::string(65, 'a'), "aaaaaaaaaaaaaaaaaaaaaaaaaaa+", "../../etc/passwd/xxxxxxxx"}) {
    EXPECT_EQ(phone.get("/api/saves.php?id=" + httplib::detail::encode_query_param(bad)).status, 400) << bad;
    EXPECT_EQ(phone.post("/api/saves.php?id=" + httplib::detail::encode_query_param(bad), payload(Json::object()).dump(),
                         "application/json")
                  .status,
              400)
        << bad;
  }
}

// The laptop pushes as text/plain, the type the pages send. Afterwards both devices see one save:
// "sys" keeps the phone's time 100 over 90, "same" ties at 50 and stays as the phone stored it,
// and the laptop's new path and its newer location (130 over 100) are added.
TEST_F(Saves, TwoDevicesNeverEraseEachOthersRecords) {
  ASSERT_EQ(push(phone, payload(Json{{"sys", record(true, "from phone", 100)}, {"same", record(true, "phone", 50)}},
                                Json{{"hash", "sys"}, {"updated", 100}}))
                .status,
            200);
  // The laptop has not pulled yet and pushes its own, partly older, view.
  ASSERT_EQ(push(laptop,
                 payload(Json{{"sys", record(false, "", 90)},
                              {"same", record(false, "laptop", 50)},
                              {"sys/planet", record(true, "from laptop", 120)}},
                         Json{{"hash", "sys/planet"}, {"updated", 130}}),
                 "text/plain;charset=UTF-8")
                .status,
            200);
  Json phone_view = pull(phone), laptop_view = pull(laptop);
  EXPECT_EQ(phone_view, laptop_view);
  EXPECT_EQ(phone_view["annotations"]["sys"]["note"], "from phone");
  EXPECT_EQ(phone_view["annotations"]["same"]["note"], "phone") << "equal times keep what is stored";
  EXPECT_EQ(phone_view["annotations"]["sys/planet"]["note"], "from laptop");
  EXPECT_EQ(phone_view["location"]["hash"], "sys/planet");
}

// Six threads each push five distinct paths from their own client. All 6 × 5 = 30 records must be
// there at the end, so no merge may overwrite a record that another merge added.
TEST_F(Saves, ConcurrentPushesAreAllKept) {
  std::vector<std::thread> devices;
  for (int d = 0; d < 6; ++d)
    devices.emplace_back([&, d] {
      Client c = server.client();
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(push(c, payload(Json{{"d" + std::to_string(d) + "/" + std::to_string(i), record(true, "", i + 1)}}))
                      .status,
                  200);
    });
  for (auto& t : devices) t.join();
  EXPECT_EQ(pull(phone)["annotations"].size(), 30u);
}

// A truncated body, version 2 and a top-level array are each refused with 400, and the save pulled
// afterwards equals the one pulled before them.
TEST_F(Saves, RefusedPushesChangeNothing) {
  ASSERT_EQ(push(phone, payload(Json{{"a", record(true, "keep", 1)}})).status, 200);
  Json before = pull(phone);
  EXPECT_EQ(phone.post("/api/saves.php?id=" + id, "{\"v\": 1, \"annotations\": {", "application/json").status, 400);
  EXPECT_EQ(phone.post("/api/saves.php?id=" + id, Json{{"v", 2}}.dump(), "application/json").status, 400);
  EXPECT_EQ(phone.post("/api/saves.php?id=" + id, "[]", "application/json").status, 400);
  EXPECT_EQ(pull(phone), before);
}

// max_save_bytes caps both the request and the merged result. A 4096-byte note fails as a request.
// Two 1200-byte notes each fit alone, but their merge is over 2048 and gets its own message,
// leaving only "a" stored.
TEST(SaveSize, PayloadAndStoredSaveAreCapped) {
  TestServer server([](ServerOptions& o) { o.max_save_bytes = 2048; }, false);
  Client c = server.client();
  auto push = [&](const std::string& path, std::size_t note) {
    return c.post("/api/saves.php?id=" + id, payload(Json{{path, record(true, std::string(note, 'n'), 1)}}).dump(),
                  "application/json");
  };
  EXPECT_EQ(push("big", 4096).status, 413);
  EXPECT_EQ(push("a", 1200).status, 200);
  Reply grow = push("b", 1200);  // fits alone, not together with "a"
  EXPECT_EQ(grow.status, 413);
  EXPECT_EQ(grow.error(), "This save is too large");
  Json data = c.get("/api/saves.php?id=" + id).json()["data"];
  EXPECT_TRUE(data["annotations"].contains("a"));
  EXPECT_FALSE(data["annotations"].contains("b"));
}

// The To line keeps the address's case. The link drops the viewer URL's fragment and appends
// save=<id> to its existing query with '&'. Once the access log mentions the endpoint, it must
// contain neither the address nor the save id.
TEST_F(Saves, EmailCarriesTheLinkToTheViewer) {
  Reply r = email("Player@Example.org");
  EXPECT_EQ(r.status, 200) << r.body;
  auto mails = outbox();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("\nTo: Player@Example.org\n"), std::string::npos);
  EXPECT_NE(mails[0].find("https://maps.example.org/index.html?x=1&save=" + id + "\n"), std::string::npos);
  std::string log = server.log_text_with("/api/email_save.php");
  EXPECT_NE(log.find("/api/email_save.php"), std::string::npos);
  EXPECT_EQ(log.find("Player@Example.org"), std::string::npos);
  EXPECT_EQ(log.find(id), std::string::npos);
}

// A filled website field still answers 200, but no mail reaches the outbox.
TEST_F(Saves, FilledHoneypotPretendsAndSendsNothing) {
  Reply r = email("player@example.org", "http://spam.example");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(outbox().empty());
}

// A short id with a valid address gets the save-code message. The address cases are a CR-LF
// followed by a second header line, comma and semicolon lists, a display-name form, a domain
// without a dot, and empty input. Each must get 400 with its text, and no mail may be sent at all.
TEST_F(Saves, EmailRequestsAreChecked) {
  struct Case {
    std::string address, save;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {"player@example.org", "short", "That save code isn't valid."},
           {"not an address", id, "That doesn't look like an email address"},
           {"a@b", id, "That doesn't look like an email address"},
           {"a@example.org\r\nBcc: victim@example.org", id, "That doesn't look like an email address"},
           {"a@example.org,victim@example.org", id, "That doesn't look like an email address"},
           {"a@example.org;victim@example.org", id, "That doesn't look like an email address"},
           {"Someone <a@example.org>", id, "That doesn't look like an email address"},
           {"", id, "That doesn't look like an email address"},
       }) {
    Reply r = email(c.address, "", c.save);
    EXPECT_EQ(r.status, 400) << c.address;
    EXPECT_EQ(r.error(), c.message) << c.address;
  }
  EXPECT_TRUE(outbox().empty());
}

// The fourth mail to one address is refused even in other letter case, so addresses are compared
// without case. Only nine mails have been sent when the eleventh request is refused, so the
// refused one above counts toward the ten.
TEST_F(Saves, EmailsAreRateLimited) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(email("player@example.org").status, 200);
  EXPECT_EQ(email("PLAYER@example.org").status, 429) << "the same address in any spelling";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(email("p" + std::to_string(i) + "@example.org").status, 200);
  EXPECT_EQ(email("another@example.org").status, 429) << "ten per client and hour";
  EXPECT_EQ(outbox().size(), 9u);
}

// The script copies its standard input into the file named by its first argument. That file name
// holds ';' and a $(...) substitution, so the mail lands at that exact path and no "pwned" file
// appears only if the command is split into arguments and started without a shell.
TEST(SaveMail, ACommandGetsTheMessageOnItsInputWithoutAShell) {
  TempDir dir;
  fs::path script = dir.path() / "fake-sendmail";
  fs::path out = dir.path() / "sent.eml";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\ncat > \"$1\"\n";
  }
  // owner_all includes the execute bit, without which the command could not be started.
  fs::permissions(script, fs::perms::owner_all);
  // Characters a shell would act on stay one argument.
  fs::path odd = dir.path() / "sent;$(id>pwned).eml";
  TestServer server([&](ServerOptions& o) { o.mail_command = script.string() + " " + odd.string(); }, false);
  Reply r = server.client().post("/api/email_save.php", Json{{"id", id}, {"email", "p@example.org"}, {"website", ""}}.dump(),
                                 "application/json");
  EXPECT_EQ(r.status, 200);
  std::ifstream in(odd);
  std::stringstream mail;
  mail << in.rdbuf();
  EXPECT_NE(mail.str().find("To: p@example.org\n"), std::string::npos);
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));

  // "false" starts but exits non-zero, and a command path that does not exist cannot start; both
  // answer 502, and the first also checks the error text. These bodies leave out "website"
  // altogether, and the request is still handled like a real one.
  TestServer failing([](ServerOptions& o) { o.mail_command = "false"; }, false);
  Reply f = failing.client().post("/api/email_save.php", Json{{"id", id}, {"email", "p@example.org"}}.dump(),
                                  "application/json");
  EXPECT_EQ(f.status, 502);
  EXPECT_EQ(f.error(), "The email could not be sent.");

  TestServer missing([](ServerOptions& o) { o.mail_command = "/nonexistent/sendmail -t"; }, false);
  EXPECT_EQ(missing.client()
                .post("/api/email_save.php", Json{{"id", id}, {"email", "p@example.org"}}.dump(), "application/json")
                .status,
            502);
}

}  // namespace
}  // namespace vesko::server::test
