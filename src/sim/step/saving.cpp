#include "sim/step/saving.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "sim/blocks/circuits.hpp"
#include "sim/creatures/pets.hpp"
#include "sim/economy/auctions.hpp"
#include "sim/plans/builder.hpp"
#include "sim/villages/deaths.hpp"
#include "sim/villages/raids.hpp"
#include "world/block_ids.hpp"
#include "world/chunk.hpp"

#include "entities/cart.hpp"
#include "worldgen/column_gen.hpp"

#include "common/log.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"

namespace morvatel::sim {

namespace {
auto save_log() { return log::get("morvatel_engine::save"); }
}  // namespace

save::SaveInputs build_save_inputs(SimState& sim, const PlayerList& players, std::optional<std::string> owner,
                                   std::span<const std::vector<ItemStack>> carried) {
    save::SaveInputs in;
    in.seed = sim.biomes.seed;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const PlayerRecord& p = *players[i];
        in.players.push_back(player_record::to_saved(p));
        in.sats_tallies.push_back(p.sats_tally);
        // Every save passes here, so none keeps a fee or blocks apart from what they bought.
        const builder::HeldForPatron held = builder::held_by_walking_commissions(sim.entities, i);
        const std::vector<ItemStack>* outside = i < carried.size() && !carried[i].empty() ? &carried[i] : nullptr;
        if (held.fee == 0 && held.blocks.empty() && !outside) continue;
        in.sats_tallies.back() = payout::add(p.sats_tally, held.fee);
        Inventory inv = p.inventory;
        save::SaveInputs::HeldAtFeet left{p.position, {}};
        if (outside)
            for (const ItemStack& s : *outside)
                if (auto rest = inv.add_item(s)) left.stacks.push_back(*rest);
        for (auto [id, n] : builder::stow_for_save(held.blocks, inv))
            for (std::uint32_t k = n; k > 0;) {
                const Item block = Item::block(id);
                const auto c = static_cast<std::uint8_t>(std::min<std::uint32_t>(k, block.stack_limit()));
                left.stacks.push_back({block, c});
                k -= c;
            }
        if (!left.stacks.empty()) in.held_at_feet.push_back(std::move(left));
        in.players.back().inventory = save::serialize_inventory(inv.slots);
    }
    if (!players.empty())
        for (std::uint32_t i = 0; i < players[0]->inventory.locked.size(); ++i)
            if (players[0]->inventory.locked[i]) in.locked_slots.push_back(i);
    in.pets = save::tamed_mobs_to_saved(sim.entities);
    in.carts = save::carts_to_saved(sim.entities);
    in.owner_pubkey = std::move(owner);
    in.exhibits = sim.exhibits;
    in.workshop_projects = sim.workshop_projects;
    in.time_of_day = sim.clock.time_of_day % 24000;
    return in;
}

