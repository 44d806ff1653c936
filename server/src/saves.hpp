#pragma once
// Player saves: ids and the record-by-record merge that lets several devices
// push to one save without erasing each other's marks and notes.
#include <optional>
#include <string>
#include <string_view>

#include "vesko/json.hpp"

namespace vesko::server {

// 24 to 64 ASCII letters, digits, "_" or "-".
bool valid_save_id(std::string_view id);

struct SaveMerge {
  Json payload;  // {v: 1, annotations, location?}
  bool changed = false;
};

// Folds an incoming payload into the stored one (null when there is none).
// A record is taken when the stored one is missing or older; equal times keep
// the stored record. The location follows the same rule. Throws HttpError
// 400 when `incoming` is not a version 1 save.
SaveMerge merge_save_payload(const Json& stored, const Json& incoming);

}  // namespace vesko::server
