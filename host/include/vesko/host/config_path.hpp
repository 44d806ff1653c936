#pragma once
// Config paths: how pages name files below the config directory, and the
// check every command and the config scheme apply before touching a file.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vesko/host/result.hpp"

namespace vesko::host {

namespace messages {
inline constexpr std::string_view invalid_path = "Invalid path";
inline constexpr std::string_view outside_editable = "Path is outside the editable config";
inline constexpr std::string_view unhandled_kind = "Only .json and .png files are handled here";
}  // namespace messages

// "\" becomes "/", leading and trailing "/" go; what remains is the path
// as the commands compare it.
std::string normalize_config_path(std::string_view path);

// The components of a config path, or "Invalid path" when any is empty,
// begins with "." or holds a character other than A-Z a-z 0-9 - . _
Result<std::vector<std::string>> split_config_path(std::string_view path);

// Text after the last "." of a file name; empty when there is none or the
// only "." is the first character.
std::string_view file_extension(std::string_view name);
std::string lower_ascii(std::string_view text);

// Components, then editable root, then file kind: the first failing rule
// gives the message. Success is `config_dir` joined with the components.
Result<std::filesystem::path> check_config_path(const std::filesystem::path& config_dir, std::string_view path);

}  // namespace vesko::host
