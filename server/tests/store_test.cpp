// The storage contract, run against SQLite and PostgreSQL alike.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "crypto.hpp"
#include "postgres_env.hpp"
#include "store.hpp"
#include "test_server.hpp"

namespace vesko::server::test {
namespace {

// Each run opens its own empty store: a fresh PostgreSQL database, or a SQLite file in the
// fixture's temporary folder. store is declared last, so it is destroyed first and closes before
// dir removes the folder.
class StoreContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql") {
      VESKO_REQUIRE_POSTGRES();
      database = fresh_postgres_database();
    } else {
      database = (dir.path() / "store.sqlite3").string();
    }
    store = open_store(database, 8);
  }
  // One config write in its own change; returning true from the callback is what commits it, as
  // the declined change below shows.
  void put(const std::string& path, const std::string& content) {
    store->change_config([&](ConfigTx& tx) {
      tx.put(path, content);
      return true;
    });
  }
  TempDir dir;
  std::string database;
  std::unique_ptr<Store> store;
};

// Closing and reopening the same database keeps both config and users. The reopen passes a
// different second argument, and backend() reports the same name as the test parameter.
TEST_P(StoreContract, ReopeningKeepsEverythingAndMigratesOnlyOnce) {
  put("galaxy.json", "{}");
  auto user = store->create_user("a@example.org", "hash", "admin", 1);
  ASSERT_TRUE(user);
  store.reset();
  store = open_store(database, 2);
  EXPECT_EQ(store->read_config("galaxy.json"), "{}");
  EXPECT_EQ(store->find_user(user->id)->user.email, "a@example.org");
  EXPECT_EQ(store->backend(), GetParam());
}

// A PNG header followed by every byte value 0 to 255, including NUL and bytes that are not valid
// UTF-8, must read back unchanged. The snapshot lists both files sorted by path, keeps the text
// file's content and gives the PNG empty content.
TEST_P(StoreContract, BytesSurviveExactly) {
  std::string bytes = png_bytes(3, 4, 300);
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  put("systems/a/map.png", bytes);
  EXPECT_EQ(store->read_config("systems/a/map.png"), bytes);
  put("systems/a/system.json", "{\"n\": \"\xc3\xa9\"}\n");
  auto snap = store->config_snapshot(true);
  ASSERT_EQ(snap.files.size(), 2u);
  EXPECT_EQ(snap.files[0].path, "systems/a/map.png");
  EXPECT_EQ(snap.files[0].content, "") << "images stay out of snapshots";
  EXPECT_EQ(snap.files[1].content, "{\"n\": \"\xc3\xa9\"}\n");
}

// Paths sort by raw bytes, so capitals come before lowercase: "Systems" precedes "biomes", and
// "systems/B" precedes "systems/b". A case-folding collation would order them differently.
TEST_P(StoreContract, ListingIsInByteOrder) {
  for (const auto* p : {"systems/b/x.json", "biomes/x.json", "Systems/b/x.json", "galaxy.json", "systems/B/x.json"})
    put(p, "{}");
  std::vector<std::string> paths;
  for (const auto& f : store->config_snapshot(false).files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Systems/b/x.json", "biomes/x.json", "galaxy.json", "systems/B/x.json",
                                             "systems/b/x.json"}));
}

// An exception from the callback propagates to the caller, and a false return makes change_config
// return false. In both cases no write or removal is kept and the revision stays the same. Only
// the committed put afterwards raises it.
TEST_P(StoreContract, AFailedOrDeclinedChangeLeavesNoTrace) {
  put("galaxy.json", "{}");
  auto revision = store->config_revision();
  EXPECT_THROW(store->change_config([](ConfigTx& tx) -> bool {
    tx.put("galaxy.json", "{\"half\": true}");
    tx.put("systems/x/system.json", "{}");
    throw std::runtime_error("rule refused");
  }),
               std::runtime_error);
  EXPECT_FALSE(store->change_config([](ConfigTx& tx) {
    tx.remove("galaxy.json");
    return false;
  }));
  EXPECT_EQ(store->read_config("galaxy.json"), "{}");
  EXPECT_FALSE(store->read_config("systems/x/system.json"));
  EXPECT_EQ(store->config_revision(), revision);
  put("galaxy.json", "[]");
  EXPECT_GT(store->config_revision(), revision);
}

// '%' and '_' are matched as plain characters, not as SQL LIKE wildcards: "a%/" lists only its own
// file, and removing under "a_/" deletes one file and leaves "aX" and "ab".
TEST_P(StoreContract, PrefixesAreLiteral) {
  for (const auto* p : {"systems/a%/x.json", "systems/ab/x.json", "systems/a_/x.json", "systems/aX/x.json"}) put(p, "{}");
  store->change_config([](ConfigTx& tx) {
    EXPECT_EQ(tx.paths_under("systems/a%/"), std::vector<std::string>{"systems/a%/x.json"});
    EXPECT_EQ(tx.remove_under("systems/a_/"), 1u);
    return true;
  });
  EXPECT_TRUE(store->read_config("systems/aX/x.json"));
  EXPECT_TRUE(store->read_config("systems/ab/x.json"));
  EXPECT_FALSE(store->read_config("systems/a_/x.json"));
}

// The second import is refused because the tree is no longer empty, and the content from the first
// import stays.
TEST_P(StoreContract, ImportFillsOnlyAnEmptyTree) {
  EXPECT_TRUE(store->import_config_if_empty({{"galaxy.json", "{}"}, {"biomes/a.json", "{}"}}));
  EXPECT_FALSE(store->import_config_if_empty({{"galaxy.json", "[]"}}));
  EXPECT_EQ(store->read_config("galaxy.json"), "{}");
}

