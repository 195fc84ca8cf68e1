// What playing adds to the game state: the keyboard-and-mouse input, the
// intents of the latest tick, the dropped items and creatures, the notice.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "app/input.hpp"
#include "app/player_slot.hpp"
#include "sim/edits/edits.hpp"
#include "sim/state/sim_state.hpp"
#include "world/block_change.hpp"

namespace morvatel {

struct RemoteGame;

// A one-line notice; a new one replaces the old one.
struct Toast {
    std::string text;
    InputClock::time_point until;
    InputClock::time_point raised{};  // of two notices, the one raised later shows
};

struct PlayState {
    InputState input;          // player 1's keyboard and mouse
    PlayerIntent last_intent;  // player 1's intent of the latest tick
    std::map<std::size_t, std::uint32_t> swing_ticks;
    // The server's or guests' players by player index.
    std::map<std::size_t, std::uint32_t> remote_swing_ticks;
    std::map<std::size_t, bool> sneaking;
    std::optional<Toast> toast;
    // Split-screen players 2 to 4 read their own notices in their own view.
    std::map<std::size_t, Toast> slot_toasts;
    std::uint64_t input_sequence = 0;
    // The block edits the players made since the last step, which a replay keeps.
    std::vector<BlockChange> own_edits;

    // One-time hints already shown while the game runs.
    std::set<std::uint8_t> hints_shown;

    void show(std::string text, double seconds);
    // A notice for one player: player 1's is the shared notice line.
    void show_to(std::size_t slot, std::string text, double seconds);
    // Shows a hint the first time its id comes up; false after that.
    bool hint_once(std::uint8_t id, std::string text, double seconds);
    // Shows the rules' notices in the order they were told and empties the outbox.
    void show_notices(std::vector<SimNotice>& outbox);
};

// Everything one frame's interaction reads and writes, by reference, so the
// same code serves the game state and tests over a bare simulation.
struct PlayWorld {
    PlayWorld(SimState& s, std::vector<PlayerSlot>& sl, PlayState& p, std::vector<BlockChange>& edits)
        : sim(s), world(s.world), registry(s.registry), slots(sl), play(p), pending_edits(edits) {}

    SimState& sim;
    World& world;
    const BlockRegistry& registry;
    std::vector<PlayerSlot>& slots;
    PlayState& play;
    std::vector<BlockChange>& pending_edits;
    std::uint32_t steps_this_frame = 0;
    // The server's game this one joined, if any: what its wire cannot carry is refused.
    RemoteGame* joined = nullptr;
    std::uint32_t open_edit_scopes = 0;
    // Meshes the chunk of a cell at once.
    std::function<void(BlockPos)> rebuild_chunk_at;
    // Queues the chunks whose light a change at a cell may have touched.
    std::function<void(BlockPos)> queue_light_remesh;
    // The game's build guide, which a plan laid without its blocks replaces.
    std::optional<build_guide::BuildGuide>* build_guide = nullptr;

    bool creative() const { return sim.play_mode == PlayMode::Creative; }
    // Draws, closes and tells what edits left: meshes, light, panels on
    // removed blocks, the notices and tool wear.
    void take(EditEvents& events);
};

// The shared edit rules over this frame's players. What the rules leave is
// taken when the scope ends, so every path out of a use draws and tells it.
class EditScope {
public:
    explicit EditScope(PlayWorld& pw);
    ~EditScope();
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;
    EditContext ctx;

private:
    PlayWorld& pw_;
    EditEvents events_;
    std::size_t edits_before_;
    // A joined game's bag and what lay on its ground before the outermost
    // scope: what the edits made of them is what their refusal undoes.
    std::optional<Inventory> bag_before_;
    std::set<Entity> lying_before_;
};

}  // namespace morvatel
