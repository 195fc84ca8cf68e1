/*
 * Runs carts along track cell by cell and moves goods between their holds and chests beside the
 * track. dispatch_cart gives a resting cart a speed and a cell to have come from, and loads it;
 * tick_carts then turns speed into progress, steps the cell when progress reaches 1, and unloads a
 * cart that has just stopped at an end. The cell and progress in CartData are the true place:
 * Position is worked out from them again each tick, so a change to Position alone does not last.
 * apply_breach ends a cart by adding up damage and spilling its hull and hold.
 */
#include "entities/cart.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "entities/entity.hpp"
#include "world/block_ids.hpp"
#include "world/chunk.hpp"
#include "world/physics.hpp"
#include "world/world.hpp"
#include "worldgen/track.hpp"

namespace morvatel {

// An empty result is also a valid record, so only the reader's error tells a bad presence byte
// from a cart with no previous cell.
std::optional<CartCell> CameFromRule::get(Reader& r) {
    switch (r.u8()) {
        case 0: return std::nullopt;
        case 1: return r.get<CartCell>();
        default: r.set_error("decode: option byte is not 0 or 1"); return std::nullopt;
    }
}

namespace cart {

namespace {

// The order decides ties when dispatch_cart sorts neighbours by the look.
constexpr std::array<std::array<std::int32_t, 2>, 4> SIDES = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

BlockPos pos_of(CartCell c) { return {c[0], c[1], c[2]}; }

// The track's own step rule, in the cart's cells.
std::optional<CartCell> next_cell(const World& world, CartCell cell, const std::optional<CartCell>& came_from) {
    std::optional<BlockPos> from;
    if (came_from) from = pos_of(*came_from);
    auto next = rail::next_track_step(pos_of(cell), from, world);
    if (!next) return std::nullopt;
    const CartCell out{next->x, next->y, next->z};
    if (!cell_within_reach(out)) return std::nullopt;
    return out;
}

}  // namespace

float breach_threshold(Hull hull) {
    switch (hull) {
        case Hull::Wood: return 20.0f;
        case Hull::Iron: return 60.0f;
        case Hull::Diamond: return 120.0f;
    }
    return 20.0f;
}

MaterialId hull_material(Hull hull) {
    // Relies on the hull order matching the material order: Diamond is 153 + 2 = 155.
    return static_cast<MaterialId>(FIRST_CART_MATERIAL + static_cast<std::uint16_t>(hull));
}

std::optional<Hull> hull_of_item(const Item& item) {
    auto m = item.material_id();
    if (!m) return std::nullopt;
    switch (*m) {
        case MaterialId::WoodCart: return Hull::Wood;
        case MaterialId::IronCart: return Hull::Iron;
        case MaterialId::DiamondCart: return Hull::Diamond;
        default: return std::nullopt;
    }
}

// Centred on the cell and 0.1 above its floor: cell (2, 64, -3) gives (2.5, 64.1, -2.5).
std::array<float, 3> body_position(CartCell cell) {
    return {static_cast<float>(cell[0]) + 0.5f, static_cast<float>(cell[1]) + 0.1f, static_cast<float>(cell[2]) + 0.5f};
}

bool cell_within_reach(CartCell cell) {
    if (cell[1] < 0 || cell[1] >= WORLD_HEIGHT) return false;
    const auto body = body_position(cell);
    return within_world_reach(body) && within_world_reach({body[0], body[1] + RIDER_LIFT, body[2]});
}

CartCell nearest_cell_within_reach(CartCell cell) {
    // The body sits half a cell in from the cell's low corner.
    constexpr auto reach = static_cast<std::int32_t>(PLAYABLE_DISTANCE);
    // The upper bound is reach - 1 because the body there stands at reach - 0.5; on cell reach it
    // would stand at reach + 0.5, outside.
    return {std::clamp(cell[0], -reach, reach - 1), std::clamp(cell[1], 0, WORLD_HEIGHT - 1),
            std::clamp(cell[2], -reach, reach - 1)};
}

bool is_powered_track(const World& world, CartCell cell) {
    return (world.meta_at({cell[0], cell[1], cell[2]}) & 0x18) != 0;
}

Entity spawn_cart_with_hull(EntityStore& store, CartCell cell, Hull hull) {
    CartData data;
    data.cell = cell;
    data.hull = hull;
    return spawn_saved_cart(store, std::move(data));
}

Entity spawn_saved_cart(EntityStore& store, CartData data) {
    // The finite check comes first because clamp lets a NaN through. The upper bound stays below 1
    // so that a restored cart does not start with a whole step already due.
    if (!std::isfinite(data.progress)) data.progress = 0;
    data.progress = std::clamp(data.progress, 0.0f, 0.999999f);
    if (!std::isfinite(data.speed) || data.speed < 0) data.speed = 0;
    if (!std::isfinite(data.facing)) data.facing = 0;
    auto p = body_position(data.cell);
    return store.spawn(Position{p[0], p[1], p[2]}, CartEntity{}, std::move(data), CartBreach{});
}

std::optional<Entity> cart_at_cell(EntityStore& store, CartCell cell) {
    std::optional<Entity> found;
    store.each<const CartData>([&](Entity e, const CartData& c) {
        if (!found && c.cell == cell) found = e;
    });
    return found;
}

// Works out the rear cell and the chest first, but changes nothing until a resting cart is found,
// so a failed call leaves the chest as it was.
std::optional<Entity> dispatch_cart(EntityStore& store, World& world, CartCell cell, std::array<float, 3> look) {
    std::vector<CartCell> candidates;
    for (auto [dx, dz] : SIDES) {
        CartCell c{cell[0] + dx, cell[1], cell[2] + dz};
        if (world.get_block(c[0], c[1], c[2]) == block::TRACK) candidates.push_back(c);
    }
    std::optional<CartCell> came_from;
    if (candidates.size() >= 2) {
        float lx = look[0], lz = look[2];
        float len2 = lx * lx + lz * lz;
        // A look straight up or down has no horizontal direction to normalise, so -z stands in for
        // it.
        if (len2 < 0.000001f) {
            lx = 0;
            lz = -1;
        } else {
            float len = std::sqrt(len2);
            lx /= len;
            lz /= len;
        }
        // Neighbours are one cell away on one axis, so their direction is already unit length.
        auto dir = [&](const CartCell& c) {
            return std::array<float, 2>{static_cast<float>(c[0] - cell[0]), static_cast<float>(c[2] - cell[2])};
        };
        // Best match with the look comes first. With track on all sides and a look of (0.6, 0,
        // 0.8), the +z neighbour wins with 0.8.
        std::stable_sort(candidates.begin(), candidates.end(), [&](const CartCell& a, const CartCell& b) {
            auto da = dir(a), db = dir(b);
            return da[0] * lx + da[1] * lz > db[0] * lx + db[1] * lz;
        });
        auto front = dir(candidates[0]);
        auto dot_front = [&](const CartCell& c) {
            auto d = dir(c);
            return d[0] * front[0] + d[1] * front[1];
        };
        // The rear is the neighbour most opposite the front one, not the one worst matched to the
        // look. With +z in front, -z scores -1 and is taken; at a corner of +z and +x it is +x.
        CartCell back = candidates[1];
        for (std::size_t i = 2; i < candidates.size(); ++i)
            if (dot_front(candidates[i]) < dot_front(back)) back = candidates[i];
        came_from = back;
    }
    std::optional<BlockPos> chest = rail::depot_chest_for(pos_of(cell), world);

    std::optional<Entity> sent;
    store.each<CartData>([&](Entity e, CartData& c) {
        if (!sent && c.cell == cell && c.speed <= 0) sent = e;
    });
    if (!sent) return std::nullopt;
    CartData& c = *store.get<CartData>(*sent);
    c.came_from = came_from;
    c.speed = DISPATCH_SPEED;
    if (chest)
        if (auto* data = world.block_entity_mut<ChestData>(*chest)) transfer_all(data->slots, c.cargo.slots);
    return sent;
}

void tick_carts(EntityStore& store, World& world) {
    std::vector<Entity> arrived;
    store.each<Position, CartData>([&](Entity e, Position& pos, CartData& c) {
        // The speed before the move tells a cart that stops in this tick from one already at rest,
        // so unloading happens once per run.
        const float s0 = c.speed;
        if (c.speed > 0) {
            if (world.get_block(c.cell[0], c.cell[1], c.cell[2]) != block::TRACK) {
                c.progress = 0;
                c.speed = 0;
            } else {
                // Power doubles the gain of this tick, not the stored speed, and is read once from
                // the starting cell. From zero progress at 0.08, plain track takes 13 ticks a cell
                // and powered track 7.
                c.progress += is_powered_track(world, c.cell) ? c.speed * 2 : c.speed;
                int steps = 0;
                while (c.progress >= 1 && steps < MAX_STEPS_PER_TICK) {
                    ++steps;
                    auto next = next_cell(world, c.cell, c.came_from);
                    // The end is noticed only when a full cell of progress has built up; until
                    // then the cart stands on its last cell.
                    if (!next) {
                        c.progress = 0;
                        c.speed = 0;
                        break;
                    }
                    // Heading 0 is a step towards -z, and +x gives minus a quarter turn. This and
                    // came_from need the old cell, so both are set before it is replaced.
                    c.facing = std::atan2(-static_cast<float>((*next)[0] - c.cell[0]),
                                          -static_cast<float>((*next)[2] - c.cell[2]));
                    c.came_from = c.cell;
                    c.cell = *next;
                    c.progress -= 1;
                }
                // Reached when the step cap cut the loop short: whole cells still owed are dropped
                // and the fraction is kept, so 36.5 becomes 0.5.
                if (c.progress >= 1) c.progress -= std::floor(c.progress);
            }
        }
        auto here = body_position(c.cell);
        std::array<float, 3> at = here;
        if (c.progress > 0)
            if (auto next = next_cell(world, c.cell, c.came_from)) {
                auto there = body_position(*next);
                for (int i = 0; i < 3; ++i) at[i] = (1 - c.progress) * here[i] + c.progress * there[i];
            }
        pos = Position{at[0], at[1], at[2]};
        // Asking for the next cell again separates a real end from a cart stopped because its own
        // cell is no longer track while a way on remains.
        if (s0 > 0 && c.speed == 0 && c.progress == 0 && !next_cell(world, c.cell, c.came_from))
            arrived.push_back(e);
    });
    // Unloading waits until all carts have moved. With no chest beside the end, the goods stay in
    // the hold.
    for (Entity e : arrived) {
        CartData* c = store.get<CartData>(e);
        if (!c) continue;
        if (auto chest = rail::depot_chest_for(pos_of(c->cell), world))
            if (auto* data = world.block_entity_mut<ChestData>(*chest)) transfer_all(c->cargo.slots, data->slots);
    }
}

bool apply_breach(EntityStore& store, Entity cart, float damage) {
    CartData* c = store.get<CartData>(cart);
    if (!c) return false;
    CartBreach* breach = store.get<CartBreach>(cart);
    // Both pointers are fetched again after the insert, so none from before the store changed is
    // used.
    if (!breach) {
        store.insert(cart, CartBreach{});
        c = store.get<CartData>(cart);
        breach = store.get<CartBreach>(cart);
    }
    // Negative or non-finite damage adds nothing. A wooden hull hit for 8 each time stands at 16
    // and breaks on the third hit, at 24.
    if (std::isfinite(damage) && damage > 0) breach->total += damage;
    if (breach->total < breach_threshold(c->hull)) return false;

    std::array<float, 3> at = body_position(c->cell);
    if (const Position* p = store.get<Position>(cart)) at = {p->x, p->y, p->z};
    // The record is moved out before the despawn, because the drops below still need the hull and
    // hold.
    CartData data = std::move(*c);
    store.despawn(cart);
    // spawn_item raises the drop by 0.4 and scatters it by the seed.
    Entity hull = spawn_item(store, at, ItemStack{Item::material(hull_material(data.hull)), 1}, 0);
    if (Velocity* v = store.get<Velocity>(hull)) *v = Velocity{-0.035f, 0.22f, -0.095f};
    for (std::size_t i = 0; i < data.cargo.slots.size(); ++i) {
        if (!data.cargo.slots[i]) continue;
        // The slot index gives each stack its own fixed seed: slot 0 uses 3236 and slot 1 uses
        // 4683.
        const std::uint32_t e = static_cast<std::uint32_t>(i) * 7919u;
        spawn_item(store, at, *data.cargo.slots[i], e ^ 3236u);
    }
    return true;
}

}  // namespace cart

}  // namespace morvatel
