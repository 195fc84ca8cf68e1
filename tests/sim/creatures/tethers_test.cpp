// Leads: the pull and the snap of the tick, the lead left on the ground, and
// the player's lead, tie and untie.
#include "sim/creatures/tethers.hpp"

#include <gtest/gtest.h>

#include "entities/entity.hpp"
#include "entities/pet_care.hpp"
#include "sim/state/player_record.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

namespace tether = sim::tether;
namespace taming = sim::taming;
using Players = std::vector<tether::Holder>;

// Copies out every ItemEntity whatever its stack, so the size is a count of leads only while
// nothing else lies in the store.
std::vector<ItemEntity> leads_on_ground(EntityStore& store) {
    std::vector<ItemEntity> out;
    store.each<const ItemEntity>([&](Entity, const ItemEntity& i) { out.push_back(i); });
    return out;
}

// Both limits are exclusive: at 3.0 the lead is still slack and at 8.0 it still holds. A pull sets
// the velocity to 0.2 towards the anchor, the same at 3.01 as at 8.0, and does not add to the old
// 0.05, which would give -0.15. A lead that snaps leaves the velocity as it was.
TEST(TetherStep, PullsBeyondTheSlackAndSnapsBeyondTheBreak) {
    struct Case {
        float distance;
        bool snaps;
        float vx;  // the velocity after the step; 0.05 is what the animal had
    };
    // A post and a player must behave alike. The player stands at y 70 and the cow at 64, so the
    // distance is level only: counting height, the 3.0 case would measure about 6.7 and pull.
    for (bool post : {false, true})
        for (const Case& c : {Case{8.0f, false, -0.2f}, Case{8.01f, true, 0.05f}, Case{3.0f, false, 0.05f},
                              Case{3.01f, false, -0.2f}}) {
            EntityStore store;
            // Anchor at x 0.5, z 0.5: the player there, or a post in the block (0, 64, 0).
            Entity cow = spawn_mob(store, MobType::Cow, {0.5f + c.distance, 64, 0.5f});
            store.get<Velocity>(cow)->x = 0.05f;
            store.insert(cow, post ? Tethered{tethered::Post{0, 64, 0}} : Tethered{tethered::Player{7}});
            // The holder is found by owner number, whatever their place in the list.
            auto snapped = tether::tick_tethers(store, Players{{3, {90, 64, 90}}, {7, {0.5f, 70, 0.5f}}});
            EXPECT_EQ(snapped.size(), c.snaps ? 1u : 0u) << c.distance << " post " << post;
            EXPECT_NEAR(store.get<Velocity>(cow)->x, c.vx, 1e-6f) << c.distance << " post " << post;
            // Cow and anchor share z 0.5, so the pull has no sideways part.
            EXPECT_EQ(store.get<Velocity>(cow)->z, 0.0f);
        }
}

TEST(TetherStep, ALeadHeldByAPlayerWhoLeftSnapsAndDropsOneLead) {
    EntityStore store;
    Entity cow = spawn_mob(store, MobType::Cow, {10.7f, 64, -3.2f});
    Entity kept = spawn_mob(store, MobType::Cow, {1, 64, 1});
    store.insert(cow, Tethered{tethered::Player{0}});
    // Stands about 1.4 from its holder, inside the slack, so only a wrong match of owner to player
    // could end this lead.
    store.insert(kept, Tethered{tethered::Player{5}});
    // Owner 0 left; owner 5 now plays in the first slot and keeps their lead.
    tether::run_tethers(store, Players{{5, {0, 64, 0}}});
    EXPECT_FALSE(store.has<Tethered>(cow));
    EXPECT_TRUE(store.has<Tethered>(kept));
    std::vector<std::pair<ItemEntity, std::pair<Position, Velocity>>> items;
    store.each<const ItemEntity, const Position, const Velocity>(
        [&](Entity, const ItemEntity& i, const Position& p, const Velocity& v) { items.push_back({i, {p, v}}); });
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first.stack, (ItemStack{Item::material(MaterialId::Lead), 1}));
    EXPECT_EQ(items[0].first.pickup_delay, 10u);
    // Seeded by where the animal stood: 10 * 31 + (-3) * 17 = 259.
    const auto& [p, v] = items[0].second;
    // The lead appears 0.9 above the animal's feet. In the seed, -3.2 is cut towards zero to -3;
    // rounding down would give -4 and a seed of 242, and with it another sideways throw.
    EXPECT_FLOAT_EQ(p.y, 64.9f);
    EXPECT_FLOAT_EQ(v.x, (0.59f - 0.5f) * 0.25f);
    EXPECT_FLOAT_EQ(v.z, (0.01f - 0.5f) * 0.25f);
    EXPECT_FLOAT_EQ(v.y, 0.22f);
}

