#pragma once
// Layering of config files over the built-in defaults.
#include <string_view>

#include "vesko/json.hpp"

namespace vesko {

// "_comment" and any key ending in "_note" hold notes for the editor only.
bool is_comment_key(std::string_view key);

// Objects merge key by key (comment keys skipped); anything else in the
// overlay replaces. A non-object overlay leaves the base unchanged.
Json deep_merge(const Json& base, const Json& overlay);

const Json& galaxy_defaults();
const Json& system_defaults();
const Json& planet_defaults();

// A file's content counts only when it is a JSON object.
const Json& file_or_empty(const Json* file);

Json effective_galaxy(const Json* galaxy_file);
Json effective_system(const Json* system_file);

// The biome a planet file names, "rocky" when it names none.
std::string planet_biome_name(const Json* planet_file);

// Planet file over its biome preset over the defaults, then the moon fix-ups
// (orbit and size) when the file itself names a parent.
Json effective_planet(const Json* planet_file, const Json* biome_preset);

}  // namespace vesko
