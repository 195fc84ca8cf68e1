// How the environment configures this process: read once, at start-up, into one
// record that is read-only afterwards. Nothing else calls getenv, so a run never
// changes behaviour because a variable was read later than another.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace morvatel {

// Each field keeps the raw value (unset and empty stay apart); its reader
// applies the rule for that variable.
struct ProcessSettings {
    std::optional<std::string> worlds_dir;      // MORVATEL_WORLDS_DIR: where worlds live; unset or empty: "worlds"
    std::optional<std::string> log_level;       // MORVATEL_LOG: spdlog level name
    std::optional<std::string> log_style;       // MORVATEL_LOG_STYLE: "never" or "always" colour
    std::optional<std::string> texture_pack;    // MORVATEL_TEXTURE_PACK: a pack folder that overrides the chosen pack
    std::optional<std::string> auto_inventory;  // MORVATEL_AUTO_INVENTORY: "1" boots into play, crafting open

    // Dedicated server.
    std::optional<std::string> whitelist;       // MORVATEL_WHITELIST: comma-separated keys
    std::optional<std::string> pack_url;        // MORVATEL_PACK_URL: the suggested resource pack
    std::optional<std::string> pack_name;       // MORVATEL_PACK_NAME
    std::optional<std::string> pack_sha256;     // MORVATEL_PACK_SHA256
    std::optional<std::string> pack_size;       // MORVATEL_PACK_SIZE
    std::optional<std::string> pack_required;   // MORVATEL_PACK_REQUIRED
    // Every MORVATEL_* variable by name: the dedicated server's options each have
    // an environment twin (MORVATEL_WS_PORT for --port, ...), looked up beside
    // the option by the same rule.
    std::map<std::string, std::string, std::less<>> variables;

    bool operator==(const ProcessSettings&) const = default;
};

// Reads the variables above from the environment as it is now.
ProcessSettings settings_from_environment();

// The process's record: what main set, or the environment at first use for
// programs (tests, benchmarks) that never set one.
const ProcessSettings& process_settings();
// Start-up only: main, or a test setting up its fixture before anything runs.
void set_process_settings(ProcessSettings settings);

// The relay players and servers use when nothing names another.
inline constexpr const char* DEFAULT_RELAY = "wss://relay.damus.io";
// MORVATEL_DEFAULT_RELAY when set and not empty, else DEFAULT_RELAY.
std::string default_relay();

}  // namespace morvatel
