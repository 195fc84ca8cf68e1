// The authoritative world of a multiplayer session: its own world, block
// systems and one player record per slot. It knows nothing of connections;
// the hosted server feeds it inputs, ticks it and replicates it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/player_intent.hpp"
#include "net/protocol.hpp"
#include "save/save.hpp"
#include "common/repeated_lines.hpp"
#include "server/known_players.hpp"
#include "sim/edits/edits.hpp"
#include "sim/state/guests.hpp"
#include "sim/step/phases.hpp"
#include "sim/state/player_record.hpp"
#include "sim/state/sim_state.hpp"
#include "world/physics.hpp"

namespace morvatel {

using PublicKey = std::array<std::uint8_t, 32>;

// Largest horizontal step a server-driven player may take in one tick.
inline constexpr float SERVER_SPEED_CAP = 1.6335f;
// A server-driven player earns one step a tick and may bank this many, so a
// burst of steps after a slow frame is walked, but never faster than one a tick.
inline constexpr std::uint32_t BANKED_STEPS = 10;
// Steps waiting beyond this are dropped; their block edits go with the last
// one that waits.
inline constexpr std::size_t WAITING_STEPS = 20;
// A server applies at most this many block edits of one input; a client sends no more.
inline constexpr std::size_t BLOCK_EDITS_PER_INPUT = 4;
// Block edits kept with one waiting step at most.
inline constexpr std::size_t STEP_EDITS_LIMIT = 64;
// Refused edits of one guest waiting behind its steps, to be answered in turn.
inline constexpr std::size_t STEP_REFUSED_LIMIT = 4096;
// Where the first player of an empty server comes in.
inline constexpr std::array<float, 3> SERVER_SPAWN{0.5f, 80.0f, 0.5f};
// With nobody on the server, the columns this close to the spawn stay in play
// (5 × 5 columns, about 2 MB) and every other goes.
inline constexpr std::int32_t IDLE_KEEP_RADIUS = 2;

using PlayerBody = Player;

// A block a guest's game changed, what its hand held when it said so, and
// the input that carried it: the game is told when that input's edits are
// all settled.
struct GuestEdit {
    BlockChange change;
    WireItem held;
    std::uint64_t sequence = 0;
};

// One frame of a guest's game: how it moved, and the blocks it changed from
// where that move put it.
struct GuestStep {
    PlayerIntent intent;
    std::vector<GuestEdit> edits;
    // Edits of later inputs refused outright, answered after this step's own
    // so that the game hears of its edits in the order it made them.
    std::vector<GuestEdit> refused;
    // How many of the edits may take effect: those refused do not count.
    std::uint32_t edit_budget = BLOCK_EDITS_PER_INPUT;
};

// An edit the server did not make, for whatever reason: the guest's game is
// told so, with the cell as it stands, and undoes its own prediction.
struct RefusedEdit {
    std::size_t slot = 0;
    GuestEdit edit;
};

// The item the guest's hand held for the edit, as the server's rules use it:
// what a placement put down or another use used. None for an empty hand or a
// name no item has; the wire's game names it from before the step, so the
// last of a stack is still named.
std::optional<Item> placed_from_hand(const GuestEdit& edit);

// A player of the session: the shared player record plus what the server
// keeps of the connection's game. Only a server-driven player's body is
// stepped here; a client-driven one reports its position.
struct ServerPlayer : PlayerRecord {
    // The steps to take, oldest first: a game that draws few frames sends its
    // steps in bursts, and each one is walked, its edits checked from where it
    // stands after it.
    std::deque<GuestStep> steps;
    std::uint32_t step_credit = 0;
    std::string name;
    std::uint64_t last_input_seq = 0;
    std::uint64_t skin_key = 0;
    float move_speed = 0;
    std::uint16_t held_id = 0;
    std::uint8_t held_kind = 0;
    bool server_driven = false;
    bool connected = true;
    bool joined = false;  // set by the hosted server; only joined players pick items up
    bool sneaking = false, swinging = false;
    // A guest's game has shown this death: it reported no health since.
    bool death_shown = false;
    std::optional<PublicKey> verified_key;
    // What a signed-in player did here, kept with their record.
    KeptDeeds deeds;

