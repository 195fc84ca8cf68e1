// One local player: body, view, items, health and what the crosshair is on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "app/input.hpp"
#include "common/geom.hpp"
#include "common/player_intent.hpp"
#include "items/inventory.hpp"

namespace morvatel {

struct PlayerSlot {
    std::uint32_t index = 0;
    InputState input;
    Inventory inventory;
    std::size_t hotbar_slot = 0;
    bool crafting_open = false;

    // Body: position is the bottom centre.
    std::array<float, 3> position{0.5f, 80.0f, 0.5f};
    std::array<float, 3> velocity{};
    float speed_factor = 1.0f;
    bool on_ground = false;
    bool flying = false;
    bool in_water = false;
    float yaw = 0.0f;
    float pitch = 0.0f;
    Camera camera;
    std::array<float, 3> spawn_point{0.5f, 80.0f, 0.5f};
    bool riding = false;

    // Aim and mining.
    std::optional<BlockPos> pick_target;
    std::array<std::int32_t, 3> pick_normal{};
    std::optional<BlockPos> mining_target;
    std::uint32_t mining_progress = 0;
    bool break_latch = false;
    std::uint32_t use_cooldown = 0;
    std::uint32_t creative_break_cooldown = 0;
    float scroll_accumulator = 0.0f;
    std::uint64_t next_scroll_tick = 0;
    // What the renderer draws for this slot: the highlighted cell (thin for
    // track and cables) and the crack stage on the mining target.
    std::optional<BlockPos> highlight;
    bool highlight_thin = false;
    std::optional<std::pair<BlockPos, std::uint8_t>> crack;

    // Health and armour.
    float health = 20.0f;
    float max_health = 20.0f;
    std::uint32_t hurt_flash = 0;
    std::uint32_t invulnerable_ticks = 0;
    std::uint32_t death_ticks = 0;
    std::uint8_t hunger = 20;
    bool dead = false;
    bool death_pending = false;
    std::array<std::optional<ArmourItem>, 4> armour{};

    // Block panels open on a cell.
    std::optional<BlockPos> chest_panel, furnace_panel, vendor_panel, sign_panel, grave_panel, tip_jar_panel,
        auction_panel, market_panel, bounty_panel, repair_panel, bazaar_panel, plaque_panel;

    static PlayerSlot create(std::uint32_t index, std::array<float, 3> position, float aspect);

    std::optional<Tool> held_tool() const;
    // Whether a panel of this slot takes the keyboard and mouse.
    bool modal_panel_open() const;
    std::uint8_t total_armour_points() const;
    // False when the hit did not land (hurt cooldown or already dead).
    bool take_damage_with_armour(float amount);
};

std::uint8_t armour_points(ArmourSlot piece, ArmourMaterial material);

}  // namespace morvatel
