// The game side of the conservation check: one joined game, headless, run by
// the desktop game's own code for everything it does with the player's
// things: its client (the signed join, the server's messages, the goodbye),
// its prediction of edits and the settling of the server's answers, grants,
// and the bags it keeps on its computer with their real write timing, hold,
// claim and choice on coming back (app/remote_play, app/input_message,
// app/server_bags). The check only stands in for the player's hands and the
// game's frame: it says where to dig and what to place, and calls the
// game's functions each tick as the frame does.
//
// What it does not play is the local world: the game's own break puts the
// block's item in the bag here, and where the player stands is where the
// server last showed them.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/crafting_frame.hpp"
#include "app/play_state.hpp"
#include "app/player_slot.hpp"
#include "app/remote_play.hpp"
#include "app/server_bags.hpp"
#include "common/encoding.hpp"
#include "app/conservation_link.hpp"
#include "entities/entity.hpp"
#include "net/protocol.hpp"
#include "world/block_ids.hpp"
#include "world/block.hpp"
#include "save/save.hpp"

namespace morvatel::conservation {

using Cell = std::array<std::int32_t, 3>;
using ItemKey = std::pair<std::uint8_t, std::uint16_t>;
using Tally = std::map<ItemKey, std::int64_t>;

inline ItemKey block_key(std::uint16_t b) { return {WIRE_ITEM_BLOCK, b}; }

inline void add(Tally& t, const ItemStack& s) {
    const auto w = wire_item(s.item);
    t[w ? ItemKey{w->kind, w->id} : ItemKey{0xff, 0}] += s.count;
}
inline void add(Tally& t, std::span<const Slot> slots) {
    for (const Slot& s : slots)
        if (s) add(t, *s);
}
inline void add(Tally& t, const Tally& more, std::int64_t times = 1) {
    for (const auto& [k, n] : more) t[k] += n * times;
}
inline void add(Tally& t, const PlayerSaveData& bag) {
    std::array<Slot, INVENTORY_SLOTS> slots{};
    save::restore_inventory(slots, bag.inventory);
    add(t, slots);
}
inline bool empty(const Tally& t) {
    return std::ranges::all_of(t, [](const auto& kv) { return kv.second == 0; });
}
inline std::int64_t items(const Tally& t) {
    std::int64_t n = 0;
    for (const auto& [k, c] : t) n += std::abs(c);
    return n;
}

inline std::string show(const Tally& t) {
    std::string out;
    for (const auto& [k, n] : t)
        if (n != 0) out += fmt::format("{}{}:{}={}", out.empty() ? "" : " ", k.first, k.second, n);
    return out.empty() ? "nothing" : out;
}

inline float reach_of(const std::array<float, 3>& at, const Cell& c) {
    return std::hypot(c[0] + 0.5f - at[0], c[1] + 0.5f - at[1], c[2] + 0.5f - at[2]);
}

// The check's clock: ticks of the server it plays, 20 a second, counted
// across restarts; the games' steady clock is read from it.
inline constexpr std::uint64_t KEEP_TICKS = 20;  // server_bags::KEEP_WITHIN
inline std::chrono::steady_clock::time_point clock_at(std::uint64_t tick) {
    return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) + std::chrono::milliseconds(50 * tick);
}
// And its calendar, from a day in 2026.
inline std::uint64_t unix_ms_at(std::uint64_t tick) { return 1'790'000'000'000ull + 50 * tick; }

// An edit the game sent, or a grant it read: the check's record, for the
// bound on what a world gone back may leave apart.
struct SentEdit {
    std::uint64_t tick = 0;
    ItemKey item{};
    Cell cell{};
    bool placed = false;
    std::int64_t count = 1;
    // Since when the player had neither moved nor turned, as the game told the server.
    std::uint64_t still_since = 0;
};

inline const BlockRegistry& registry() {
    static const BlockRegistry r;
    return r;
}

// The bag the player's next join would come back with, were it now: the
// game's own choice among the bags kept on this computer, with every cell as
// the server's world shows it, and what is owed.
inline Tally kept_things(const std::filesystem::path& profile, const std::string& key, const server_bags::Place& at,
                         std::uint64_t now_ms, std::string_view from,
                         const std::function<std::uint16_t(const server_bags::Cell&)>& world,
                         server_bags::Return* how = nullptr) {
    Tally t;
    const auto bags = server_bags::bags_of(profile, key);
    std::vector<server_bags::Cell> seen = server_bags::cells_to_see(bags);
    for (server_bags::Cell& c : seen) c.block = world(c);
    const server_bags::Choice choice = server_bags::choose(bags, at, seen, now_ms, from);
    if (how) *how = choice.how;
    if (choice.count > 0) add(t, bags[choice.count - 1].bag);
    for (const server_bags::Owed& o : server_bags::owed_of(profile, key)) t[{o.kind, o.id}] += o.count;
    return t;
}

