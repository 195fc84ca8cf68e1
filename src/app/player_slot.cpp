#include "app/player_slot.hpp"

#include <algorithm>

namespace morvatel {

PlayerSlot PlayerSlot::create(std::uint32_t index, std::array<float, 3> position, float aspect) {
    PlayerSlot s;
    s.index = index;
    s.position = position;
    s.spawn_point = position;
    s.camera.aspect = aspect;
    s.camera.eye = {position[0], position[1] + EYE_HEIGHT, position[2]};
    return s;
}

std::optional<Tool> PlayerSlot::held_tool() const {
    if (hotbar_slot >= HOTBAR_SLOTS) return std::nullopt;
    const Slot& s = inventory.slots[hotbar_slot];
    if (!s) return std::nullopt;
    if (const Tool* t = std::get_if<Tool>(&s->item.value)) return *t;
    return std::nullopt;
}

bool PlayerSlot::modal_panel_open() const {
    return crafting_open || chest_panel || furnace_panel || vendor_panel || sign_panel || grave_panel ||
           tip_jar_panel || auction_panel || market_panel || bounty_panel || repair_panel || bazaar_panel ||
           plaque_panel;
}

std::uint8_t armour_points(ArmourSlot piece, ArmourMaterial material) {
    // Rows: helmet, chestplate, leggings, boots; columns in material order.
    static constexpr std::uint8_t TABLE[4][6] = {
        {1, 2, 3, 4, 2, 0}, {3, 6, 8, 9, 5, 0}, {2, 5, 6, 7, 4, 0}, {1, 2, 3, 4, 1, 2}};
    auto p = static_cast<std::size_t>(piece), m = static_cast<std::size_t>(material);
    return p < 4 && m < 6 ? TABLE[p][m] : 0;
}

std::uint8_t PlayerSlot::total_armour_points() const {
    std::uint8_t sum = 0;
    for (const auto& a : armour)
        if (a && a->durability > 0) sum = static_cast<std::uint8_t>(sum + armour_points(a->slot, a->material));
    return sum;
}

bool PlayerSlot::take_damage_with_armour(float amount) {
    if (invulnerable_ticks != 0 || dead) return false;
    float reduction = static_cast<float>(std::min<int>(total_armour_points() * 4, 80)) / 100.0f;
    health = std::max(health - amount * (1.0f - reduction), 0.0f);
    hurt_flash = 6;
    invulnerable_ticks = 10;
    if (health <= 0.0f) {
        dead = death_pending = true;
        death_ticks = 40;
    }
    for (auto& a : armour) {
        if (!a) continue;
        if (a->durability > 0) --a->durability;
        if (a->durability == 0) a.reset();
    }
    return true;
}

}  // namespace morvatel
