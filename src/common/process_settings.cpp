/*
 * Turns the environment into one process-wide record and answers lookups from it. The record is a
 * function-local static, filled from the environment the first time it is read or set. Setting
 * overwrites it in place, so references handed out earlier see the new values. No lock guards that
 * write, so it belongs before other threads start reading.
 */
#include "common/process_settings.hpp"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace morvatel {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

ProcessSettings& the_settings() {
    static ProcessSettings settings = settings_from_environment();
    return settings;
}

}  // namespace

ProcessSettings settings_from_environment() {
    ProcessSettings s;
    s.worlds_dir = variable("MORVATEL_WORLDS_DIR");
    s.log_level = variable("MORVATEL_LOG");
    s.log_style = variable("MORVATEL_LOG_STYLE");
    s.texture_pack = variable("MORVATEL_TEXTURE_PACK");
    s.auto_inventory = variable("MORVATEL_AUTO_INVENTORY");
    s.whitelist = variable("MORVATEL_WHITELIST");
    s.pack_url = variable("MORVATEL_PACK_URL");
    s.pack_name = variable("MORVATEL_PACK_NAME");
    s.pack_sha256 = variable("MORVATEL_PACK_SHA256");
    s.pack_size = variable("MORVATEL_PACK_SIZE");
    s.pack_required = variable("MORVATEL_PACK_REQUIRED");
    // An entry splits at its first '=', so MORVATEL_X=a=b gives the value "a=b". When a name
    // appears twice, emplace keeps the first.
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry = *e;
        auto eq = entry.find('=');
        if (!entry.starts_with("MORVATEL_") || eq == std::string_view::npos) continue;
        s.variables.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return s;
}

const ProcessSettings& process_settings() { return the_settings(); }

void set_process_settings(ProcessSettings settings) { the_settings() = std::move(settings); }

std::string default_relay() {
    const auto& vars = process_settings().variables;
    // An empty value counts as unset here.
    if (auto it = vars.find("MORVATEL_DEFAULT_RELAY"); it != vars.end() && !it->second.empty()) return it->second;
    return DEFAULT_RELAY;
}

}  // namespace morvatel
