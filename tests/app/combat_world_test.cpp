// Combat in the desktop's world: a left click hits the creature in front
// instead of mining, and a survival player who dies in lava leaves a grave,
// is told where it is and comes back at the spawn point.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "entities/combat.hpp"
#include "entities/entity.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

std::unique_ptr<GameState> combat_platform() {
    auto gs = GameState::create(nullptr);
    for (std::int32_t cx = -1; cx <= 1; ++cx)
        for (std::int32_t cz = -1; cz <= 1; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
    for (int x = -8; x < 24; ++x)
        for (int z = -8; z < 24; ++z) gs->sim.world.set_block(x, 79, z, block::STONE);
    gs->slots[0].position = {4.5f, 80.0f, 4.5f};
    gs->slots[0].spawn_point = {12.5f, 80.0f, 12.5f};
    gs->slots[0].on_ground = true;
    return gs;
}

TEST(CombatWorld, ALeftClickHitsTheCowInFrontInsteadOfMining) {
    auto gs = combat_platform();
    PlayerSlot& s = gs->slots[0];
    s.yaw = 0.0f;
    s.pitch = -0.3f;  // the ground ahead is in reach as well
    Entity cow = spawn_mob(gs->sim.entities, MobType::Cow, {4.5f, 80.0f, 2.8f});
    const float full = gs->sim.entities.get<Health>(cow)->current;
    PlayWorld pw{gs->sim, gs->slots, gs->play, gs->outgoing_block_edits};
    pw.steps_this_frame = 1;
    PlayerIntent hit;
    hit.primary_held = hit.cursor_captured = true;
    interaction::run_slot(pw, 0, hit, 0.0f);
    EXPECT_FLOAT_EQ(gs->sim.entities.get<Health>(cow)->current, full - 1.0f);
    EXPECT_FALSE(s.mining_target) << "the press went to the cow";
    EXPECT_EQ(s.attack_cooldown, 10u);
}

TEST(CombatWorld, ASurvivalPlayerDiesInLavaAndRespawns) {
    for (bool pressed_respawn : {false, true}) {
        auto gs = combat_platform();
        PlayerSlot& p = gs->slots[0];
        p.inventory.slots[3] = ItemStack{Item::material(MaterialId::Bone), 7};
        gs->sim.world.set_block(4, 80, 4, block::LAVA);
        for (int t = 0; t < 400 && !p.dead; ++t) {
            p.position = {4.5f, 80.0f, 4.5f};  // held in the lava
            gs->tick();
        }
        ASSERT_TRUE(p.dead);
        EXPECT_FALSE(p.death_pending) << "the death was handled in its own tick";
        ASSERT_TRUE(gs->play.toast);
        EXPECT_EQ(gs->play.toast->text, "Your grave is at 4, 81, 4 — go and reclaim it");
        EXPECT_EQ(gs->sim.world.get_block(4, 81, 4), block::GRAVE);
        const auto& sent = gs->outgoing_block_edits;
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const BlockChange& c) {
            return c.x == 4 && c.y == 81 && c.z == 4 && c.new_block == block::GRAVE;
        }));
        EXPECT_FALSE(p.inventory.slots[3]);

        if (pressed_respawn) p.death_ticks = 0;  // what the death screen's Respawn does
        int ticks = 0;
        while (p.dead && ticks < 100) {
            gs->tick();
            ++ticks;
        }
        EXPECT_EQ(ticks, pressed_respawn ? 1 : 40);
        EXPECT_EQ(p.position, p.spawn_point);
        EXPECT_EQ(p.health, 20.0f);
        EXPECT_EQ(p.hunger, 20);
    }
}

}  // namespace
}  // namespace morvatel
