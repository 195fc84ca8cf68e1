// The world step: every phase a named function over the simulation and its
// players, and the tables that order them for each way the world is run (the
// desktop game alone or hosting, a game joined to a server, the game server).
// A host supplies only what is its own: moving its players, what it draws,
// and emptying the outboxes of block changes, effects and notices.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/geom.hpp"
#include "items/inventory.hpp"
#include "sim/state/guests.hpp"
#include "sim/blocks/lightning.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel::sim {

struct TickContext;

// The places in the step where a host does its own part.
enum class HostStep : std::uint8_t {
    Requests,          // what the frame asked for (a workshop reset)
    Race,              // the running race: beacon, ghost samples, finish
    Autosave,
    DesignWardrobe,    // the player's designs written a while after a change
    VillageDiscovery,  // each player's visited villages are the host's
    MovePlayers,       // intents, physics and camera of the host's own players
    StreamColumns,
    RiderCameras,
    GuestPickups,      // the guests' pickups are handed to their games
    Markers,           // the renderer's overlay markers
    Narration,
    PlayerDeaths,      // graves, the death screen and respawns
    Respawn,           // only the respawns a player asked for
};

// What changed and has to be drawn again: the chunks of the outbox entries
// from `from` on, the chunks around relit cells, and any further chunks.
struct Redraw {
    std::size_t from = 0;
    std::vector<BlockPos> relit;
    std::vector<ChunkKey> chunks;
    bool at_once = true;  // meshed now rather than queued for the frame
};

struct TickHost {
    virtual ~TickHost() = default;
    // The host may renew the context's player lists when its players changed.
    virtual void own_step(HostStep step, TickContext& ctx) = 0;
    virtual void redraw(const Redraw& changed) { (void)changed; }
    // A bolt came down at this cell.
    virtual void lightning(BlockPos base, std::uint64_t seed) { (void)base, (void)seed; }
    // Whether a local player sneaks (their shots spare their own pets only then).
    virtual bool sneaking(std::size_t slot) const {
        (void)slot;
        return false;
    }
};

struct TickContext {
    SimState& sim;
    TickHost& host;
    // The host's own players, in slot order.
    PlayerList players;
    // What creatures see and hurt: the own players, then a hosted world's guests.
    PlayerList world_players;
    GuestList guests;
    bool peaceful = false;
};

struct Phase {
    std::string_view name;
    void (*run)(TickContext&);
};

// The desktop's own world, also while it hosts others.
std::span<const Phase> desktop_phases();
// A desktop game joined to a server: the rules run there, so here only the
// player moves (ahead of the server's word) and what it was handed settles.
std::span<const Phase> joined_phases();
// The game server's world.
std::span<const Phase> server_phases();
// A server serving a world its hosting game ticks: it only moves the guests.
std::span<const Phase> shared_world_phases();

// Runs the phases in order; `trace`, when given, receives each name.
void run_phases(std::span<const Phase> phases, TickContext& ctx, std::vector<std::string_view>* trace = nullptr);

// The world's own age, saturating.
void advance_world_age(SimState& sim);
// What world code wanted dropped becomes items on the ground.
void spawn_pending_drops(SimState& sim);
void advance_time_of_day(SimState& sim);

// The desktop's weather: a rain roll every 1200 ticks outside rain, and a
// strike every 160 ticks of thunder near player 1 (its column and top).
// A rain lasts its shortest length plus up to three steps more.
inline constexpr std::uint64_t RAIN_ROLL_EVERY = 1200;
inline constexpr std::uint64_t RAIN_SHORTEST = 1200;
inline constexpr std::uint64_t RAIN_LENGTH_STEP = 600;
inline constexpr std::uint64_t STRIKE_EVERY = 160;
std::optional<Strike> roll_weather(SimState& sim, std::optional<std::array<float, 3>> player1);
// The server's weather: windows of 1200 ticks, about 22 % of them rainy.
bool server_is_raining(std::uint64_t tick_count);

// The fluid step with every changed cell relit (a frozen lava flow stops
// glowing). Returns the changed cells in step order, repeats kept.
// lava_spread, when given, receives the cells lava flowed into (fire may
// light beside them).
std::vector<BlockPos> run_fluids(SimState& sim, std::vector<BlockPos>* lava_spread = nullptr);

// Entity physics and item lifetimes.
void run_entities(SimState& sim);
// Players walking over items take them into their inventory; the grants are
// returned in slot order (a server tells each remote game of its own).
struct PickupCandidate {
    std::size_t slot = 0;
    std::array<float, 3> position{};
    Inventory* inventory = nullptr;
};
std::vector<std::pair<std::size_t, ItemStack>> run_pickups(SimState& sim, std::vector<PickupCandidate> players);
// Guests walking over items take them into their records. The grants come
// back by player index, for the session to hand to each guest's game.
std::vector<std::pair<std::size_t, ItemStack>> run_guest_pickups(SimState& sim, const GuestList& guests);
// Keeps every player's body out of entity boxes, except riders.
void push_players(SimState& sim, const PlayerList& players);

// A digest of what the world holds in the given columns (blocks and meta):
// equal digests mean two simulations agree there.
std::uint64_t world_digest(const SimState& sim, std::span<const ColumnKey> columns);

}  // namespace morvatel::sim
