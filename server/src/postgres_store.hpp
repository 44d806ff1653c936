#pragma once
#include <memory>
#include <string>

#include "store.hpp"

namespace vesko::server {

// A PostgreSQL database shared by any number of server processes: sessions,
// saves and rate-limit counters all live in it.
std::unique_ptr<Store> open_postgres_store(const std::string& url, std::size_t max_connections);

}  // namespace vesko::server
