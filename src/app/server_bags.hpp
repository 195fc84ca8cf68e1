// What a joined game holds of its player and the server never hears of: the
// bag, the armour worn, the hotbar selection, hunger and the spawn point its
// deaths go back to. For a server joined signed in it is kept in the profile
// per server, world and key, written within a second of each change and at
// every way out, and given back on the next signed join there; the server
// gives back the place and health itself. A guest has no key to be known by,
// so nothing is kept for one.
//
// Within one run of a server the world never goes back: a cell another
// player changed while this one was away is no sign of it. Each run of a
// server says which it is (a number drawn as it starts), and each bag keeps
// the run it was last shown a place in: the same number is the same run,
// whatever the clocks and ticks say; then only cells the server never
// answered decide. (With a server or a bag that never said, a first tick
// past the last one this game saw by no more than the time since, of a
// server that has run longer than that time, is taken for the same run.)
//
// A world can go back in time under the game's feet (a server killed and
// started from its save, a backup put back) or be another world with the same
// seed. So each bag is kept with the cells the game dug and placed before it
// held it (noted in the step that made them, so no bag is kept with an
// edit's change and without its cell), and with the places the server showed
// the player at meanwhile. On a join the game looks at those cells as the
// server's world shows them, once it sent their columns: the newest bag whose
// cells agree is the one the world went back to (a tick counted from each
// start of the server cannot tell a restart once the new run has ticked
// longer). A cell the world's own rules changed from what the game left
// (a crop grown, sand fallen, water flowed in) agrees with that edit. A cell
// whose column the server did not send is not seen: it says nothing. Places
// break ties between bags the cells cannot tell apart, and decide alone where
// the cells cannot be seen.
//
// The file is a journal: a write appends one small record, so the bag can be
// kept before every edit and grant without writing the whole file on the
// frame; it is written whole now and then (after a join, at a leave, and when
// the journal has grown), which also thins each key's oldest bags, by a
// worker of its own: the frame never waits on that.
//
// A game that joins takes the key's claim: a game it took over, hung and woken
// later, finds the claim gone and never writes over the newer game's bag.
//
// Two servers of one operator with one seed are one key, each with a world of
// its own: a return chooses among the bags the server it reached showed the
// player with, and never sets another's aside (see `bags_for`). On a first
// visit to one, the cells choose among them all: a world without their edits
// comes back as the bag from before them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "save/kept_players.hpp"
#include "sim/state/player_record.hpp"

namespace morvatel {

class RemoteClient;

namespace server_bags {

inline constexpr std::string_view FILE_NAME = "server_bags.dat";
inline constexpr std::string_view LOCK_NAME = "server_bags.lock";
inline constexpr std::string_view HOLDS_DIR = "server_bags.held";
// A changed bag is written at most this long after the change, and no more
// often: a kill loses at most this much of it.
inline constexpr auto KEEP_WITHIN = std::chrono::seconds(1);

// The server an address reaches, whatever it was called: no scheme, path or
// pin, the host in lower case, every loopback name as one and the port always
// given ("ws://LocalHost:7/ws" and "127.0.0.1:7" are both "loopback:7").
std::string server_of(std::string_view address);
// "<server> world <seed> <player key>": the server by the operator it proved
// to be, else by `server_of` the address; the world by the seed it serves.
// Where that would not fit a record, the server is named by a digest of it.
// None for a guest or before the server accepted the join.
std::optional<std::string> key_of(const RemoteClient& client, std::string_view address);
// The key by `server_of` the address, where `key_of` names the server by its
// operator: what was kept before the server proved who it is.
std::optional<std::string> address_key_of(const RemoteClient& client, std::string_view address);

// Bags kept for one key at most, and places kept with one bag at most: past
// them the oldest go, but never the first bag, which the world held the player
// with when they first came.
inline constexpr std::size_t BAGS_PER_KEY = 128;
inline constexpr std::size_t PLACES_PER_BAG = 128;
// Bags in the whole file at most, those set aside included.
inline constexpr std::size_t BAGS_LIMIT = 8192;

// A cell the game dug or placed, and the block it left there (or that the
// server's word on it then showed, as when it refused the edit).
struct Cell {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint16_t block = 0;

