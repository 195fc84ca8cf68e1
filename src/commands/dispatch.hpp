// Runs one typed chat line: echo, parse, look up, operator gate, run, cheat mark.
#pragma once

#include <string_view>

#include "commands/command.hpp"

namespace morvatel::commands::dispatch {

CommandResult dispatch(std::string_view line, CommandContext& ctx, const CommandRegistry& registry);

}  // namespace morvatel::commands::dispatch
