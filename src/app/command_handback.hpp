// The chat's hand-back: a submitted line runs as a command, the frame carries
// out what the command asked for, and the answer lands in the chat log.
#pragma once

#include <string>

#include "commands/command.hpp"

namespace morvatel {

struct GameState;

// Builds the command registry and connects the chat to it.
void install_chat_commands(GameState& gs);
// Runs one submitted line as the frame does (the chat's history is the caller's).
commands::CommandResult run_chat_command(GameState& gs, const std::string& line);
// Carries out the part of a result that only the frame can do.
void carry_out_command_result(GameState& gs, const commands::CommandResult& result);

}  // namespace morvatel
