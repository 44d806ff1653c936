#pragma once
// The command bridge: what the pages find in their global scope, and how a
// call that reaches the ipc scheme becomes a command.
#include <functional>
#include <string>
#include <string_view>

#include "engine.hpp"
#include "vesko/host/commands.hpp"

namespace vesko::host::platform {

inline constexpr std::string_view bridge_global = "__VESKO_BRIDGE__";
inline constexpr std::string_view ipc_scheme = "ipc";
// Carries the per-run key; a call without the right key runs nothing.
inline constexpr std::string_view key_header = "x-vesko-key";
inline constexpr std::string_view forbidden_message = "This page may not call the host";

// 128 fresh random bits as hex, made once per run.
std::string make_bridge_key();

// The script injected into every page of the program: defines the bridge
// object, which posts each call to `ipc_base` + command with `key`.
std::string bridge_script(std::string_view ipc_base, std::string_view key);

using CommandRunner = std::function<CommandResult(std::string_view name, const RequestBody&, const Headers&)>;

// One call as it arrives on the ipc scheme: the key is checked, the path
// names the command, a JSON content type marks named arguments and anything
// else a raw body. Success answers 200 with the JSON result; a failure 400
// with the message as plain text, which the bridge rejects with.
WebResponse answer_call(const WebRequest& request, std::string_view key, std::string_view page_origin,
                        const CommandRunner& run);

}  // namespace vesko::host::platform