// Four threads each run ten read-then-write increments. The count reaches 40 only if no change
// reads a value that another change is replacing.
TEST_P(StoreContract, ConfigChangesAreSerialised) {
  put("systems/c/count.json", "0");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < 10; ++i)
        store->change_config([](ConfigTx& tx) {
          int n = std::stoi(*tx.read("systems/c/count.json"));
          tx.put("systems/c/count.json", std::to_string(n + 1));
          return true;
        });
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(store->read_config("systems/c/count.json"), "40");
}

// Each merge appends one digit to whatever is stored, so 4 × 10 merges give exactly 40 characters
// only if no two merges start from the same stored value. A callback that returns nullopt leaves
// the save as it was.
TEST_P(StoreContract, SaveMergesAreSerialised) {
  const std::string id = "abcdefghijklmnopqrstuvwxyz";
  std::vector<std::thread> devices;
  for (int t = 0; t < 4; ++t)
    devices.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
        store->merge_save(
            id,
            [&](const std::optional<std::string>& stored) -> std::optional<std::string> {
              return (stored ? *stored : std::string()) + std::to_string(t);
            },
            1);
    });
  for (auto& d : devices) d.join();
  EXPECT_EQ(store->read_save(id)->size(), 40u);
  store->merge_save(id, [](const auto&) { return std::nullopt; }, 2);
  EXPECT_EQ(store->read_save(id)->size(), 40u);
}

// A duplicate e-mail is refused, and set_role on an unknown id returns false. A session is valid
// before its end time but not at it. delete_sessions_of spares the session named as its second
// argument. Deleting a user takes only that user's sessions.
TEST_P(StoreContract, UsersAndTheirSessions) {
  auto a = store->create_user("a@example.org", "h1", "admin", 1);
  auto b = store->create_user("b@example.org", "h2", "editor", 1);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(store->create_user("a@example.org", "h3", "editor", 1));
  EXPECT_TRUE(store->set_role(b->id, "admin"));
  EXPECT_FALSE(store->set_role(999, "admin"));
  EXPECT_TRUE(store->set_password_hash(b->id, "h4"));
  EXPECT_EQ(store->find_user_by_email("b@example.org")->password_hash, "h4");

  store->create_session("s1", b->id, 100, 200);
  store->create_session("s2", b->id, 100, 300);
  store->create_session("s3", a->id, 100, 300);
  EXPECT_EQ(store->find_session("s1", 150)->user.role, "admin");
  EXPECT_FALSE(store->find_session("s1", 200)) << "expired at its end";
  store->delete_expired_sessions(250);
  EXPECT_FALSE(store->find_session("s1", 0));
  store->delete_sessions_of(b->id, "s2");
  EXPECT_TRUE(store->find_session("s2", 150));
  EXPECT_TRUE(store->delete_user(b->id));
  EXPECT_FALSE(store->find_session("s2", 150)) << "sessions go with their user";
  EXPECT_TRUE(store->find_session("s3", 150));
  store->delete_session("s3");
  EXPECT_FALSE(store->find_session("s3", 150));
  ASSERT_EQ(store->list_users().size(), 1u);
}

// A window opens at the key's first hit: 1000 opens [1000, 1060). 1030 makes two, 1059 still sees
// two, and 1060 is past the window, so it sees none and then starts a new count.
TEST_P(StoreContract, RateCountersUseFixedWindows) {
  EXPECT_EQ(store->count_hit("k", 60, 1000), 1);
  EXPECT_EQ(store->count_hit("k", 60, 1030), 2);
  EXPECT_EQ(store->hits("k", 60, 1059), 2);
  EXPECT_EQ(store->hits("k", 60, 1060), 0);
  EXPECT_EQ(store->count_hit("k", 60, 1060), 1) << "a new window starts";
  store->clear_hits("k");
  EXPECT_EQ(store->hits("k", 60, 1061), 0);
}

// Two counters are purged: the one whose window started 7200 s ago, and the 3600 s one that
// started exactly 3600 s ago. A start one second later keeps a counter together with both its
// hits, and a purged key counts from 1 again.
TEST_P(StoreContract, PurgingDropsOnlyCountersPastTheLongestWindow) {
  const std::int64_t now = 100000, longest = 3600;
  store->count_hit("ended-long-ago", 60, now - 2 * longest);
  store->count_hit("ended-just-now", longest, now - longest);
  store->count_hit("still-counting", longest, now - longest + 1);
  store->count_hit("still-counting", longest, now - 10);
  store->count_hit("fresh", 60, now);
  EXPECT_EQ(store->purge_hits(longest, now), 2u);
  EXPECT_EQ(store->purge_hits(longest, now), 0u) << "nothing old is left";
  EXPECT_EQ(store->hits("still-counting", longest, now), 2);
  EXPECT_EQ(store->hits("fresh", 60, now), 1);
  EXPECT_EQ(store->count_hit("ended-long-ago", 60, now), 1) << "a purged key starts afresh";
}

// Test names end in the backend name, e.g. Backends/StoreContract.BytesSurviveExactly/sqlite.
INSTANTIATE_TEST_SUITE_P(Backends, StoreContract, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Opening the store once creates and migrates the file, and reset closes it before the raw
// connection adds a migration row numbered above any the server has. The next open must throw
// StoreError instead of working with that schema.
TEST(SqliteStore, RefusesADatabaseFromANewerServer) {
  TempDir dir;
  std::string file = (dir.path() / "s.sqlite3").string();
  open_store(file, 1).reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO schema_migrations VALUES (999, 'future', 0)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_THROW(open_store(file, 1), StoreError);
}

}  // namespace
}  // namespace vesko::server::test
