#include "store.hpp"

#include "postgres_store.hpp"
#include "sqlite_store.hpp"

namespace vesko::server {

bool is_postgres_url(std::string_view database) {
  // A URL, or libpq's "key=value" form as long as it names a host or database.
  return database.rfind("postgres://", 0) == 0 || database.rfind("postgresql://", 0) == 0 ||
         database.find("dbname=") != std::string_view::npos || database.find("host=") != std::string_view::npos;
}

std::unique_ptr<Store> open_store(const std::string& database, std::size_t max_connections) {
  if (is_postgres_url(database)) return open_postgres_store(database, max_connections);
  return open_sqlite_store(database, max_connections);
}

}  // namespace vesko::server
