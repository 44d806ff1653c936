#pragma once
// The one entry the platform's bridge calls: a command name plus the body
// and headers of the call, answered with the command's result record.
#include <string_view>

#include "vesko/host/commands.hpp"

namespace vesko::host {

// The bridge's own failures, before any command runs.
namespace messages {
inline constexpr std::string_view unknown_command = "Unknown command: ";
inline constexpr std::string_view bad_arguments = "Command arguments must be a JSON object";
inline constexpr std::string_view missing_argument = "Missing or non-text argument: ";
}  // namespace messages

CommandResult run_command(std::string_view name, const RequestBody& body, const Headers& headers,
                          const CommandContext& ctx = {});

}  // namespace vesko::host
