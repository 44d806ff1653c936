/*
 * Checks save ids and merges an incoming version 1 save into the stored one. For each annotation
 * path, and for the location, it keeps whichever copy has the larger numeric updated value. The
 * result is rebuilt from v, annotations and location, so other top-level keys are dropped and
 * incoming records are cut down to four fields. changed tells the caller whether anything needs
 * writing.
 */
#include "saves.hpp"

#include <algorithm>

#include "http_error.hpp"

namespace vesko::server {

// The checks work byte by byte, so only ASCII passes, and the 24 to 64 length counts bytes.
bool valid_save_id(std::string_view id) {
  return id.size() >= 24 && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
         });
}

namespace {

// Null when updated is missing or not a number. Incoming records like that are skipped, and stored
// ones lose to any valid incoming record.
const Json* numeric_updated(const Json& record) {
  const Json* u = member(record, "updated");
  return (u && u->is_number()) ? u : nullptr;
}

Json text_or_empty(const Json* v) { return (v && v->is_string()) ? *v : Json(""); }

}  // namespace

SaveMerge merge_save_payload(const Json& stored, const Json& incoming) {
  // Version 1 only: a "v" of 1.0 passes the double comparison, while a string "1" or a 2 is
  // rejected.
  if (!incoming.is_object()) throw HttpError(400, "A save must be a JSON object");
  const Json* version = member(incoming, "v");
  if (!version || !version->is_number() || version->get<double>() != 1.0)
    throw HttpError(400, "Unsupported save version");

  SaveMerge out;
  out.payload = Json::object();
  out.payload["v"] = 1;
  out.payload["annotations"] = Json::object();
  if (stored.is_object()) {
    if (const Json* a = member(stored, "annotations"); a && a->is_object()) out.payload["annotations"] = *a;
    if (const Json* l = member(stored, "location"); l && l->is_object()) out.payload["location"] = *l;
  } else {
    out.changed = true;  // a new save is written even when it holds nothing yet
  }

  Json& annotations = out.payload["annotations"];
  if (const Json* in = member(incoming, "annotations"); in && in->is_object()) {
    for (const auto& [path, record] : in->items()) {
      const Json* updated = numeric_updated(record);
      if (!updated) continue;
      auto it = annotations.find(path);
      if (it != annotations.end()) {
        const Json* mine = numeric_updated(*it);
        // Equal times keep the stored record. For example, with stored updated 5, an incoming 5 is
        // skipped and an incoming 6 replaces it.
        if (mine && updated->get<double>() <= mine->get<double>()) continue;
      }
      Json taken = Json::object();
      // The incoming record is normalised: marked becomes a boolean and note and label become
      // strings, empty when missing or of another type.
      taken["marked"] = truthy(member(record, "marked"));
      taken["note"] = text_or_empty(member(record, "note"));
      taken["label"] = text_or_empty(member(record, "label"));
      taken["updated"] = *updated;
      annotations[path] = std::move(taken);
      out.changed = true;
    }
  }

  if (const Json* loc = member(incoming, "location"); loc && loc->is_object()) {
    const Json* hash = member(*loc, "hash");
    const Json* updated = numeric_updated(*loc);
    if (hash && hash->is_string() && updated) {
      // A stored location without a numeric updated loses to any valid incoming one; a location
      // needs a string hash to be taken at all.
      const Json* mine = out.payload.contains("location") ? numeric_updated(out.payload["location"]) : nullptr;
      if (!mine || updated->get<double>() > mine->get<double>()) {
        out.payload["location"] = Json{{"hash", *hash}, {"updated", *updated}};
        out.changed = true;
      }
    }
  }
  return out;
}

}  // namespace vesko::server
