/*
 * Puts a player on animals and checks the whole ride: getting on by aiming or directly, steering
 * tick by tick, and getting off by sneaking, sinking, dying or losing the animal. A ride is
 * recorded in two places that must agree, the mount fields of the PlayerRecord and the Ridden mark
 * on the entity. Mounting resets the ride's speed and heading, so tests that need a certain speed
 * set it after mounting. No physics step runs here, so ground contact and falling speed are
 * written by hand.
 */
#include "sim/blocks/mounts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/mob_ai.hpp"
#include "sim/blocks/carts.hpp"
#include "sim/creatures/taming.hpp"
#include "sim/creatures/pet_owners.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using sim::mounts::RideControls;
using sim::mounts::RideOutcome;

// A stone floor at y 63 (water from z 10 on); the player stands two blocks
// south of the spot at (0.5, 64, 0.5), looking north (-z) and a little down.
struct Riding : ::testing::Test {
    std::unique_ptr<SimState> sim = std::make_unique<SimState>();
    PlayerRecord player;

    void SetUp() override {
        for (std::int32_t cx = -1; cx <= 1; ++cx)
            for (std::int32_t cz = -1; cz <= 1; ++cz) sim->world.mark_column_loaded(cx, cz);
        for (std::int32_t x = -8; x <= 8; ++x)
            for (std::int32_t z = -8; z <= 16; ++z) {
                // Stone at y 62 lies under both halves, so the water at y 63 has a bed. The
                // floor's top, and the water's, is y 64.
                sim->world.set_block(x, 62, z, block::STONE);
                sim->world.set_block(x, 63, z, z >= 10 ? block::WATER : block::STONE);
            }
        place_player({0.5f, 64.0f, 2.5f});
    }
    void place_player(std::array<float, 3> at) {
        player.position = at;
        // With the eye 1.62 above the feet, looking 0.3 down lowers the aim by about 0.62 over the
        // two blocks to the animal. It arrives near y 65.0, one block above the floor, where a
        // standing animal's body is.
        player.yaw = 0.0f;
        player.pitch = -0.3f;
    }
    Entity spawn(MobType kind, std::array<float, 3> at = {0.5f, 64.0f, 0.5f}) {
        return spawn_mob(sim->entities, kind, at);
    }
    // Mounts without aiming, so it works wherever the animal stands, and then moves the player up
    // to it. This doesn't touch the speed, so a test may set ride_speed afterwards.
    Entity ride(MobType kind, std::array<float, 3> at = {0.5f, 64.0f, 0.5f}) {
        Entity e = spawn(kind, at);
        sim::mounts::mount(*sim, player, e, kind, 0);
        player.position = {at[0], at[1] + 0.2f, at[2]};
        return e;
    }
    RideOutcome steer(RideControls c) { return sim::mounts::steer(*sim, player, c); }
    Velocity velocity(Entity e) { return *sim->entities.get<Velocity>(e); }
};

