#include "server/server.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "common/log.hpp"
#include "entities/entity.hpp"
#include "server/world_io.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "worldgen/column_gen.hpp"
#include "worldgen/fluids.hpp"

namespace morvatel {

namespace {

auto logger() { return log::get("morvatel_engine::server"); }

std::int32_t floor_to_i32(float v) {
    if (std::isnan(v)) return 0;
    double f = std::floor(static_cast<double>(v));
    if (f <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (f >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

}  // namespace

ServerPlayer ServerPlayer::make(std::array<float, 3> spawn) {
    ServerPlayer p;
    p.body.position = spawn;
    return p;
}

PlayMode play_mode_from_text(std::string_view game_mode) {
    if (game_mode == "creative") return PlayMode::Creative;
    if (game_mode == "adventure") return PlayMode::Adventure;
    if (game_mode == "spectator") return PlayMode::Spectator;
    return PlayMode::Survival;
}

bool server_is_raining(std::uint64_t tick_count) {
    std::uint64_t r = (tick_count / 1200) * 0x9E3779B97F4A7C15ull;
    return (r >> 33) % 100 < 22;
}

void player_physics_step(PlayerBody& body, const PlayerIntent& intent, const Camera& camera, const World& world,
                         const BlockRegistry& registry, PlayMode mode) {
    body.tick(intent, camera, world, registry, mode);
}

GameServer::GameServer(std::size_t local_players, std::string name, std::uint32_t world_seed)
    : world_name(std::move(name)), biome(world_seed), seed(world_seed) {
    for (std::size_t k = 0; k < local_players; ++k)
        players.push_back(ServerPlayer::make({static_cast<float>(2 * k) + 0.5f, 80.0f, 0.5f}));
}

void GameServer::generate_and_light(std::int32_t cx, std::int32_t cz) {
    worldgen::generate_column(world, cx, cz, biome);
    lighting::run_initial_pass_for_column(world, cx, cz, registry);
    loaded_columns.insert({cx, cz});
}

void GameServer::drop_players_to_ground() {
    for (auto& p : players) {
        std::int32_t x = floor_to_i32(p.body.position[0]), z = floor_to_i32(p.body.position[2]);
        float y = 1.0f;
        for (std::int32_t h = 80; h >= 1; --h) {
            if (world.get_chunk(chunk_key_of(x, h, z)) && world.get_block(x, h, z) != block::AIR) {
                y = static_cast<float>(h + 1);
                break;
            }
        }
        p.body.position[1] = y;
        p.body.velocity = {0, 0, 0};
    }
}

Status GameServer::initial_load() {
    std::int32_t start_x = players.empty() ? 0 : floor_to_i32(players[0].body.position[0]);
    std::int32_t start_z = players.empty() ? 0 : floor_to_i32(players[0].body.position[2]);

    auto meta = server_io::load_world_meta(world_name);
    play_mode = play_mode_from_text(meta.game_mode);
    creative = play_mode == PlayMode::Creative;
    difficulty = meta.difficulty;
    world.world_type = meta.world_type;
    world.ground = meta.ground;
    world.time_lock = meta.time_lock;
    world.water_depth = meta.water_depth;
    world.is_workshop = meta.is_workshop;
    world.mobs_enabled = meta.mobs_enabled;
    world.keep_inventory = meta.keep_inventory;
    fire_spread = meta.fire_spread_enabled;

    auto r = static_cast<std::int32_t>(render_distance);
    if (server_io::world_exists(world_name)) {
        logger()->info("Loading saved world '{}'...", world_name);
        auto loaded = server_io::load_world(world_name, world);
        if (!loaded) {
            // Generating over a world we failed to read would overwrite it at the next save.
            world.clear();
            return fail(loaded.error());
        }
        const auto& saved = loaded->players;
        exhibits = loaded->exhibits;
        std::size_t restored = std::min(saved.size(), players.size());
        for (std::size_t i = 0; i < restored; ++i) {
            auto& p = players[i];
            p.body.position = {saved[i].x, saved[i].y, saved[i].z};
            p.body.velocity = {0, 0, 0};
            p.health = saved[i].health;
            p.food_level = saved[i].food_level;
            p.hotbar_slot = saved[i].hotbar_slot;
            for (std::size_t k = 0; k < p.inventory.slots.size() && k < saved[i].inventory.size(); ++k)
                p.inventory.slots[k] = saved[i].inventory[k];
        }
        for (std::size_t i = restored; i < players.size(); ++i) {
            auto base = players[0].body.position;
            players[i].body.position = {base[0] + 2.0f * static_cast<float>(i), base[1], base[2]};
            players[i].body.velocity = {0, 0, 0};
        }
        for (const auto& [key, chunk] : world.chunks) loaded_columns.insert({key.x, key.z});
        for (auto c : loaded_columns) lighting::run_initial_pass_for_column(world, c.x, c.z, registry);
        for (auto c : loaded_columns) fluids::register_column(water, lava, c.x, c.z, world);
        float px = players.empty() ? 0.5f : players[0].body.position[0];
        float pz = players.empty() ? 0.5f : players[0].body.position[2];
        std::int32_t cx = floor_to_i32(px) >> 4, cz = floor_to_i32(pz) >> 4;
        for (std::int32_t dx = -r; dx <= r; ++dx) {
            for (std::int32_t dz = -r; dz <= r; ++dz) {
                if (loaded_columns.contains({cx + dx, cz + dz})) continue;
                generate_and_light(cx + dx, cz + dz);
                fluids::register_column(water, lava, cx + dx, cz + dz, world);
            }
        }
        logger()->info("Loaded {} saved chunks. {} entities.", loaded->chunks_read, 0);
        return {};
    }

    logger()->info("Generating new world (render distance = {})...", render_distance);
    std::int32_t cx = start_x >> 4, cz = start_z >> 4;
    for (std::int32_t dx = -r; dx <= r; ++dx)
        for (std::int32_t dz = -r; dz <= r; ++dz) generate_and_light(cx + dx, cz + dz);
    for (std::int32_t dx = -r; dx <= r; ++dx)
        for (std::int32_t dz = -r; dz <= r; ++dz) fluids::register_column(water, lava, cx + dx, cz + dz, world);
    logger()->info("Spawned {} entities.", 0);
    drop_players_to_ground();
    return {};
}

void GameServer::tick() {
    time_of_day = (time_of_day + 1) % 24000;
    tick_count += 1;

    block_step += 1;
    if (block_step % 4 == 0) {
        auto step = fluids::tick(water, lava, world);
        for (const BlockPos& p : step.all()) {
            pending_changes.push_back(
                BlockChange{p.x, p.y, p.z, world.get_block(p.x, p.y, p.z), world.meta_at(p)});
        }
    }

    for (auto& p : players) {
        if (!p.server_driven || !p.intent) continue;
        PlayerIntent intent = *p.intent;
        p.intent.reset();
        Camera camera;
        camera.eye = {p.body.position[0], p.body.position[1] + EYE_HEIGHT, p.body.position[2]};
        camera.yaw = p.yaw;
        camera.pitch = p.pitch;
        float x0 = p.body.position[0], z0 = p.body.position[2];
        physics(p.body, intent, camera, world, registry, play_mode);
        float dx = p.body.position[0] - x0, dz = p.body.position[2] - z0;
        float d = std::sqrt(dx * dx + dz * dz);
        // Positions are floats: a step of exactly the cap may read a hair longer.
        if (d > SERVER_SPEED_CAP + 1e-5f) {
            p.body.position[0] = x0 + dx * SERVER_SPEED_CAP / d;
            p.body.position[2] = z0 + dz * SERVER_SPEED_CAP / d;
            logger()->warn("speed cap: clamped {:.2f}→{:.2f} b/tick", d, SERVER_SPEED_CAP);
        }
    }

    tick_entities(entities, world, registry);
    tick_item_lifetimes(entities);

    // Only remote players who are joined and still connected are offered pickups.
    pending_grants.clear();
    std::vector<PickupPlayer> candidates;
    for (std::size_t slot = 0; slot < players.size(); ++slot) {
        auto& p = players[slot];
        if (p.server_driven && p.connected && p.joined)
            candidates.push_back(PickupPlayer{slot, p.body.position, &p.inventory});
    }
    if (!candidates.empty()) pending_grants = tick_item_pickups(entities, candidates);

    for (auto& p : players) push_player_from_entities(entities, p.body.position, p.body.velocity);
}

Status GameServer::save() const {
    std::vector<server_io::SavedPlayer> saved;
    for (const auto& p : players) {
        saved.push_back({p.body.position[0], p.body.position[1], p.body.position[2], p.health, p.food_level,
                         p.hotbar_slot, p.yaw, p.pitch,
                         std::vector<Slot>(p.inventory.slots.begin(), p.inventory.slots.end())});
    }
    if (auto written = server_io::save_world(world_name, world, saved, seed, exhibits); !written) {
        logger()->error("Save write failed: {}", written.error());
        return written;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const Exhibit& e : exhibits) {
        nlohmann::json j = {{"x", e.x},         {"y", e.y},         {"z", e.z},     {"presentation", e.presentation},
                            {"image_ref", e.image_ref}, {"width", e.width}, {"height", e.height}, {"yaw", e.yaw},
                            {"label", e.label}};
        j["link"] = e.link ? nlohmann::json(*e.link) : nlohmann::json(nullptr);
        j["sku"] = e.sku ? nlohmann::json(*e.sku) : nlohmann::json(nullptr);
        j["price"] = e.price ? nlohmann::json(*e.price) : nlohmann::json(nullptr);
        list.push_back(std::move(j));
    }
    std::string text;
    try {
        text = list.dump(2);
    } catch (const std::exception& ex) {
        logger()->warn("exhibits.json sidecar serialise failed: {}", ex.what());
    }
    if (!text.empty()) {
        if (auto side = write_file_atomic(server_io::world_dir(world_name) / "exhibits.json", text); !side)
            logger()->warn("exhibits.json sidecar write failed: {}", side.error());
    }
    logger()->info("Server saved world '{}'", world_name);
    return {};
}

PlayerState collect_player_state(const ServerPlayer& player, std::uint32_t player_index) {
    PlayerState s;
    s.player_index = player_index;
    s.x = player.body.position[0];
    s.y = player.body.position[1];
    s.z = player.body.position[2];
    s.yaw = player.yaw;
    s.pitch = player.pitch;
    s.health = player.health;
    s.skin_key = player.skin_key;
    if (player.server_driven) {
        s.held_kind = player.held_kind;
        s.held_id = player.held_id;
        if (!player.body.on_ground) {
            s.anim_state = 2;
        } else {
            float h = std::hypot(player.body.velocity[0], player.body.velocity[2]);
            s.anim_state = h > 0.05f ? 1 : 0;
        }
    } else {
        if (player.hotbar_slot <= 8) {
            if (const auto& slot = player.inventory.slots[player.hotbar_slot]) {
                const Item& item = slot->item;
                if (auto id = item.block_id()) {
                    s.held_kind = 1;
                    s.held_id = *id;
                } else if (const Tool* t = item.as_tool()) {
                    s.held_kind = 2;
                    s.held_id = static_cast<std::uint16_t>(t->material);
                } else if (auto m = item.material_id()) {
                    s.held_kind = 3;
                    s.held_id = static_cast<std::uint16_t>(*m);
                }
            }
        }
        s.anim_state = player.move_speed > 0.05f ? 1 : 0;
    }
    std::uint8_t flags = 0;
    if (player.swinging) flags |= 1;
    if (player.sneaking) flags |= 2;
    if (!player.server_driven || player.body.on_ground) flags |= 4;
    s.flags = flags;
    return s;
}

}  // namespace morvatel
