#include "app/remote_play.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "app/combat_steps.hpp"
#include "app/game_state.hpp"
#include "app/host.hpp"
#include "app/input_message.hpp"
#include "app/join_flow.hpp"
#include "app/menu_flow.hpp"
#include "app/server_bags.hpp"
#include "app/world_entry.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/repeated_lines.hpp"
#include "entities/entity.hpp"
#include "save/world_meta.hpp"
#include "server/console_snapshot.hpp"
#include "server/hosted_server.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "worldgen/column_gen.hpp"

namespace morvatel::remote_play {

namespace {

auto play_log() { return log::get("morvatel_engine::remote_play"); }

bool finite_position(const PlayerState& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The player's own record stays out of the list of others, and so does any
// record no one could stand at.
std::vector<PlayerState> others_of(std::vector<PlayerState> players, std::uint32_t own_index) {
    std::erase_if(players, [&](const PlayerState& p) { return p.player_index == own_index || !finite_position(p); });
    return players;
}

// The bag's rules see the first player, the ground, the profile and the clock.
BagPlay bag_play(GameState& gs, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
    const auto unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return {gs.players.slots[0], gs.sim.entities, gs.sim.registry, gs.trial.profile_dir, now,
            static_cast<std::uint64_t>(std::max<std::int64_t>(unix_ms.count(), 0)) + gs.net.calendar_ahead_ms};
}

void apply_block_changes(GameState& gs, const std::vector<BlockChange>& changes) {
    take_block_changes(gs.sim, changes, [&](BlockPos at, bool relit) {
        if (relit) gs.rebuild_chunks_for_lighting(at);
        gs.rebuild_chunk_at(at);
    });
}

void apply_chunks(GameState& gs, const std::vector<ChunkDataPacket>& packets) {
    const auto touched = take_chunks(gs.sim, *gs.net.remote_game, packets, [&] { gs.take_ground_from_server(); });
    for (ColumnKey c : touched) gs.mesh_column(c);
    // The maps may have drawn the seed's ground there.
    for (ColumnKey c : touched) gs.hud.screens_ui.minimap.forget(c);
    if (!touched.empty()) gs.hud.screens_ui.map.needs_redraw = true;
}

// A death shown here that is over: Respawn was clicked.
void note_respawn(RemoteGame& game, const PlayerSlot& s) {
    if (!game.shown_dead || s.dead) return;
    game.shown_dead = false;
    game.respawning = true;
}

}  // namespace

bool take_first_record(RemoteGame& game, PlayerSlot& s, const PlayerState& own) {
    if (std::exchange(game.record_seen, true)) return false;
    // A player who comes back faces the way they faced when they left.
    if (std::isfinite(own.yaw) && std::isfinite(own.pitch)) {
        s.yaw = own.yaw;
        s.pitch = std::clamp(own.pitch, -MAX_PITCH, MAX_PITCH);
    }
    return true;
}

// The server's rules hurt the player and say when it dies; its game shows its
// record's health and death as they come, and keeps its own Respawn.
bool take_own_record(RemoteGame& game, PlayerSlot& s, std::span<const PlayerState> players) {
    note_respawn(game, s);
    auto own = std::ranges::find(players, game.own_index, &PlayerState::player_index);
    if (own == players.end()) return false;
    // Shown, whatever its health says: the game's inputs wait for this.
    const bool first = take_first_record(game, s, *own);
    if (!std::isfinite(own->health)) return false;
    const float health = std::clamp(own->health, 0.0f, s.max_health);
    // And comes back with the health they left with.
    if (first && health > 0.0f && !s.dead) {
        s.health = health;
        return false;
    }
    if (game.respawning) {
        if (health <= 0.0f) return false;
        game.respawning = game.death_reported = false;
    }
    bool died = false;
    if (health < s.health && !s.dead) {
        // The one way a player is hurt, so the flash, the death and its countdown follow.
        s.invulnerable_ticks = 0;
        (void)s.take_damage_unarmoured(s.health - health);
        s.health = health;
        // Graves and spilled inventories are the server's.
        s.death_pending = false;
        died = s.dead;
    } else if (health > 0.0f) {
        // Up again on the server without a Respawn here (a switch to Creative).
        s.dead = false;
        s.health = health;
    }
    game.shown_dead = s.dead;
    if (!s.dead) game.death_reported = false;
    return died;
}

std::vector<ColumnKey> take_chunks(SimState& sim, const RemoteGame& game, std::span<const ChunkDataPacket> packets,
                                   const std::function<void()>& take_ground) {
    // A server sends ground before the game's first step only where the seed
    // does not make it (a flat or gallery world): none is made here then.
    if (!packets.empty() && game.client->input_sequence == 0 && worldgen::ground_from_seed(sim.world)) {
        if (take_ground) take_ground();
        else (void)sim::take_ground_from_server(sim);
    }
    std::vector<ColumnKey> touched;
    for (const ChunkDataPacket& p : packets) {
        auto column = accept_chunk(sim, p);
        if (!column) {
            for (const std::string& line : outside_lines("bad chunk", column.error())) play_log()->warn("{}", line);
            continue;
        }
        if (std::ranges::find(touched, *column) == touched.end()) touched.push_back(*column);
    }
    // Light first, then meshes: an unlit section draws black.
    for (ColumnKey c : touched) relight_column(sim, c);
    return touched;
}

void take_block_changes(SimState& sim, std::span<const BlockChange> changes,
                        const std::function<void(BlockPos, bool)>& changed) {
    for (const BlockChange& c : changes) {
        const std::uint16_t old_id = sim.world.get_block(c.x, c.y, c.z);
        if (!sim.world.apply_remote_block_change(c)) continue;
        const bool relit = old_id != c.new_block;
        if (relit) lighting::update_for_block_change(sim.world, {c.x, c.y, c.z}, old_id, c.new_block, sim.registry);
        if (changed) changed({c.x, c.y, c.z}, relit);
    }
}

CellSight own_sight(const RemoteGame& game, SimState& sim) {
    return {[&game](ColumnKey c) { return game.sent_columns.contains(c); },
            [&sim](const server_bags::Cell& c) {
                const ColumnKey column = sim::column_of(static_cast<float>(c.x), static_cast<float>(c.z));
                if (!sim.world.is_column_loaded(column.x, column.z)) sim::load_column(sim, column);
                return sim.world.get_block(c.x, c.y, c.z);
            }};
}

namespace {

void take_own_record(GameState& gs, RemoteGame& game, const std::vector<PlayerState>& players) {
    if (gs.players.slots.empty()) return;
    if (remote_play::take_own_record(game, gs.players.slots[0], players)) combat_steps::put_panels_away(gs, 0);
}

void take_operator_snapshot(GameState& gs, const std::string& text) {
    auto snapshot = console_snapshot::from_json(text);
    if (!snapshot) {
        for (const std::string& line : outside_lines("bad snapshot", fmt::format("operator snapshot decode failed: {}", snapshot.error()))) play_log()->warn("{}", line);
        return;
    }
    gs.hud.screens_ui.operator_snapshot = std::move(*snapshot);
}

}  // namespace

void note_prediction(RemoteGame& game, std::span<const BlockChange> edits, const Inventory& before,
                     const Inventory& after, std::vector<std::pair<Entity, ItemStack>> spilled) {
    if (edits.empty()) return;
    Prediction p{game.next_prediction++, {}, {}, std::move(spilled), {}, 0, false};
    for (std::size_t i = 0; i < after.slots.size() && i < before.slots.size(); ++i) {
        const Slot& was = before.slots[i];
        const Slot& now = after.slots[i];
        if (was && now && was->item == now->item) {
            if (now->count > was->count) p.given.push_back({now->item, static_cast<std::uint8_t>(now->count - was->count)});
            if (now->count < was->count) p.taken.push_back({was->item, static_cast<std::uint8_t>(was->count - now->count)});
            continue;
        }
        // A stack used up, worn or swapped for another.
        if (was) p.taken.push_back(*was);
        if (now) p.given.push_back(*now);
    }
    for (const BlockChange& c : edits) p.unsent.push_back({c.x, c.y, c.z});
    // Uses never sent (a bag without a server for them) leave no trace past this.
    if (game.predictions.size() == 2 * OWN_EDITS_LIMIT) game.predictions.pop_front();
    game.predictions.push_back(std::move(p));
}

void note_own_break(RemoteGame& game, BlockPos cell, const Inventory& before, const Inventory& after,
                    std::vector<std::pair<Entity, ItemStack>> spilled) {
    const BlockChange edit{cell.x, cell.y, cell.z, block::AIR, 0};
    note_prediction(game, std::span(&edit, 1), before, after, std::move(spilled));
}

namespace {

void settle(RemoteGame& game, const OwnEdit& e, bool made, Inventory& bag, EntityStore& ground,
            std::array<float, 3> feet, bool& undone);

}  // namespace

void note_sent_edits(RemoteGame& game, const std::vector<BlockChange>& sent, std::uint64_t tick, WireItem held,
                     std::uint64_t sequence) {
    if (sequence == 0 && game.client) sequence = game.client->input_sequence + 1;
    for (const BlockChange& c : sent) {
        const BlockPos cell{c.x, c.y, c.z};
        OwnEdit e{cell, c.new_block, tick, held, sequence, 0};
        for (Prediction& p : game.predictions)
            if (auto it = std::ranges::find(p.unsent, cell); it != p.unsent.end()) {
                p.unsent.erase(it);
                ++p.waiting;
                e.prediction = p.id;
                break;
            }
        if (game.own_edits.size() == OWN_EDITS_LIMIT) {
            // Past the bound the oldest stands as made: nothing is undone by a guess.
            Inventory unused;
            EntityStore none;
            bool undone = false;
            const OwnEdit oldest = std::move(game.own_edits.front());
            game.own_edits.pop_front();
            settle(game, oldest, true, unused, none, {}, undone);
        }
        game.own_edits.push_back(e);
    }
}

namespace {

// What could not be taken out, as it was not there.
std::uint32_t take_out(Inventory& bag, const ItemStack& stack) {
    std::uint32_t left = stack.count;
    for (std::size_t i = bag.slots.size(); i-- > 0 && left > 0;) {
        Slot& slot = bag.slots[i];
        if (!slot || !(slot->item == stack.item)) continue;
        const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, slot->count));
        slot->count = static_cast<std::uint8_t>(slot->count - n);
        left -= n;
        if (slot->count == 0) slot.reset();
    }
    return left;
}

// What the use put in goes back out, as far as it is still there; what it
// took comes back, at the feet when the bag has no room. What a later use
// still waiting for its fate (among `all`) took of what this one put in
// (the bucket a refused pour left, used to scoop) is not there: that use
// will give back so much less when it is undone, so both together give it
// back once.
void undo(const Prediction& p, std::deque<Prediction>& all, Inventory& bag, EntityStore& ground,
          std::array<float, 3> feet) {
    for (const ItemStack& given : p.given) {
        std::uint32_t missing = take_out(bag, given);
        for (Prediction& later : all) {
            if (later.id <= p.id || missing == 0) continue;
            for (ItemStack& t : later.taken)
                if (t.item == given.item && missing > 0) {
                    const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(missing, t.count));
                    t.count = static_cast<std::uint8_t>(t.count - n);
                    missing -= n;
                }
            std::erase_if(later.taken, [](const ItemStack& t) { return t.count == 0; });
        }
    }
    for (const auto& [entity, stack] : p.spilled)
        if (!ground.despawn(entity)) take_out(bag, stack);
    for (const ItemStack& taken : p.taken)
        if (auto left = bag.add_item(taken))
            (void)spawn_item(ground, feet, *left, static_cast<std::uint32_t>(p.id));
}

