/*
 * Turns a player record into a physics body and back, answers what is held and worn, applies
 * damage, and converts the record to and from its save form. Both damage calls share lose_health,
 * which starts the hurt cooldown that makes them refuse further hits. to_saved does no range
 * checks of its own; restore does the checking, replaces values it cannot use and returns a text
 * of the changes it noted.
 */
#include "sim/state/player_record.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "save/player_items.hpp"
#include "save/save.hpp"

namespace morvatel {

Player PlayerRecord::body() const {
    // Armour index 3 is the boots. The multiplier is worked out from them on each call;
    // `speed_factor` is not read here, though set_body writes it.
    const auto& boots = armour[3];
    return Player{.position = position,
                  .velocity = velocity,
                  .sprint_multiplier = boots && boots->material == ArmourMaterial::Rubber ? 1.4f : 1.0f,
                  .on_ground = on_ground,
                  .flying = flying,
                  .in_water = in_water};
}

void PlayerRecord::set_body(const Player& b) {
    position = b.position;
    velocity = b.velocity;
    speed_factor = b.sprint_multiplier;
    on_ground = b.on_ground;
    flying = b.flying;
    in_water = b.in_water;
}

std::optional<Tool> PlayerRecord::held_tool() const {
    // An index past the hotbar reads as empty-handed, not as a bag slot.
    if (hotbar_slot >= HOTBAR_SLOTS) return std::nullopt;
    const Slot& s = inventory.slots[hotbar_slot];
    if (!s) return std::nullopt;
    if (const Tool* t = std::get_if<Tool>(&s->item.value)) return *t;
    return std::nullopt;
}

bool PlayerRecord::holds_material(MaterialId m) const {
    if (hotbar_slot >= HOTBAR_SLOTS) return false;
    const Slot& st = inventory.slots[hotbar_slot];
    if (!st) return false;
    const MaterialId* held = std::get_if<MaterialId>(&st->item.value);
    return held && *held == m;
}

std::uint8_t armour_points(ArmourSlot piece, ArmourMaterial material) {
    // Rows: helmet, chestplate, leggings, boots; columns in material order.
    static constexpr std::uint8_t TABLE[4][6] = {
        {1, 2, 3, 4, 2, 0}, {3, 6, 8, 9, 5, 0}, {2, 5, 6, 7, 4, 0}, {1, 2, 3, 4, 1, 2}};
    // A piece or material outside the table gives no points.
    auto p = static_cast<std::size_t>(piece), m = static_cast<std::size_t>(material);
    return p < 4 && m < 6 ? TABLE[p][m] : 0;
}

// Pieces with no durability left do not count. The table's best set gives 4 + 9 + 7 + 4 = 24
// points.
std::uint8_t PlayerRecord::total_armour_points() const {
    std::uint8_t sum = 0;
    for (const auto& a : armour)
        if (a && a->durability > 0) sum = static_cast<std::uint8_t>(sum + armour_points(a->slot, a->material));
    return sum;
}

namespace {

void lose_health(PlayerCombat& c, float amount) {
    c.health = std::max(c.health - amount, 0.0f);
    c.hurt_flash = 6;
    c.invulnerable_ticks = 10;
    c.hit_pending = true;
    if (c.health <= 0.0f) {
        c.dead = c.death_pending = true;
        c.death_ticks = 40;
    }
}

}  // namespace

bool PlayerRecord::take_damage_unarmoured(float amount, std::string_view by) {
    // Checked before `hurt_by` is written, so a hit that does not land leaves the earlier cause in
    // place.
    if (invulnerable_ticks != 0 || dead) return false;
    hurt_by = by;
    lose_health(*this, amount);
    return true;
}

bool PlayerRecord::take_damage_with_armour(float amount, std::string_view by) {
    if (invulnerable_ticks != 0 || dead) return false;
    hurt_by = by;
    // Each point takes off 4 percent, up to 80 percent at 20 points. With 15 points a hit of 10
    // costs 4 health.
    float reduction = static_cast<float>(std::min<int>(total_armour_points() * 4, 80)) / 100.0f;
    lose_health(*this, amount * (1.0f - reduction));
    // Worn down only after the reduction is taken, so a piece on its last point still softens this
    // hit and then disappears.
    for (auto& a : armour) {
        if (!a) continue;
        if (a->durability > 0) --a->durability;
        if (a->durability == 0) a.reset();
    }
    return true;
}

namespace player_record {

PlayerSaveData to_saved(const PlayerRecord& s) {
    PlayerSaveData p;
    p.x = s.position[0];
    p.y = s.position[1];
    p.z = s.position[2];
    p.yaw = s.yaw;
    p.pitch = s.pitch;
    p.health = s.health;
    p.hunger = s.hunger;
    p.hotbar_slot = s.hotbar_slot;
    p.inventory = save::serialize_inventory(s.inventory.slots);
    p.spawn_pos = s.spawn_point;
    p.reputation = s.reputation.to_saved();
    for (std::size_t i = 0; i < 4; ++i)
        if (s.armour[i]) p.armour_slots[i] = SavedArmourPiece{*s.armour[i]};
    p.kill_counter.assign(s.kill_counter.begin(), s.kill_counter.end());
    p.bounties_claimed = s.bounties_claimed;
    return p;
}

std::string restore(PlayerRecord& s, const PlayerSaveData& saved, std::array<float, 3> spawn) {
    // Worked on as a copy, because sanitise_player_items changes the record it is given.
    PlayerSaveData p = saved;
    std::string changed = sanitise_player_items(p);
    auto note = [&](std::string line) {
        if (!changed.empty()) changed += "; ";
        changed += std::move(line);
    };
    s.position = {p.x, p.y, p.z};
    if (!within_world_reach(s.position)) {
        note(fmt::format("its place ({}, {}, {}) is outside the world's reach; placed at the spawn", p.x, p.y, p.z));
        s.position = spawn;
    } else if (s.position[1] < 0.0f) {
        // Under the world's floor the body falls into the void and is put back
        // in the sky; it comes back there, so its game is told where it will be.
        s.position[1] = VOID_RESPAWN_Y;
    }
    s.velocity = {};
    s.yaw = std::isfinite(p.yaw) ? p.yaw : 0.0f;
    // Clamping does not mend a NaN, so non-finite values are replaced first.
    s.pitch = std::isfinite(p.pitch) ? std::clamp(p.pitch, -MAX_PITCH, MAX_PITCH) : 0.0f;
    s.health = std::isfinite(p.health) ? std::clamp(p.health, 0.0f, s.max_health) : s.max_health;
    s.hunger = std::min<std::uint8_t>(p.hunger, 20);
    s.hotbar_slot = static_cast<std::size_t>(std::min<std::uint64_t>(p.hotbar_slot, 8));
    s.flying = false;
    save::restore_inventory(s.inventory.slots, p.inventory);
    // Must follow the repair of `position`: a save without a spawn point uses the place where the
    // player now stands.
    s.spawn_point = s.position;
    if (p.spawn_pos && within_world_reach(*p.spawn_pos)) {
        s.spawn_point = *p.spawn_pos;
    } else if (p.spawn_pos) {
        const auto& [x, y, z] = *p.spawn_pos;
        note(fmt::format("its spawn point ({}, {}, {}) is outside the world's reach; the world spawn instead", x, y, z));
        s.spawn_point = spawn;
    }
    s.reputation = Reputation::from_saved(p.reputation);
    for (std::size_t i = 0; i < 4; ++i)
        s.armour[i] = p.armour_slots[i] && is_known(p.armour_slots[i]->piece)
                         ? std::optional<ArmourItem>(p.armour_slots[i]->piece)
                         : std::nullopt;
    s.kill_counter.clear();
    for (const auto& [kind, n] : p.kill_counter) {
        // A kind listed twice adds up; the test compares with the room left, so the count stops at
        // UINT32_MAX instead of wrapping.
        auto& c = s.kill_counter[kind];
        c = n > UINT32_MAX - c ? UINT32_MAX : c + n;
    }
    s.bounties_claimed = p.bounties_claimed;
    return changed;
}

}  // namespace player_record

}  // namespace morvatel
