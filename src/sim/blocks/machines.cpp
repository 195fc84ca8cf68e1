/*
 * Carries out one step of the pistons, dispensers or hoppers over the shared world. The calls into
 * the piston, dispenser and hopper code decide what moves or fires; the steps here do the
 * follow-up. For pistons and dispensers that means relighting each changed cell, telling the
 * fluids and listing the change in a RuleChanges for the host. Dispenser orders also spawn
 * entities, and an item that finds no use goes back to the dispenser or out in front of it.
 * Hoppers move items between containers, so they return only a count.
 */
#include "sim/blocks/machines.hpp"

#include "entities/entity.hpp"
#include "entities/projectile.hpp"
#include "world/lighting.hpp"
#include "worldgen/dispensers.hpp"
#include "worldgen/fluids.hpp"
#include "worldgen/growth.hpp"
#include "worldgen/hoppers.hpp"
#include "worldgen/pistons.hpp"

namespace morvatel::sim {

RuleChanges run_pistons(SimState& sim) {
    RuleChanges done;
    World& w = sim.world;
    std::vector<std::uint16_t> replaced;
    // The two lists run in parallel: replaced[i] is the block that moved[i] held just before that
    // change.
    std::vector<BlockPos> moved = piston::tick_pistons(w, &replaced);
    // One cell may change twice in a step (a block leaves, the next one
    // arrives): each change is relit from the block it replaced.
    for (std::size_t i = 0; i < moved.size(); ++i) {
        BlockPos p = moved[i];
        std::uint16_t old = replaced[i];
        // Read after the whole step, so a cell listed twice gives its final block both times,
        // while its old block differs by entry.
        std::uint16_t now = w.get_block(p.x, p.y, p.z);
        if (old != now) {
            lighting::update_for_block_change(w, p, old, now, sim.registry);
            fluids::notify_block_edit(sim.water, sim.lava, w, p, old, now);
        }
        // Listed even when the id stayed the same, because the entry also carries the meta, which
        // may differ.
        done.relit.push_back(p);
        done.changes.push_back(BlockChange{p.x, p.y, p.z, now, w.meta_at(p)});
    }
    // A piston step that moved something counts once, however many blocks went.
    if (!moved.empty()) note_challenge(sim, 0, ChallengeEvent::Kind::UsePiston, true);
    return done;
}

namespace {

constexpr std::uint16_t FIRE_BLOCK = 304;
constexpr std::uint8_t NO_THROWER = 255;

// The point lies 0.6 from the cell's middle, just past its face: a dispenser at x 10 facing +x
// gives 10 + 0.5 + 0.6 = 11.1. The base height is 0.4, so facing up gives y + 1.0 and facing down
// y - 0.2. The facing indexes FACING_DIRS unchecked and must be a valid direction.
std::array<float, 3> eject_point(BlockPos origin, std::uint8_t facing) {
    const auto& d = FACING_DIRS[facing];
    return {origin.x + 0.5f + 0.6f * static_cast<float>(d[0]), origin.y + 0.4f + 0.6f * static_cast<float>(d[1]),
            origin.z + 0.5f + 0.6f * static_cast<float>(d[2])};
}

void throw_out(SimState& sim, BlockPos origin, std::uint8_t facing, ItemStack stack) {
    const auto& d = FACING_DIRS[facing];
    auto at = eject_point(origin, facing);
    // The whole stack becomes one item entity. The extra 0.1 upward makes a sideways throw arc and
    // slows a downward one to -0.15.
    sim.entities.spawn(Position{at[0], at[1], at[2]},
                       Velocity{0.25f * static_cast<float>(d[0]), 0.25f * static_cast<float>(d[1]) + 0.1f,
                                0.25f * static_cast<float>(d[2])},
                       Hitbox{0.25f, 0.25f}, OnGround{false}, ItemEntity{std::move(stack), 30, NO_THROWER},
                       Lifetime{ITEM_LIFETIME_TICKS});
}

// The same cell in the same tick gives the same seed, so the growth and its green poof can each
// compute it. Negative coordinates are cast to unsigned, where shifts and products wrap.
std::uint64_t dispenser_bonemeal_seed(BlockPos t, std::uint64_t tick) {
    std::uint64_t h = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(t.x)) << 32) ^
                      (static_cast<std::uint64_t>(static_cast<std::int64_t>(t.y)) << 16) ^
                      static_cast<std::uint64_t>(static_cast<std::int64_t>(t.z)) ^ tick;
    // The x coordinate sits in the upper 32 bits and a multiply carries only upward, so these
    // folds are what bring x into the low bits.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

std::array<float, 3> cell_middle(BlockPos p) { return {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f}; }

}  // namespace

void dispenser_return_or_toss(SimState& sim, BlockPos origin, std::uint8_t facing, ItemStack stack) {
    if (dispenser::return_stack(sim.world, origin, stack)) return;
    throw_out(sim, origin, facing, std::move(stack));
}