// One edit's fate is known: once every edit of its use is, a use none of
// whose edits was made is undone.
void settle(RemoteGame& game, const OwnEdit& e, bool made, Inventory& bag, EntityStore& ground,
            std::array<float, 3> feet, bool& undone) {
    if (e.prediction == 0) return;
    auto p = std::ranges::find(game.predictions, e.prediction, &Prediction::id);
    if (p == game.predictions.end()) return;
    p->made = p->made || made;
    if (p->waiting > 0) --p->waiting;
    if (p->waiting > 0 || !p->unsent.empty()) return;
    if (!p->made) {
        undo(*p, game.predictions, bag, ground, feet);
        undone = true;
    }
    game.predictions.erase(p);
}

void settle_through(RemoteGame& game, std::uint64_t sequence, Inventory& bag, EntityStore& ground,
                    std::array<float, 3> feet, bool& undone) {
    game.tells_fates = true;
    game.settled_through = std::max(game.settled_through, sequence);
    std::deque<OwnEdit> waiting;
    for (OwnEdit& e : std::exchange(game.own_edits, {})) {
        if (e.sequence <= game.settled_through) settle(game, e, true, bag, ground, feet, undone);
        else waiting.push_back(std::move(e));
    }
    game.own_edits = std::move(waiting);
}

