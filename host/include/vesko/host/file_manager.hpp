#pragma once
// Showing a folder in the desktop's file manager.
#include <filesystem>
#include <functional>
#include <system_error>

namespace vesko::host {

// Starts the file manager on `folder` without waiting for it; returns the
// error when the program could not be started.
using FolderOpener = std::function<std::error_code(const std::filesystem::path& folder)>;

// `xdg-open <folder>`, started directly (no shell) and reaped in the
// background so it leaves no zombie.
std::error_code open_in_file_manager(const std::filesystem::path& folder);

}  // namespace vesko::host
