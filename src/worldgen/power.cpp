/*
 * Works out which cables and devices carry power, one tick at a time. power_tick first updates the
 * devices that change by themselves, then applies delayed updates that are due, floods the cables
 * around pending positions, relights each network as a whole and last updates the touched
 * consumers. Lit cables are kept in powered_cables between ticks, while a device's active flag,
 * timer or burner decides whether it emits. Cables and consumers are looked at again when reached
 * from a pending position, so a source that changes has to get its position queued.
 */
#include "worldgen/power.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace morvatel::power {

// Whether everything powering pos comes from pos's own emission: no other
// emitting neighbour, and every lit cable beside it belongs to a network with
// no other source.
bool powered_only_by_itself(const World& w, BlockPos pos);

namespace {

using PosSet = std::unordered_set<BlockPos, BlockPosHash>;

// The network's own neighbour order: +x, -x, +y, -y, +z, -z.
constexpr std::array<std::array<std::int32_t, 3>, 6> NEIGHBOURS = {{
    {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
}};

BlockPos step(BlockPos p, std::array<std::int32_t, 3> d) { return {p.x + d[0], p.y + d[1], p.z + d[2]}; }
BlockPos step(BlockPos p, Facing f) { return step(p, facing_dir(f)); }

std::uint16_t block_at(const World& w, BlockPos p) { return w.get_block(p.x, p.y, p.z); }

bool cable_lit(const World& w, BlockPos p) {
    return is_cable(block_at(w, p)) && w.powered_cables.contains(p);
}

// Whether the device at n sends power into the cell c beside it.
bool emits_into(const PowerDeviceData& d, BlockPos n, BlockPos c) {
    // Switches and sensors emit to all six sides while active, a gate only into the cell it faces,
    // cranks and batteries while their timer is not 0, and a generator while its burner is lit.
    // The remaining kinds give no power.
    switch (d.kind) {
    case PowerDeviceKind::Lever: case PowerDeviceKind::Button: case PowerDeviceKind::PressurePlate:
    case PowerDeviceKind::BeamSensor: case PowerDeviceKind::MotionSensor: case PowerDeviceKind::PlungerDetonator:
        return d.active;
    case PowerDeviceKind::LogicGate: return d.active && step(n, d.facing) == c;
    case PowerDeviceKind::HandCrank: case PowerDeviceKind::Battery: return d.timer != 0;
    case PowerDeviceKind::SteamGenerator: return d.burner && d.burner->lit;
    default: return false;
    }
}

// Floors rather than truncates, so -0.5 lands in cell -1. NaN becomes 0 and values out of range
// are clamped first, because casting them would be undefined behaviour.
std::int32_t clamp_i32(float v) {
    if (std::isnan(v)) return 0;
    double f = std::floor(static_cast<double>(v));
    if (f <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (f >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(f);
}

std::uint32_t fuel_ticks_of(const Slot& fuel) {
    return fuel ? generator_fuel_ticks(fuel->item) : 0;
}

// One burner step; true when the burning flag changed.
bool tick_burner(FurnaceData& f) {
    bool was = f.lit;
    // Lighting new fuel already spends one tick: a 40-tick item leaves burn_ticks at 39 and keeps
    // lit true for 40 steps. When it runs out and more fuel follows, lit stays true and no change
    // is reported.
    if (f.burn_ticks > 0) {
        --f.burn_ticks;
        f.lit = true;
    } else if (std::uint32_t t = fuel_ticks_of(f.fuel); t > 0) {
        if (--f.fuel->count == 0) f.fuel.reset();
        f.burn_ticks = t - 1;
        f.lit = true;
    } else {
        f.lit = false;
    }
    return f.lit != was;
}

void queue_with_neighbours(World& w, BlockPos p) {
    w.mark_dirty(p);
    w.update_scheduler.enqueue_neighbours(p);
}

bool sensor_tripped(const World& w, BlockPos p, const PowerDeviceData& d, const PosSet& occupied) {
    if (occupied.empty()) return false;
    // A beam that reaches no sensor cannot trip. The cell below each beam cell counts too, so a
    // beam at y 65 is broken by a body at y 64 or 65.
    BeamTrace t = trace_beam(w, p, static_cast<std::uint8_t>(d.facing));
    if (!t.complete) return false;
    return std::ranges::any_of(t.cells, [&](BlockPos c) {
        return occupied.contains(c) || occupied.contains(BlockPos{c.x, c.y - 1, c.z});
    });
}

void tick_devices(World& w, std::vector<BlockChange>& out, const PosSet& occupied,
                  std::span<const std::array<float, 3>> bodies) {
    // Positions are copied first so that the second pass can write blocks without an iteration
    // over the devices in progress; each device is then looked up again and skipped if gone.
    std::vector<BlockPos> positions;
    for (const auto& [p, d] : w.iter_power_devices()) {
        // Lamps, kegs, mirrors, levers and gates never change by themselves.
        switch (d.kind) {
        case PowerDeviceKind::PressurePlate: case PowerDeviceKind::HandCrank: case PowerDeviceKind::SteamGenerator:
        case PowerDeviceKind::Battery: case PowerDeviceKind::BeamSensor: case PowerDeviceKind::MotionSensor:
            positions.push_back(p);
            break;
        default: break;
        }
    }
    for (BlockPos p : positions) {
        auto* d = w.block_entity_mut<PowerDeviceData>(p);
        if (!d) continue;
        switch (d->kind) {
        case PowerDeviceKind::PressurePlate: {
            bool pressed = occupied.contains(BlockPos{p.x, p.y + 1, p.z}) || occupied.contains(p);
            if (pressed != d->active) {
                d->active = pressed;
                w.mark_dirty(p);
            }
            break;
        }
        case PowerDeviceKind::HandCrank:
            if (d->timer > 0 && --d->timer == 0) w.mark_dirty(p);
            break;
        case PowerDeviceKind::SteamGenerator: {
            if (!d->burner) d->burner = FurnaceData{};
            if (tick_burner(*d->burner)) {
                std::uint16_t want = d->burner->lit ? GENERATOR_LIT : GENERATOR;
                if (block_at(w, p) != want) {
                    w.set_block(p.x, p.y, p.z, want);
                    out.push_back({p.x, p.y, p.z, want, 0});
                }
                queue_with_neighbours(w, p);
            }
            break;
        }
        case PowerDeviceKind::Battery: {
            // A battery's own emission lights its cable, so reading that
            // cable as a charger would keep it full for ever: it charges only
            // from a network or device that is lit without it.
            std::int32_t held = d->timer;
            // A timer of 0 stops emits_into from counting this battery during both checks; held
            // goes back before the charge is worked out.
            d->timer = 0;
            bool charging = consumer_powered(w, p) && !powered_only_by_itself(w, p);
            d->timer = held;
            // Charging refills at once to BATTERY_CHARGE, otherwise one tick drains. Going from 5
            // to 4 leaves the emission as it was, so only a change to or from 0 is marked.
            std::int32_t charge = charging ? BATTERY_CHARGE : std::max(held - 1, 0);
            if (charge != held) {
                d->timer = charge;
                if ((held > 0) != (charge > 0)) w.mark_dirty(p);
            }
            break;
        }
        case PowerDeviceKind::BeamSensor: {
            bool tripped = sensor_tripped(w, p, *d, occupied);
            if (tripped != d->active) {
                d->active = tripped;
                w.mark_dirty(p);
            }
            break;
        }
        case PowerDeviceKind::MotionSensor: {
            float cx = static_cast<float>(p.x) + 0.5f, cy = static_cast<float>(p.y) + 0.5f,
                  cz = static_cast<float>(p.z) + 0.5f;
            bool seen = std::ranges::any_of(bodies, [&](const std::array<float, 3>& b) {
                float dx = b[0] - cx, dy = b[1] - cy, dz = b[2] - cz;
                // Compares squares, so 9 stands for a distance of 3 from the block's centre, and a
                // body exactly that far away is still seen.
                return dx * dx + dy * dy + dz * dz <= 9.0f;
            });
            if (seen != d->active) {
                d->active = seen;
                w.mark_dirty(p);
            }
            break;
        }
        default: break;
        }
    }
}

void run_due_updates(World& w, std::uint64_t now) {
    for (const ScheduledUpdate& u : w.update_scheduler.drain_due(now)) {
        auto* d = w.block_entity_mut<PowerDeviceData>(u.pos);
        if (u.kind == UpdateKind::GateOutput) {
            if (!d || d->kind != PowerDeviceKind::LogicGate) continue;
            // Evaluated now, not when scheduled: inputs that changed back in between leave the
            // output as it was.
            d->active = gate_output(w, u.pos, d->facing, d->gate_op);
            Facing f = d->facing;
            queue_with_neighbours(w, u.pos);
            w.mark_dirty(step(u.pos, f));
        } else {
            // Releasing clears just these two kinds, but the neighbours are queued even when the
            // device is gone, so cables it had lit are checked again.
            if (d && (d->kind == PowerDeviceKind::Button || d->kind == PowerDeviceKind::PlungerDetonator))
                d->active = false;
            w.update_scheduler.enqueue_neighbours(u.pos);
            w.mark_dirty(u.pos);
        }
    }
}

void update_consumer(World& w, BlockPos t, std::uint64_t now, std::vector<BlockChange>& out) {
    std::uint16_t id = block_at(w, t);
    if (id == TRACK) {
        bool p = consumer_powered(w, t);
        std::uint8_t old = w.meta_at(t);
        // Clears bits 3 and 4, then sets bit 3 when powered: 0x1A becomes 0x0A with power and 0x02
        // without.
        auto meta = static_cast<std::uint8_t>((old & 0xE7) | (p ? 8 : 0));
        if (meta != old) {
            w.set_meta(t, meta);
            out.push_back({t.x, t.y, t.z, TRACK, meta});
        }
        return;
    }
    auto* d = w.block_entity_mut<PowerDeviceData>(t);
    if (!d) return;
    switch (d->kind) {
    case PowerDeviceKind::BlastingKeg: {
        bool p = consumer_powered(w, t);
        // The fuse starts when power arrives and is not restarted while it runs. Losing power
        // clears active but leaves the timer, so a lit fuse burns on.
        if (p && !d->active) {
            d->active = true;
            if (d->timer == 0) d->timer = KEG_FUSE;
        } else if (d->active && !p) {
            d->active = false;
        }
        break;
    }
    case PowerDeviceKind::Lamp: {
        bool p = consumer_powered(w, t);
        std::uint16_t want = p ? LAMP_LIT : LAMP;
        if (id != want) {
            w.set_block(t.x, t.y, t.z, want);
            d->active = p;
            out.push_back({t.x, t.y, t.z, want, 0});
        }
        break;
    }
    case PowerDeviceKind::LogicGate:
        // The flip is scheduled for the next tick instead of made here, so gates handled later in
        // this pass still read the old output.
        if (gate_output(w, t, d->facing, d->gate_op) != d->active)
            w.update_scheduler.scheduled[saturating_add(now, 1)].push_back({t, UpdateKind::GateOutput});
        break;
    default: break;
    }
}

}  // namespace

PowerDeviceKind device_kind_for(std::uint16_t id) {
    // Indexed by id - 272 and holding enumerator values, so reordering PowerDeviceKind would remap
    // the blocks. The 26 entries end at id 297; ids outside the table fall back to Lamp.
    static constexpr std::array<std::uint8_t, 26> TABLE = {0, 1, 2, 3, 4, 5, 5, 6, 8, 9, 10, 7, 7, 7, 7, 7,
                                                           7, 7, 7, 7, 7, 7, 7, 7, 11, 12};
    if (id < 272 || id > 297) return PowerDeviceKind::Lamp;
    return static_cast<PowerDeviceKind>(TABLE[id - 272]);
}

bool driven_by_neighbour_source(const World& world, BlockPos pos) {
    if (world.block_entities.empty()) return false;
    for (auto d : NEIGHBOURS) {
        BlockPos n = step(pos, d);
        if (const auto* dev = world.power_device_at(n); dev && emits_into(*dev, n, pos)) return true;
    }
    return false;
}

// Looks for lit cables in the six cells around pos, whereas is_powered asks whether pos itself is
// a lit cable. Gates use the latter, so a lit cable that merely passes beside an input cell does
// not drive it.
bool consumer_powered(const World& world, BlockPos pos) {
    for (auto d : NEIGHBOURS)
        if (cable_lit(world, step(pos, d))) return true;
    return driven_by_neighbour_source(world, pos);
}

bool is_powered(const World& world, BlockPos pos) {
    return cable_lit(world, pos) || driven_by_neighbour_source(world, pos);
}

bool gate_output(const World& world, BlockPos pos, Facing facing, GateOp op) {
    // Not reads the cell behind the gate. The other gates read the two cells at its sides: along x
    // when it faces north or south, along z for any other facing. Their operations are symmetric,
    // so which side is a does not matter.
    if (op == GateOp::Not) return !is_powered(world, step(pos, opposite(facing)));
    bool along_z = facing == Facing::North || facing == Facing::South;
    BlockPos a = along_z ? BlockPos{pos.x + 1, pos.y, pos.z} : BlockPos{pos.x, pos.y, pos.z - 1};
    BlockPos b = along_z ? BlockPos{pos.x - 1, pos.y, pos.z} : BlockPos{pos.x, pos.y, pos.z + 1};
    bool ia = is_powered(world, a), ib = is_powered(world, b);
    switch (op) {
    case GateOp::And: return ia && ib;
    case GateOp::Or: return ia || ib;
    case GateOp::Xor: return ia != ib;
    default: return false;
    }
}

bool powered_only_by_itself(const World& w, BlockPos pos) {
    // With the battery's own emission taken away (the caller zeroes it), a
    // neighbour source still counts; a lit cable counts only when its network
    // has a source other than pos.
    if (driven_by_neighbour_source(w, pos)) return false;
    for (auto d : NEIGHBOURS) {
        BlockPos start = step(pos, d);
        if (!cable_lit(w, start)) continue;
        PosSet seen{start};
        std::vector<BlockPos> stack{start};
        // The flood follows cables whether lit or not and stops past the cap. If no source turned
        // up by then, the network counts as fed by pos alone, and the battery drains.
        while (!stack.empty() && seen.size() <= MAX_CABLES_PER_TICK) {
            BlockPos c = stack.back();
            stack.pop_back();
            if (driven_by_neighbour_source(w, c)) return false;
            for (auto e : NEIGHBOURS) {
                BlockPos n = step(c, e);
                if (is_cable(block_at(w, n)) && seen.insert(n).second) stack.push_back(n);
            }
        }
    }
    return true;
}

std::vector<BlockChange> power_tick(World& world, std::uint64_t now, std::span<const std::array<float, 3>> bodies) {
    std::vector<BlockChange> out;
    PosSet occupied;
    for (const auto& b : bodies) occupied.insert({clamp_i32(b[0]), clamp_i32(b[1]), clamp_i32(b[2])});

    if (!world.block_entities.empty()) tick_devices(world, out, occupied, bodies);
    // Like the device step, this runs before pending positions are taken, so what it queues can be
    // handled in the same tick.
    run_due_updates(world, now);

    std::vector<BlockPos> taken = world.update_scheduler.take_pending(MAX_POSITIONS_PER_TICK);
    if (taken.empty()) return out;

    // Touched cells in first-touch order, so results do not hang on hashing.
    PosSet touched_set;
    std::vector<BlockPos> touched;
    auto touch = [&](BlockPos p) {
        if (touched_set.insert(p).second) touched.push_back(p);
    };
    std::vector<BlockPos> stack;
    // A changed cell need not be a cable: where one was removed, the networks on its six sides are
    // the ones to recheck, so each neighbour that is a cable also starts the flood.
    for (BlockPos p : taken) {
        touch(p);
        if (is_cable(block_at(world, p))) stack.push_back(p);
        for (auto d : NEIGHBOURS) {
            BlockPos n = step(p, d);
            touch(n);
            if (is_cable(block_at(world, n))) stack.push_back(n);
        }
    }
    PosSet visited;
    std::vector<BlockPos> visited_order;
    while (!stack.empty()) {
        BlockPos c = stack.back();
        stack.pop_back();
        // Cables beyond the cap keep their state this tick. The stack can hold a cell more than
        // once, which the visited test below absorbs.
        if (visited.size() >= MAX_CABLES_PER_TICK) break;
        if (!is_cable(block_at(world, c)) || visited.contains(c)) continue;
        visited.insert(c);
        visited_order.push_back(c);
        for (auto d : NEIGHBOURS) {
            BlockPos n = step(c, d);
            touch(n);
            if (is_cable(block_at(world, n)) && !visited.contains(n)) stack.push_back(n);
        }
    }

    // Networks among the visited cables.
    PosSet lit, assigned;
    // Splits the visited cables into connected networks. Growth goes on after a source is found,
    // because the whole network has to be lit together.
    for (BlockPos start : visited_order) {
        if (assigned.contains(start)) continue;
        std::vector<BlockPos> net, grow{start};
        assigned.insert(start);
        bool driven = false;
        while (!grow.empty()) {
            BlockPos c = grow.back();
            grow.pop_back();
            net.push_back(c);
            if (!driven && driven_by_neighbour_source(world, c)) driven = true;
            for (auto d : NEIGHBOURS) {
                BlockPos n = step(c, d);
                if (visited.contains(n) && assigned.insert(n).second) grow.push_back(n);
            }
        }
        if (driven) lit.insert(net.begin(), net.end());
    }

    for (BlockPos c : visited_order) {
        bool on = lit.contains(c);
        bool was = world.powered_cables.contains(c);
        if (on == was) continue;
        if (on) world.powered_cables[c] = true;
        else world.powered_cables.erase(c);
        std::uint16_t id = on ? CABLE_LIT : CABLE;
        world.set_block(c.x, c.y, c.z, id);
        out.push_back({c.x, c.y, c.z, id, 0});
        for (auto d : NEIGHBOURS) touch(step(c, d));
    }

    // Runs after the cable changes are written, so each consumer reads this tick's light and not
    // the last one's.
    for (BlockPos t : touched) update_consumer(world, t, now, out);
    return out;
}

void reseed_on_load(World& world) {
    // With the set empty no cable counts as lit, whatever its block id says, until power_tick
    // works it out again from the queued devices.
    world.powered_cables.clear();
    for (const auto& [p, d] : world.iter_power_devices()) queue_with_neighbours(world, p);
}

std::vector<BlockPos> tick_keg_fuses(World& world) {
    std::vector<BlockPos> lit;
    // Does not ask whether the keg is still powered. A timer of 1 reaches 0 here and returns the
    // keg once, as a timer of 0 is not picked up again.
    for (const auto& [p, d] : world.iter_power_devices())
        if (d.kind == PowerDeviceKind::BlastingKeg && d.timer != 0) lit.push_back(p);
    std::vector<BlockPos> done;
    for (BlockPos p : lit) {
        auto* d = world.block_entity_mut<PowerDeviceData>(p);
        if (d && --d->timer == 0) done.push_back(p);
    }
    return done;
}

BeamTrace trace_beam(const World& world, BlockPos start, std::uint8_t facing) {
    BeamTrace t;
    BlockPos cur = start;
    Facing dir = facing_from_code(facing);
    // BEAM_LENGTH counts steps over the whole path, turns included, so a beam bouncing between
    // mirrors also ends. The start cell is not recorded unless the beam comes back to it.
    for (std::int32_t left = BEAM_LENGTH; left > 0; --left) {
        cur = step(cur, dir);
        std::uint16_t id = block_at(world, cur);
        if (id == BEAM_SENSOR) {
            t.cells.push_back(cur);
            t.complete = true;
            return t;
        }
        if (id != 0 && id != MIRROR) return t;
        t.cells.push_back(cur);
        if (id == MIRROR) {
            const auto* m = world.power_device_at(cur);
            // An aimed mirror sends the beam along its own facing from whatever side it came; one
            // without an aim turns it straight back.
            dir = m && m->aimed ? m->facing : opposite(dir);
        }
    }
    return t;
}

bool use_device(World& world, BlockPos cell, std::uint64_t now) {
    auto* d = world.block_entity_mut<PowerDeviceData>(cell);
    if (!d) return false;
    switch (d->kind) {
    case PowerDeviceKind::Lever: {
        d->active = !d->active;
        auto meta = static_cast<std::uint8_t>((d->active ? 8 : 0) | (world.meta_at(cell) & 0xE7));
        world.set_meta(cell, meta);
        break;
    }
    case PowerDeviceKind::Button: case PowerDeviceKind::PlungerDetonator:
        d->active = true;
        world.schedule_update(cell, RELEASE_DELAY, UpdateKind::Release, now);
        break;
    case PowerDeviceKind::HandCrank: d->timer = CRANK_RUN; break;
    default: break;
    }
    queue_with_neighbours(world, cell);
    return true;
}

bool turn_mirror(World& world, BlockPos cell) {
    auto* d = world.block_entity_mut<PowerDeviceData>(cell);
    if (!d || d->kind != PowerDeviceKind::Mirror) return false;
    // Repeated calls step through unaimed, north, east, south, west and back to unaimed. Unaimed
    // and north write the same meta, so aimed is what tells them apart.
    if (!d->aimed) {
        d->aimed = true;
        d->facing = Facing::North;
    } else if (d->facing == Facing::North) {
        d->facing = Facing::East;
    } else if (d->facing == Facing::East) {
        d->facing = Facing::South;
    } else if (d->facing == Facing::South) {
        d->facing = Facing::West;
    } else {
        d->aimed = false;
        d->facing = Facing::North;
    }
    world.set_meta(cell, static_cast<std::uint8_t>(d->facing));
    world.mark_dirty(cell);
    return true;
}

// A result of 0 means the item is no fuel, which tick_burner and try_load_generator_fuel rely on.
// Coal lasts as long as 120 sticks.
std::uint32_t generator_fuel_ticks(const Item& item) {
    if (const auto* m = std::get_if<MaterialId>(&item.value)) {
        switch (*m) {
        case MaterialId::Stick: return 40;
        case MaterialId::Coal: return 4800;
        case MaterialId::GreenLog: return 600;
        case MaterialId::SeasonedLog: return 1200;
        case MaterialId::KilnDriedLog: return 2400;
        default: return 0;
        }
    }
    if (const auto* b = std::get_if<BlockItem>(&item.value)) {
        switch (b->id) {
        case 7: return 1200;
        case 8: return 20;
        case 9: return 240;
        default: return 0;
        }
    }
    return 0;
}

bool try_load_generator_fuel(PowerDeviceData& device, const ItemStack& item) {
    if (device.kind != PowerDeviceKind::SteamGenerator) return false;
    if (generator_fuel_ticks(item.item) == 0) return false;
    if (!device.burner) device.burner = FurnaceData{};
    Slot& fuel = device.burner->fuel;
    if (!fuel) {
        // One item is loaded per call. The given stack is not changed, so taking the item out of
        // it is up to the caller.
        fuel = ItemStack{item.item, 1};
        return true;
    }
    if (!(fuel->item == item.item) || fuel->count >= 64) return false;
    ++fuel->count;
    return true;
}

}  // namespace morvatel::power
