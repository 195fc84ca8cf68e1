/*
 * Builds one stderr sink and one level on first use, then hands out named loggers that share both.
 * Either entry point does this setup, so a logger can be asked for before init_from_env runs.
 */
#include "common/log.hpp"

#include <cstdlib>
#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "common/process_settings.hpp"

namespace morvatel::log {
namespace {

// Held across both lookup and registration in get, since registering a name twice throws.
std::mutex g_mutex;
bool g_initialised = false;
spdlog::sink_ptr g_sink;
spdlog::level::level_enum g_level = spdlog::level::info;

spdlog::level::level_enum level_from_env() {
    const auto& v = process_settings().log_level;
    if (!v || v->empty()) return spdlog::level::info;
    auto lvl = spdlog::level::from_str(*v);
    // from_str maps unknown words to off; keep the default instead.
    if (lvl == spdlog::level::off && *v != "off") return spdlog::level::info;
    return lvl;
}

// The caller must hold g_mutex, which is not recursive.
void init_locked() {
    if (g_initialised) return;
    g_level = level_from_env();
    const auto& style = process_settings().log_style;
    // Any other style colours only when stderr is a terminal.
    spdlog::color_mode mode = spdlog::color_mode::automatic;
    if (style == "never") mode = spdlog::color_mode::never;
    if (style == "always") mode = spdlog::color_mode::always;
    g_sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    g_sink->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n: %v");
    g_initialised = true;
}

}  // namespace

void init_from_env() {
    std::lock_guard lock(g_mutex);
    init_locked();
}

std::shared_ptr<spdlog::logger> get(std::string_view module) {
    std::lock_guard lock(g_mutex);
    init_locked();
    std::string name(module);
    // A logger registered elsewhere under this name comes back as it is, with its own sink and
    // level.
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, g_sink);
    logger->set_level(g_level);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace morvatel::log
