/*
 * Decides whether a mined block of pure deepstone yields a gem, and records the world's first
 * find. Exposure links the steps: mark_pure_deepslate_neighbours_exposed stamps cells with the
 * current tick, and maybe_gem_drop reads that stamp, giving nothing without one and less often as
 * it ages. maybe_claim_rivoder_block keeps its answer both in the sim and in the save.
 */
#include "sim/edits/rare_gem.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "save/world_meta.hpp"
#include "sim/state/proof_of_play.hpp"
#include "world/block_ids.hpp"

namespace morvatel::sim {

bool is_pure_deepstone(std::uint16_t id) {
    return id == block::PURE_DEEPSLATE || id == block::PURE_DEEPSLATE_THIN || id == block::PURE_DEEPSLATE_HEALTHY ||
           id == block::PURE_DEEPSLATE_FAT;
}

const Mac32& world_pop_key(SimState& sim) {
    // The flag is needed because a seed alone cannot show that no key was derived yet. A changed
    // seed derives the key anew.
    if (!sim.pop_key_set || sim.pop_key_seed != sim.biomes.seed) {
        sim.pop_key = proof_of_play::derive_alpha_pop_secret(sim.biomes.seed);
        sim.pop_key_seed = sim.biomes.seed;
        sim.pop_key_set = true;
    }
    return sim.pop_key;
}

std::optional<ItemStack> maybe_gem_drop(SimState& sim, std::uint16_t id, std::int32_t x, std::int32_t y,
                                        std::int32_t z, std::uint8_t pickaxe_tier) {
    if (!is_pure_deepstone(id) || y > 9 || pickaxe_tier < 3) return std::nullopt;
    const std::uint32_t seed = sim.biomes.seed;
    const Mac32& key = world_pop_key(sim);
    if (!proof_of_play::block_is_vein_member(key, seed, 0, x, y, z)) return std::nullopt;
    const auto exposed = sim.exposed_deepstone.find({x, y, z});
    if (exposed == sim.exposed_deepstone.end()) return std::nullopt;
    const std::uint64_t now = sim.clock.tick_count;
    // A stamp later than the clock counts as age 0, where the unsigned subtraction would wrap to a
    // huge age.
    const std::uint64_t age = now > exposed->second ? now - exposed->second : 0;
    if (age >= GEM_EXPOSURE_TICKS) return std::nullopt;
    const float chance = 1.0f - static_cast<float>(age) / static_cast<float>(GEM_EXPOSURE_TICKS);
    if (!(chance > 0.0f)) return std::nullopt;
    // After a quarter of GEM_EXPOSURE_TICKS the chance is 0.75 and the threshold 192, so hash
    // values 0 to 191 drop a gem. The hash depends on the seed and cell, not on a fresh roll.
    const auto threshold = static_cast<std::uint32_t>(std::min(chance, 1.0f) * 256.0f);
    if (proof_of_play::proof_hash(key, seed, 0, x, y, z)[12] >= threshold) return std::nullopt;
    return ItemStack{Item::material(MaterialId::Zedaru), 1};
}

void mark_pure_deepslate_neighbours_exposed(SimState& sim, std::int32_t x, std::int32_t y, std::int32_t z) {
    const BlockPos around[] = {{x + 1, y, z}, {x - 1, y, z}, {x, y + 1, z}, {x, y - 1, z}, {x, y, z + 1}, {x, y, z - 1}};
    // try_emplace keeps an earlier stamp, so exposing another side does not restart the age.
    for (BlockPos p : around)
        if (is_pure_deepstone(sim.world.get_block(p.x, p.y, p.z)))
            sim.exposed_deepstone.try_emplace(p, sim.clock.tick_count);
}

bool maybe_claim_rivoder_block(SimState& sim) {
    if (sim.save_folder.empty() || sim.first_gem_found) return false;
    // The find stays the first even when the record cannot be written.
    sim.first_gem_found = true;
    // Returns true because a find that could not be saved still counts as the first.
    auto fail = [](const std::string& why) {
        log::get("morvatel_engine::game_loop")->error("Failed to persist Rivoder Block flag: {}", why);
        return true;
    };
    // Only the record the world really has is updated: made-up values never
    // go over a file that is missing or does not read.
    auto meta = save::read_stored_world_meta(sim.save_folder);
    if (!meta) return fail(meta.error());
    if (meta->rivoder_block_found) return false;
    meta->rivoder_block_found = true;
    meta->rivoder_found_at_tick = sim.world.age_ticks;
    meta->total_work = sim.world.mining_work;
    meta->total_ticks = sim.world.age_ticks;
    if (auto saved = save::save_world_meta(sim.save_folder, *meta); !saved) return fail(saved.error());
    return true;
}

}  // namespace morvatel::sim
