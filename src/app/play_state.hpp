// What playing adds to the game state: the keyboard-and-mouse input, the
// intents of the latest tick, the dropped items and creatures, the notice.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/input.hpp"
#include "app/player_slot.hpp"
#include "entities/ecs.hpp"
#include "world/block_change.hpp"

namespace morvatel {

struct World;
class BlockRegistry;
class WaterSystem;
class LavaSystem;

// A one-line notice; a new one replaces the old one.
struct Toast {
    std::string text;
    InputClock::time_point until;
};

struct PlayState {
    InputState input;          // player 1's keyboard and mouse
    PlayerIntent last_intent;  // player 1's intent of the latest tick
    std::map<std::size_t, std::uint32_t> swing_ticks;
    std::map<std::size_t, bool> sneaking;
    EntityStore entities;
    std::optional<Toast> toast;
    bool creative = false;
    std::uint64_t input_sequence = 0;

    void show(std::string text, double seconds);
};

// Everything one frame's interaction reads and writes, by reference, so the
// same code serves the game state and tests over a bare world.
struct PlayWorld {
    PlayWorld(World& w, const BlockRegistry& r, WaterSystem& wa, LavaSystem& la, std::vector<PlayerSlot>& s,
              PlayState& p, std::vector<BlockChange>& edits)
        : world(w), registry(r), water(wa), lava(la), slots(s), play(p), pending_edits(edits) {}

    World& world;
    const BlockRegistry& registry;
    WaterSystem& water;
    LavaSystem& lava;
    std::vector<PlayerSlot>& slots;
    PlayState& play;
    std::vector<BlockChange>& pending_edits;
    std::uint64_t tick_count = 0;
    std::uint32_t steps_this_frame = 0;
    PlayMode play_mode = PlayMode::Survival;
    // Meshes the chunk of a cell at once.
    std::function<void(BlockPos)> rebuild_chunk_at;
    // Queues the chunks whose light a change at a cell may have touched.
    std::function<void(BlockPos)> queue_light_remesh;
};

}  // namespace morvatel