// The server's word on a cell is kept with the bag that follows when the
// cell is one this game made or the kept bags expect.
void note_word(RemoteGame& game, const server_bags::Cell& left, const OwnEdit* own) {
    if (own) {
        if (left.block != own->left) game.settled_cells.push_back(left);
        game.answered_cells.push_back(left);
    } else if (game.own_cells.contains({left.x, left.y, left.z})) {
        // Another's edit of a cell this game made: the bags after it expect what it left.
        game.settled_cells.push_back(left);
        game.answered_cells.push_back(left);
    }
}

bool settle_all(RemoteGame& game, std::span<const BlockChange> words, std::span<const EditsSettledMark> settled,
                Inventory& bag, EntityStore& ground, std::array<float, 3> feet) {
    bool undone = false;
    auto mark = settled.begin();
    for (std::size_t i = 0; i <= words.size(); ++i) {
        // The word that the inputs up to a number are settled, where it came.
        for (; mark != settled.end() && mark->words_before <= i; ++mark)
            settle_through(game, mark->sequence, bag, ground, feet, undone);
        if (i == words.size()) break;
        const BlockChange& w = words[i];
        const BlockPos cell{w.x, w.y, w.z};
        // Bedrock never opens in play: bedrock then another word on the same
        // cell is the server refusing an edit there, and the pair is one answer.
        const bool refusal = w.new_block == block::BEDROCK && i + 1 < words.size() && words[i + 1].x == w.x &&
                             words[i + 1].y == w.y && words[i + 1].z == w.z;
        const server_bags::Cell left{w.x, w.y, w.z, refusal ? words[i + 1].new_block : w.new_block};
        auto own = std::ranges::find(game.own_edits, cell, &OwnEdit::cell);
        if (refusal && own != game.own_edits.end()) {
            // Answers come in the order the edits went: this is of the oldest there.
            const OwnEdit refused = std::move(*own);
            game.own_edits.erase(own);
            // A later edit of the cell still on its way left the bag as it
            // leaves the cell: its own answer tells what the cell holds.
            if (std::ranges::find(game.own_edits, cell, &OwnEdit::cell) == game.own_edits.end()) {
                game.settled_cells.push_back(left);
                game.answered_cells.push_back(left);
            }
            settle(game, refused, false, bag, ground, feet, undone);
        } else {
            note_word(game, left, own == game.own_edits.end() ? nullptr : &*own);
        }
        if (refusal) ++i;
    }
    return undone;
}

}  // namespace

void settle_words(RemoteGame& game, std::span<const BlockChange> words, std::span<const EditsSettledMark> settled,
                  Inventory& bag, EntityStore& ground, std::array<float, 3> feet) {
    (void)settle_all(game, words, settled, bag, ground, feet);
}

void undo_unread(RemoteGame& game, Inventory& bag, EntityStore& ground, std::array<float, 3> feet) {
    if (!game.tells_fates) return;
    bool undone = false;
    for (const OwnEdit& e : std::exchange(game.own_edits, {})) {
        // Settled for good, as a refusal is: within this run another player's
        // later change of the cell is no sign the edit was made.
        server_bags::note_answered(game.keeper, std::array{server_bags::Cell{e.cell.x, e.cell.y, e.cell.z, e.left}});
        settle(game, e, false, bag, ground, feet, undone);
    }
    // Never sent: never made.
    std::deque<Prediction> rest = std::exchange(game.predictions, {});
    for (const Prediction& p : rest)
        if (!p.made) undo(p, rest, bag, ground, feet);
}