    bool operator==(const Cell&) const = default;
    static constexpr auto FIELDS = std::tuple{&Cell::x, &Cell::y, &Cell::z, &Cell::block};
};
// Cells kept with one bag at most: past it the oldest go (what the choice can tell, not what is kept).
inline constexpr std::size_t CELLS_PER_BAG = 1024;
// Adds a cell; a cell already there takes the later block.
void add_cell(std::vector<Cell>& cells, const Cell& c);

// An item the server handed over while no bag was in hand: owed to whichever
// bag comes back.
struct Owed {
    std::uint8_t kind = 0;
    std::uint16_t id = 0;
    std::uint32_t count = 0;

    bool operator==(const Owed&) const = default;
    static constexpr auto FIELDS = std::tuple{&Owed::kind, &Owed::id, &Owed::count};
};
// Items owed under one key at most (one entry an item).
inline constexpr std::size_t OWED_LIMIT = 4096;
// Adds to what is owed, merged by item; false when the list is full.
bool add_owed(std::vector<Owed>& owed, const Owed& o);

// A place and look the server showed the player at, and the tick of the
// update that did.
struct Place {
    float x = 0, y = 0, z = 0, yaw = 0, pitch = 0;
    std::uint64_t tick = 0;

    bool operator==(const Place&) const = default;
    static constexpr auto FIELDS =
        std::tuple{&Place::x, &Place::y, &Place::z, &Place::yaw, &Place::pitch, &Place::tick};
};

// One bag as the player held it, where the server showed them meanwhile, and
// the cells the game dug and placed since the bag before, up to the moment it
// first held this one.
struct KeptBag {
    std::string key;
    PlayerSaveData bag;
    std::vector<Place> places;  // oldest first
    std::vector<Cell> cells;
    // Cells the server's word answered since the bag before, as it left them:
    // within one run of the server they are what they are for good.
    std::vector<Cell> answered;
    // When the game was last shown a place with this bag (ms since the Unix
    // epoch, the game's clock; 0 unknown), and by which server (`server_of`
    // its address): one operator's servers share a key, not a run.
    std::uint64_t heard_at = 0;
    std::string heard_from;
    // The run of that server it was last shown a place in (see ServerRunPacket; 0 unknown).
    std::uint64_t run = 0;