// A player on a stone floor looking down the -z axis; what stands at z -1.5 is aimed at.
struct Paddock : ::testing::Test {
    SimState sim;
    PlayerRecord p;
    // The floor's top is at y 64, where both the player and the animals stand. Every test starts
    // with three leads in slot 0.
    Paddock() {
        for (int x = -8; x < 8; ++x)
            for (int z = -8; z < 8; ++z) sim.world.set_block(x, 63, z, block::STONE);
        p.position = {0.5f, 64, 0.5f};
        p.pitch = -0.3f;
        leads(3);
    }
    void leads(std::uint8_t n) { p.inventory.slots[0] = ItemStack{Item::material(MaterialId::Lead), n}; }
    // Reads slot 0 alone and does not look at the item, so it is a count of leads only while that
    // slot holds leads or nothing.
    std::uint32_t leads_held() const { return p.inventory.slots[0] ? p.inventory.slots[0]->count : 0; }
    Entity in_front(MobType kind) { return spawn_mob(sim.entities, kind, {0.5f, 64, -1.5f}); }
    // The 2 is the owner number, so a lead taken here shows up as Player{2}. The block looked at
    // is passed in by the test and not worked out from the pitch.
    taming::CreatureUse use(std::optional<BlockPos> looked_at = std::nullopt) {
        return tether::use_lead(sim, p, 2, looked_at);
    }
};

TEST_F(Paddock, ALeadPutsAPeacefulAnimalOnTheLeadButNotAHostileOne) {
    Entity cow = in_front(MobType::Cow);
    sim.entities.insert(cow, Scattered{});
    sim.entities.insert(cow, Tethered{tethered::Post{5, 64, 5}});
    auto used = use();
    EXPECT_TRUE(used.taken);
    EXPECT_EQ(used.cooldown, 8u);
    EXPECT_EQ(sim.entities.get<Tethered>(cow)->anchor, (Tethered{tethered::Player{2}}.anchor))
        << "a lead in hand re-leads a tied animal instead of untying it";
    EXPECT_FALSE(sim.entities.has<Scattered>(cow)) << "a led animal stays when its column goes";
    EXPECT_EQ(leads_held(), 3u) << "the post's lead moves to the player; none is spent";

    // Removed so that the next animal spawned on the same spot is the only one in front of the
    // player.
    sim.entities.despawn(cow);
    Entity calf = in_front(MobType::Cow);
    EXPECT_TRUE(use().taken);
    EXPECT_EQ(leads_held(), 2u) << "a new lead is spent on a free animal";
    // The post stands behind the calf on the same line. The calf is one block from the post's
    // centre, well within tying range.
    sim.world.set_block(0, 64, -3, block::FENCE_POST);
    EXPECT_TRUE(use(BlockPos{0, 64, -3}).taken) << "an animal already on this lead does not hide the post";
    EXPECT_EQ(sim.entities.get<Tethered>(calf)->anchor, (Tethered{tethered::Post{0, 64, -3}}.anchor));
    EXPECT_EQ(leads_held(), 2u);

    sim.entities.despawn(calf);
    // With no block passed and a hostile mob in front, nothing is left for the click to do, so it
    // is not taken and the count stays at 2.
    Entity brigand = in_front(MobType::Brigand);
    EXPECT_FALSE(use().taken);
    EXPECT_FALSE(sim.entities.has<Tethered>(brigand));
    EXPECT_EQ(leads_held(), 2u);
}