// ---- the bag ---------------------------------------------------------------------------

namespace {

// Gives the server's grants to the player: what a stack cannot hold is split.
void give(const BagPlay& at, const server_bags::Owed& o) {
    PlayerSlot& s = at.player;
    for (std::uint32_t left = o.count; left > 0;) {
        const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(left, 255));
        remote_entities::apply_inventory_grant(s.inventory, at.ground, s.position, o.kind, o.id, n, at.registry);
        left -= n;
    }
}

// The place and look the server put the player at, with the tick of its first word after.
server_bags::Place place_of_return(const RemoteGame& game) {
    const std::array<float, 3> spot = *game.client->spawn_point;
    return {spot[0], spot[1], spot[2], game.first_place->yaw, game.first_place->pitch, game.first_place->tick};
}

}  // namespace

bool bag_is_theirs(const RemoteGame& game) { return game.bag_key && game.bag_back; }

PlayerSaveData kept_bag_of(const PlayerSlot& player, EntityStore* ground) {
    std::vector<ItemStack> lying;
    if (ground)
        ground->each<const ItemEntity>([&](Entity, const ItemEntity& item) {
            if (item.stack.count > 0) lying.push_back(item.stack);
        });
    if (player.crafting.items_kept() == 0 && lying.empty()) return server_bags::bag_of(player);
    PlayerRecord as_kept = player;
    std::vector<Slot> over;
    for (const Slot& c : player.crafting.grid)
        if (c) over.push_back(as_kept.inventory.add_item(*c));
    if (player.crafting.held) over.push_back(as_kept.inventory.add_item(*player.crafting.held));
    for (const ItemStack& stack : lying) over.push_back(as_kept.inventory.add_item(stack));
    PlayerSaveData bag = server_bags::bag_of(as_kept);
    // What a full bag cannot take follows its slots, for the return to put back in the grid.
    for (const Slot& s : over)
        if (s) bag.inventory.push_back(save::saved_slot_of(s));
    return bag;
}

void take_kept_bag(PlayerSlot& player, const PlayerSaveData& bag, EntityStore* ground) {
    server_bags::take_bag(player, bag);
    for (std::size_t i = INVENTORY_SLOTS; i < bag.inventory.size(); ++i)
        if (Slot s = save::slot_of(bag.inventory[i]))
            if (Slot left = player.crafting.keep(*s); left && ground)
                (void)spawn_item(*ground, player.position, *left, static_cast<std::uint32_t>(i));
}

void write_bag(RemoteGame& game, const BagPlay& at, bool synced) {
    const bool was_taken_over = game.keeper.taken_over;
    if (auto kept = server_bags::write(game.keeper, at.profile, synced); !kept) {
        if (game.keeper.taken_over) {
            if (!was_taken_over)
                play_log()->warn("Another game on this computer took your things for this server over: this one "
                                 "keeps them no more");
        } else if (!std::exchange(game.keep_failing, true)) {
            play_log()->error("Could not keep your things for this server on this computer: {}", kept.error());
        }
        return;
    }
    game.keep_failing = false;
    // An unsynced write leaves the synced one due as it was.
    if (synced) game.kept_at = at.now;
}

void note_bag(RemoteGame& game, const BagPlay& at, std::span<const OwnPlace> places) {
    if (!bag_is_theirs(game)) return;
    std::vector<server_bags::Place> shown;
    for (const OwnPlace& p : places) shown.push_back({p.x, p.y, p.z, p.yaw, p.pitch, p.tick});
    server_bags::note(game.keeper, kept_bag_of(at.player, &at.ground), shown, at.unix_ms);
}

void take_grants(RemoteGame& game, const BagPlay& at, std::vector<InventoryGrantPacket> grants) {
    if (grants.empty()) return;
    if (game.bag_key && !game.bag_back) {
        for (const InventoryGrantPacket& g : grants)
            if (!server_bags::add_owed(game.keeper.owed, {g.kind, g.id, g.count}))
                play_log()->warn("The server handed over more kinds of items than can be owed");
        if (auto kept = server_bags::write_owed(game.keeper, at.profile); !kept && !game.keeper.taken_over)
            play_log()->warn("What this server handed over could not be kept yet: {}", kept.error());
        return;
    }
    for (const InventoryGrantPacket& g : grants) give(at, {g.kind, g.id, g.count});
    if (!bag_is_theirs(game)) return;
    note_bag(game, at, {});
    if (game.keeper.news) write_bag(game, at, false);
}

