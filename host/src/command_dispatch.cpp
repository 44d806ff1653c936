/*
 * Maps a command name from the bridge to its handler, first pulling named text arguments out of a
 * JSON object body for the commands that take them. Argument errors are returned before the
 * handler runs, so no config directory is resolved for them. An unrecognised name gets the
 * unknown-command message with the name appended.
 */
#include "vesko/host/command_dispatch.hpp"

#include <initializer_list>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesko::host {

namespace {

// The named text arguments, or the bridge's message for the first one that
// is missing or not text.
Result<std::vector<std::string>> text_arguments(const RequestBody& body, std::initializer_list<const char*> names) {
  using R = Result<std::vector<std::string>>;
  // A body that is not JSON acts as an empty object, so each requested name is reported missing;
  // e.g. a raw "{}" sent to config_write reports the path argument.
  nlohmann::json args = nlohmann::json::object();
  if (body.kind == RequestBody::Kind::json) {
    // Parsing without exceptions yields a discarded value on bad text, refused below together with
    // arrays and scalars.
    args = nlohmann::json::parse(body.data, nullptr, false);
    if (args.is_discarded() || !args.is_object()) return R::failure(std::string(messages::bad_arguments));
  }
  std::vector<std::string> out;
  // Names are checked in the order given, so the first missing one is named; the output keeps that
  // order, and the callers index it by position.
  for (const char* name : names) {
    auto it = args.find(name);
    if (it == args.end() || !it->is_string())
      return R::failure(std::string(messages::missing_argument) + name);
    out.push_back(it->get<std::string>());
  }
  return R::success(std::move(out));
}

}  // namespace

CommandResult run_command(std::string_view name, const RequestBody& body, const Headers& headers,
                          const CommandContext& ctx) {
  if (name == "config_list") return config_list(ctx);
  if (name == "config_reveal") return config_reveal(ctx);
  // The PNG upload takes its path from a header and its bytes raw, so it gets the body and headers
  // directly rather than text arguments.
  if (name == "config_write_png") return config_write_png(ctx, body, headers);
  if (name == "config_write") {
    auto a = text_arguments(body, {"path", "contents"});
    if (!a.ok()) return CommandResult::failure(a.error());
    return config_write(ctx, a.value()[0], a.value()[1]);
  }
  if (name == "config_delete") {
    auto a = text_arguments(body, {"path"});
    if (!a.ok()) return CommandResult::failure(a.error());
    return config_delete(ctx, a.value()[0]);
  }
  if (name == "config_delete_folder") {
    auto a = text_arguments(body, {"folder"});
    if (!a.ok()) return CommandResult::failure(a.error());
    return config_delete_folder(ctx, a.value()[0]);
  }
  return CommandResult::failure(std::string(messages::unknown_command) + std::string(name));
}

}  // namespace vesko::host
