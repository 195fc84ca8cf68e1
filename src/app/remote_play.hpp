// Playing in a world another process runs: the server's messages applied to
// the desktop's world each frame, one input message a step, pings while
// paused, and the way back to the lobby when the connection goes. The rules
// run on the server; here the world only mirrors what it sends, plus the
// local player's own movement and edits, which the server then confirms.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/input_message.hpp"
#include "app/server_bags.hpp"
#include "common/error.hpp"
#include "models/cart_vertices.hpp"
#include "net/remote_client.hpp"
#include "net/remote_entities.hpp"
#include "save/world_save.hpp"
#include "sim/state/sim_state.hpp"

namespace morvatel {

struct GameState;
struct NetSession;

// A paused game keeps its place on the server with a ping this often.
inline constexpr auto PAUSED_PING_INTERVAL = std::chrono::seconds(15);
// How long a leaving game reads on for what the server still owes it.
inline constexpr auto LEAVE_WAIT = std::chrono::milliseconds(1500);
// How long a join waits for the server to show the player in its world. One
// that never does is left: what it hands over meanwhile is owed to a bag not
// yet back, and would otherwise be written for as long as it kept sending.
inline constexpr auto SHOW_WAIT = std::chrono::seconds(60);
inline constexpr std::string_view NEVER_SHOWN_TEXT = "This server never showed you in its world, so the game left it.";
inline constexpr std::string_view NEVER_SHOWN_KEPT_TEXT =
    "This server never showed you in its world, so the game left it. What it handed you is kept on this computer "
    "for your next visit.";
// Chunk columns beyond this (in chunks) would overflow block coordinates.
inline constexpr std::int32_t REMOTE_CHUNK_LIMIT = 1 << 27;

// What one use of the player's hands did to the bag, for the edits it made:
// what went into the bag (a break's drop, the empty bucket of a pour), what
// came out of it (a block placed, a seed sown, the full bucket), and what a
// full bag left lying. Undone once, when the server made none of its edits.
struct Prediction {
    std::uint64_t id = 0;
    std::vector<ItemStack> given;
    std::vector<ItemStack> taken;
    std::vector<std::pair<Entity, ItemStack>> spilled;
    std::vector<BlockPos> unsent;  // the cells of its edits not sent yet
    std::size_t waiting = 0;       // its edits sent and not settled
    bool made = false;             // the server made one of them
};

// An edit this game sent whose fate the server has not told yet.
struct OwnEdit {
    BlockPos cell;
    std::uint16_t left = 0;  // the block the edit left in the cell
    std::uint64_t tick = 0;  // the game's tick when it was sent
    WireItem held{};         // what the hand held for it
    std::uint64_t sequence = 0;    // the input that carried it
    std::uint64_t prediction = 0;  // what it did to the bag; 0 for nothing noted
};

struct RemoteGame {
    std::unique_ptr<RemoteClient> client;
    RemoteEntities entities;  // the server's mobs, items and other players
    RemoteCarts carts;
    std::uint32_t own_index = 0;
    std::string address;  // as typed, without an operator key: named where a world's name would be
    bool placed = false;  // the player stands at the server's spawn point
    std::chrono::steady_clock::time_point joined_at = std::chrono::steady_clock::now();
    // What the player's bag is kept under; none for a guest (see app/server_bags.hpp).
    std::optional<std::string> bag_key;
    // Where it was kept before the server proved its operator, if elsewhere.
    std::optional<std::string> former_key;
    // The first update after the join showed the player here: the bag comes
    // back once it is known, and the cells it was kept with were seen.
    std::optional<OwnPlace> first_place;
    bool bag_back = false;  // the kept bag was given back: the bag in hand is the player's
    // Coming back: the kept bags, the cells to see before choosing among
    // them, and the columns the server sent meanwhile.
    std::vector<server_bags::KeptBag> coming;
    server_bags::Place coming_at;
    std::vector<server_bags::Cell> to_see;
    // What the bag come back with left in its cells, as the return found it.
    std::vector<server_bags::Cell> came_back_cells;
    std::unordered_set<ColumnKey, ColumnKeyHash> sent_columns;
    std::chrono::steady_clock::time_point waiting_since{};
    std::uint64_t last_tick = 0;  // of the latest update that showed the player
    std::optional<std::uint64_t> first_input_tick;  // the last tick heard when the first input left
    std::uint64_t coming_ms = 0;  // when the first update after the join came, by the calendar
    ServerRunPacket coming_run;   // the run the server said it is, at the join (0s: untold)
    // The bag as kept on this computer and as held since (see server_bags::Keeper).
    server_bags::Keeper keeper;
    std::chrono::steady_clock::time_point kept_at{};
    server_bags::Holding holding;  // of the bag's key, while playing under it
    std::chrono::milliseconds hold_wait = server_bags::HOLD_WAIT;  // for a game this one takes over
    std::function<bool()> hold_between;  // run while it waits; see server_bags::hold
    // What the waits at the hold and at the goodbye are counted by.
    std::function<std::chrono::steady_clock::time_point()> hold_clock;
    bool keep_failing = false;  // said once, not every second
    // Cells the server's word settled otherwise than this game's edit left them.
    std::vector<server_bags::Cell> settled_cells;
    // Cells of this game's edits the server's word answered, made or not.
    std::vector<server_bags::Cell> answered_cells;
    // Every cell the kept bags and this game made: the server's word on one
    // of them is kept with the bag, whoever changed it.
    std::set<std::array<std::int32_t, 3>> own_cells;
    std::size_t cells_noted = 0;  // edits waiting to be sent whose cells the keeper has
    // The first record the server sent was taken: it is where the player
    // arrived, not a hit.
    bool record_seen = false;
    // The player's death as the server's record told it: shown here until
    // Respawn; after Respawn the record's word waits until the server has
    // heard it (an input with no health, then one with health).
    bool shown_dead = false;
    bool respawning = false;
    bool death_reported = false;
    std::chrono::steady_clock::time_point last_ping = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration ping_interval = PAUSED_PING_INTERVAL;
    // What the edits not settled yet did to the bag, oldest first.
    std::deque<Prediction> predictions;
    std::uint64_t next_prediction = 1;
    // Edits sent, oldest first, bounded, until the server tells their fate:
    // a refusal of a cell answers the oldest edit there, and the word that
    // every edit of the inputs up to a number is settled makes the rest.
    std::deque<OwnEdit> own_edits;
    // The server tells the fate of edits (it said so once): what it never
    // read by the goodbye was not made. Until then, edits not refused in
    // OWN_EDIT_TICKS are taken as made.
    bool tells_fates = false;
    std::uint64_t settled_through = 0;
    // What the hand held for the edits not sent yet.
    input_message::EditHands hands;
};

namespace remote_play {

// Puts a server's chunk section into the world: the column is generated from
// the seed first when it is not there yet, so the section's neighbours exist.
// Refuses sections outside the world's layers or coordinates and payloads that
// do not decode. The column is left for `relight_column`.
Result<ColumnKey> accept_chunk(SimState& sim, const ChunkDataPacket& packet);
// Lights a column afresh after server sections replaced some of its chunks.
void relight_column(SimState& sim, ColumnKey column);

// Remembers what one use of the hands that made `edits` did to the bag
// (`before` against `after`, slot by slot) and the items it spilled, until
// the server tells their fate.
void note_prediction(RemoteGame& game, std::span<const BlockChange> edits, const Inventory& before,
                     const Inventory& after, std::vector<std::pair<Entity, ItemStack>> spilled = {});
// The same for a use that made one edit, at `cell`.
void note_own_break(RemoteGame& game, BlockPos cell, const Inventory& before, const Inventory& after,
                    std::vector<std::pair<Entity, ItemStack>> spilled = {});
// Remembers the edits of an input as it goes to the server. `held` is what
// the hand held for them, as the input names it; `sequence` the input's
// number, by default the one the client stamps on its next input.
void note_sent_edits(RemoteGame& game, const std::vector<BlockChange>& sent, std::uint64_t tick, WireItem held = {},
                     std::uint64_t sequence = 0);
// The words of one update in order, with the server's word, among them,
// that the edits of the inputs up to a number are settled. Bedrock followed
// by another word on the same cell is the server refusing this game's oldest
// edit there: the use that made it undoes what it did to the bag, once none
// of its edits was made (what went in comes out as far as it is still there,
// what it spilled from the ground or the bag; what came out goes back in, or
// at `feet` when the bag is full). The edits of inputs told settled and not
// refused were made.
void settle_words(RemoteGame& game, std::span<const BlockChange> words, std::span<const EditsSettledMark> settled,
                  Inventory& bag, EntityStore& ground, std::array<float, 3> feet = {});
// At the goodbye of a server that tells fates: what it never read was not
// made, and what was never sent neither; the uses that made them are undone.
void undo_unread(RemoteGame& game, Inventory& bag, EntityStore& ground, std::array<float, 3> feet = {});
// Edits a server that does not tell fates has not refused for this long are
// taken as made.
inline constexpr std::uint64_t OWN_EDIT_TICKS = 20 * 30;
inline constexpr std::size_t OWN_EDITS_LIMIT = 256;

// ---- the game's own world -----------------------------------------------------------------
// What a frame takes of the server's messages into the game's own world and
// player, apart from the view: the desktop frame and the headless item check
// call these same functions.
// Sections from the server, after the ground is taken from it where the seed
// does not make it (by `take_ground`; the world's own when none): the
// columns touched, lit, for the view to draw.
std::vector<ColumnKey> take_chunks(SimState& sim, const RemoteGame& game, std::span<const ChunkDataPacket> packets,
                                   const std::function<void()>& take_ground = {});
// The server's words on cells; `changed` hears each cell taken, and whether its block changed.
void take_block_changes(SimState& sim, std::span<const BlockChange> changes,
                        const std::function<void(BlockPos, bool)>& changed = {});
// The player's own record among `players`: health and death as the server
// tells them (see `take_first_record`). True when it showed them dead now.
bool take_own_record(RemoteGame& game, PlayerSlot& s, std::span<const PlayerState> players);

// A returning player's bag waits for the cells it was kept with. The server
// sends a game that plays the columns it holds edited near the player,
// nearest first, as it loads them (COLUMNS_LOADED every LOAD_EVERY ticks)
// and no more than COLUMNS_SENT a tick. Only a cell whose column came is
// seen: a column not sent holds no edit of the server's world, or was not
// loaded yet, and the game cannot tell which. The wait ends once every cell
// within COME_BACK_COLUMNS of the player came, or the server has ticked past
// the time it takes to send them all since the game's first input (counted
// by its updates, so a slow server is waited for); and no later than
// COME_BACK_WAIT. The player stands
// still meanwhile.
inline constexpr std::int32_t COME_BACK_COLUMNS = 8;
inline constexpr std::uint64_t COLUMNS_LOADED = 4, LOAD_EVERY = 5, COLUMNS_SENT = 4;
// The game's first input reaching the server, which starts the sending, and
// columns its workers make or read some ticks after their load began (more
// on a busy machine).
inline constexpr std::uint64_t COME_BACK_SLACK_TICKS = 60;
inline constexpr auto COME_BACK_WAIT = std::chrono::seconds(10);
// Server ticks after the player's first update by which a column `ring`
// columns from them has come, if the server holds it edited.
std::uint64_t column_due_ticks(std::int32_t ring);
// The cells as the world shows them once the wait is over, or none while it
// goes on: those whose column the server sent (`sent`), as the world holds
// them (`block`). `ticks` counts the server's ticks since the game's first
// input left.
struct CellSight {
    std::function<bool(ColumnKey)> sent;
    std::function<std::uint16_t(const server_bags::Cell&)> block;
};
std::optional<std::vector<server_bags::Cell>> seen_cells(std::span<const server_bags::Cell> cells, ColumnKey around,
                                                         const CellSight& sight, std::uint64_t ticks,
                                                         std::chrono::steady_clock::duration waited);
// The cells of a return as the game's own world shows them: only those
// whose column the server sent are seen.
CellSight own_sight(const RemoteGame& game, SimState& sim);
// The player waits, unmoving, for their kept bag to come back.
bool waits_for_bag(const NetSession& net);

// ---- the bag ----------------------------------------------------------------------------
// The player's bag in a joined game apart from the frame and the window: the
// desktop game and the headless item check call these same functions. They
// see the player whose bag it is, the ground a full bag spills onto, the
// profile the bags are kept in, and the time.
struct BagPlay {
    PlayerSlot& player;
    EntityStore& ground;
    const BlockRegistry& registry;
    const std::filesystem::path& profile;
    std::chrono::steady_clock::time_point now;
    std::uint64_t unix_ms = 0;  // the same moment by the calendar: kept bags outlive the game
};
// The first record the server shows of the player: they face the way they
// faced when they left. True when this was it.
bool take_first_record(RemoteGame& game, PlayerSlot& s, const PlayerState& own);
// The kept bag was given back: the bag in hand is the player's to keep.
bool bag_is_theirs(const RemoteGame& game);
// The bag as kept: what the crafting grid and the cursor hold is the
// player's too, kept in the bag's free slots as closing the panel puts it
// there, and what the bag has no room for after its slots, so a game killed
// with the panel open, or left over a full bag, keeps it. With the game's own
// ground, what lies there (handed over or given back while the bag was full:
// no server knows of it) follows too, so no way out loses it.
PlayerSaveData kept_bag_of(const PlayerSlot& player, EntityStore* ground = nullptr);
// The kept bag back in the player's hands; what followed its slots goes back
// into the crafting grid, and what the grid cannot take lies at the feet.
void take_kept_bag(PlayerSlot& player, const PlayerSaveData& bag, EntityStore* ground = nullptr);
// The player is placed: the kept bags are read (after a game this one takes
// over wrote its bag) and the claim taken; the choice waits for the cells.
void begin_return(RemoteGame& game, const BagPlay& at);
// Columns the server sent while the bag waits for its cells.
void note_columns_sent(RemoteGame& game, std::span<const ChunkDataPacket> chunks);
// The bag the world the server runs agrees with comes back, with what was
// owed; none while the cells are still to come. The caller tells the player
// `server_bags::return_notice` of how it came back.
std::optional<server_bags::Return> finish_return(RemoteGame& game, const BagPlay& at, const CellSight& sight);
// The server's words on cells, answering this game's edits; `tick` is the
// game's, as its edits were sent with.
void settle_answers(RemoteGame& game, const BagPlay& at, std::span<const BlockChange> words, std::uint64_t tick);
// What the server handed over: into the bag once it is the player's, written
// before it is taken as given; before that, owed to the bag that comes back
// and written at once.
void take_grants(RemoteGame& game, const BagPlay& at, std::vector<InventoryGrantPacket> grants);
// The bag in hand, and where the server showed the player while they held it.
void note_bag(RemoteGame& game, const BagPlay& at, std::span<const OwnPlace> places);
// Writes what is held (see server_bags::Keeper); a failure is said once.
void write_bag(RemoteGame& game, const BagPlay& at, bool synced = true);
// The cells of the edits in `pending` the bag has not taken yet, noted in
// the step that made them and changed the bag: no bag is held, and so none
// kept, with an edit's change and without its cell.
void note_made(RemoteGame& game, std::span<const BlockChange> pending);
// The input of one fixed step with the edits `pending` holds (the rest wait),
// the bag written before edits leave. The caller sends it. None while the
// server has not shown the player yet and no edit waits.
std::optional<InputPacket> next_input(RemoteGame& game, const BagPlay& at, const PlayerIntent& intent,
                                      std::vector<BlockChange>& pending, std::uint64_t tick);
void keep_bag(RemoteGame& game, const BagPlay& at);
void keep_before_edits(RemoteGame& game, const BagPlay& at, std::optional<server_bags::Place> sent = std::nullopt);
void tend_bag(RemoteGame& game, const BagPlay& at);
// Once the server placed the player (and, signed in, showed them once) they
// stand at its spawn, and the kept bags are read. True when placed now.
bool place_player(RemoteGame& game, const BagPlay& at);
// What one frame takes in of the server's messages for the bag, after the
// world took the chunks and words: edits settled, the kept bag back once its
// cells are seen, grants, places. Returns how the bag came back, when it did.
std::optional<server_bags::Return> take_in(RemoteGame& game, const BagPlay& at, std::span<const ChunkDataPacket> chunks,
                                           std::span<const BlockChange> words, std::vector<InventoryGrantPacket> grants,
                                           std::uint64_t tick, const CellSight& sight);
// Says goodbye and reads on for what the server still owes (calling `between`
// while it waits, see RemoteClient::leave), then keeps the bag; `at` is none
// when there is no player to give to.
void leave_server(RemoteGame& game, const BagPlay* at, const std::function<bool()>& between = {});

// A game for an accepted connection: who the player is there, and the key
// their bag is kept under (see server_bags::key_of).
void set_up(RemoteGame& game, std::unique_ptr<RemoteClient> client, std::string_view typed_address);
// Enters the joined world: nothing is read from or written to a world folder;
// terrain the server has not sent is generated from its seed.
void enter(GameState& gs, std::unique_ptr<RemoteClient> client, std::string_view typed_address = {});
bool joined(const NetSession& net);
// Once a frame, playing or paused: takes what the server sent and applies it.
// A lost connection returns to the lobby with its text.
void intake(GameState& gs);
// After each fixed step: the step's input message, with the edits it made.
void send_step_input(GameState& gs);
// Every frame: a bag that changed is written, at most once a second.
void tend_bag(GameState& gs, std::chrono::steady_clock::time_point now);
// Before an input carrying edits goes: the bag as they left it is written at
// once (synced with the next write), so a game killed after keeps them.
void keep_before_edits(GameState& gs);
// Keeps the bag of a player signed in on the server now (every way out);
// nothing for a guest.
void keep_bag(GameState& gs);
// While paused: a ping every ping interval.
void keep_alive(GameState& gs, std::chrono::steady_clock::time_point now);
// Drops the connection; a joined client says goodbye with one leave message.
void drop(GameState& gs);

}  // namespace remote_play
}  // namespace morvatel
