#include <gtest/gtest.h>

#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "fixtures.hpp"
#include "server/server.hpp"

namespace morvatel {
namespace {

// The server steers brigands before its generic mob behaviour, which alone
// would never send a berserker after a player 30 blocks off.
TEST(ServerBrigands, ABerserkerChargesAtNoonAndABrigandStaysCalm) {
    test::TempWorlds worlds;
    GameServer gs(1, "w", 42);
    gs.sim.clock.time_of_day = 12000;
    const auto& p = gs.players[0].position;
    Entity berserker = spawn_mob(gs.sim.entities, MobType::Berserker, {p[0] + 30.0f, p[1], p[2]});
    Entity brigand = spawn_mob(gs.sim.entities, MobType::Brigand, {p[0] + 10.0f, p[1], p[2]});
    gs.tick();
    EXPECT_TRUE(std::holds_alternative<ai_state::Chase>(gs.sim.entities.get<MobAi>(berserker)->state));
    EXPECT_FALSE(std::holds_alternative<ai_state::Chase>(gs.sim.entities.get<MobAi>(brigand)->state));
}

}  // namespace
}  // namespace morvatel