// One joined game of player `player`, on a computer of its own (`profile`).
struct Game {
    std::size_t player = 0;
    std::filesystem::path profile;
    const std::uint64_t* clock = nullptr;
    std::unique_ptr<RemoteGame> game = std::make_unique<RemoteGame>();
    Link* link = nullptr;  // the client's transport
    PlayerSlot slot;       // the player, whose bag it is
    EntityStore ground;    // where a full bag spills
    std::vector<BlockChange> pending;  // edits made and not yet sent
    PlayerIntent intent;
    // How the server's world shows a cell (the game sees it once sent).
    std::function<std::uint16_t(const server_bags::Cell&)> world;
    std::vector<SentEdit>* sent = nullptr;  // the check's record, not the game's

    std::optional<std::string> rejected;  // the server let it go, saying why
    bool gone = false;                    // back in the lobby: nothing more runs
    // A game killed outright: nothing more runs. What it was handed and never
    // read is counted by the check from the connection, as lost.
    bool killed = false;
    Tally handed_after_kill;
    // The server's tick of each grant sent it and not yet read, and when the
    // server last heard it before it was killed.
    std::deque<std::uint64_t> grants_sent_at;
    std::uint64_t heard_tick = 0;
    // A game hung or cut off: it sends and reads nothing while frozen.
    bool frozen = false;
    // A connection that holds back all the server says while the game's inputs still go.
    bool deaf = false;
    std::optional<server_bags::Return> came_back;  // how it came back
    bool may_not_match = false;                    // said so on coming back, until the check counts it
    std::size_t grants = 0;                        // things the server handed it
    std::size_t* owed_reads = nullptr;             // the check's count of grants read before the bag was back
    // The check's record of the edits it sent and never heard answered, as it went.
    std::vector<SentEdit>* unanswered = nullptr;
    void note_unanswered() {
        if (unanswered)
            for (const OwnEdit& e : game->own_edits) unanswered->push_back({now(), {}, {e.cell.x, e.cell.y, e.cell.z}});
    }

    std::uint64_t now() const { return *clock; }
    remote_play::BagPlay at_play() { return {slot, ground, registry(), profile, clock_at(now()), unix_ms_at(now())}; }
    std::array<float, 3> at() const { return slot.position; }
    bool placed() const { return game->placed; }
    bool theirs() const { return !gone && !killed && remote_play::bag_is_theirs(*game); }
    std::int64_t count(std::uint16_t b) const {
        std::int64_t n = 0;
        for (const Slot& s : slot.inventory.slots)
            if (s && s->item == Item::block(b)) n += s->count;
        return n;
    }
    // The bag, with what the crafting grid and the cursor hold.
    Tally bag() const {
        Tally t;
        add(t, slot.inventory.slots_iter());
        add(t, slot.crafting.grid);
        if (slot.crafting.held) add(t, *slot.crafting.held);
        return t;
    }
    // The crafting panel opened and a stack taken up from the bag, some of it
    // laid in the grid: clicks as the panel carries them out.
    bool into_grid(std::size_t cell, std::size_t grid) {
        std::vector<PlayerSlot> slots;
        slots.push_back(std::move(slot));
        slots[0].crafting.open_player_crafting();
        crafting_frame::Requests r;
        const auto at = [](std::size_t i) { return static_cast<std::uint32_t>(i); };
        r.clicks.emplace_back(0, ClickTarget{ClickTarget::Kind::InventoryCell, false, at(cell), 0});
        r.clicks.emplace_back(0, ClickTarget{ClickTarget::Kind::GridCell, true, at(grid % 2), at(grid / 2 % 2)});
        PlayState play;
        crafting_frame::apply(slots, play, registry(), r);
        slot = std::move(slots[0]);
        return slot.crafting.held || std::ranges::any_of(slot.crafting.grid, [](const Slot& c) { return c.has_value(); });
    }
    bool live() const { return !gone && !killed; }

