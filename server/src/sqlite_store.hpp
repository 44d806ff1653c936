#pragma once
#include <memory>
#include <string>

#include "store.hpp"

namespace vesko::server {

// A single database file, created on first use. Several processes may open
// the same file: writes are serialised by SQLite's own locking.
std::unique_ptr<Store> open_sqlite_store(const std::string& file, std::size_t max_connections);

}  // namespace vesko::server