    static ServerPlayer make(std::array<float, 3> spawn);
    // Queues a step behind those waiting; past WAITING_STEPS + 1 only its
    // edits are kept, with the last step, as many as it holds; the rest wait
    // there to be refused. Returns the edits past what may wait.
    [[nodiscard]] std::vector<GuestEdit> queue_step(GuestStep step);
    // Edits refused now wait behind the steps queued before them, when so
    // many may wait; returns those that may not.
    [[nodiscard]] std::vector<GuestEdit> refuse_in_turn(std::vector<GuestEdit> edits);
};

// One physics step of a server-driven player; the game's player physics plugs
// in here, and tests put in a step of known length.
using PhysicsStep = std::function<void(PlayerBody&, const PlayerIntent&, const Camera&, const World&,
                                       const BlockRegistry&, PlayMode)>;
void player_physics_step(PlayerBody& body, const PlayerIntent& intent, const Camera& camera, const World& world,
                        const BlockRegistry& registry, PlayMode mode);

// Columns kept in play around each player unless the server is told otherwise.
inline constexpr std::uint32_t SERVER_RENDER_DISTANCE = 10;

struct GameServer {
    std::string world_name;
private:
    std::unique_ptr<SimState> own_sim_;  // absent while serving a world someone else runs
public:
    // The world served: its own, or the hosting game's, which that game ticks.
    SimState& sim;
    std::vector<ServerPlayer> players;
    std::uint32_t seed = 0;
    std::uint32_t render_distance = SERVER_RENDER_DISTANCE;
    // Items picked up this tick, per slot, for the hosted server to grant.
    std::vector<std::pair<std::size_t, ItemStack>> pending_grants;
    // Guests' edits refused since the hosted server last answered them.
    std::vector<RefusedEdit> refused_edits;
    bool creative = false;
    std::string difficulty;
    // This run of the server (a number drawn at start, never 0) and the tick
    // its players were last shown, which every save records; and what the
    // save it loaded recorded (0 and 0: none said). See ServerRunPacket.
    std::uint64_t run = 0;
    std::uint64_t run_tick = 0;
    std::uint64_t saved_by = 0, saved_at = 0;
    // The signed-in players who have played here, by verified key (hex): kept
    // beside the world, so one who comes back, after a restart too, gets
    // their place, health and what the server holds of their things. At most
    // known_players_limit, set before the load; past it the least missed are forgotten.
    KnownPlayers known_players;
    std::size_t known_players_limit = KNOWN_PLAYERS_DEFAULT;
    RepeatedLines forget_lines{std::chrono::seconds(60)};
    PhysicsStep physics = player_physics_step;
    // Receives the name of each phase as a tick runs it.
    std::vector<std::string_view>* phase_trace = nullptr;
    // Warnings a guest's inputs can cause every tick, summarised per guest.
    RepeatedLines peer_lines{std::chrono::seconds(5)};

    GameServer(std::size_t local_players, std::string world_name, std::uint32_t seed);
    // Serves a world that stays the caller's: it is neither reset nor ticked here.
    GameServer(SimState& shared, std::size_t local_players, std::string world_name, std::uint32_t seed);
    bool serves_shared_world() const { return !own_sim_; }
    // The remote players who joined and are still connected, as the world's
    // rules see them.
    sim::GuestList guests();

    // Loads the saved world or generates a new one around player 0. A world.dat
    // that exists but cannot be read is an error, and nothing is generated into
    // the half-loaded world.
    Status initial_load();
    // One step of the world served; a shared world's owner runs its rules, so
    // here only the server-driven players move.
    void tick();
    // Gathers what a save writes, on the tick's thread; the write may go elsewhere.
    Result<save::SaveSnapshot> gather_save();
    Status save();
    // Keeps at most `limit` known players from now on, forgetting at once those past it.
    void set_known_players_limit(std::size_t limit);
    // Takes a joined signed-in player's record into known_players; a guest's is not kept.
    void remember_player(std::size_t slot);
    // A player who left: remembered as above. The slot's record stays until
    // the slot is taken again, as nobody's: nothing is paid into it, and
    // creatures neither chase nor spawn by it.
    void let_go(std::size_t slot);
    // Gives a player who joined with a verified key the record kept for it;
    // false when there is none. One who left dead comes back at its spawn point.
    // From here until let go, the key's record is never forgotten.
    bool welcome_back(std::size_t slot);

    bool column_loaded(std::int32_t x, std::int32_t z) const { return sim.world.is_loaded_at(x, z); }
    // Chunks held in memory: those in play and edited ones let go but not saved yet.
    std::size_t chunks_held() const;
    // Whether any player is connected.
    bool occupied() const;
    PlayerList player_list();
    // The edit rules over this session's players; edits land in `sim.changes`.
    EditContext edit_context();
    // Walks a guest's steps still waiting, each with its edits, as the ticks
    // would have: a guest who leaves goes as far as its last input took it.
    void settle_waiting_steps(std::size_t slot);

private:
    void drop_players_to_ground();
};

class MemoryGiver;

// What a long-running server does about memory: with nobody on it, edited
// columns it let go are written at once rather than at the next autosave, and
// once many chunks have gone the freed memory is handed back to the system.
struct MemoryUpkeep {
    // Chunks that must have gone since the last hand-back (about 6 MB), and
    // the ticks between two hand-backs.
    static constexpr std::size_t GIVE_BACK_CHUNKS = 512;
    static constexpr std::uint64_t GIVE_BACK_TICKS = 200;

    std::size_t peak_chunks = 0;
    std::optional<std::uint64_t> last_give_back;
    std::shared_ptr<MemoryGiver> giver;  // started at the first hand-back

    // A save is due to let go of the edited columns nobody is near.
    static bool save_due(const GameServer& gs);
    // Called after each tick; true when it asked for memory to be handed back,
    // which happens beside the tick, never on it.
    bool after_tick(const GameServer& gs);
};

using sim::server_is_raining;

// Where a player stands, looks and how hurt it is: all a record alone tells.
PlayerState record_player_state(const PlayerRecord& player, std::uint32_t player_index);
// The record's part and what the server knows of the player's hand and gait.
PlayerState collect_player_state(const ServerPlayer& player, std::uint32_t player_index);

// A guest's game shows its death from the record and reports no health while
// it does; health reported after that is its Respawn, which gets the record up
// at its spawn point. Health reported before the game knew of the death is no answer.
void take_reported_life(ServerPlayer& player, float reported_health);

}  // namespace morvatel