Result<LoadedSim> load_world(SimState& sim, std::string_view folder, bool prefer_autosave) {
    // Decided before a waiting save is finished or a damaged file set aside:
    // a world that cannot be opened keeps its folder exactly as it was.
    if (auto refused = save::check_world_opens(folder, prefer_autosave)) {
        save_log()->warn("world '{}' is not opened: {}", folder, refused->detail);
        return fail(refused->reason);
    }
    auto loaded = prefer_autosave ? save::load_world_for_play(folder, sim.world) : save::load_world(folder, sim.world);
    if (!loaded) return fail(loaded.error());
    const WorldSave& ws = loaded->save;
    // The record and the metadata each name the seed the terrain grows from.
    // When they differ one of them is damaged, and either choice would
    // quietly grow a different world around the player's edits.
    if (auto meta_seed = save::stored_seed(folder); meta_seed && *meta_seed != ws.seed)
        return fail(fmt::format("the seeds of world '{}' disagree: {} holds {} and world_meta.json holds {}; the "
                                "world is left as it is",
                                folder, loaded->from_autosave ? "autosave/world.dat" : "world.dat", ws.seed,
                                *meta_seed));
    sim.save_folder = std::string(folder);
    sim.released_columns.clear();
    sim.parked_since.clear();
    sim.biomes = BiomeGenerator{ws.seed};
    sim.exhibits = ws.exhibits;
    sim.workshop_projects = ws.workshop_projects;
    // The clock comes back where the world showed it when saved.
    const auto meta = save::load_world_meta(folder);
    if (meta.time_of_day) sim.clock.time_of_day = *meta.time_of_day;
    // The lifetime counters carry on from the stored figures; starting again
    // at 0 would write the world's history over on the next save.
    sim.world.mining_work = meta.total_work;
    sim.world.age_ticks = meta.total_ticks;
    sim.first_gem_found = meta.rivoder_block_found;
    // The save marked its own columns edited; whatever else is in memory was
    // made from the seed and stays unmarked, or every later save would keep it.
    for (const auto& [key, chunk] : sim.world.chunks) {
        (void)chunk;
        sim.world.mark_column_loaded(key.x, key.z);
    }
    // A chunk whose file was set aside gets the terrain it was generated with,
    // not air; the rest of its column keeps what was saved.
    for (ChunkKey key : loaded->set_aside) {
        if (sim.world.chunks.contains(key)) continue;
        World scratch;
        scratch.world_type = sim.world.world_type;
        scratch.ground = sim.world.ground;
        scratch.water_depth = sim.world.water_depth;
        scratch.is_workshop = sim.world.is_workshop;
        worldgen::generate_column(scratch, key.x, key.z, sim.biomes, worldgen::loader_steps());
        if (auto it = scratch.chunks.find(key); it != scratch.chunks.end())
            sim.world.chunks.insert_or_assign(key, std::move(it->second));
        save_log()->warn("chunk ({}, {}, {}) was set aside; its terrain is made anew", key.x, key.y, key.z);
    }
    reseed_power(sim);
    (void)raid::settle_after_load(sim.world, sim.clock.tick_count);
    auction::settle_after_load(sim.world);
    for (ColumnKey c : sim.world.loaded_columns)
        sim.fire.register_column_fires(c.x, c.z, sim.world, sim.clock.tick_count);
    LoadedSim out;
    out.chunks_read = loaded->chunk_count;
    out.from_autosave = loaded->from_autosave;
    out.players = ws.players;
    if (out.players.empty()) {
        PlayerSaveData p;
        p.x = ws.player_x;
        p.y = ws.player_y;
        p.z = ws.player_z;
        p.health = ws.player_health;
        p.hotbar_slot = ws.hotbar_slot;
        p.inventory = ws.inventory;
        out.players.push_back(std::move(p));
    }
    out.locked_slots = ws.locked_slots;
    out.sats_tallies = ws.sats_tallies;
    for (const SavedCart& c : ws.carts) cart::spawn_saved_cart(sim.entities, c);
    restore_tamed_pets(sim.entities, ws.tamed_pets, sim.clock.tick_count);
    return out;
}

void restore_players(const PlayerList& players, const LoadedSim& loaded, std::array<float, 3> spawn) {
    const auto& saved = loaded.players;
    for (std::size_t i = 0; i < players.size(); ++i)
        players[i]->sats_tally = i < loaded.sats_tallies.size() ? loaded.sats_tallies[i] : 0;
    for (std::size_t i = 0; i < players.size() && i < saved.size(); ++i) {
        if (auto changed = player_record::restore(*players[i], saved[i], spawn); !changed.empty())
            save_log()->warn("Saved player {} is not taken as written: {}", i, changed);
    }
    if (!players.empty()) {
        players[0]->inventory.locked.fill(false);
        for (std::uint32_t i : loaded.locked_slots)
            if (i < players[0]->inventory.locked.size()) players[0]->inventory.locked[i] = true;
    }
}

