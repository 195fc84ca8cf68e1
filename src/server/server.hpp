// The authoritative world of a multiplayer session: its own world, block
// systems and one player record per slot. It knows nothing of connections;
// the hosted server feeds it inputs, ticks it and replicates it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/player_intent.hpp"
#include "entities/ecs.hpp"
#include "items/inventory.hpp"
#include "net/protocol.hpp"
#include "world/block.hpp"
#include "world/physics.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/lava.hpp"
#include "worldgen/water.hpp"

namespace morvatel {

using PublicKey = std::array<std::uint8_t, 32>;

// Largest horizontal step a server-driven player may take in one tick.
inline constexpr float SERVER_SPEED_CAP = 1.6335f;

using PlayerBody = Player;

struct ServerPlayer {
    std::optional<PlayerIntent> intent;
    std::string name;
    Inventory inventory;
    PlayerBody body;
    std::size_t hotbar_slot = 0;
    std::uint64_t last_input_seq = 0;
    std::uint64_t skin_key = 0;
    float health = 20.0f;
    std::uint8_t food_level = 20;
    float yaw = 0, pitch = 0;
    float move_speed = 0;
    std::uint16_t held_id = 0;
    std::uint8_t held_kind = 0;
    bool server_driven = false;
    bool connected = true;
    bool joined = false;  // set by the hosted server; only joined players pick items up
    bool sneaking = false, swinging = false;
    std::optional<PublicKey> verified_key;

    static ServerPlayer make(std::array<float, 3> spawn);
};

// One physics step of a server-driven player; the game's player physics plugs
// in here, and tests put in a step of known length.
using PhysicsStep = std::function<void(PlayerBody&, const PlayerIntent&, const Camera&, const World&,
                                       const BlockRegistry&, PlayMode)>;
void player_physics_step(PlayerBody& body, const PlayerIntent& intent, const Camera& camera, const World& world,
                        const BlockRegistry& registry, PlayMode mode);

struct ColumnKeyLess {
    bool operator()(const ColumnKey& a, const ColumnKey& b) const { return std::pair(a.x, a.z) < std::pair(b.x, b.z); }
};

struct GameServer {
    std::string world_name;
    World world;
    BlockRegistry registry;
    std::vector<ServerPlayer> players;
    EntityStore entities;
    WaterSystem water;
    LavaSystem lava;
    BiomeGenerator biome;
    std::uint32_t seed = 0;
    std::set<ColumnKey, ColumnKeyLess> loaded_columns;
    std::vector<BlockChange> pending_changes;
    std::vector<std::pair<std::size_t, ItemStack>> pending_grants;
    std::vector<Exhibit> exhibits;
    std::uint64_t tick_count = 0;
    std::uint32_t time_of_day = 6000;
    std::uint32_t block_step = 0;
    std::uint32_t render_distance = 10;
    bool fire_spread = true;
    bool creative = false;
    PlayMode play_mode = PlayMode::Survival;
    std::string difficulty;
    PhysicsStep physics = player_physics_step;

    GameServer(std::size_t local_players, std::string world_name, std::uint32_t seed);

    // Loads the saved world or generates a new one around player 0. A world.dat
    // that exists but cannot be read is an error, and nothing is generated into
    // the half-loaded world.
    Status initial_load();
    void tick();
    Status save() const;

    bool column_loaded(std::int32_t x, std::int32_t z) const { return loaded_columns.contains({x >> 4, z >> 4}); }

private:
    void generate_and_light(std::int32_t cx, std::int32_t cz);
    void drop_players_to_ground();
};

PlayMode play_mode_from_text(std::string_view game_mode);

// Weather of the fire system: windows of 1200 ticks, about 22 % of them rainy.
bool server_is_raining(std::uint64_t tick_count);

PlayerState collect_player_state(const ServerPlayer& player, std::uint32_t player_index);

}  // namespace morvatel
