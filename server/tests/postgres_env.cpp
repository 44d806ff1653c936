/*
 * Finds a PostgreSQL server for the tests and creates throwaway databases on it. postgres() runs
 * discover() once per process and keeps the result. discover() reads the url or skip file from the
 * state folder named by VESKO_TEST_PG_STATE. Without that variable it runs the start script on a
 * state folder for this process and registers an exit hook that stops that cluster.
 * fresh_postgres_database() connects to the found URL, creates a uniquely named database, and
 * returns the same URL with its last path segment replaced by the new name. It throws when the
 * server cannot be reached, so callers check postgres().url first, as VESKO_REQUIRE_POSTGRES does.
 */
#include "postgres_env.hpp"

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

namespace vesko::server::test {

namespace fs = std::filesystem;

namespace {

// Only the first line is read; a missing file yields an empty string.
std::string read_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

PostgresAvailability from_state(const fs::path& state) {
  // url is checked before skip, so a folder holding both reports the server as available.
  if (fs::exists(state / "url")) return {read_line(state / "url"), ""};
  if (fs::exists(state / "skip")) return {"", read_line(state / "skip")};
  return {"", "the start script left no result in " + state.string()};
}

// Set only when this process starts its own cluster; stop_own_cluster reads it at exit.
fs::path own_state;

void stop_own_cluster() {
  std::string cmd = std::string("'") + VESKO_PG_SCRIPT + "' stop '" + own_state.string() + "' >/dev/null 2>&1";
  (void)std::system(cmd.c_str());
}

PostgresAvailability discover() {
  // An empty variable counts as unset.
  if (const char* state = std::getenv("VESKO_TEST_PG_STATE"); state && *state) return from_state(state);
  // The process id keeps test processes that run in parallel from sharing a state folder.
  own_state = fs::temp_directory_path() / ("vesko-pg-state-" + std::to_string(::getpid()));
  std::string cmd = std::string("'") + VESKO_PG_SCRIPT + "' start '" + own_state.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {"", "the start script failed"};
  // Registered only after a successful start, so a failed start leaves nothing to stop.
  std::atexit(stop_own_cluster);
  return from_state(own_state);
}

std::string with_database(const std::string& url, const std::string& db) {
  auto slash = url.rfind('/');
  return url.substr(0, slash + 1) + db;
}

}  // namespace

const PostgresAvailability& postgres() {
  // A function-local static, so discover runs once on the first call, and concurrent first callers
  // wait for it.
  static const PostgresAvailability found = discover();
  return found;
}

std::string fresh_postgres_database() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // Process id, a per-process counter and a random part: pid 4242 on its third call with random
  // value 17 gives t_4242_2_17.
  std::string name = "t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(rd() % 100000);
  PGconn* c = PQconnectdb(postgres().url.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("cannot reach the test PostgreSQL: " + msg);
  }
  // The name is made here from digits and letters only.
  PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error("CREATE DATABASE failed");
  return with_database(postgres().url, name);
}

}  // namespace vesko::server::test