void begin_return(RemoteGame& game, const BagPlay& at) {
    const std::filesystem::path& profile = at.profile;
    const std::string& key = *game.bag_key;
    // A game this one took over writes its bag as it goes: that comes first.
    game.holding = server_bags::hold(profile, key, game.hold_wait, game.hold_between, game.hold_clock);
    if (!game.holding.held())
        play_log()->warn("Another game on this computer still holds your things for this server; "
                         "going on with what it last kept");
    game.keeper.claim = server_bags::claim(profile, key);
    auto bags = server_bags::bags_of(profile, key);
    // Written whole off the frame: the read thins as a write would.
    server_bags::compact_later(profile);
    if (bags.empty() && game.former_key) {
        bags = server_bags::bags_of(profile, *game.former_key);
        if (auto moved = server_bags::rename(profile, *game.former_key, key); !moved)
            play_log()->warn("The things kept for this server's address stay there: {}", moved.error());
    }
    game.coming = server_bags::bags_for(bags, game.keeper.heard_from);
    game.coming_at = place_of_return(game);
    // The server says which run it is right after its welcome, before it shows the player.
    game.coming_run = game.client->run.value_or(ServerRunPacket{});
    game.keeper.run = game.coming_run.run;
    game.to_see = server_bags::cells_to_see(game.coming);
    for (const server_bags::Cell& c : game.to_see) game.own_cells.insert({c.x, c.y, c.z});
    game.waiting_since = at.now;
    game.coming_ms = at.unix_ms;
}

void note_columns_sent(RemoteGame& game, std::span<const ChunkDataPacket> chunks) {
    if (!game.bag_key || game.bag_back || chunks.empty()) return;
    for (const ChunkDataPacket& p : chunks) game.sent_columns.insert({p.cx, p.cz});
}

std::optional<server_bags::Return> finish_return(RemoteGame& game, const BagPlay& at, const CellSight& sight) {
    const ColumnKey around = sim::column_of(game.coming_at.x, game.coming_at.z);
    // The server sends a game its columns once its first input came.
    const std::uint64_t ticks =
        game.first_input_tick && game.last_tick > *game.first_input_tick ? game.last_tick - *game.first_input_tick : 0;
    auto seen = seen_cells(game.to_see, around, sight, ticks, at.now - game.waiting_since);
    if (!seen) return std::nullopt;
    const server_bags::Choice choice =
        server_bags::choose(game.coming, game.coming_at, *seen,
                            {game.keeper.heard_from, game.coming_ms, game.coming_run.run, game.coming_run.saved_by,
                             game.coming_run.saved_at});
    const server_bags::Comeback back = server_bags::come_back(game.keeper, at.profile, game.coming, choice, game.coming_at);
    if (back.bag) {
        take_kept_bag(at.player, *back.bag, &at.ground);
        play_log()->info("Your things for this server are back from this computer");
    }
    for (const server_bags::Owed& o : back.owed) give(at, o);
    const server_bags::Found found = server_bags::found_on_return(game.coming, choice.count, *seen);
    game.came_back_cells = server_bags::left_by(game.coming, choice.count);
    server_bags::note_cells(game.keeper, found.changed);
    server_bags::note_answered(game.keeper, found.shown);
    game.bag_back = true;
    game.coming.clear();
    game.to_see.clear();
    game.sent_columns.clear();
    server_bags::note(game.keeper, kept_bag_of(at.player, &at.ground), std::span(&game.coming_at, 1), game.coming_ms);
    // What was owed is the player's once the bag holding it is written.
    write_bag(game, at);
    return choice.how;
}

void settle_answers(RemoteGame& game, const BagPlay& at, std::span<const BlockChange> words, std::uint64_t tick) {
    Inventory& bag = at.player.inventory;
    bool undone = false;
    // A server that never told a fate refuses in time or not at all.
    while (!game.tells_fates && !game.own_edits.empty() && game.own_edits.front().tick + OWN_EDIT_TICKS < tick) {
        const OwnEdit made = std::move(game.own_edits.front());
        game.own_edits.pop_front();
        settle(game, made, true, bag, at.ground, at.player.position, undone);
    }
    std::vector<EditsSettledMark> settled = game.client ? std::exchange(game.client->settled, {})
                                                        : std::vector<EditsSettledMark>{};
    for (EditsSettledMark& m : settled) m.words_before = std::min(m.words_before, words.size());
    undone = settle_all(game, words, settled, bag, at.ground, at.player.position) || undone;
    const bool settled_otherwise = undone || !game.settled_cells.empty();
    server_bags::note_cells(game.keeper, std::exchange(game.settled_cells, {}));
    server_bags::note_answered(game.keeper, std::exchange(game.answered_cells, {}));
    // A refusal takes back or gives back what the game's own edit moved: kept
    // at once, as an edit is, so that a game killed now comes back neither
    // with a refused break's drop nor without a refused placement's block.
    if (settled_otherwise) keep_before_edits(game, at, std::nullopt);
}

void note_made(RemoteGame& game, std::span<const BlockChange> pending) {
    // Every cell made goes with the bag it left, sent now or in a later input,
    // so a world without them is told apart.
    for (std::size_t i = std::min(game.cells_noted, pending.size()); i < pending.size(); ++i) {
        const BlockChange& c = pending[i];
        server_bags::note_cells(game.keeper, std::array{server_bags::Cell{c.x, c.y, c.z, c.new_block}});
        game.own_cells.insert({c.x, c.y, c.z});
    }
    game.cells_noted = pending.size();
}

std::optional<InputPacket> next_input(RemoteGame& game, const BagPlay& at, const PlayerIntent& intent,
                                      std::vector<BlockChange>& pending, std::uint64_t tick) {
    // The server turns the player the way an input looks: before it has shown
    // them, that would be away from the way they faced when they left.
    if (!game.record_seen && pending.empty()) return std::nullopt;
    note_made(game, pending);
    game.hands.after_step(at.player, pending.size());
    std::uint64_t sequence = game.client->input_sequence;  // the client numbers what it sends
    InputPacket input = input_message::build(at.player, intent, sequence, pending, game.hands);
    // The server takes health after a death as the Respawn only once it has heard of the death.
    note_respawn(game, at.player);
    if (game.respawning && !game.death_reported) input.health = 0.0f;
    if (input.health <= 0.0f) game.death_reported = true;
    game.cells_noted = pending.size();  // those left wait for a later input, noted already
    if (!game.first_input_tick) game.first_input_tick = game.last_tick;
    note_sent_edits(game, input.block_edits, tick, WireItem{input.held_kind, input.held_id});
    if (!input.block_edits.empty())
        keep_before_edits(game, at, server_bags::Place{input.x, input.y, input.z, input.yaw, input.pitch, 0});
    return input;
}