TEST_F(Riding, TheUseButtonMountsEveryRideableKind) {
    struct Case {
        MobType kind;
        std::size_t slot;
        const char* notice;  // none: not mounted
    };
    const Case cases[] = {
        {MobType::Horse, 0, sim::mounts::STEED_MOUNT_TEXT},
        {MobType::Donkey, 0, sim::mounts::STEED_MOUNT_TEXT},
        {MobType::Mule, 0, sim::mounts::STEED_MOUNT_TEXT},
        {MobType::Virurare, 0, sim::mounts::VIRURARE_MOUNT_TEXT},
        {MobType::Horse, 1, sim::mounts::STEED_MOUNT_TEXT},  // in split screen too
        {MobType::Cow, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The animals spawn on the same spot, so the last one must go before the next is aimed at.
        sim->entities.clear();
        player.mount.reset();
        player.riding = false;
        // Leftovers of an earlier ride, there to prove that mounting clears them. Without these
        // values the zero checks below would prove little.
        player.ride_speed = 7.0f;
        player.ride_heading = {1.0f, 0.0f};
        Entity e = spawn(c.kind);
        auto used = sim::mounts::mount_aimed(*sim, player, c.slot);
        // A null notice marks a kind that can't be ridden. The Cow must leave the use button
        // untaken and the player unmounted.
        ASSERT_EQ(used.taken, c.notice != nullptr) << mob_def(c.kind).name;
        if (!c.notice) {
            EXPECT_FALSE(player.mount);
            continue;
        }
        EXPECT_EQ(player.mount, e);
        EXPECT_TRUE(player.riding);
        EXPECT_TRUE(sim->entities.has<Ridden>(e));
        EXPECT_EQ(used.cooldown, 10u);
        EXPECT_EQ(player.ride_speed, 0.0f) << "the run starts afresh";
        EXPECT_EQ(player.ride_heading, (std::array<float, 2>{}));
        // This tests the first character of the text, not the pointer. A kind whose text is empty
        // is mounted without a notice.
        if (*c.notice) {
            ASSERT_TRUE(used.notice);
            EXPECT_EQ(used.notice->first, c.notice);
            EXPECT_EQ(used.notice->second, 4.0);
        } else {
            EXPECT_FALSE(used.notice);
        }
    }
}

TEST_F(Riding, AMountWithARiderTakesNoOther) {
    Entity e = spawn(MobType::Horse);
    // The mark alone is enough to make the animal taken; no second player record is involved.
    sim->entities.insert(e, Ridden{});
    EXPECT_FALSE(sim::mounts::mount_aimed(*sim, player, 0).taken);
}

TEST_F(Riding, TheFirstRiderKeepsTheSteedForGood) {
    // The rider in slot 1 joined third: the horse is kept under owner number 2,
    // so it stays theirs in whatever slot they play later.
    player.owner = TradeOwner::local(2);
    Entity horse = spawn_scattered_mob(sim->entities, MobType::Horse, {0.5f, 64.0f, 0.5f});
    // Slot 1 and owner number 2 differ on purpose, so storing the slot by mistake would show up in
    // kept_by.
    ASSERT_TRUE(sim::mounts::mount_aimed(*sim, player, 1).taken);
    EXPECT_EQ(sim->entities.get<HorseData>(horse)->kept_by, std::optional<std::uint64_t>(2));
    EXPECT_FALSE(sim->entities.has<Scattered>(horse)) << "no longer leaves with its column";
    EXPECT_TRUE(sim::pet_owners::is_players_own_pet(sim->entities, horse, "local-player-2", 2));
    EXPECT_FALSE(sim::pet_owners::is_players_own_pet(sim->entities, horse, "local-player-1", 1));
    sim::mounts::dismount(*sim, player);
    player.owner = TradeOwner::local(0);
    // The pose is set again so that the second aim starts from the same place and angle as the
    // first.
    place_player({0.5f, 64.0f, 2.5f});
    ASSERT_TRUE(sim::mounts::mount_aimed(*sim, player, 0).taken);
    // The second rider has owner number 0, yet the horse stays with number 2: the first mount
    // decides and later ones don't overwrite it.
    EXPECT_EQ(sim->entities.get<HorseData>(horse)->kept_by, std::optional<std::uint64_t>(2));

    // Owner numbers grow with every player who ever joined; a byte would lose them.
    Entity late = spawn_scattered_mob(sim->entities, MobType::Donkey, {9.5f, 64.0f, 0.5f});
    // Called directly, since no aiming is needed to check the number. Cut to a byte, 300 would
    // turn into 44.
    sim::mounts::keep_steed_on_first_mount(sim->entities, late, MobType::Donkey, 300);
    EXPECT_EQ(sim->entities.get<HorseData>(late)->kept_by, std::optional<std::uint64_t>(300));
    EXPECT_TRUE(sim::pet_owners::is_players_own_pet(sim->entities, late, "local-player-300", 300));

    Entity bird = spawn_scattered_mob(sim->entities, MobType::Virurare, {5.5f, 64.0f, 0.5f});
    sim::mounts::keep_steed_on_first_mount(sim->entities, bird, MobType::Virurare, 0);
    EXPECT_TRUE(sim->entities.has<Scattered>(bird)) << "a virurare is nobody's steed";
}

TEST_F(Riding, ASteedGoesWhereTheRiderLooksAndJumpsFromTheGround) {
    Entity horse = ride(MobType::Horse);
    player.yaw = std::numbers::pi_v<float> / 2;  // looking west (-x)
    // The jump depends on this flag, which is set by hand because no movement step runs in the
    // test.
    sim->entities.get<OnGround>(horse)->value = true;
    // The controls are forward, right, jump and sneak, in that order.
    ASSERT_EQ(steer({1.0f, 1.0f, true, false}), RideOutcome::Riding);
    // The speed of 0.3 per tick is shared between both directions, about 0.212 each. Riding
    // diagonally is therefore no faster than riding straight.
    const float diagonal = 0.3f / std::sqrt(2.0f);
    EXPECT_NEAR(velocity(horse).x, -diagonal, 1e-6f);
    EXPECT_NEAR(velocity(horse).z, -diagonal, 1e-6f) << "right of west is north";
    EXPECT_FLOAT_EQ(velocity(horse).y, 0.42f);
    // The animal's yaw is measured from +x towards +z, unlike the player's, for which 0 is north.
    // Comparing the two directly would be wrong.
    EXPECT_NEAR(sim->entities.get<MobAi>(horse)->yaw, std::atan2(-diagonal, -diagonal), 1e-5f);

    sim->entities.get<OnGround>(horse)->value = false;
    sim->entities.get<Velocity>(horse)->y = -0.1f;
    // Kept before the next steer, because without input there is no direction to turn to and the
    // horse must go on facing as it did.
    const float facing = sim->entities.get<MobAi>(horse)->yaw;
    ASSERT_EQ(steer({0.0f, 0.0f, true, false}), RideOutcome::Riding);
    EXPECT_FLOAT_EQ(velocity(horse).y, -0.1f) << "no jump in the air";
    EXPECT_EQ(velocity(horse).x, 0.0f) << "stops without input";
    EXPECT_EQ(sim->entities.get<MobAi>(horse)->yaw, facing);
}

TEST_F(Riding, SneakPutsTheRiderDownBesideTheSteed) {
    Entity horse = ride(MobType::Mule);
    // Starts the rider 2.3 above the floor and moving, so that both the drop to y 64 and the
    // cleared velocity can be seen.
    player.position[1] = 66.3f;
    player.velocity = {0.1f, 0.2f, 0.3f};
    ASSERT_EQ(steer({1.0f, 0.0f, false, true}), RideOutcome::Dismounted);
    EXPECT_FALSE(player.mount);
    EXPECT_FALSE(player.riding);
    EXPECT_FALSE(sim->entities.has<Ridden>(horse));
    EXPECT_FLOAT_EQ(player.position[1], 64.0f) << "on the floor below";
    EXPECT_TRUE(player.on_ground);
    EXPECT_EQ(player.velocity, (std::array<float, 3>{}));
    // With the ride over, further controls find nothing to steer, even though the mule still
    // stands there.
    EXPECT_EQ(steer({1.0f, 0.0f, false, false}), RideOutcome::NoAnimal);
}

TEST_F(Riding, ARunningVirurareCannotBeLeft) {
    struct Case {
        float speed;
        RideOutcome outcome;
    };
    // The limit is 1.5: at 1.49 sneak still works, at 1.5 it is refused. The refused case must
    // stay last, because the checks after the loop read the mount that is still held.
    for (Case c : {Case{1.49f, RideOutcome::Dismounted}, Case{1.5f, RideOutcome::Riding}}) {
        sim->entities.clear();
        player.mount.reset();
        Entity bird = ride(MobType::Virurare);
        player.ride_speed = c.speed;
        player.ride_heading = {1.0f, 0.0f};
        EXPECT_EQ(steer({0.0f, 0.0f, false, true}), c.outcome) << c.speed;
        EXPECT_EQ(sim->entities.has<Ridden>(bird), c.outcome == RideOutcome::Riding);
    }
    // Still up: it brakes, and its velocity is the ride's per tick.
    EXPECT_FLOAT_EQ(player.ride_speed, 0.7f);
    // One tick of braking took the speed from 1.5 to 0.7. Ride speed counts per second and
    // Velocity per tick, hence 0.7 / 20 = 0.035.
    EXPECT_FLOAT_EQ(velocity(*player.mount).x, 0.7f / 20.0f);
}

TEST_F(Riding, TheVirurareWindsUpUnderTheRider) {
    Entity bird = ride(MobType::Virurare);
    ASSERT_EQ(steer({1.0f, 0.0f, false, false}), RideOutcome::Riding);
    // Mounting set the speed to 0, so 5.35 is what the first tick of forward input gives.
    EXPECT_FLOAT_EQ(player.ride_speed, 5.35f);
    EXPECT_FLOAT_EQ(player.ride_heading[1], -1.0f) << "the first direction is taken at once";
    EXPECT_FLOAT_EQ(velocity(bird).z, -5.35f / 20.0f);
    // North is -z, which is minus a quarter turn in the animal's yaw.
    EXPECT_NEAR(sim->entities.get<MobAi>(bird)->yaw, -std::numbers::pi_v<float> / 2, 1e-6f);
}

TEST_F(Riding, OverWaterOnlyAFastVirurareStaysUp) {
    Entity fast = ride(MobType::Virurare, {0.5f, 63.4f, 12.5f});  // feet in the water
    // Set after ride(), which would otherwise clear it.
    player.ride_speed = 19.0f;
    player.ride_heading = {0.0f, 1.0f};
    sim->entities.get<Velocity>(fast)->y = -0.2f;
    // The player looks north, so backward input points south along the heading (0, 1). The
    // virurare is driven straight on and isn't turned.
    ASSERT_EQ(steer({-1.0f, 0.0f, false, false}), RideOutcome::Riding);
    EXPECT_EQ(velocity(fast).y, 0.0f);
    EXPECT_FLOAT_EQ(sim->entities.get<Position>(fast)->y, 64.0f) << "lifted onto the surface";

    player.ride_speed = 13.0f;
    // At 19 the virurare stayed up and at 13 it goes under, which ends the ride as a dismount
    // would: mount, mark and speed are all cleared.
    ASSERT_EQ(steer({-1.0f, 0.0f, false, false}), RideOutcome::Sank);
    EXPECT_FALSE(player.mount);
    EXPECT_FALSE(sim->entities.has<Ridden>(fast));
    EXPECT_EQ(player.ride_speed, 0.0f);
}

TEST_F(Riding, AVanishedAnimalIsLeftToTheCartRules) {
    Entity horse = ride(MobType::Horse);
    EXPECT_TRUE(sim::mounts::frame_turn(*sim, player, true)) << "jumping on a horse stays on it";
    // The player record still names the horse after this. The steps below must cope with a mount
    // that points to nothing.
    sim->entities.despawn(horse);
    // Steering reports the missing animal but leaves player.mount alone; carry_riders clears it
    // afterwards.
    EXPECT_EQ(steer({1.0f, 0.0f, false, false}), RideOutcome::NoAnimal);
    EXPECT_TRUE(sim::mounts::frame_turn(*sim, player, false));
    sim::carry_riders(*sim, {&player});
    EXPECT_FALSE(player.mount) << "the carrying step lets go of it";

    Entity dead = ride(MobType::Horse);
    player.dead = true;
    // No sneak is pressed here. Death alone takes the rider off, and the horse is free for others
    // again.
    EXPECT_EQ(steer({}), RideOutcome::Dismounted);
    EXPECT_FALSE(sim->entities.has<Ridden>(dead));
}

}  // namespace
}  // namespace morvatel