// Distances run from the post's centre at (0.5, -5.5). Three led sheep compete, and each fails or
// passes on one point: whose lead it is, how far off it stands, or its height.
TEST_F(Paddock, TyingPicksThisPlayersNearestLedAnimalWithinFourOfThePost) {
    sim.world.set_block(0, 64, -6, block::BIRCH_FENCE_POST);
    const BlockPos post{0, 64, -6};
    // Puts the lead on directly, without use_lead, so no lead is spent from the inventory and the
    // count stays at three.
    auto led = [&](float x, float z, std::uint64_t slot) {
        Entity e = spawn_mob(sim.entities, MobType::Sheep, {x, 64, z});
        sim.entities.insert(e, Tethered{tethered::Player{slot}});
        return e;
    };
    Entity others = led(0.5f, -5.5f, 0);       // nearest, but another player's
    Entity far = led(4.6f, -5.5f, 2);          // 4.1 from the post's centre
    Entity near = led(3.5f, -4.5f, 2);         // 3.16 away; height does not count
    // Six blocks up, the straight-line distance would be about 6.8 and out of reach, so tying it
    // shows that only the level distance is measured.
    sim.entities.get<Position>(near)->y = 70;
    EXPECT_TRUE(use(post).taken);
    EXPECT_EQ(sim.entities.get<Tethered>(near)->anchor, (Tethered{tethered::Post{0, 64, -6}}.anchor));
    EXPECT_EQ(sim.entities.get<Tethered>(far)->anchor, (Tethered{tethered::Player{2}}.anchor));
    EXPECT_EQ(sim.entities.get<Tethered>(others)->anchor, (Tethered{tethered::Player{0}}.anchor));
    EXPECT_EQ(leads_held(), 3u) << "the held lead is the one tied";

    // A hostile mob in front does not stop the tie; no led animal in reach, or a
    // block that is no post, leaves the click to the block.
    in_front(MobType::Brigand);
    EXPECT_FALSE(use(post).taken) << "only the far one is left, 4.1 away";
    // Now 3 blocks from the post's centre, so the refusal on the next line can come only from the
    // block being stone.
    sim.entities.get<Position>(far)->x = 3.5f;
    EXPECT_FALSE(use(BlockPos{0, 63, -6}).taken) << "stone is no post";
    // Succeeds only because the two refused clicks left the far sheep on the player's lead.
    EXPECT_TRUE(use(post).taken);
    EXPECT_EQ(sim.entities.get<Tethered>(far)->anchor, (Tethered{tethered::Post{0, 64, -6}}.anchor));
}

TEST_F(Paddock, UntyingGivesTheLeadBackOrDropsItWhenThereIsNoRoom) {
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full inventory" : "room");
        // Clears the cow of the first pass, which would otherwise stand on the same spot as the
        // next one.
        sim.entities.clear();
        // Takes away the leads the fixture gave. With a lead in hand the click would put the cow
        // on the player's lead instead of untying it.
        p.inventory.slots[0].reset();
        if (full)
            for (Slot& s : p.inventory.slots) s = ItemStack{Item::material(MaterialId::Bone), 64};
        Entity cow = in_front(MobType::Cow);
        sim.entities.insert(cow, Tethered{tethered::Post{5, 64, 5}});
        auto used = use();
        EXPECT_TRUE(used.taken);
        EXPECT_EQ(used.cooldown, 8u);
        EXPECT_FALSE(sim.entities.has<Tethered>(cow));
        // Sums over all slots, since the returned lead may land in any free one. Together with the
        // count on the ground it shows that exactly one lead exists after each pass.
        std::size_t held = 0;
        for (const Slot& s : p.inventory.slots)
            if (s && s->item == Item::material(MaterialId::Lead)) held += s->count;
        EXPECT_EQ(held, full ? 0u : 1u);
        EXPECT_EQ(leads_on_ground(sim.entities).size(), full ? 1u : 0u);
        if (full) {
            // The cow is free and the hand holds bones, so a second click must neither be taken
            // nor yield another lead.
            EXPECT_FALSE(use().taken) << "nothing left to untie";
        }
    }
}

}  // namespace
}  // namespace morvatel