void keep_bag(RemoteGame& game, const BagPlay& at) {
    if (!bag_is_theirs(game)) return;
    note_bag(game, at, game.client ? std::exchange(game.client->own_places, {}) : std::vector<OwnPlace>{});
    write_bag(game, at);
}

// The bag with the edits' prediction in it is written before they go, with
// the place they go from: a game killed just after keeps what the server
// makes of them. One record is appended to the file, never the whole file.
void keep_before_edits(RemoteGame& game, const BagPlay& at, std::optional<server_bags::Place> sent) {
    if (!bag_is_theirs(game)) return;
    note_bag(game, at, game.client ? std::exchange(game.client->own_places, {}) : std::vector<OwnPlace>{});
    if (sent) server_bags::note_sent(game.keeper, *sent);
    if (game.keeper.news) write_bag(game, at, false);
}

void tend_bag(RemoteGame& game, const BagPlay& at) {
    if (!bag_is_theirs(game) || at.now - game.kept_at < server_bags::KEEP_WITHIN) return;
    note_bag(game, at, {});
    if (game.keeper.news || game.keeper.unsynced) write_bag(game, at);
}

bool place_player(RemoteGame& game, const BagPlay& at) {
    const RemoteClient& client = *game.client;
    if (game.bag_key && !game.first_place && !client.own_places.empty()) game.first_place = client.own_places.front();
    if (game.placed || !client.spawn_point || (game.bag_key && !game.first_place)) return false;
    at.player.position = *client.spawn_point;
    at.player.spawn_point = at.player.position;
    at.player.velocity = {};
    game.placed = true;
    if (game.bag_key) begin_return(game, at);
    return true;
}

std::optional<server_bags::Return> take_in(RemoteGame& game, const BagPlay& at, std::span<const ChunkDataPacket> chunks,
                                           std::span<const BlockChange> words, std::vector<InventoryGrantPacket> grants,
                                           std::uint64_t tick, const CellSight& sight) {
    // Columns sent while the player loads count too (a world the seed does not make sends some then).
    note_columns_sent(game, chunks);
    if (game.client && !game.client->own_places.empty())
        game.last_tick = std::max(game.last_tick, game.client->own_places.back().tick);
    settle_answers(game, at, words, tick);
    std::optional<server_bags::Return> how;
    if (game.placed && game.bag_key && !game.bag_back) how = finish_return(game, at, sight);
    take_grants(game, at, std::move(grants));
    note_bag(game, at, game.client ? std::exchange(game.client->own_places, {}) : std::vector<OwnPlace>{});
    tend_bag(game, at);
    return how;
}

void leave_server(RemoteGame& game, const BagPlay* at, const std::function<bool()>& between) {
    if (game.client) {
        // A caller that runs the server between reads counts the wait by its own clock.
        game.client->leave(LEAVE_WAIT, between, between ? game.hold_clock : nullptr);
        // What the server picked up or gave back just before the goodbye, and
        // its last word on the cells of breaks it did not make.
        if (game.placed && at) {
            settle_answers(game, *at, std::exchange(game.client->block_changes, {}), 0);
            // And what it never read: the prediction goes, as the edit did.
            undo_unread(game, at->player.inventory, at->ground, at->player.position);
        }
        // A signed-in player's grants are kept whether or not their bag came back.
        if (at && (game.placed || game.bag_key)) take_grants(game, *at, std::exchange(game.client->grants, {}));
    }
    if (at) keep_bag(game, *at);
    // Written whole as the game goes, whatever it wrote: what a server that
    // never showed the player handed over is owed, and would otherwise pile
    // up across joins.
    if ((game.bag_back || game.keeper.whole_bytes != 0) && !game.keeper.taken_over && at)
        server_bags::compact_later(at->profile);
    game.holding = {};
}

Result<ColumnKey> accept_chunk(SimState& sim, const ChunkDataPacket& packet) {
    if (packet.cy < 0 || packet.cy >= WORLD_HEIGHT / 16)
        return fail(fmt::format("Chunk refused: layer {} is outside the world", packet.cy));
    if (std::abs(static_cast<std::int64_t>(packet.cx)) > REMOTE_CHUNK_LIMIT ||
        std::abs(static_cast<std::int64_t>(packet.cz)) > REMOTE_CHUNK_LIMIT)
        return fail(fmt::format("Chunk refused: ({}, {}) is beyond the world's edge", packet.cx, packet.cz));
    auto raw = protocol::decompress_chunk(packet.data);
    if (!raw) return fail(fmt::format("Chunk decompress error: {}", raw.error()));
    auto chunk = Chunk::from_bytes(*raw);
    if (!chunk) return fail(fmt::format("Chunk refused: {} bytes is no chunk", raw->size()));
    const ColumnKey column{packet.cx, packet.cz};
    if (!sim.world.is_column_loaded(column.x, column.z)) sim::load_column(sim, column);
    chunk->light.fill(0);
    chunk->dirty = true;
    sim.world.chunks[{packet.cx, packet.cy, packet.cz}] = *chunk;
    // What the server sent outlives the column leaving view: generation would
    // not make it again.
    sim.world.mark_edited(column.x * 16, column.z * 16);
    return column;
}

