/*
 * Loads the files listed below a folder as key/content pairs for the store. It records in
 * `skipped` each path that fails the key check, cannot be read, holds unparsable JSON, or exceeds
 * max_upload_bytes.
 */
#include "config_import.hpp"

#include <fstream>
#include <sstream>

#include "config_rules.hpp"
#include "http_error.hpp"
#include "vesko/host/config_list.hpp"

namespace vesko::server {

ImportedTree read_config_folder(const std::filesystem::path& folder) {
  ImportedTree out;
  for (const auto& path : vesko::host::list_config_files(folder)) {
    std::string key;
    try {
      key = config_key(path);
    } catch (const HttpError&) {
      out.skipped.push_back(path);
      continue;
    }
    std::ifstream in(folder / path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    std::string content = data.str();
    // The ".json" test needs at least one character before the suffix, so a key that is just
    // ".json" is not parsed.
    bool json = key.size() > 5 && key.compare(key.size() - 5, 5, ".json") == 0;
    if (!in || (json && json_problem(content)) || content.size() > max_upload_bytes) {
      out.skipped.push_back(path);
      continue;
    }
    out.files.push_back({key, std::move(content)});
  }
  return out;
}

}  // namespace vesko::server
