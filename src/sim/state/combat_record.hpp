// A player's vitals: hit points, food and the countdowns that run them. Every
// player record carries one; the combat rules (sim/combat.hpp) change it.
#pragma once

#include <cstdint>

namespace morvatel {

struct PlayerCombat {
    float health = 20.0f;
    float max_health = 20.0f;
    std::uint32_t attack_cooldown = 0;  // ticks before the next swing
    std::uint32_t hurt_flash = 0;
    std::uint32_t invulnerable_ticks = 0;
    std::uint32_t death_ticks = 0;  // the respawn countdown, running only while dead
    std::uint32_t hunger_ticks = 0;
    std::uint32_t regen_ticks = 0;
    std::uint32_t starve_ticks = 0;
    std::uint8_t hunger = 20;  // food points
    std::uint8_t max_food = 20;
    bool dead = false;
    bool death_pending = false;  // until the tick has made the grave or marker
    bool hit_pending = false;    // a hit landed that the pets have not answered yet

    // One tick of countdowns, hunger, regeneration and starvation.
    void tick();
    // Eating food worth `value`; false (nothing taken) when full and healthy.
    bool may_eat() const { return hunger < max_food || health < max_health; }
    void eat(float value);
};

}  // namespace morvatel
