#include "app/startup.hpp"

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "app/menu_flow.hpp"
#include "nostr/bech32.hpp"
#include "render/screenshot.hpp"
#include "server/server_main.hpp"
#include "textures/texture_registry.hpp"

namespace morvatel {

std::optional<std::string> load_cached_pubkey(const std::filesystem::path& path) {
    auto text = read_text_file(path, 64 * 1024);
    if (!text) return std::nullopt;
    try {
        auto doc = nlohmann::json::parse(*text);
        if (!doc.is_object() || !doc.contains("pubkey_hex") || !doc["pubkey_hex"].is_string()) return std::nullopt;
        std::string key = doc["pubkey_hex"].get<std::string>();
        if (key.size() != 64 || !hex_decode(key)) return std::nullopt;
        return key;
    } catch (...) {
        return std::nullopt;
    }
}

std::string npub_of(const std::string& pubkey_hex) {
    auto bytes = hex_decode(pubkey_hex);
    if (!bytes || bytes->size() != 32) return pubkey_hex;
    nostr::Bytes32 key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return nostr::npub_encode(key);
}

void log_identity_line() {
    auto log = log::get("morvatel_engine");
    if (auto key = load_cached_pubkey("profile/varnet_identity.json"))
        log->info("Signed in as {} (cached identity, offline)", npub_of(*key));
    else
        log->info("Playing as guest — sign-in is optional");
}

int run_headless_mode(const RunChoice& choice, const std::vector<std::string>& args) {
    auto log = log::get("morvatel_engine");
    switch (choice.mode) {
    case RunMode::Server: return server::run_dedicated_server(args);
    case RunMode::Screenshot: return run_screenshot(args);
    case RunMode::ShotLobby: return run_shot_lobby(args);
    case RunMode::DumpTextures: return texture_registry::run_dump_textures(args);
    default:
        log->error("this run mode is not part of this build");
        return 1;
    }
}

}  // namespace morvatel
