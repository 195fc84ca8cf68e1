/*
 * Advances campfires, furnaces and drying racks by one step. Each pass first copies the positions
 * to visit, then looks each one up again before using it, so an entry that has gone meanwhile is
 * skipped and changes to the world cannot upset the walk. Burning and cooking counters live in the
 * block data; lit and unlit ids are swapped through set_natural_block, which also relights and
 * records the change for the caller.
 */
#include "sim/blocks/block_steps.hpp"

#include "items/campfire.hpp"
#include "items/furnace.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "common/cell_centre.hpp"

namespace morvatel::sim {

namespace {

void record_cleared(RuleChanges& out, const std::vector<BlockPos>& cells) {
    for (BlockPos c : cells) out.changes.push_back({c.x, c.y, c.z, block::AIR, 0});
}

template <class T>
std::vector<BlockPos> positions_of(const World& w) {
    std::vector<BlockPos> out;
    for (const auto& [p, data] : w.block_entities)
        if (data.template get_if<T>()) out.push_back(p);
    return out;
}

}  // namespace

RuleChanges run_campfires(SimState& sim) {
    RuleChanges out;
    World& w = sim.world;
    for (BlockPos p : positions_of<CampfireData>(w)) {
        CampfireData* c = w.block_entity_mut<CampfireData>(p);
        if (!c) continue;
        const std::uint16_t id = w.get_block(p.x, p.y, p.z);
        // The block id, not the fuel, decides whether the fire burns. Only an unlit campfire cools
        // its embers, while smoke runs down under any other id too.
        if (id != block::CAMPFIRE) {
            if (id == block::CAMPFIRE_UNLIT && c->ember_ticks > 0) --c->ember_ticks;
            if (c->smoke_ticks > 0) --c->smoke_ticks;
            continue;
        }
        if (c->fuel_ticks > 0) {
            --c->fuel_ticks;
            for (CookSlot& s : c->slots)
                if (s.material && s.progress < campfire::COOK_STEPS) ++s.progress;
            // With fuel_ticks at 1, this step still cooks, drops the fuel to 0 and fills the
            // embers, but leaves the block lit. The next step finds no fuel and swaps the id.
            if (c->fuel_ticks == 0) c->ember_ticks = campfire::EMBER_STEPS;
            if (c->smoke_ticks > 0 && --c->smoke_ticks == 0)
                record_cleared(out, campfire::clear_smoke_pillar(w, p.x, p.y, p.z));
            continue;
        }
        // Read before the countdown, so smoke on its last tick (1 to 0) still has its pillar
        // cleared below.
        const bool smoking = c->smoke_ticks > 0;
        if (smoking) --c->smoke_ticks;
        set_natural_block(sim, out, p, block::CAMPFIRE_UNLIT);
        if (smoking) record_cleared(out, campfire::clear_smoke_pillar(w, p.x, p.y, p.z));
    }
    return out;
}

FurnaceChanges run_furnaces(SimState& sim) {
    FurnaceChanges out;
    World& w = sim.world;
    for (BlockPos p : positions_of<FurnaceData>(w)) {
        FurnaceData* f = w.block_entity_mut<FurnaceData>(p);
        if (!f) continue;
        const auto step = furnace::smelt_step(*f);
        if (step.lit_now) {
            const std::uint16_t id = w.get_block(p.x, p.y, p.z);
            const std::uint16_t want = *step.lit_now ? block::FURNACE_LIT : block::FURNACE;
            // The id test keeps furnace data under some other block from turning that block into a
            // furnace.
            if ((id == block::FURNACE || id == block::FURNACE_LIT) && id != want) set_natural_block(sim, out, p, want);
        }
        if (step.smelted) {
            emit_effect(sim.effects, {SimEffect::Kind::Smoke,
                                      {static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 1.0f,
                                       static_cast<float>(p.z) + 0.5f},
                                      0, 4});
            emit_effect(sim.effects, {SimEffect::Kind::UseTone, cell_centre(p), 0, 0});
            out.smelted.push_back(p);
        }
    }
    return out;
}

bool run_drying_racks(SimState& sim) {
    World& w = sim.world;
    std::vector<BlockPos> racks;
    racks.reserve(w.drying_racks.size());
    for (const auto& [p, r] : w.drying_racks) racks.push_back(p);
    bool matured = false;
    for (BlockPos p : racks) {
        auto it = w.drying_racks.find(p);
        if (it == w.drying_racks.end()) continue;
        // Only the one cell directly above is looked at.
        const bool open = w.get_block(p.x, p.y + 1, p.z) == block::AIR;
        if (!drying_rack::tick_one(it->second, open).empty()) matured = true;
    }
    return matured;
}

}  // namespace morvatel::sim
