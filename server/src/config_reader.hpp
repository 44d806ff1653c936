#pragma once
// The listing and the bundles the viewer loads the galaxy with. They are
// built once per config revision and reused until the next change, which
// any process sharing the database may make.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store.hpp"

namespace vesko::server {

class ConfigReader {
 public:
  explicit ConfigReader(Store& store) : store_(store) {}

  std::string list_json();      // {"files": [...]}
  std::string galaxy_bundle();  // galaxy.json, every system.json and planet.json
  // The system's planet files and every biome preset; `slug` is a checked
  // path component.
  std::string system_bundle(const std::string& slug);

 private:
  struct Built;
  std::shared_ptr<Built> current();

  Store& store_;
  std::mutex mutex_;
  std::shared_ptr<Built> built_;
};

}  // namespace vesko::server