    // The next read ends after this many of the server's messages.
    std::optional<std::size_t> cut;
    // The frame's intake: the server's messages, then the bag's rules.
    void read() {
        if (frozen || deaf || !live()) return;
        RemoteClient& client = *game->client;
        link->read_cut(std::exchange(cut, std::nullopt), [&] { client.poll(); });
        if (client.lost() || !client.connected()) {
            if (const auto* r = std::get_if<ConnRejected>(&client.state)) rejected = r->reason;
            else rejected = std::string(LOST_CONNECTION_TEXT);
            return way_out();
        }
        const remote_play::BagPlay at = at_play();
        (void)remote_play::place_player(*game, at);
        auto chunks = std::exchange(client.chunks, {});
        if (auto state = std::exchange(client.latest_state, std::nullopt))
            for (const PlayerState& p : state->players)
                if (p.player_index == game->own_index && std::isfinite(p.x)) {
                    slot.position = {p.x, p.y, p.z};
                    (void)remote_play::take_first_record(*game, slot, p);
                }
        auto changes = std::exchange(client.block_changes, {});
        auto grants_now = game->placed || game->bag_key ? std::exchange(client.grants, {}) : std::vector<InventoryGrantPacket>{};
        grants += grants_now.size();
        remote_play::CellSight sight{[&](ColumnKey c) { return game->sent_columns.contains(c); }, world};
        const std::size_t read_grants = grants_now.size();
        if (auto how = remote_play::take_in(*game, at, chunks, changes, std::move(grants_now), now(), sight)) {
            came_back = how;
            may_not_match = *how == server_bags::Return::StoodStill;
        }
        if (owed_reads && game->bag_key && !game->bag_back) *owed_reads += read_grants;
        if (game->bag_back) link->end_at_grants = false;
        client.spawns.clear(), client.updates.clear(), client.despawns.clear();
    }
    // The game's way back to the lobby: it keeps the bag as it goes.
    void way_out(const std::function<bool()>& between = {}) {
        if (!live()) return;
        const remote_play::BagPlay at = at_play();
        remote_play::leave_server(*game, &at, between);
        gone = true;
        note_unanswered();
    }
    // Steps still to walk forward (back, when below 0), as a player holding the key.
    int walking = 0;
    // One fixed step's input, with what was dug and placed since the last.
    std::optional<std::uint64_t> stepped_at;  // a game sends one input a tick, as the frame does
    // Where the last input told the server the player stands and looks, and
    // since when it has told the same.
    std::optional<std::array<float, 5>> told;
    std::uint64_t still_since = 0;
    std::array<float, 5> stance() const { return {slot.position[0], slot.position[1], slot.position[2], slot.yaw, slot.pitch}; }
    // One frame: the server's messages taken in first, then the fixed step's
    // input, as the frame runs them; what the hands did (dig, put) came in
    // the frame before, after its steps.
    void step() {
        if (frozen || !live() || !game->client->connected()) return;
        read();
        if (frozen || !live() || !game->client->connected()) return;
        stepped_at = now();
        if (walking > 0) --walking, intent.movement[0] = 1;
        else if (walking < 0) ++walking, intent.movement[0] = -1;
        if (const auto in = remote_play::next_input(*game, at_play(), intent, pending, now())) {
            game->client->send_input(*in);
            const std::array<float, 5> now_told{in->x, in->y, in->z, in->yaw, in->pitch};
            if (told != now_told) still_since = now();
            told = now_told;
        }
        intent = {};
    }
    // Since when the player has stood and looked as now, the hands' turn to
    // what they touch included.
    std::uint64_t still() const { return told == stance() ? still_since : now(); }
    // Edits the server has had time to speak of and not.
    bool waits_for_answers() const {
        return !pending.empty() || std::ranges::any_of(game->own_edits, [&](const OwnEdit& e) { return e.tick + 40 > now(); });
    }
    // Where the player looks: at what they dig or place.
    void aim(const Cell& c) {
        const float dx = c[0] + 0.5f - slot.position[0], dy = c[1] + 0.5f - (slot.position[1] + 1.62f),
                    dz = c[2] + 0.5f - slot.position[2];
        slot.yaw = std::atan2(-dx, -dz);
        slot.pitch = std::asin(dy / std::max(1e-3f, std::hypot(dx, dy, dz)));
    }
    // A break: the drop is in the bag before the server hears of it. The
    // player's hands wait, as the game holds them, until the bag is back.
    bool dig(const Cell& c, std::uint16_t was) {
        if (!theirs()) return false;
        aim(c);
        const Inventory before = slot.inventory;
        (void)slot.inventory.add_item(ItemStack{Item::block(was), 1});
        remote_play::note_own_break(*game, {c[0], c[1], c[2]}, before, slot.inventory);
        pending.push_back({c[0], c[1], c[2], block::AIR, 0});
        if (sent) sent->push_back({now(), block_key(was), c, false, 1, still()});
        return true;
    }
    // A placement from the hand: the block is taken into the hand first (a
    // step of its own, as a player picks it), then placed.
    bool put(const Cell& c, std::uint16_t b, std::uint8_t meta = 0) {
        if (!theirs()) return false;
        auto has = [&](std::size_t i) { return slot.inventory.slots[i] && slot.inventory.slots[i]->item == Item::block(b); };
        std::size_t i = 0;
        while (i < slot.inventory.slots.size() && !has(i)) ++i;
        if (i == slot.inventory.slots.size()) return false;
        if (i >= HOTBAR_SLOTS) {
            std::swap(slot.inventory.slots[0], slot.inventory.slots[i]);
            i = 0;
        }
        slot.hotbar_slot = i;
        game->hands.after_step(slot, pending.size());
        aim(c);
        Slot& held = slot.inventory.slots[i];
        if (--held->count == 0) held.reset();
        pending.push_back({c[0], c[1], c[2], b, meta});
        if (sent) sent->push_back({now(), block_key(b), c, true, 1, still()});
        return true;
    }
};

}  // namespace morvatel::conservation
