// Small rules the handlers rely on: planet folders, e-mail addresses,
// the session cookie, the mail command line and the server's own settings.
#include <gtest/gtest.h>

#include <fstream>

#include "config_rules.hpp"
#include "mail.hpp"
#include "options.hpp"
#include "sessions.hpp"
#include "store.hpp"
#include "test_server.hpp"

namespace vesko::server::test {
namespace {

// Only a path under systems/<s>/planets/<p>/ with something after it has a folder: the first four
// segments, however deep the file lies. Matching is case-sensitive, and "p.json" directly in
// planets has none.
TEST(PlanetFolders, OnlyPathsInsideAPlanetFolderHaveOne) {
  struct Case {
    std::string key;
    std::optional<std::string> folder;
  };
  for (const auto& c : std::vector<Case>{
           {"systems/s/planets/p/planet.json", "systems/s/planets/p"},
           {"systems/s/planets/p/deep/map.png", "systems/s/planets/p"},
           {"systems/s/planets/p.json", std::nullopt},
           {"systems/s/system.json", std::nullopt},
           {"systems/s/Planets/p/planet.json", std::nullopt},
           {"biomes/s/planets/p/planet.json", std::nullopt},
           {"galaxy.json", std::nullopt},
       })
    EXPECT_EQ(planet_folder_of(c.key), c.folder) << c.key;
}

// Only a JSON object whose locked is the boolean true counts; false, a string, a missing key,
// invalid text, an array and an absent file all read as unlocked.
TEST(PlanetFolders, LockedMeansTheBooleanTrue) {
  EXPECT_TRUE(planet_file_locked(std::string(R"({"locked": true})")));
  for (const char* text : {R"({"locked": false})", R"({"locked": "true"})", R"({})", "not json", "[true]"})
    EXPECT_FALSE(planet_file_locked(std::string(text))) << text;
  EXPECT_FALSE(planet_file_locked(std::nullopt));
}

// Plus tags, dotted local parts and subdomains pass. Newlines with an injected header, several
// recipients by comma or semicolon, angle-bracket and quoted forms, comments, IP literals and a
// domain without a dot are refused.
TEST(EmailAddresses, OneRecipientOnly) {
  for (const char* ok : {"a@b.co", "first.last+tag@sub.example.org", "x@localhost.localdomain"})
    EXPECT_TRUE(valid_email(ok)) << ok;
  for (const char* bad : {"", "a", "@b.co", "a@", "a@b", "a@.co", "a@b.", "a b@c.de", "a@b.co\n", "a@b.co\r\nBcc: c@d.ef",
                          "a@b@c.de", "a,b@c.de", "a;b@c.de", "<a@b.co>", "\"a\"@b.co", "a@b.co (x)", "a@[1.2.3.4]"})
    EXPECT_FALSE(valid_email(bad)) << bad;
  // A 250-letter local part makes the address too long.
  EXPECT_FALSE(valid_email(std::string(250, 'a') + "@b.co"));
}

// The token must be exactly 43 characters: a 44th character or a quote fails. The name must match
// whole, not as the end of another cookie name, and its place among other cookies does not matter.
TEST(SessionCookie, FoundOnlyWhenShapedLikeOurs) {
  const std::string token(43, 'x');
  EXPECT_EQ(session_token("vesko_session=" + token), token);
  EXPECT_EQ(session_token("a=1; vesko_session=" + token + "; b=2"), token);
  EXPECT_FALSE(session_token("vesko_session=" + token + "x"));
  EXPECT_FALSE(session_token("vesko_session=" + std::string(42, 'x') + "'"));
  EXPECT_FALSE(session_token("other_vesko_session=" + token));
  EXPECT_FALSE(session_token(""));
}

// Splits at spaces and tabs only, dropping empty pieces; a semicolon stays part of its word, as in
// "-t;rm".
TEST(MailCommand, SplitAtBlanksOnly) {
  EXPECT_EQ(split_command("  sendmail   -t\t-i "), (std::vector<std::string>{"sendmail", "-t", "-i"}));
  EXPECT_EQ(split_command("/usr/sbin/sendmail -t;rm -rf x"),
            (std::vector<std::string>{"/usr/sbin/sendmail", "-t;rm", "-rf", "x"}));
  EXPECT_TRUE(split_command("").empty());
}

// Flags override the file (listen), values only in the file stay (database), and --name=value
// works. Origins are split at commas, trimmed, lower-cased and lose a trailing slash, and "yes"
// reads as true.
TEST(Settings, FileThenFlags) {
  TempDir dir;
  auto file = dir.path() / "server.conf";
  std::ofstream(file) << "# settings\nlisten = 0.0.0.0:9000\ndatabase = postgresql://db/vesko\n"
                         "allowed-origins = https://a.example, https://B.example:8443/\ncross-site-cookies = yes\n";
  CommandLine cl = parse_command_line({"--config", file.string(), "--listen", "127.0.0.1:9100", "--workers=2"});
  EXPECT_EQ(cl.command, CommandLine::Command::serve);
  EXPECT_EQ(cl.options.host, "127.0.0.1");
  EXPECT_EQ(cl.options.port, 9100);
  EXPECT_EQ(cl.options.workers, 2);
  EXPECT_EQ(cl.options.database, "postgresql://db/vesko");
  EXPECT_EQ(cl.options.allowed_origins, (std::vector<std::string>{"https://a.example", "https://b.example:8443"}));
  EXPECT_TRUE(cl.options.cross_site_cookies);

  // The brackets of an IPv6 host are dropped, and the derived viewer URL puts them back.
  CommandLine v6 = parse_command_line({"--listen", "[::1]:0"});
  EXPECT_EQ(v6.options.host, "::1");
  EXPECT_EQ(v6.options.effective_viewer_url(), "http://[::1]:0/index.html");

  // adduser takes the address as a positional argument after its flags.
  CommandLine add = parse_command_line({"adduser", "--admin", "boss@example.org"});
  EXPECT_EQ(add.command, CommandLine::Command::adduser);
  EXPECT_TRUE(add.admin);
  EXPECT_EQ(add.email, "boss@example.org");

  // Each throws UsageError: a flag with no value, zero workers, an unknown flag or command,
  // --admin without adduser, a newline in the sender, a javascript: viewer URL and a missing
  // config file.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--listen"}, {"--workers", "0"}, {"--bogus"}, {"frobnicate"},
                                             {"--admin"}, {"--mail-from", "a\nBcc: b"}, {"--viewer-url", "javascript:x"},
                                             {"--config", (dir.path() / "missing").string()}})
    EXPECT_THROW(parse_command_line(bad), UsageError) << bad[0];
}

TEST(Settings, DatabaseKindFromItsForm) {
  for (const char* pg : {"postgresql://u@127.0.0.1/vesko", "postgres://h/db", "host=127.0.0.1 dbname=vesko"})
    EXPECT_TRUE(is_postgres_url(pg)) << pg;
  for (const char* file : {"vesko-server.sqlite3", "/var/lib/vesko/db.sqlite3", "postgresql.sqlite3"})
    EXPECT_FALSE(is_postgres_url(file)) << file;
}

}  // namespace
}  // namespace vesko::server::test
