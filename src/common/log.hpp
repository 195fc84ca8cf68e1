// Levelled logging: one named logger per module ("morvatel_engine::world").
// The level comes from MORVATEL_LOG (error, warn, info, debug, trace, off),
// default info; MORVATEL_LOG_STYLE picks colour: never, always or auto.
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace morvatel::log {

// Sets the level and sink from the environment. Safe to call more than once.
void init_from_env();

// The logger of a module, created on first use with the current level.
std::shared_ptr<spdlog::logger> get(std::string_view module);

}  // namespace morvatel::log
