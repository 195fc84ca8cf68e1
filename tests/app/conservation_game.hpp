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
// Each game has its own world, as the desktop game does: the server's
// sections and words on cells go into it by the game's own functions, the
// player moves in it by the game's own fixed step, and a returning player's
// cells are read from it.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/crafting_frame.hpp"
#include "app/interaction.hpp"
#include "items/mining.hpp"
#include "app/play_state.hpp"
#include "app/player_steps.hpp"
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
#include "sim/edits/edits.hpp"
#include "sim/state/sim_state.hpp"
#include "sim/step/streaming.hpp"
#include "worldgen/column_gen.hpp"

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
// Every slot kept, and what a full bag kept after its slots for the crafting grid.
inline void add(Tally& t, const PlayerSaveData& bag) {
    for (const SavedSlot& s : bag.inventory)
        if (const Slot slot = save::slot_of(s)) add(t, *slot);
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
    // What else the use did to the bag (a harvest's yield, a bucket emptied
    // or filled), beside `item`: as much may be left apart with its cell.
    Tally also = {};
};

inline ItemKey key_of(const Item& item) {
    const auto w = wire_item(item);
    return w ? ItemKey{w->kind, w->id} : ItemKey{0xff, 0};
}
// `after` less `before`, less `leave_out`'s own change.
inline Tally moved(const Tally& before, const Tally& after, std::optional<ItemKey> leave_out = {}) {
    Tally d = after;
    add(d, before, -1);
    if (leave_out) d.erase(*leave_out);
    std::erase_if(d, [](const auto& kv) { return kv.second == 0; });
    return d;
}

inline const BlockRegistry& registry() {
    static const BlockRegistry r;
    return r;
}

// The bag the player's next join would come back with, were it now: the
// game's own choice among the bags kept on this computer, with every cell as
// the server's world shows it, and what is owed.
inline Tally kept_things(const std::filesystem::path& profile, const std::string& key, const server_bags::Place& at,
                         std::uint64_t now_ms, std::string_view from, const ServerRunPacket& run,
                         const std::function<std::uint16_t(const server_bags::Cell&)>& world,
                         server_bags::Return* how = nullptr, std::vector<server_bags::Cell>* left = nullptr) {
    Tally t;
    // As the game reads them for the server it reached: another server of
    // the operator's keeps its own bags, which this one's cells never choose.
    const auto bags = server_bags::bags_for(server_bags::bags_of(profile, key), from);
    std::vector<server_bags::Cell> seen = server_bags::cells_to_see(bags);
    for (server_bags::Cell& c : seen) c.block = world(c);
    const server_bags::Choice choice =
        server_bags::choose(bags, at, seen, {from, now_ms, run.run, run.saved_by, run.saved_at});
    if (how) *how = choice.how;
    if (left) *left = server_bags::left_by(bags, choice.count);
    if (choice.count > 0) add(t, bags[choice.count - 1].bag);
    for (const server_bags::Owed& o : server_bags::owed_of(profile, key)) t[{o.kind, o.id}] += o.count;
    return t;
}

// What the server handed one game, grant by grant, from its send to the
// game's read: shared by the server's end of the connection and the game.
// A game killed reads nothing more: what it was handed and never read is
// lost with it, counted as the server sends it.
struct Handed {
    std::uint64_t tick = 0, at = 0;  // the server's tick, and the check's
    ItemKey item{};
    std::int64_t count = 0;
    bool lost = false;
};
struct Handing {
    std::deque<Handed> on_the_way;
    bool killed = false;
    std::uint64_t heard_tick = 0;  // when the server last heard the game
    Tally after_kill;              // lost by fault: handed past its second
};

// One joined game of player `player`, on a computer of its own (`profile`).
struct Game {
    std::size_t player = 0;
    std::filesystem::path profile;
    const std::uint64_t* clock = nullptr;
    std::unique_ptr<RemoteGame> game = std::make_unique<RemoteGame>();
    Link* link = nullptr;  // the client's transport
    // The game's own world: what the server sent of it, the rest the seed's.
    SimState sim;
    std::vector<PlayerSlot> slots = std::vector<PlayerSlot>(1);
    PlayerSlot& slot = slots[0];  // the player, whose bag it is
    std::vector<BlockChange> pending;  // edits made and not yet sent
    PlayerIntent intent;
    std::vector<SentEdit>* sent = nullptr;  // the check's record, not the game's

