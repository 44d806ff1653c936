#pragma once
// Versioned schema changes. Each backend applies the steps it has not yet
// recorded, in order, inside one transaction; a database never goes back.
#include <span>
#include <string_view>

namespace vesko::server {

struct Migration {
  int version;
  std::string_view name;
  std::string_view sql;  // one or more statements separated by ";"
};

std::span<const Migration> sqlite_migrations();
std::span<const Migration> postgres_migrations();

}  // namespace vesko::server
