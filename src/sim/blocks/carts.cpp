/*
 * Moves carts, keeps riders on them, and turns a player's clicks on track into sending off,
 * boarding, placing or breaking a cart. A rider is tied to a cart only by the entity in
 * player.mount, which is looked up afresh each time, so a vanished cart shows up as a missing
 * component. use_track starts a ride, carry_riders copies the cart's place to the player, and
 * leave_mount ends it. Breaking adds up damage in the cart's CartBreach, while the caller keeps
 * the cell being hit.
 */
#include "sim/blocks/carts.hpp"

#include <cmath>

#include "entities/entity.hpp"
#include "sim/creatures/brigands.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/state/effects.hpp"
#include "world/block_ids.hpp"
#include "world/physics.hpp"
#include "world/world.hpp"

namespace morvatel::sim {

namespace {

constexpr std::uint32_t CART_USE_COOLDOWN = 8;

CartCell cell_of(BlockPos p) { return {p.x, p.y, p.z}; }

}  // namespace

void run_carts(SimState& sim) { cart::tick_carts(sim.entities, sim.world); }

// Tries the feet cell and the 8 below it, and stands the player on the first solid one: feet at
// 64.3 over a solid cell at 62 stop at dy 2 and land at 63. Feet inside a solid cell are lifted
// onto it. With nothing solid in range, position, velocity and on_ground stay as they were.
void set_down(const SimState& sim, PlayerRecord& player) {
    const std::int32_t x = floor_to_i32(player.position[0]);
    const std::int32_t y = floor_to_i32(player.position[1]);
    const std::int32_t z = floor_to_i32(player.position[2]);
    for (std::int32_t dy = 0; dy <= 8; ++dy) {
        if (!sim.registry.is_solid(sim.world.get_block(x, y - dy, z))) continue;
        player.position[1] = static_cast<float>(y - dy + 1);
        player.velocity = {};
        player.on_ground = true;
        return;
    }
}

void leave_mount(SimState& sim, PlayerRecord& player) {
    player.mount.reset();
    player.riding = false;
    set_down(sim, player);
}

void carry_riders(SimState& sim, const PlayerList& players) {
    for (PlayerRecord* p : players) {
        if (!p->mount) continue;
        const Position* at = sim.entities.get<Position>(*p->mount);
        if (!at) {
            leave_mount(sim, *p);
            continue;
        }
        const CartData* c = sim.entities.get<CartData>(*p->mount);
        // A cart keeps to the world's reach and so does whoever rides it.
        p->position = nearest_within_reach({at->x, at->y + cart::RIDER_LIFT, at->z});
        // Cleared on each call so that no speed of the player's own builds up during the ride.
        p->velocity = {};
        p->on_ground = false;
        // Comes after the position is copied, so the search for ground starts from where the cart
        // stopped and not from the rider's earlier place.
        if (c && c->speed == 0.0f) leave_mount(sim, *p);
    }
}

bool ride_turn(SimState& sim, PlayerRecord& player, bool jump) {
    if (!player.mount) return false;
    if (jump) {
        leave_mount(sim, player);
        return false;
    }
    return true;
}

edits::UseResult use_track(EditContext& ctx, std::size_t slot, BlockPos cell) {
    SimState& sim = ctx.sim;
    if (slot >= ctx.players.size()) return {};
    if (sim.world.get_block(cell.x, cell.y, cell.z) != block::TRACK) return {};
    if (sim.play_mode == PlayMode::Spectator) return {};
    PlayerRecord& p = *ctx.players[slot];
    const CartCell at = cell_of(cell);

    // Several carts may share a cell: one at rest is enough to send off, and a moving one is
    // enough to bar placing another.
    bool resting = false;
    bool any = false;
    sim.entities.each<const CartData>([&](Entity, const CartData& c) {
        if (c.cell != at) return;
        any = true;
        if (c.speed <= 0) resting = true;
    });
    if (resting) {
        const float cp = std::cos(p.pitch);
        // The vertical part is left at zero, and looking up or down shortens the rest. Yaw 0 with
        // pitch 0 points along negative z.
        const std::array<float, 3> look{-std::sin(p.yaw) * cp, 0.0f, -std::cos(p.yaw) * cp};
        auto sent = cart::dispatch_cart(sim.entities, sim.world, at, look);
        if (!sent) return {true, 0};
        // The range test must come first, as it guards the index into the slots. With something in
        // hand the cart leaves without the player.
        const bool empty_hand = p.hotbar_slot < HOTBAR_SLOTS && !p.inventory.slots[p.hotbar_slot];
        if (empty_hand) {
            p.mount = *sent;
            p.riding = true;
            sim::note_challenge(sim, slot, ChallengeEvent::Kind::RideEntity, true);
        }
        return {true, CART_USE_COOLDOWN};
    }
    if (any || !edits::may_build_in_mode(sim.play_mode) || p.hotbar_slot >= HOTBAR_SLOTS) return {};
    if (!cart::cell_within_reach(at)) return {};
    Slot& held = p.inventory.slots[p.hotbar_slot];
    if (!held) return {};
    auto hull = cart::hull_of_item(held->item);
    if (!hull) return {};
    cart::spawn_cart_with_hull(sim.entities, at, *hull);
    // The last item empties the slot, so no stack with a count of zero is left behind.
    if (held->count <= 1) held.reset();
    else --held->count;
    return {true, CART_USE_COOLDOWN};
}

TrackBreach breach_track_cart(SimState& sim, PlayerRecord& player, BlockPos cell, std::optional<BlockPos>& target) {
    TrackBreach out;
    if (sim.world.get_block(cell.x, cell.y, cell.z) != block::TRACK) return out;
    if (!edits::may_build_in_mode(sim.play_mode)) return out;
    auto cart = cart::cart_at_cell(sim.entities, cell_of(cell));
    if (!cart) return out;
    out.cart_here = true;
    // An empty target differs from every cell, so a first hit also starts from zero. The reset
    // comes before the cooldown test: moving to another cell loses the old progress even when no
    // swing lands yet.
    if (target != cell) {
        if (CartBreach* b = sim.entities.get<CartBreach>(*cart)) b->total = 0;
        target = cell;
    }
    if (player.attack_cooldown != 0 || player.dead) return out;
    player.attack_cooldown = combat::SWING_COOLDOWN;
    float damage = combat::melee_damage(player.held_tool());
    if (!player.on_ground) damage *= 1.5f;
    // Speed is read before the hit, because a breach that breaks the cart may take its data with
    // it.
    const CartData* c = sim.entities.get<CartData>(*cart);
    const bool moving = c && c->speed > 0;
    out.broke = cart::apply_breach(sim.entities, *cart, damage);
    if (!out.broke) return out;
    target.reset();
    emit_effect(sim.effects, {SimEffect::Kind::UseTone,
                              {cell.x + 0.5f, cell.y + 0.5f, cell.z + 0.5f}, 0, 0});
    if (moving) {
        hostile_acts::record(sim.world.hostile_acts, cell, sim.clock.tick_count);
        out.robbed = true;
    }
    return out;
}

// Zeroes the damage on whatever cart is at the old target now; if it has rolled away, nothing is
// reset. The target itself is left for the caller to clear.
void reset_breach(SimState& sim, const std::optional<BlockPos>& target) {
    if (!target) return;
    if (auto cart = cart::cart_at_cell(sim.entities, cell_of(*target)))
        if (CartBreach* b = sim.entities.get<CartBreach>(*cart)) b->total = 0;
}

}  // namespace morvatel::sim
