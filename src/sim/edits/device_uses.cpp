// Devices by hand: levers, buttons, cranks and detonators switched, steam
// generators fed, mirrors turned. Only the network's queue is touched here;
// what power does follows in the next tick.
#include "sim/edits/edits.hpp"
#include "worldgen/power.hpp"

namespace morvatel::edits {

namespace {

constexpr std::uint32_t DEVICE_COOLDOWN = 8;

void push_cell(EditContext& ctx, BlockPos p) {
    const World& w = ctx.sim.world;
    ctx.changes.push_back(BlockChange{p.x, p.y, p.z, w.get_block(p.x, p.y, p.z), w.meta_at(p)});
}

}  // namespace

UseResult use_device(EditContext& ctx, std::size_t slot, BlockPos cell) {
    World& w = ctx.sim.world;
    const std::uint16_t id = w.get_block(cell.x, cell.y, cell.z);
    switch (id) {
    case power::LEVER: case power::BUTTON: case power::HAND_CRANK: case power::DETONATOR:
        if (!power::use_device(w, cell, ctx.sim.clock.tick_count)) return {};
        if (id == power::LEVER) {
            // The lever's handle is drawn from its meta: show it at once.
            push_cell(ctx, cell);
            ctx.redraw(cell);
        }
        return {true, DEVICE_COOLDOWN};
    case power::MIRROR:
        if (!power::turn_mirror(w, cell)) return {};
        push_cell(ctx, cell);
        ctx.redraw(cell);
        return {true, DEVICE_COOLDOWN};
    case power::GENERATOR: case power::GENERATOR_LIT: {
        PlayerRecord& p = *ctx.players[slot];
        if (p.hotbar_slot >= HOTBAR_SLOTS) return {};
        const Slot& held = p.inventory.slots[p.hotbar_slot];
        if (!held) return {};
        if (!w.power_device_at(cell))
            w.insert_power_device(cell, PowerDeviceData{.kind = PowerDeviceKind::SteamGenerator, .facing = Facing::Up});
        auto* d = w.block_entity_mut<PowerDeviceData>(cell);
        if (!d || !power::try_load_generator_fuel(*d, *held)) return {};
        (void)p.inventory.take_one_from_hotbar(p.hotbar_slot);
        w.mark_dirty(cell);
        w.update_scheduler.enqueue_neighbours(cell);
        return {true, DEVICE_COOLDOWN};
    }
    default: return {};
    }
}

bool apply_remote_device_use(EditContext& ctx, BlockPos cell, std::uint16_t old, std::uint8_t meta) {
    World& w = ctx.sim.world;
    if (old == power::LEVER) {
        const auto* d = w.power_device_at(cell);
        if (!d || d->active == ((meta & 8) != 0)) return false;
        power::use_device(w, cell, ctx.sim.clock.tick_count);
        push_cell(ctx, cell);
        ctx.redraw(cell);
        return true;
    }
    if (old == power::MIRROR) {
        // A turn is one step of the cycle: the sent facing must be the next.
        if (!w.power_device_at(cell)) return false;
        PowerDeviceData before = *w.power_device_at(cell);
        power::turn_mirror(w, cell);
        if (w.meta_at(cell) != meta) {
            w.insert_power_device(cell, before);
            w.set_meta(cell, static_cast<std::uint8_t>(before.facing));
            return false;
        }
        push_cell(ctx, cell);
        ctx.redraw(cell);
        return true;
    }
    return false;
}

}  // namespace morvatel::edits
