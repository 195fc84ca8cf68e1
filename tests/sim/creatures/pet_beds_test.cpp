// Pet beds: which bed a dying pet is carried to, which pets qualify, and the
// rescue itself.
#include "sim/creatures/pet_beds.hpp"

#include <gtest/gtest.h>

#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/pet_care.hpp"
#include "entities/wolf.hpp"
#include "sim/villages/deaths.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

namespace pet_bed = sim::pet_bed;

// Ownership is set by writing the owner key straight into the WolfData that spawning gave the
// wolf, so no taming step runs. The pointer is used unchecked, which holds only for a kind that
// spawns with WolfData.
Entity tamed_wolf(EntityStore& store, std::array<float, 3> at) {
    Entity e = spawn_mob(store, MobType::Wolf, at);
    store.get<WolfData>(e)->ownership.owner_pubkey = "local-player-0";
    return e;
}

// In the three-way tie every bed is 3 blocks away and x -3 wins although it is listed last, so the
// order of placing must not matter. The bed at (2, 65, 2) has squared distance 4 + 1 + 4 = 9 and
// beats the one 20 away. The reach includes 32 blocks along x and z and 16 up; 33 along or 17 up
// finds nothing.
TEST(PetBeds, TheNearestBedWinsAndTiesGoToLowerXThenZThenY) {
    struct Case {
        std::vector<BlockPos> beds;
        std::optional<BlockPos> want;
    };
    // The pet stands at (0, 64, 0); a bed's distance is taken to its lowest corner.
    for (const Case& c : {Case{{{3, 64, 0}, {-3, 64, 0}}, BlockPos{-3, 64, 0}},
                          Case{{{0, 64, 3}, {0, 64, -3}}, BlockPos{0, 64, -3}},
                          Case{{{0, 67, 0}, {0, 61, 0}}, BlockPos{0, 61, 0}},
                          Case{{{0, 64, -3}, {3, 64, 0}, {-3, 64, 0}}, BlockPos{-3, 64, 0}},
                          Case{{{-20, 64, 0}, {2, 65, 2}}, BlockPos{2, 65, 2}},
                          Case{{{32, 80, -32}}, BlockPos{32, 80, -32}},
                          Case{{{33, 64, 0}, {0, 81, 0}, {0, 64, -33}}, std::nullopt},
                          Case{{}, std::nullopt}}) {
        World world;
        for (BlockPos b : c.beds) world.set_block(b.x, b.y, b.z, block::PET_BED);
        EXPECT_EQ(pet_bed::find_pet_bed_near(world, {0.0f, 64.0f, 0.0f}), c.want) << c.beds.size();
    }
}

TEST(PetBeds, AnOwnedPetStruckOnPurposeQualifiesOnlyAfter100Ticks) {
    EntityStore store;
    Entity wild = spawn_mob(store, MobType::Wolf, {0, 64, 0});
    Entity pet = tamed_wolf(store, {0, 64, 0});
    EXPECT_FALSE(pet_bed::eligible_for_pet_bed_rescue(store, wild, 5000));
    EXPECT_TRUE(pet_bed::eligible_for_pet_bed_rescue(store, pet, 5000));
    // The stamp holds the tick of the blow. At 5100 exactly 100 ticks have passed and the pet is
    // still refused; 5101 is the first tick that passes.
    store.insert(pet, DeliberateCull{5000});
    EXPECT_FALSE(pet_bed::eligible_for_pet_bed_rescue(store, pet, 5100));
    EXPECT_TRUE(pet_bed::eligible_for_pet_bed_rescue(store, pet, 5101));
    EXPECT_FALSE(pet_bed::eligible_for_pet_bed_rescue(store, pet, 10)) << "a stamp from the future";
}

TEST(PetBeds, ADyingPetWakesOnItsBedAtFullHealthAndTheWildOneDies) {
    SimState sim;
    sim.clock.tick_count = 300;
    sim.world.set_block(10, 64, 10, block::PET_BED);
    Entity pet = tamed_wolf(sim.entities, {4.2f, 64, 3.9f});
    Entity wild = spawn_mob(sim.entities, MobType::Wolf, {4, 64, 4});
    Entity culled = tamed_wolf(sim.entities, {4, 64, 4});
    // Stamped at 250 with the clock at 300, so only 50 ticks have passed and this owned wolf is
    // refused the rescue.
    sim.entities.insert(culled, DeliberateCull{250});
    sim.entities.insert(pet, Tethered{tethered::Player{0}});
    for (Entity e : {pet, wild, culled}) sim.entities.get<Health>(e)->current = -2.0f;

    // Has to run before the death pass, which removes the wolves still at -2 health. The rescue
    // lifts the pet's health first, so that pass leaves it in the store.
    auto notices = pet_bed::rescue_dying_pets(sim);
    ASSERT_EQ(notices, std::vector<std::string>{"Your Wolf was rescued to its bed!"});
    // The pet lands in the middle of the bed's block and one level above it: 10 + 0.5 on x and z,
    // 64 + 1 on y.
    EXPECT_EQ(*sim.entities.get<Position>(pet), (Position{10.5f, 65.0f, 10.5f}));
    EXPECT_EQ(sim.entities.get<Health>(pet)->current, static_cast<float>(mob_def(MobType::Wolf).health));
    EXPECT_TRUE(sim.entities.has<Tethered>(pet)) << "the rescue keeps the pet's components";

    deaths::run_mob_deaths(sim, {}, false);
    EXPECT_TRUE(sim.entities.contains(pet));
    EXPECT_FALSE(sim.entities.contains(wild));
    EXPECT_FALSE(sim.entities.contains(culled));
}

}  // namespace
}  // namespace morvatel