    std::optional<std::string> rejected;  // the server let it go, saying why
    bool gone = false;                    // back in the lobby: nothing more runs
    // A game killed outright: nothing more runs.
    bool killed = false;
    std::shared_ptr<Handing> handing = std::make_shared<Handing>();
    // A game hung or cut off: it sends and reads nothing while frozen.
    bool frozen = false;
    // A connection that holds back all the server says while the game's inputs still go.
    bool deaf = false;
    std::optional<server_bags::Return> came_back;  // how it came back
    std::uint64_t came_back_at = 0;                // and when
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
    remote_play::BagPlay at_play() { return {slot, sim.entities, sim.registry, profile, clock_at(now()), unix_ms_at(now())}; }
    // The joined world as the game enters it: the server's seed, nothing read from a folder.
    void enter(std::uint32_t seed) {
        sim::reset(sim, seed, 0);
        sim.world.world_type = "normal";
        sim.play_mode = PlayMode::Survival;
    }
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
    // What a full bag left lying in the game's own world: the player's to
    // pick up again while the game runs, and kept with the bag as it goes.
    Tally lying() {
        Tally t;
        sim.entities.each<const ItemEntity>([&](Entity, const ItemEntity& item) { add(t, item.stack); });
        return t;
    }
    Tally* lay_at_exit = nullptr;  // the check's ledger of what lay there when the game went
    // A guest starts afresh on every visit: what it held goes with its game,
    // into the check's ledger of it, with what it was handed and never took.
    Tally* forgets_at_exit = nullptr;
    void went() {
        // A signed-in player's bag, once back, is kept with what lies in the game's world.
        if (forgets_at_exit) add(*forgets_at_exit, lying());
        else if (lay_at_exit && !game->bag_back) add(*lay_at_exit, lying());
        if (forgets_at_exit) {
            add(*forgets_at_exit, bag());
            for (const InventoryGrantPacket& g : game->client ? std::exchange(game->client->grants, {}) : std::vector<InventoryGrantPacket>{})
                (*forgets_at_exit)[{g.kind, g.id}] += g.count;
            slot.inventory.slots = {}, slot.crafting.grid = {}, slot.crafting.held.reset();
        }
        sim.entities.each<ItemEntity>([](Entity, ItemEntity& item) { item.stack.count = 0; });
    }
    // The crafting panel opened and a stack taken up from the bag, some of it
    // laid in the grid: clicks as the panel carries them out.
    bool into_grid(std::size_t cell, std::size_t grid) {
        slots[0].crafting.open_player_crafting();
        crafting_frame::Requests r;
        const auto at = [](std::size_t i) { return static_cast<std::uint32_t>(i); };
        r.clicks.emplace_back(0, ClickTarget{ClickTarget::Kind::InventoryCell, false, at(cell), 0});
        r.clicks.emplace_back(0, ClickTarget{ClickTarget::Kind::GridCell, true, at(grid % 2), at(grid / 2 % 2)});
        PlayState play;
        crafting_frame::apply(slots, play, registry(), r);
        return slot.crafting.held || std::ranges::any_of(slot.crafting.grid, [](const Slot& c) { return c.has_value(); });
    }
    bool live() const { return !gone && !killed; }

