// The one simulation that the desktop game and the game server both run: the
// world with its block systems, the entities, the clock and the weather, as a
// plain aggregate. The rules over it are free functions (edits, phases,
// streaming, saving); each host keeps its players and calls them from its tick.
// Owned by one thread (the game's main thread or the server loop); no locks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/player_intent.hpp"
#include "sim/state/challenge_notes.hpp"
#include "sim/state/column_builds.hpp"
#include "sim/state/payout.hpp"
#include "sim/state/effects.hpp"
#include "sim/state/notices.hpp"
#include "entities/ecs.hpp"
#include "world/block.hpp"
#include "world/block_change.hpp"
#include "world/exhibit.hpp"
#include "save/workshop_projects.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/fire.hpp"
#include "worldgen/leaf_decay.hpp"
#include "worldgen/lava.hpp"
#include "worldgen/water.hpp"

namespace morvatel {

struct PlayerRecord;

// A new desktop world starts mid-morning, a server's world at 6000: each
// host's start time is its own and is passed in when a world begins.
inline constexpr std::uint32_t DESKTOP_START_TIME = 7500;
inline constexpr std::uint32_t SERVER_START_TIME = 6000;

struct SimClock {
    std::uint64_t tick_count = 0;
    std::uint32_t time_of_day = DESKTOP_START_TIME;
    std::uint32_t time_step = 1;
    std::uint32_t block_step = 0;  // counts ticks for the block group, run every BLOCK_STEP_EVERY
};
inline constexpr std::uint32_t BLOCK_STEP_EVERY = 4;

struct Weather {
    std::uint64_t rain_until = 0;
    std::uint64_t thunder_until = 0;
    float lightning_flash = 0.0f;
};

struct SimState {
    BlockRegistry registry;
    World world;
    BiomeGenerator biomes{42};
    WaterSystem water;
    LavaSystem lava;
    LeafDecaySystem leaf_decay;
    FireSystem fire;
    EntityStore entities;
    SimClock clock;
    Weather weather;
    PlayMode play_mode = PlayMode::Survival;
    bool fire_spread = true;
    bool commands_enabled = true;
    bool explosives_enabled = true;
    // Sats on, no skim, no reserve: every payout that is allowed pays in full.
    EconomyRates economy_rates;
    std::vector<Exhibit> exhibits;
    WorkshopProjects workshop_projects;
    // Block changes of this step, for whoever mirrors the world (the server's
    // clients, the desktop's outgoing edits); the host empties it.
    std::vector<BlockChange> changes;
    // Tones and particles asked for by the rules, newest last.
    std::vector<SimEffect> effects;
    // Notices for the players, oldest first; the host shows or drops them.
    std::vector<SimNotice> notices;
    // Columns the void repair has regenerated once already.
    std::unordered_set<ColumnKey, ColumnKeyHash> repaired_columns;
    // Saves gathered so far, and for each parked column (World::parked_columns)
    // how many had been gathered when it was parked: every later save holds it.
    std::uint64_t saves_gathered = 0;
    std::unordered_map<ColumnKey, std::uint64_t, ColumnKeyHash> parked_since;
    // Edited columns let go once a save holding them was written, read back
    // from it when they return; true while the newest copy is the autosave's.
    std::unordered_map<ColumnKey, bool, ColumnKeyHash> released_columns;
    std::string save_folder;  // the folder released columns are read back from
    ColumnBuilds builds;
    // Challenge events of this step, oldest first; the host takes or drops them.
    std::vector<ChallengeNote> challenge_notes;
    // Deep stone first laid bare by a break, and the tick it was; only such
    // stone can yield the rare gem, and less the longer it lies open.
    std::map<BlockPos, std::uint64_t> exposed_deepstone;
    // The world's proof-of-play key and the seed it was derived from; never saved.
    std::uint32_t pop_key_seed = 0;
    std::array<std::uint8_t, 32> pop_key{};
    bool pop_key_set = false;
    // The world's first gem was found: read with the world's metadata, set by
    // the claim even when the record could not be written.
    bool first_gem_found = false;
    // Each running auction's bidders (owner numbers) and the best bid of
    // each, so a lot whose winner cannot pay goes down the line; never saved,
    // so an auction read from a save knows its high bid alone.
    std::map<BlockPos, std::map<std::uint64_t, std::uint64_t>> auction_bids;
};

// The players a rule sees, in slot order; hosts keep richer records.
using PlayerList = std::vector<PlayerRecord*>;

namespace sim {

// Empties everything that belongs to one world; options of the world record
// and the registry stay.
void reset(SimState& sim, std::uint32_t seed, std::uint32_t start_time);

// Puts a notice for one player in the outbox.
inline void tell(SimState& sim, std::size_t slot, std::string text, double seconds) {
    sim.notices.push_back({SimNotice::To::Player, slot, std::move(text), seconds});
}
// A notice for whoever is looking; `about` names the player it concerns.
inline void tell_everyone(SimState& sim, std::string text, double seconds, std::size_t about = 0) {
    sim.notices.push_back({SimNotice::To::Everyone, about, std::move(text), seconds});
}

}  // namespace sim

}  // namespace morvatel