void relight_column(SimState& sim, ColumnKey column) {
    for (std::int32_t y = 0; y < WORLD_HEIGHT / 16; ++y)
        if (Chunk* c = sim.world.get_chunk_mut({column.x, y, column.z})) c->light.fill(0);
    lighting::run_initial_pass_for_column(sim.world, column.x, column.z, sim.registry);
}

std::uint64_t column_due_ticks(std::int32_t ring) {
    // Every column as near as this one, or nearer, loaded and sent before it.
    const std::uint64_t side = 2 * static_cast<std::uint64_t>(std::max(ring, 0)) + 1;
    const std::uint64_t columns = side * side;
    return (columns + COLUMNS_LOADED - 1) / COLUMNS_LOADED * LOAD_EVERY + (columns + COLUMNS_SENT - 1) / COLUMNS_SENT +
           COME_BACK_SLACK_TICKS;
}

std::optional<std::vector<server_bags::Cell>> seen_cells(std::span<const server_bags::Cell> cells, ColumnKey around,
                                                         const CellSight& sight, std::uint64_t ticks,
                                                         std::chrono::steady_clock::duration waited) {
    auto column = [](const server_bags::Cell& c) {
        return sim::column_of(static_cast<float>(c.x), static_cast<float>(c.z));
    };
    auto ring = [&](const server_bags::Cell& c) {
        const ColumnKey k = column(c);
        return std::max(std::abs(std::int64_t{k.x} - around.x), std::abs(std::int64_t{k.z} - around.z));
    };
    const bool waiting = std::ranges::any_of(cells, [&](const server_bags::Cell& c) {
        const std::int64_t r = ring(c);
        return r <= COME_BACK_COLUMNS && !sight.sent(column(c)) &&
               ticks < column_due_ticks(static_cast<std::int32_t>(r));
    });
    if (waiting && waited < COME_BACK_WAIT) return std::nullopt;
    std::vector<server_bags::Cell> seen;
    for (const server_bags::Cell& c : cells)
        if (sight.sent(column(c))) seen.push_back({c.x, c.y, c.z, sight.block(c)});
    return seen;
}

bool waits_for_bag(const NetSession& net) {
    return joined(net) && net.remote_game->placed && net.remote_game->bag_key && !net.remote_game->bag_back;
}

void set_up(RemoteGame& game, std::unique_ptr<RemoteClient> client, std::string_view typed_address) {
    const auto* connected = std::get_if<ConnConnected>(&client->state);
    game.own_index = connected ? connected->player_index : 0;
    typed_address = typed_address.substr(0, typed_address.find('#'));
    while (!typed_address.empty() && std::isspace(static_cast<unsigned char>(typed_address.front())))
        typed_address.remove_prefix(1);
    while (!typed_address.empty() && std::isspace(static_cast<unsigned char>(typed_address.back())))
        typed_address.remove_suffix(1);
    game.address = std::string(typed_address);
    game.bag_key = server_bags::key_of(*client, game.address);
    game.former_key = server_bags::address_key_of(*client, game.address);
    if (game.bag_key) game.keeper.key = *game.bag_key;
    game.keeper.heard_from = server_bags::server_of(game.address);
    game.client = std::move(client);
}

void enter(GameState& gs, std::unique_ptr<RemoteClient> client, std::string_view typed_address) {
    const auto* connected = std::get_if<ConnConnected>(&client->state);
    const std::string folder(REMOTE_WORLD_FOLDER);
    // The joined world is the server's: it is never read from or saved to a folder.
    WorldMeta meta = WorldMeta::create_at("Server", 0, connected ? connected->seed : 0);
    meta.game_mode = std::string(play_mode_meta_text(client->play_mode.value_or(PlayMode::Survival)));
    // Creatures come from the server; the local world scatters none of its own.
    meta.mobs_enabled = false;
    play_log()->info("Loading world: {}", folder);
    // One world at a time: a world this game hosted stops being served.
    host::drop(gs.net);
    (void)gs.finish_saves();
    gs.reset_for_new_world(folder);
    gs.world_session.in_play = false;
    gs.world_session.save_blocked = true;
    gs.mode = LoadingMode{LoadingState::create(folder)};
    world_entry::enter_with_meta(gs, gs.hud.play, meta, false);
    auto game = std::make_shared<RemoteGame>();
    set_up(*game, std::move(client), typed_address);
    gs.hud.screens_ui.remote = game->client.get();
    gs.hud.screens_ui.operator_snapshot.reset();
    gs.net.remote_game = std::move(game);
}

bool joined(const NetSession& net) { return net.remote_game && net.remote_game->client; }