    // Still loading: the frame places the player once it plays.
    bool loading = false;
    // The next read ends after this many of the server's messages.
    std::optional<std::size_t> cut;
    // The frame's intake: the server's messages into the game's own world
    // and player, then the bag's rules, by the game's own functions.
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
        if (!loading) (void)remote_play::place_player(*game, at);
        auto chunks = std::exchange(client.chunks, {});
        auto state = std::exchange(client.latest_state, std::nullopt);
        auto grants_now = game->placed || game->bag_key ? std::exchange(client.grants, {}) : std::vector<InventoryGrantPacket>{};
        auto changes = std::exchange(client.block_changes, {});
        (void)remote_play::take_chunks(sim, *game, chunks);
        if (state) (void)remote_play::take_own_record(*game, slot, state->players);
        remote_play::take_block_changes(sim, changes);
        grants += grants_now.size();
        const std::size_t read_grants = grants_now.size();
        if (auto how = remote_play::take_in(*game, at, chunks, changes, std::move(grants_now), now(),
                                            remote_play::own_sight(*game, sim))) {
            came_back = how;
            came_back_at = now();
            may_not_match = *how == server_bags::Return::StoodStill;
        }
        if (owed_reads && game->bag_key && !game->bag_back) *owed_reads += read_grants;
        if (game->bag_back) link->end_at_grants = false;
        client.spawns.clear(), client.updates.clear(), client.despawns.clear();
        // The bags are written whole off the frame: the check waits for it, so no count hangs on timing.
        server_bags::wait_for_compactions();
    }
    // The game's way back to the lobby: it keeps the bag as it goes.
    void way_out(const std::function<bool()>& between = {}) {
        if (!live()) return;
        const remote_play::BagPlay at = at_play();
        remote_play::leave_server(*game, &at, between);
        server_bags::wait_for_compactions();
        gone = true;
        went();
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
        // The fixed step moves the player in the game's own world; a
        // returning player stands still until their bag is back.
        if (game->placed && game->bag_key && !game->bag_back) intent = {};
        stream_own();
        if (game->placed) player_steps::step_body(slot, intent, sim.world, sim.registry, sim.play_mode);
        const auto in = remote_play::next_input(*game, at_play(), intent, pending, now());
        server_bags::wait_for_compactions();
        if (in) {
            game->client->send_input(*in);
            const std::array<float, 5> now_told{in->x, in->y, in->z, in->yaw, in->pitch};
            if (told != now_told) still_since = now();
            told = now_told;
        }
        intent = {};
    }
    // Where the seed makes the ground, the game makes the columns around the
    // player itself, as the frame's streaming does before its steps; the
    // server sends only those its world changed.
    static constexpr std::int32_t OWN_VIEW = 1;
    bool seeded = false;  // joined to a server whose world the seed makes
    void stream_own() {
        if (!seeded || !worldgen::ground_from_seed(sim.world)) return;
        const sim::StreamCentre around{sim::column_of(slot.position[0], slot.position[2]), OWN_VIEW};
        (void)sim::stream(sim, std::span(&around, 1), 9);
    }
    // Since when the player has stood and looked as now, the hands' turn to
    // what they touch included.
    std::uint64_t still() const { return told == stance() ? still_since : now(); }
    // Edits the server has had time to speak of and not.
    bool waits_for_answers() const {
        return !pending.empty() || std::ranges::any_of(game->own_edits, [&](const OwnEdit& e) { return e.tick + 40 > now(); });
    }
    // Where the player looks: at a point, as the mouse turns them.
    void aim_at(const std::array<float, 3>& to) {
        const float dx = to[0] - slot.position[0], dy = to[1] - (slot.position[1] + EYE_HEIGHT), dz = to[2] - slot.position[2];
        slot.yaw = std::atan2(-dx, -dz);
        slot.pitch = std::asin(dy / std::max(1e-3f, std::hypot(dx, dy, dz)));
    }
    // The game's hands in its own world, as the frame's interaction runs them.
    PlayState play;
    PlayWorld hands() {
        PlayWorld pw{sim, slots, play, pending};
        pw.joined = game.get();
        pw.steps_this_frame = 1;
        return pw;
    }
    // A break, held until the block gives: the game's own break in its own
    // world, its drop in the bag before the server hears of it. The player's
    // hands wait, as the game holds them, until the bag is back.
    bool dig(const Cell& c, std::uint16_t = 0) {
        if (!theirs() || !aim_into(c, false)) return false;
        PlayWorld pw = hands();
        const BlockPos cell{c[0], c[1], c[2]};
        const std::uint16_t was = sim.world.get_block(cell.x, cell.y, cell.z);
        if (!slot.pick_target || *slot.pick_target != cell || was == block::AIR) return false;
        // A block the hand gives nothing for is not worth the player's while.
        if (!crafting::can_harvest(was, slot.held_tool())) return false;
        slot.mining_target = cell;
        slot.mining_progress = std::numeric_limits<std::uint32_t>::max() / 2;
        slot.break_latch = false;
        const std::size_t before = pending.size();
        const Tally had = bag();
        interaction::complete_break(pw, 0, cell);
        if (pending.size() == before) return false;
        if (sent) sent->push_back({now(), block_key(was), c, false, 1, still(), moved(had, bag(), block_key(was))});
        return true;
    }
    // A placement from the hand: the block is taken into the hand first (a
    // step of its own, as a player picks it), then the player looks at a
    // face of a block beside the cell and uses it, as the game places.
    bool put(const Cell& c, std::uint16_t b, std::uint8_t = 0) {
        if (!theirs() || !hold(Item::block(b))) return false;
        return use_at(c, [&](PlayWorld& pw) { interaction::use_block(pw, 0); }, block_key(b), true);
    }
    // How many of an item the bag holds (tools by kind and material).
    std::int64_t holds(const Item& item) const {
        const Tally t = bag();
        const auto it = t.find(key_of(item));
        return it == t.end() ? 0 : it->second;
    }
    // The item taken into the hand from the bag, as a player picks it: a step of its own.
    bool hold(const Item& item) {
        auto is = [&](const Slot& s) { return s && key_of(s->item) == key_of(item); };
        std::size_t i = 0;
        while (i < slot.inventory.slots.size() && !is(slot.inventory.slots[i])) ++i;
        if (i == slot.inventory.slots.size()) return false;
        if (i >= HOTBAR_SLOTS) {
            std::swap(slot.inventory.slots[0], slot.inventory.slots[i]);
            i = 0;
        }
        slot.hotbar_slot = i;
        game->hands.after_step(slot, pending.size());
        return true;
    }
    // The item in hand used on `c` as the frame's use runs it: on a face of
    // `c` itself, its top with `top`, or (`into`) on a face of a block beside
    // it, toward it, as a pour, a seed or a door goes in. Whether an edit left.
    // A use held on a face `up` above its middle looks over what stands before it.
    bool use(const Cell& c, const std::optional<Item>& item, bool into, bool top = false, float up = 0) {
        if (!theirs() || (item && !hold(*item))) return false;
        const Slot& hand = slot.inventory.slots[slot.hotbar_slot];
        const ItemKey held = hand ? key_of(hand->item) : ItemKey{};
        auto use_block = [](PlayWorld& pw) { interaction::use_block(pw, 0); };
        if (!top) return use_at(c, use_block, held, into, up);
        aim_at({c[0] + 0.5f, c[1] + 0.99f, c[2] + 0.5f});
        PlayWorld pw = hands();
        interaction::pick(pw, slot);
        if (slot.pick_target != BlockPos{c[0], c[1], c[2]} || slot.pick_normal != std::array<std::int32_t, 3>{0, 1, 0})
            return false;
        return use_at(c, use_block, held, std::nullopt);
    }
    // The player looks at a face of a block beside `c` (or at `c` itself
    // when `into` is false), as their hand would use it; whether one is in sight.
    bool aim_into(const Cell& c, bool into, float up = 0) {
        PlayWorld pw = hands();
        const BlockPos cell{c[0], c[1], c[2]};
        static constexpr std::array<std::array<int, 3>, 6> SIDES{{{0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}}};
        for (const auto& d : SIDES) {
            const BlockPos at = into ? BlockPos{cell.x + d[0], cell.y + d[1], cell.z + d[2]} : cell;
            const std::uint16_t there = sim.world.get_block(at.x, at.y, at.z);
            if (there == block::AIR || (into && edits::has_own_use(there))) continue;
            const float f = into ? 0.52f : 0.48f;
            aim_at({c[0] + 0.5f + f * d[0], c[1] + 0.5f + f * d[1] + up, c[2] + 0.5f + f * d[2]});
            interaction::pick(pw, slot);
            if (!slot.pick_target || *slot.pick_target != at) continue;
            const BlockPos next{at.x + slot.pick_normal[0], at.y + slot.pick_normal[1], at.z + slot.pick_normal[2]};
            if (into && next != cell) continue;
            return true;
        }
        return false;
    }
    // Whether the hand could place into `c` from where the player stands.
    bool can_place_into(const Cell& c) {
        const float yaw = slot.yaw, pitch = slot.pitch;
        const auto target = slot.pick_target;
        const auto normal = slot.pick_normal;
        const bool ok = aim_into(c, true);
        slot.yaw = yaw, slot.pitch = pitch, slot.pick_target = target, slot.pick_normal = normal;
        return ok;
    }
    // The player looks at `c` as `aim_into` does (none: as they look now) and
    // `use`s it; whether an edit left.
    bool use_at(const Cell& c, const std::function<void(PlayWorld&)>& use, ItemKey item, std::optional<bool> into,
                float up = 0) {
        const bool aimed = !into || aim_into(c, *into, up);
        PlayWorld pw = hands();
        if (!aimed) return false;
        slot.use_cooldown = 0;
        const std::size_t before = pending.size();
        const Tally had = bag();
        use(pw);
        if (pending.size() == before) return false;
        const Tally also = moved(had, bag(), item);
        for (std::size_t e = before; e < pending.size(); ++e) {
            const BlockChange& ch = pending[e];
            if (sent) sent->push_back({now(), item, {ch.x, ch.y, ch.z}, true, 1, still(), also});
        }
        return true;
    }
};

}  // namespace morvatel::conservation
