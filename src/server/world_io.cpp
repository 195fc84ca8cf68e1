#include "server/world_io.hpp"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "common/files.hpp"

namespace morvatel::server_io {

namespace {
constexpr std::uint64_t META_MAX_BYTES = 1 << 20;
}

std::filesystem::path worlds_root() {
    const char* env = std::getenv("MORVATEL_WORLDS_DIR");
    if (env && *env) return env;
    return "worlds";
}

std::filesystem::path world_dir(std::string_view name) { return worlds_root() / std::string(name); }

bool world_exists(std::string_view name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(world_dir(name) / "world.dat", ec);
}

ServerWorldMeta load_world_meta(std::string_view name) {
    ServerWorldMeta meta;
    meta.display_name = std::string(name);
    auto text = read_text_file(world_dir(name) / "world_meta.json", META_MAX_BYTES);
    if (!text) return meta;
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) return meta;
    auto text_of = [&](const char* key, std::string& out) {
        if (auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
    };
    auto bool_of = [&](const char* key, bool& out) {
        if (auto it = j.find(key); it != j.end() && it->is_boolean()) out = it->get<bool>();
    };
    text_of("display_name", meta.display_name);
    text_of("game_mode", meta.game_mode);
    text_of("world_type", meta.world_type);
    text_of("ground", meta.ground);
    text_of("time_lock", meta.time_lock);
    text_of("difficulty", meta.difficulty);
    if (auto it = j.find("water_depth"); it != j.end() && it->is_number_unsigned() && it->get<std::uint64_t>() < 256)
        meta.water_depth = static_cast<std::uint8_t>(it->get<std::uint64_t>());
    if (auto it = j.find("seed"); it != j.end() && it->is_number_unsigned() &&
                                  it->get<std::uint64_t>() <= 0xFFFFFFFFull)
        meta.seed = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    bool_of("is_workshop", meta.is_workshop);
    bool_of("mobs_enabled", meta.mobs_enabled);
    bool_of("keep_inventory", meta.keep_inventory);
    bool_of("fire_spread_enabled", meta.fire_spread_enabled);
    return meta;
}

Status write_world_meta(std::string_view name, const ServerWorldMeta& meta) {
    auto path = world_dir(name) / "world_meta.json";
    nlohmann::json j = nlohmann::json::object();
    if (auto old = read_text_file(path, META_MAX_BYTES)) {
        auto parsed = nlohmann::json::parse(*old, nullptr, false);
        if (parsed.is_object()) j = std::move(parsed);
    }
    j["display_name"] = meta.display_name;
    j["game_mode"] = meta.game_mode;
    j["world_type"] = meta.world_type;
    j["ground"] = meta.ground;
    j["time_lock"] = meta.time_lock;
    j["difficulty"] = meta.difficulty;
    j["water_depth"] = meta.water_depth;
    j["seed"] = meta.seed;
    j["is_workshop"] = meta.is_workshop;
    j["mobs_enabled"] = meta.mobs_enabled;
    j["keep_inventory"] = meta.keep_inventory;
    j["fire_spread_enabled"] = meta.fire_spread_enabled;
    std::error_code ec;
    std::filesystem::create_directories(world_dir(name), ec);
    if (ec) return fail(fmt::format("mkdir {}", world_dir(name).string()), ec.message());
    return write_file_atomic(path, j.dump(2));
}

Result<LoadedWorld> load_world(std::string_view name, World&) {
    return fail(fmt::format("load {}", (world_dir(name) / "world.dat").string()),
                "this build has no reader for the world record");
}

Status save_world(std::string_view name, const World&, const std::vector<SavedPlayer>&, std::uint32_t) {
    return fail(fmt::format("save {}", world_dir(name).string()), "this build has no writer for the world record");
}

}  // namespace morvatel::server_io