    bool operator==(const KeptBag&) const = default;
};

// Adds a place the player stood at; the same spot and look again only moves its tick on.
void add_place(std::vector<Place>& places, const Place& p);

// Everything the file keeps, as its records leave it.
struct Journal {
    std::vector<KeptBag> bags;                              // every key's, oldest first
    std::vector<std::pair<std::string, std::vector<Owed>>> owed;  // by key
};
// Reads a file of bags of any form. Older forms (one bag a key; bags without
// cells) read as bags without cells. A record cut short at the end (a game
// killed while writing) is left out quietly; damage elsewhere (a record that
// does not check is damage, however well it reads) is told in `damage`, and
// what reads is kept. A key with many bags is thinned as it reads (see
// `thin`), so no length of one key's history costs another key its bags.
Result<Journal> decode_journal(std::span<const std::uint8_t> bytes, std::string& damage);
// The file's bytes for a journal, written whole.
std::vector<std::uint8_t> encode_journal(const Journal& journal);
// Keeps each key's bags within BAGS_PER_KEY by merging its older bags in pairs
// (the cells of the one that goes pass to the next, so the choice still sees
// them), and the file within BAGS_LIMIT (bags set aside go first). In time
// near linear in the bags and their cells.
void thin(Journal& journal);

// The bags kept under `key`, oldest first; the last is the latest. A damaged
// file is kept aside and counts as none.
std::vector<KeptBag> bags_of(const std::filesystem::path& profile, std::string_view key);
// The latest bag kept under `key`, if any.
std::optional<PlayerSaveData> find(const std::filesystem::path& profile, std::string_view key);
// What the server handed over under `key` while no bag was in hand.
std::vector<Owed> owed_of(const std::filesystem::path& profile, std::string_view key);
// Adds `held` (oldest first) to what is kept under `key`: a bag equal to the
// latest kept and without cells only adds its places. Appended to the file
// under a lock, so two games on one profile lose none of each other's bags; a
// kill leaves the record whole or out. With `settles_owed` the first of
// `held` took in what was owed, which is owed no more. With a `claim`, nothing
// is written once another game took the key over since (see `claim`).
// Unsynced, it is only safe from a kill of the game, not from a power cut: a
// synced write follows soon.
Status keep(const std::filesystem::path& profile, std::string_view key, std::span<const KeptBag> held,
            bool synced = true, std::uint64_t claim = 0, bool settles_owed = false);
Status keep(const std::filesystem::path& profile, std::string_view key, const PlayerSaveData& bag);
// Adds to what is owed under `key` (same record rules as `keep`).
Status keep_owed(const std::filesystem::path& profile, std::string_view key, std::span<const Owed> owed,
                 bool synced = true, std::uint64_t claim = 0);
// Writes the file whole, thinned (see `thin`), with no record cut short.
Status compact(const std::filesystem::path& profile);
// The same, holding the lock only at the end: the file as it stands is read
// and thinned, its new form written aside; then, under the lock, the records
// appended meanwhile are copied after it and it is renamed over the file. A
// kill at any moment leaves the file as it was or the new one, each with
// every bag. Nothing is done when another write made the file whole
// meanwhile, or when `go_on`, asked between the steps, says to stop.
Status compact_aside(const std::filesystem::path& profile, const std::function<bool()>& go_on = {});
// Asks for `compact_aside` on a worker thread of its own, so the frame never
// waits on it; a profile already waiting its turn is done once. A game that
// quits gives up the one in hand.
void compact_later(const std::filesystem::path& profile);
// Until every compaction asked for is done.
void wait_for_compactions();
// Journal bytes past which a game writes the file whole again (or half the
// file, if more), after a synced write and after what is owed was written.
inline constexpr std::uint64_t COMPACT_AFTER_BYTES = 1 << 20;
// Moves what is kept under `from` to `to`, after anything `to` has.
Status rename(const std::filesystem::path& profile, std::string_view from, std::string_view to);
// One operator's servers share a key, each with a world of its own: a return
// to the server `from` (`server_of` its address) chooses among the bags that
// server showed the player with and those no server did, and on a first
// visit there among them all. Another server's bags are neither chosen by
// this one's cells nor set aside by its return.
std::vector<KeptBag> bags_for(std::span<const KeptBag> bags, std::string_view from);
// Keeps the first `count` bags of `key` (counted as `bags_for` gives them for
// `from`; all of them without it) under it and sets the rest aside under
// "<key> aside <unix time>", where no join finds them, save another server's.
Status set_aside(const std::filesystem::path& profile, std::string_view key, std::size_t count,
                 std::string_view from = {});

// A game playing under a key holds it. A second game on this profile joining
// under the same key takes the first one's place on the server: the first is
// let go and writes its bag as it goes, and the hold makes the second wait
// for that before it reads. Let go when the Holding goes.
class Holding {
public:
    Holding() = default;
    explicit Holding(int fd) : fd_(fd) {}
    Holding(Holding&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Holding& operator=(Holding&& o) noexcept {
        if (this != &o) {
            release();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Holding() { release(); }
    bool held() const { return fd_ >= 0; }

private:
    void release();
    int fd_ = -1;
};
inline constexpr auto HOLD_WAIT = std::chrono::seconds(3);
// Takes the hold on `key`, waiting up to `wait` for another game to let it go.
// Without it (the other game hangs, or no profile folder) the game goes on
// and the Holding is empty. While it waits, `between` runs in place of a
// sleep (the games of one process taking turns), and stops the wait by
// returning false; the wait is counted by `clock` (the steady clock when none).
Holding hold(const std::filesystem::path& profile, std::string_view key,
             std::chrono::milliseconds wait = HOLD_WAIT, const std::function<bool()>& between = {},
             const std::function<std::chrono::steady_clock::time_point()>& clock = {});
// Claims `key` for a game that comes back under it, whether or not it got the
// hold: a fresh number, which its writes carry. A game that was taken over
// (hung past the hold's wait and woken) finds another number and writes no more.
std::uint64_t claim(const std::filesystem::path& profile, std::string_view key);

// Whether another game claimed `key` since this one took `claim` (none: no).
bool claimed_by_another(const std::filesystem::path& profile, std::string_view key, std::uint64_t claim);

// Which of the kept bags a join comes back with, given the place and look the
// server put the player at (with the tick of the first update after the
// join), and the cells of the bags as the server's world shows them now
// (`cells_to_see`; a cell left out was not seen).
//
// Seen cells decide: each bag expects the block the game last left in each of
// its cells up to it, and a cell the game only touched later to hold anything
// but what that later edit left. The bags that disagree with the fewest cells
// are the world's; of them the newest held at the place and look the server
// gave back, else at that spot, else within a step, else the newest. With no
// cell seen, places and ticks decide alone: the newest bag held at that place
// and look, else at that place; after a restart from a save the run last
// heard made after its last word, the latest; else the one held nearest it.
// Within one run the world never goes back: a server that puts the player at
// an older place of theirs (where they first came) let them go to make room,
// and the latest bag stays. After a restart from a save that the run the
// bags heard made at a tick the game had been shown already, no bag from the
// first edit made after that word on is the world's.
enum class Return {
    Latest,       // the world is as the bag last saw it
    StoodStill,   // it went back to a save made where the player stood, and some of their cells were not seen
    Earlier,      // it went back to an earlier point of its life
    NotHeld,      // it never held the player at any point the bags know
    Anew,         // none of what the player did here is in it: a new world, or one saved before they came
    Forgotten,    // within one run the server started the player again where they once were: it had let them go
    NotMade,      // within one run: what the game last sent before it went was never made (turned down, or lost)
};
struct Choice {
    Return how = Return::Latest;
    std::size_t count = 0;  // bags that stay kept; the one come back with is the last of them
};
// The server a return reached (`server_of` its address), and when the first
// update after the join came (ms since the Unix epoch, the game's clock; 0
// unknown).
struct Via {
    std::string_view from;
    std::uint64_t now_ms = 0;
    // The run of the server it reached, and the run and tick its world was
    // last saved at, as the server said (0: untold).
    std::uint64_t run = 0;
    std::uint64_t saved_by = 0, saved_at = 0;
};
Choice choose(std::span<const KeptBag> bags, const Place& at, std::span<const Cell> seen, const Via& via);
// The same, by the server's address and the time alone.
Choice choose(std::span<const KeptBag> bags, const Place& at, std::span<const Cell> seen = {}, std::uint64_t now_ms = 0,
              std::string_view from = {});
// How far the game's clock may lag the server's ticks when telling its run:
// an update that reached the game late, or was read a slow frame later, by
// more than a server takes to start again.
inline constexpr std::uint64_t SAME_RUN_SLACK_TICKS = 10;
// Whether the server the player came back to at `at`, through `via`, is the
// run the game last heard with `bags`: the run each said it was, where both
// did. A server or a bag that never said (an older server, or a bag kept
// before runs were) is judged by its ticks, which only grow within one run
// and start afresh with each, though a new run may have ticked longer
// already: by the time since the game last heard, then.
bool same_run(std::span<const KeptBag> bags, const Place& at, const Via& via);
// The cells a choice among `bags` reads, each once.
std::vector<Cell> cells_to_see(std::span<const KeptBag> bags);
// What a return with the first `count` of `bags` found of the player's own
// cells: each one the game had left a block in by then, as the world shows
// it (the server's word on it, which stands within the run), and those of
// them another player changed since. The bags kept after the return hold
// them as found, so a later choice does not take such a cell for the world
// going back past the player's edit.
struct Found {
    std::vector<Cell> shown, changed;
};
Found found_on_return(std::span<const KeptBag> bags, std::size_t count, std::span<const Cell> seen);
// What the game left in each cell by the `count`-th bag: the cells the bags
// up to it name, each with the block the latest of them left there.
std::vector<Cell> left_by(std::span<const KeptBag> bags, std::size_t count);
// How near a place must be to count when none is the one the server gave back.
inline constexpr float NEAR_ENOUGH = 1.0f;
// The line the player is told on coming back other than with their latest bag.
std::string_view return_notice(Return how);

// What a joined game holds of its bag between writes, as plain data: the
// game and a headless check of it call the same functions on it. In play:
// `note_cells` as edits are made (and as the server's word on them comes),
// then `note` with the bag in hand and the places shown since; `write`
// before an input with edits leaves and before a grant is taken as given
// (unsynced), and within KEEP_WITHIN of any change and at every way out
// (synced). Grants that come before the bag is back go to `owed` and are
// written at once with `write_owed`.
struct Keeper {
    std::string key;
    std::uint64_t claim = 0;              // the key's claim when the bag came back; 0 writes unclaimed
    std::optional<PlayerSaveData> kept;   // the bag as last written
    std::vector<KeptBag> held;            // bags held since, oldest first; written with the next write
    std::vector<Cell> cells;              // made since the newest bag held was first held
    std::vector<Cell> answered;           // the server's word answered since then
    std::uint64_t heard_at = 0;           // when a place was last shown (ms since the Unix epoch)
    std::string heard_from;               // the server the game plays on (`server_of` its address)
    std::uint64_t run = 0;                // the run of it the game plays in, as it said (0 unknown)
    std::vector<Owed> owed;               // handed over with no bag in hand, not yet written
    std::optional<Place> last_place;      // where the server last showed the player
    bool news = false;                    // a bag, place or cell held that the file has not
    bool unsynced = false;                // written before an edit or grant, not yet synced
    bool settles_owed = false;            // the next bag written took in what was owed
    bool taken_over = false;              // another game claimed the key: nothing more is written
    std::uint64_t whole_bytes = 0;        // the file's size when last written whole, as this game saw it
};
// Bags held and not yet written, past which the oldest go (a file that cannot be written).
inline constexpr std::size_t HELD_LIMIT = 512;
// Cells the game just dug or placed, or the server's later word on them.
void note_cells(Keeper& keeper, std::span<const Cell> cells);
// Cells of this game's edits the server's word answered, as it left them.
void note_answered(Keeper& keeper, std::span<const Cell> cells);
// The bag in hand and the places the server showed the player at since the
// last note (at `now_ms`): a changed bag is held from the last place shown,
// with the cells made before it.
void note(Keeper& keeper, const PlayerSaveData& bag, std::span<const Place> shown, std::uint64_t now_ms = 0);
// Where the game told the server the player stands, with edits: the bag
// held is held there too, as a server that took the edits holds the player
// there (a game killed before it was shown the place).
void note_sent(Keeper& keeper, const Place& sent);
// Writes what is held (synced or not), or only syncs an unsynced write.
Status write(Keeper& keeper, const std::filesystem::path& profile, bool synced);
// Writes the grants in `owed` at once.
Status write_owed(Keeper& keeper, const std::filesystem::path& profile);
// Coming back under `keeper.key` with `bags` (as read after taking the hold
// and the claim) and the choice made among them: sets the later bags aside,
// holds the chosen bag at `at`, and returns the bag to give back (none: start
// with nothing) and everything owed (the file's and the keeper's), which the
// game adds to the bag given back and then notes.
struct Comeback {
    std::optional<PlayerSaveData> bag;
    std::vector<Owed> owed;
};
Comeback come_back(Keeper& keeper, const std::filesystem::path& profile, std::span<const KeptBag> bags,
                   const Choice& choice, const Place& at);

// The player's part of a record that its own game holds, and giving it back.
PlayerSaveData bag_of(const PlayerRecord& player);
void take_bag(PlayerRecord& player, const PlayerSaveData& bag);

}  // namespace server_bags
}  // namespace morvatel