namespace {

// A grave laid for one save only, and what its cell was before.
struct LaidForSave {
    BlockPos at;
    bool had_chunk = false;
    bool column_edited = false;
};

// Lays the graves of `held` in the running world, as a refund past a full
// bag would leave the things at the player's feet; the save gathered, they
// are taken up again, so play goes on with the builders' jobs.
std::vector<LaidForSave> lay_graves_for_save(World& w, const std::vector<save::SaveInputs::HeldAtFeet>& held,
                                             std::uint32_t time_of_day) {
    std::vector<LaidForSave> laid;
    for (const auto& h : held) {
        const auto pos = deaths::grave_cell(w, h.at);
        if (!pos) {
            std::uint64_t n = 0;
            for (const ItemStack& s : h.stacks) n += s.count;
            save_log()->warn("{} blocks a builder holds found no cell for a grave in the save", n);
            continue;
        }
        LaidForSave l{*pos, w.chunks.contains(chunk_key_of(pos->x, pos->y, pos->z)),
                      w.is_column_edited({pos->x >> 4, pos->z >> 4})};
        GraveData grave;
        grave.time_of_day = time_of_day;
        for (const ItemStack& s : h.stacks) grave.slots.emplace_back(s);
        w.set_block(pos->x, pos->y, pos->z, block::GRAVE);
        w.insert_grave(*pos, std::move(grave));
        laid.push_back(l);
    }
    return laid;
}

void take_up_graves(World& w, const std::vector<LaidForSave>& laid) {
    for (auto it = laid.rbegin(); it != laid.rend(); ++it) {
        w.remove_block_entity(it->at);
        w.set_block(it->at.x, it->at.y, it->at.z, block::AIR);
        if (!it->column_edited) w.edited_columns.erase({it->at.x >> 4, it->at.z >> 4});
        if (!it->had_chunk) w.chunks.erase(chunk_key_of(it->at.x, it->at.y, it->at.z));
    }
}

}  // namespace

Result<save::SaveSnapshot> gather_save(SimState& sim, save::SaveKind kind, std::string_view folder,
                                       const save::SaveInputs& in) {
    World& w = sim.world;
    if (sim.save_folder != folder) sim.released_columns.clear();
    if (kind == save::SaveKind::Main) {
        for (auto it = sim.released_columns.begin(); it != sim.released_columns.end();) {
            if (!it->second) {
                ++it;
                continue;
            }
            auto chunks = save::read_column_chunks(folder, it->first, true);
            if (!chunks) return fail("read back column", chunks.error());
            w.parked_columns[it->first] = std::move(*chunks);
            sim.parked_since[it->first] = sim.saves_gathered;
            it = sim.released_columns.erase(it);
        }
    }
    const auto laid = lay_graves_for_save(w, in.held_at_feet, sim.clock.time_of_day);
    auto snap = save::gather_save_snapshot(kind, folder, w, in);
    take_up_graves(w, laid);
    if (!snap) return snap;
    sim.save_folder = std::string(folder);
    ++sim.saves_gathered;
    return snap;
}

void save_written(SimState& sim, std::uint64_t gathered, save::SaveKind kind) {
    World& w = sim.world;
    if (kind == save::SaveKind::Main)
        for (auto& [c, in_autosave] : sim.released_columns) in_autosave = false;
    for (auto it = w.parked_columns.begin(); it != w.parked_columns.end();) {
        auto since = sim.parked_since.find(it->first);
        if (since != sim.parked_since.end() && since->second >= gathered) {
            ++it;
            continue;
        }
        sim.released_columns[it->first] = kind == save::SaveKind::Autosave;
        if (since != sim.parked_since.end()) sim.parked_since.erase(since);
        it = w.parked_columns.erase(it);
    }
}

Status save_world(SimState& sim, const PlayerList& players, std::string_view folder,
                  std::optional<std::string> owner, std::span<const std::vector<ItemStack>> carried) {
    auto snap =
        gather_save(sim, save::SaveKind::Main, folder, build_save_inputs(sim, players, std::move(owner), carried));
    if (!snap) return std::unexpected(snap.error());
    if (auto written = save::write_save_snapshot(*snap); !written) return written;
    save_written(sim, sim.saves_gathered, save::SaveKind::Main);
    return {};
}

Status autosave_world(SimState& sim, const PlayerList& players, std::string_view folder,
                      std::optional<std::string> owner) {
    auto snap = gather_save(sim, save::SaveKind::Autosave, folder, build_save_inputs(sim, players, std::move(owner)));
    if (!snap) return std::unexpected(snap.error());
    if (auto written = save::write_save_snapshot(*snap); !written) return written;
    save_written(sim, sim.saves_gathered, save::SaveKind::Autosave);
    return {};
}

}  // namespace morvatel::sim