RuleChanges run_dispensers(SimState& sim) {
    RuleChanges done;
    World& w = sim.world;
    const std::uint64_t tick = sim.clock.tick_count;
    // Call this only after the new block is in the world, since the recorded meta is read back
    // from the cell.
    auto changed = [&](BlockPos t, std::uint16_t old, std::uint16_t now) {
        lighting::update_for_block_change(w, t, old, now, sim.registry);
        fluids::notify_block_edit(sim.water, sim.lava, w, t, old, now);
        done.relit.push_back(t);
        done.changes.push_back(BlockChange{t.x, t.y, t.z, now, w.meta_at(t)});
        emit_effect(sim.effects, {SimEffect::Kind::UseTone, cell_middle(t), tick, 0});
    };
    for (dispenser::EjectOrder& o : dispenser::tick_dispensers(w)) {
        const auto& d = FACING_DIRS[o.facing];
        const BlockPos t{o.origin.x + d[0], o.origin.y + d[1], o.origin.z + d[2]};
        // A cell above or below the world is no cell: nothing may be poured,
        // grown or lit there, and the item stays in the dispenser.
        const bool in_world = t.y >= 0 && t.y < WORLD_HEIGHT && w.is_loaded_at(t.x, t.z);
        // Outside the world this reads 0, the same as an empty cell, so the cases below must test
        // in_world as well.
        const std::uint16_t there = in_world ? w.get_block(t.x, t.y, t.z) : 0;
        switch (o.action) {
        // An arrow or a dropped item starts from a point and needs no target cell, so neither case
        // looks at in_world.
        case dispenser::EjectAction::ShootArrow: {
            auto at = eject_point(o.origin, o.facing);
            projectile::spawn_unowned(sim.entities, at,
                                      {0.85f * static_cast<float>(d[0]), 0.85f * static_cast<float>(d[1]),
                                       0.85f * static_cast<float>(d[2])},
                                      projectile::DISPENSER_DAMAGE);
            break;
        }
        case dispenser::EjectAction::DropItem: throw_out(sim, o.origin, o.facing, std::move(o.stack)); break;
        case dispenser::EjectAction::ApplyBonemeal: {
            auto grown = in_world ? growth::bonemeal_advance(there, dispenser_bonemeal_seed(t, tick)) : std::nullopt;
            if (!grown) {
                dispenser_return_or_toss(sim, o.origin, o.facing, std::move(o.stack));
                break;
            }
            // The write comes before changed(), which still needs the old block in `there` to
            // relight from.
            w.set_block(t.x, t.y, t.z, *grown);
            changed(t, there, *grown);
            emit_effect(sim.effects, {SimEffect::Kind::PoofGreen, cell_middle(t), dispenser_bonemeal_seed(t, tick), 4});
            break;
        }
        case dispenser::EjectAction::Ignite: {
            // A lit fire uses up a firestarter and wears flint and steel; a
            // strike that lit nothing gives the item back.
            Tool* tool = o.stack.item.as_tool();
            if (in_world && sim.fire.ignite(w, t, tick)) {
                changed(t, there, FIRE_BLOCK);
                // No tool means a firestarter, which the lit fire has used up, so the stack is not
                // handed back.
                if (!tool) break;
                // Durability 2 drops to 1 and the tool is returned; durability 1 drops to 0 and
                // the check below lets it vanish.
                if (tool->durability > 0) --tool->durability;
            }
            if (tool && tool->durability == 0) break;  // worn out
            dispenser_return_or_toss(sim, o.origin, o.facing, std::move(o.stack));
            break;
        }
        case dispenser::EjectAction::PlaceFluid: {
            // Fluid is poured into an empty cell only; otherwise the stack is given back
            // unchanged.
            if (!in_world || there != 0) {
                dispenser_return_or_toss(sim, o.origin, o.facing, std::move(o.stack));
                break;
            }
            w.set_block(t.x, t.y, t.z, o.fluid);
            // Adding the source takes the place of the notify_block_edit call in changed(), which
            // is why this case does its own relighting and recording.
            if (o.fluid == 6) sim.water.add_source(t);
            else sim.lava.add_source(t);
            lighting::update_for_block_change(w, t, 0, o.fluid, sim.registry);
            done.relit.push_back(t);
            done.changes.push_back(BlockChange{t.x, t.y, t.z, o.fluid, w.meta_at(t)});
            emit_effect(sim.effects, {SimEffect::Kind::UseTone, cell_middle(t), tick, 0});
            // The poured stack is not returned; one empty bucket takes its place.
            dispenser_return_or_toss(sim, o.origin, o.facing, ItemStack{Item::material(MaterialId::Bucket), 1});
            break;
        }
        }
        // Each break above leaves only the switch, so every order sounds here, even one that gave
        // its item back. A successful change has already sounded at the target cell too.
        emit_effect(sim.effects, {SimEffect::Kind::UseTone, cell_middle(o.origin), tick, 0});
    }
    return done;
}

std::size_t run_hoppers(SimState& sim) {
    // The tick is checked here, so the caller may call every tick: tick 16 runs, tick 17 returns
    // 0.
    if (sim.clock.tick_count % HOPPER_EVERY != 0) return 0;
    std::size_t moved = 0;
    // A pair that apply_transfer refuses is passed over and not counted.
    for (const auto& [from, to] : hopper::collect_hopper_transfers(sim.world))
        if (hopper::apply_transfer(sim.world, from, to)) ++moved;
    return moved;
}

}  // namespace morvatel::sim