void intake(GameState& gs) {
    if (!joined(gs.net)) return;
    RemoteGame& game = *gs.net.remote_game;
    RemoteClient& client = *game.client;
    client.poll();
    if (client.lost() || !client.connected()) {
        // A server that lets the player go says why (they joined from another game).
        const auto* refused = std::get_if<ConnRejected>(&client.state);
        std::string why = refused ? refused->reason : std::string(LOST_CONNECTION_TEXT);
        // A game woken after another took its player over may find only the
        // end of the connection, its refusal lost while it slept: the claim
        // on its things tells it why, in the server's words.
        if (!refused && game.bag_key &&
            (game.keeper.taken_over ||
             server_bags::claimed_by_another(gs.trial.profile_dir, *game.bag_key, game.keeper.claim)))
            why = std::string(TAKEN_OVER_TEXT);
        drop(gs);
        return_to_lobby_with(gs, std::move(why));
        return;
    }
    if (game.bag_key && !game.first_place && !client.own_places.empty()) game.first_place = client.own_places.front();
    if (!gs.players.slots.empty() && std::holds_alternative<PlayingMode>(gs.mode)) (void)place_player(game, bag_play(gs));
    if (!game.placed && std::chrono::steady_clock::now() - game.joined_at > SHOW_WAIT) {
        // The grants that came meanwhile are kept as the game leaves.
        const bool owed = game.bag_key.has_value();
        play_log()->warn("The server never showed the player in its world within {} s; leaving it",
                         std::chrono::duration_cast<std::chrono::seconds>(SHOW_WAIT).count());
        drop(gs);
        return_to_lobby_with(gs, std::string(owed ? NEVER_SHOWN_KEPT_TEXT : NEVER_SHOWN_TEXT));
        return;
    }
    auto chunks = std::exchange(client.chunks, {});
    auto state = std::exchange(client.latest_state, std::nullopt);
    auto mode = std::exchange(client.play_mode, std::nullopt);
    auto pack = std::exchange(client.pack_suggestion, std::nullopt);
    auto snapshot = std::exchange(client.operator_snapshot, std::nullopt);
    auto exhibits = std::exchange(client.exhibits, std::nullopt);
    // A guest's grants wait for the player to stand in the world; a signed-in
    // player's are owed to the kept bag until it comes back.
    auto grants = game.placed || game.bag_key ? std::exchange(client.grants, {}) : std::vector<InventoryGrantPacket>{};
    auto spawns = std::exchange(client.spawns, {});
    auto updates = std::exchange(client.updates, {});
    auto despawns = std::exchange(client.despawns, {});
    auto changes = std::exchange(client.block_changes, {});

    if (snapshot) take_operator_snapshot(gs, *snapshot);
    // The server's list is the world's; its pictures and quads are built afresh.
    if (exhibits) {
        gs.sim.exhibits = std::move(*exhibits);
        exhibit_pictures::reset(gs);
    }
    if (mode) gs.sim.play_mode = *mode;
    if (pack) {
        std::string text = pack->required ? fmt::format("This server requires texture pack '{}'.", pack->name)
                                          : fmt::format("This server suggests texture pack '{}'.", pack->name);
        gs.hud.screens_ui.chat.push_log(ChatLine{std::move(text), gs.sim.clock.tick_count, ChatKind::Notice});
    }
    apply_chunks(gs, chunks);
    if (state) {
        take_own_record(gs, game, state->players);
        game.entities.players = others_of(std::move(state->players), game.own_index);
        if (state->time_of_day >= 0) gs.sim.clock.time_of_day = static_cast<std::uint32_t>(state->time_of_day);
    }
    apply_block_changes(gs, changes);
    game.entities.apply(spawns, updates, despawns);
    game.carts.apply(spawns, updates, despawns);
    if (gs.players.slots.empty()) return;
    const auto how =
        take_in(game, bag_play(gs), chunks, changes, std::move(grants), gs.sim.clock.tick_count, own_sight(game, gs.sim));
    if (const auto notice = how ? server_bags::return_notice(*how) : std::string_view{}; !notice.empty()) {
        play_log()->warn("{}", notice);
        gs.hud.screens_ui.chat.push_log(ChatLine{std::string(notice), gs.sim.clock.tick_count, ChatKind::Notice});
    }
}

void send_step_input(GameState& gs) {
    if (!joined(gs.net) || gs.players.slots.empty()) return;
    RemoteGame& game = *gs.net.remote_game;
    if (const auto input = next_input(game, bag_play(gs), gs.hud.play.last_intent, gs.sim.changes, gs.sim.clock.tick_count))
        game.client->send_input(*input);
}

void keep_bag(GameState& gs) {
    if (gs.net.remote_game && !gs.players.slots.empty()) keep_bag(*gs.net.remote_game, bag_play(gs));
}

void keep_before_edits(GameState& gs) {
    if (gs.net.remote_game && !gs.players.slots.empty()) keep_before_edits(*gs.net.remote_game, bag_play(gs));
}

void tend_bag(GameState& gs, std::chrono::steady_clock::time_point now) {
    if (gs.net.remote_game && !gs.players.slots.empty()) tend_bag(*gs.net.remote_game, bag_play(gs, now));
}

void keep_alive(GameState& gs, std::chrono::steady_clock::time_point now) {
    if (!joined(gs.net)) return;
    RemoteGame& game = *gs.net.remote_game;
    if (now - game.last_ping < game.ping_interval) return;
    game.last_ping = now;
    game.client->send_ping();
}

void drop(GameState& gs) {
    if (gs.net.remote_game) {
        if (gs.players.slots.empty()) {
            leave_server(*gs.net.remote_game, nullptr);
        } else {
            const BagPlay at = bag_play(gs);
            leave_server(*gs.net.remote_game, &at);
        }
    }
    gs.hud.screens_ui.remote = nullptr;
    gs.hud.screens_ui.operator_snapshot.reset();
    gs.net.remote_game.reset();
}

}  // namespace morvatel::remote_play
