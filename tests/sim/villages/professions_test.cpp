/*
 * Puts villagers and workstation blocks into a small world and checks which profession each
 * villager ends up with, then how gossip lines age and give way to raid warnings. Hamlet holds the
 * world and the entities that the ticks read and change. Claims live on the villager, so a block
 * change shows up there once the ticks have run again.
 */
#include <gtest/gtest.h>

#include "entities/entity.hpp"
#include "entities/villager.hpp"
#include "sim/villages/professions.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

using namespace morvatel;

namespace {

struct Hamlet {
    World world;
    EntityStore store;
    Entity add(float x, float y = 64.0f, float z = 0.5f) { return spawn_mob(store, MobType::Villager, {x, y, z}); }
    VillagerComponent& v(Entity e) { return *store.get<VillagerComponent>(e); }
    void put(BlockPos p, std::uint16_t b) { world.set_block(p.x, p.y, p.z, b); }
    // Releasing comes first so that a villager whose block changed is free again when claims are
    // made; the other way round, the swap from campfire to oven would need a second run.
    void run() {
        villager::release_orphan_claims(store, world);
        villager::tick_workstation_claims(store, world);
    }
};

}  // namespace

TEST(Professions, ALitCampfireMakesACookUntilItGoesOut) {
    Hamlet h;
    Entity cook = h.add(0.5f);
    const BlockPos fire{1, 64, 0};
    h.put(fire, block::CAMPFIRE_UNLIT);
    h.run();
    EXPECT_EQ(h.v(cook).profession, Profession::None) << "an unlit campfire is no workstation";
    h.put(fire, block::CAMPFIRE);
    h.run();
    EXPECT_EQ(h.v(cook).profession, Profession::Cook);
    EXPECT_EQ(h.v(cook).workstation, fire);
    h.put(fire, block::CAMPFIRE_UNLIT);
    EXPECT_EQ(villager::release_orphan_claims(h.store, h.world), 1u);
    EXPECT_EQ(h.v(cook).profession, Profession::None);
    EXPECT_FALSE(h.v(cook).workstation);

    // A workstation swapped for another profession's is claimed anew in the same run.
    h.put(fire, block::CAMPFIRE);
    h.run();
    h.put(fire, block::OVEN);
    h.run();
    EXPECT_EQ(h.v(cook).profession, Profession::Baker);
}

TEST(Professions, OneVillagerPerWorkstationWithinThreeBlocks) {
    Hamlet h;
    Entity first = h.add(0.5f), second = h.add(1.5f);
    // Reach is counted per axis: this oven is about 5.2 blocks from the first villager in a
    // straight line, yet it is claimed. The second stands near it too, finds it taken and gets the
    // furnace.
    h.put({3, 67, 3}, block::OVEN);  // 3 away on every axis from the first
    h.put({4, 64, 0}, block::FURNACE);  // in reach of the second only
    h.run();
    EXPECT_EQ(h.v(first).profession, Profession::Baker);
    EXPECT_EQ(h.v(second).profession, Profession::Blacksmith);

    Hamlet far;
    Entity lone = far.add(0.5f);
    far.put({4, 64, 0}, block::OVEN);
    far.run();
    EXPECT_EQ(far.v(lone).profession, Profession::None);
}

TEST(Gossip, ALineLastsAPeriodAndRaidsTakeOverTheTalk) {
    Hamlet h;
    Entity e = h.add(0.5f);
    EXPECT_EQ(villager::tick_gossip_refresh(h.store, 5960), 1u);
    ASSERT_TRUE(h.v(e).gossip);
    const auto general = villager::gossip_lines(Profession::None);
    EXPECT_NE(std::ranges::find(general, *h.v(e).gossip), general.end()) << "no profession, general talk";
    // The line is 40 ticks old here and 6000 ticks old at 11960, where it is replaced.
    EXPECT_EQ(villager::tick_gossip_refresh(h.store, 6000), 0u);
    EXPECT_EQ(villager::tick_gossip_refresh(h.store, 11960), 1u);
    EXPECT_EQ(h.v(e).gossip_tick, 11960u);

    h.world.village_anchors[{0, 0}] = {0, 64, 0};
    Raid r;
    r.id = 6;
    r.village_id = {0, 0};
    h.world.raids.push_back(r);
    EXPECT_EQ(villager::tick_raid_warning_gossip(h.store, h.world), 1u);
    const auto lines = villager::raid_warning_lines();
    EXPECT_EQ(*h.v(e).gossip, lines[(6 ^ villager::entity_text_hash(e)) % 4]);
    // A warning leaves gossip_tick alone, so it does not restart the period of the ordinary talk.
    EXPECT_EQ(h.v(e).gossip_tick, 11960u);
    h.world.raids[0].status = RaidStatus::Active;
    EXPECT_EQ(villager::tick_raid_warning_gossip(h.store, h.world), 0u);
}

TEST(Gossip, EntityTextHashesIndexAndGeneration) {
    // "12v1": ((('1'×31 + '2')×31 + 'v')×31 + '1')
    const std::uint32_t want = ((49u * 31 + 50) * 31 + 118) * 31 + 49;
    EXPECT_EQ(villager::entity_text_hash(Entity{12, 1}), want);
}
