#include "sim/blocks/living.hpp"

#include "entities/entity.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/lighting.hpp"
#include "worldgen/block_behaviours.hpp"
#include "worldgen/falling_blocks.hpp"
#include "worldgen/fluids.hpp"
#include "worldgen/growth.hpp"
#include "worldgen/leaf_decay.hpp"
#include "common/cell_centre.hpp"

namespace morvatel::sim {

namespace {

constexpr std::uint32_t SAPLING_PICKUP_DELAY = 10;
constexpr std::uint32_t POOF_PARTICLES = 2;

// Light follows every change; only an emitter or an opaque block coming or
// going moves it, and only then do the chunks around need new meshes.
void relight(SimState& sim, RuleChanges& out, BlockPos p, std::uint16_t old_id, std::uint16_t new_id) {
    if (old_id == new_id) return;
    lighting::update_for_block_change(sim.world, p, old_id, new_id, sim.registry);
    if (lighting::emission(old_id) != lighting::emission(new_id) ||
        lighting::is_opaque(old_id, sim.registry) != lighting::is_opaque(new_id, sim.registry))
        out.relit.push_back(p);
}

void record(const SimState& sim, RuleChanges& out, BlockPos p) {
    out.changes.push_back({p.x, p.y, p.z, sim.world.get_block(p.x, p.y, p.z), sim.world.meta_at(p)});
}

}  // namespace

void set_natural_block(SimState& sim, RuleChanges& out, BlockPos p, std::uint16_t id) {
    NaturalChanges natural(sim.world);
    const std::uint16_t old = sim.world.get_block(p.x, p.y, p.z);
    sim.world.set_block(p.x, p.y, p.z, id);
    relight(sim, out, p, old, id);
    out.changes.push_back({p.x, p.y, p.z, id, 0});
}

void RuleChanges::append(RuleChanges&& other) {
    changes.insert(changes.end(), other.changes.begin(), other.changes.end());
    relit.insert(relit.end(), other.relit.begin(), other.relit.end());
}

bool may_become(std::uint16_t left, std::uint16_t now) {
    if (left == now) return false;
    static const BlockRegistry blocks;
    const bool fluid = now == block::WATER || now == block::LAVA;
    // What fills an open cell: a fluid, a falling block, snow, a tree's parts.
    const bool fills = fluid || blocks.falls(now) || now == block::SNOW_LAYER || is_any_log_block(now) ||
                       leaf_decay::is_leaf(now);
    if (left == block::AIR) return fills;
    for (auto stage = growth::next_stage(left); stage; stage = growth::next_stage(*stage))
        if (*stage == now) return true;
    // A grown sapling's cell is opened and its trunk's first log written there
    // at once, whatever of the rest fits: it never stays open.
    if (left >= block::SAPLING_OAK && left <= block::SAPLING_RUBBER) return is_any_log_block(now);
    // Gone, and what flows may have taken the cell since.
    const bool goes = blocks.falls(left) || leaf_decay::is_leaf(left) || left == block::WATER || left == block::LAVA;
    if (goes && (now == block::AIR || fluid)) return true;
    // Lava that meets water turns to obsidian, and so does water that lava meets.
    return (left == block::LAVA || left == block::WATER) && now == block::OBSIDIAN;
}

RuleChanges run_falling_blocks(SimState& sim, std::span<const std::array<float, 3>> players) {
    NaturalChanges natural(sim.world);
    RuleChanges out;
    out.changes = falling_blocks::tick_falling_blocks(sim.world, sim.registry, sim.water, players, 5);
    // Changes come in pairs: the cell left, then the cell below it entered.
    for (std::size_t i = 0; i + 1 < out.changes.size(); i += 2) {
        const BlockChange& left = out.changes[i];
        const BlockChange& entered = out.changes[i + 1];
        BlockPos from{left.x, left.y, left.z}, to{entered.x, entered.y, entered.z};
        relight(sim, out, to, block::AIR, entered.new_block);
        relight(sim, out, from, entered.new_block, block::AIR);
        fluids::notify_block_edit(sim.water, sim.lava, sim.world, from, entered.new_block, block::AIR);
    }
    return out;
}

RuleChanges run_leaf_decay(SimState& sim) {
    NaturalChanges natural(sim.world);
    RuleChanges out;
    for (BlockPos p : sim.leaf_decay.tick(sim.world)) {
        // Every leaf kind passes light alike; oak stands for the one that went.
        relight(sim, out, p, block::OAK_LEAVES, block::AIR);
        fluids::notify_block_edit(sim.water, sim.lava, sim.world, p, block::OAK_LEAVES, block::AIR);
        record(sim, out, p);
    }
    return out;
}

void spawn_sapling_drops(SimState& sim) {
    auto drops = std::move(sim.leaf_decay.sapling_drops);
    sim.leaf_decay.sapling_drops.clear();
    for (const auto& [p, material] : drops) {
        const std::uint32_t h = static_cast<std::uint32_t>(p.x ^ p.z);
        const float vx = (static_cast<float>(h % 100) / 100.0f - 0.5f) * 0.25f;
        const float vz = (static_cast<float>((h >> 8) % 100) / 100.0f - 0.5f) * 0.25f;
        float y = static_cast<float>(p.y) + 0.2f;
        y += 0.4f;
        sim.entities.spawn(Position{static_cast<float>(p.x) + 0.5f, y, static_cast<float>(p.z) + 0.5f},
                           Velocity{vx, 0.22f, vz}, Hitbox{0.25f, 0.25f}, OnGround{false},
                           ItemEntity{ItemStack{Item::material(material), 1}, SAPLING_PICKUP_DELAY, std::nullopt},
                           Lifetime{ITEM_LIFETIME_TICKS});
    }
}

void discard_sapling_drops(SimState& sim) { sim.leaf_decay.sapling_drops.clear(); }

void fill_hives(SimState& sim) {
    if (sim.clock.tick_count % bee_hive::HONEY_INTERVAL != 0) return;
    std::vector<std::array<float, 3>> bees;
    sim.entities.each<const Position, const MobKind>([&](Entity, const Position& p, const MobKind& k) {
        if (k.kind == MobType::Bee) bees.push_back({p.x, p.y, p.z});
    });
    bee_hive::fill_hives(sim.world, bees, sim.clock.tick_count);
}

RuleChanges run_growth(SimState& sim) {
    NaturalChanges natural(sim.world);
    RuleChanges out;
    const std::uint64_t tick = sim.clock.tick_count;
    if (tick == 0 || tick % GROWTH_EVERY != 0) return out;
    const bool saplings_due = tick % SAPLING_EVERY == 0;
    // Growing crops never makes or takes a sapling, so one scan serves both.
    const auto plants = growth::find_plants(sim.world, saplings_due);
    const bool raining = tick < sim.weather.rain_until;
    out.changes = growth::grow_crops(sim.world, tick, raining, plants.crops);
    if (!saplings_due) return out;
    for (BlockPos p : growth::grow_saplings(sim.world, tick, sim.biomes.seed, plants.saplings)) {
        const std::uint16_t now = sim.world.get_block(p.x, p.y, p.z);
        // A written cell was air before, except the sapling's own.
        relight(sim, out, p, now == block::AIR ? block::SAPLING_OAK : block::AIR, now);
        if (is_any_log_block(now)) {
            const auto seed = static_cast<std::uint64_t>((static_cast<std::int64_t>(p.x) << 20) ^
                                                         static_cast<std::int64_t>(p.y)) ^
                              tick;
            emit_effect(sim.effects, {SimEffect::Kind::PoofGreen, cell_centre(p), seed, POOF_PARTICLES});
        }
        record(sim, out, p);
    }
    return out;
}

void run_composters(SimState& sim) {
    for (auto& [p, data] : sim.world.block_entities)
        if (auto* c = data.get_if<WorkstationState>()) (void)composter::tick_one(*c);
}

RuleChanges run_snow_and_taps(SimState& sim) {
    NaturalChanges natural(sim.world);
    RuleChanges out;
    auto edits = snowfall::tick_snowfall(sim.world, sim.biomes, sim.biomes.seed, sim.clock.tick_count);
    auto taps = rubber::tick_rubber_cooldowns(sim.world, sim.clock.tick_count);
    edits.insert(edits.end(), taps.begin(), taps.end());
    for (const CellEdit& e : edits) {
        relight(sim, out, e.pos, e.old_block, e.new_block);
        out.changes.push_back({e.pos.x, e.pos.y, e.pos.z, e.new_block, e.meta});
    }
    return out;
}

}  // namespace morvatel::sim
