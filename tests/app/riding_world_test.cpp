// Riding through the desktop game: the use button mounts, the tick steers the
// animal and carries its rider, sneak and the water set the rider down.
#include <gtest/gtest.h>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "entities/entity.hpp"
#include "entities/horse_ai.hpp"
#include "entities/mob_ai.hpp"
#include "entities/virurare.hpp"
#include "sim/blocks/mounts.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// One loaded column: stone at y 62, a pool at z 0..3; the player stands at
// (8.5, 63, 10.5) looking north (-z) and a little down.
struct Paddock {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    Paddock() {
        gs->sim.world.mark_column_loaded(0, 0);
        for (int x = 0; x < 16; ++x)
            for (int z = 0; z < 16; ++z) {
                gs->sim.world.set_block(x, 61, z, block::STONE);
                gs->sim.world.set_block(x, 62, z, z < 4 ? block::WATER : block::STONE);
            }
        PlayerSlot& s = gs->players.slots[0];
        s.position = {8.5f, 63.0f, 10.5f};
        s.on_ground = true;
        s.yaw = 0.0f;
        s.pitch = -0.3f;
        gs->display.cursor_captured = true;
        gs->mode = PlayingMode{};
    }
    void use() {
        PlayWorld pw{gs->sim, gs->players.slots, gs->hud.play, gs->sim.changes};
        pw.steps_this_frame = 1;
        PlayerIntent in;
        in.cursor_captured = true;
        in.secondary_held = true;
        interaction::run_slot(pw, 0, in, 0.0f);
    }
    std::string toast() const { return gs->hud.play.toast ? gs->hud.play.toast->text : ""; }
    double toast_seconds() const {
        return std::chrono::duration<double>(gs->hud.play.toast->until - gs->hud.play.toast->raised).count();
    }
};

TEST(RidingWorld, AHorseCarriesItsRiderUntilSneak) {
    Paddock p;
    PlayerSlot& s = p.gs->players.slots[0];
    Entity horse = spawn_mob(p.gs->sim.entities, MobType::Horse, {8.5f, 63.0f, 8.5f});
    p.use();
    ASSERT_EQ(s.mount, horse);
    EXPECT_EQ(p.toast(), sim::mounts::STEED_MOUNT_TEXT);
    EXPECT_EQ(p.gs->sim.entities.get<HorseData>(horse)->kept_by, std::optional<std::uint64_t>(0));

    p.gs->hud.play.input.key_pressed(SDL_SCANCODE_W, InputClock::now());
    for (int i = 0; i < 5; ++i) p.gs->tick();
    const Position at = *p.gs->sim.entities.get<Position>(horse);
    EXPECT_LT(at.z, 7.5f) << "W rides north";
    EXPECT_NEAR(at.x, 8.5f, 1e-4f);
    EXPECT_FLOAT_EQ(s.position[2], at.z) << "the rider sits on the horse";
    EXPECT_FLOAT_EQ(s.position[1], at.y + 0.2f);
    EXPECT_TRUE(p.gs->sim.entities.has<Ridden>(horse));

    p.use();
    EXPECT_EQ(s.mount, horse) << "a rider uses nothing";

    p.gs->hud.play.input.key_released(SDL_SCANCODE_W);
    p.gs->hud.play.input.key_pressed(SDL_SCANCODE_LSHIFT, InputClock::now());
    p.gs->tick();
    EXPECT_FALSE(s.mount);
    EXPECT_FALSE(p.gs->sim.entities.has<Ridden>(horse));
    EXPECT_FLOAT_EQ(s.position[1], 63.0f) << "set down on the ground";
}

// The rider looks over the animal's head, not into it: the eye stands above the
// top of the head and behind it along the way the animal faces, so held W
// shows the way ahead.
TEST(RidingWorld, TheRidersEyeIsAboveAndBehindTheHead) {
    for (MobType kind : {MobType::Horse, MobType::Donkey, MobType::Virurare}) {
        Paddock p;
        PlayerSlot& s = p.gs->players.slots[0];
        p.gs->sim.entities.clear();
        // Away from the pool, so the bird stays up.
        Entity mount = spawn_mob(p.gs->sim.entities, kind, {8.5f, 63.0f, 12.5f});
        s.position = {8.5f, 63.0f, 14.5f};
        p.use();
        ASSERT_EQ(s.mount, mount) << int(kind);
        p.gs->hud.play.input.key_pressed(SDL_SCANCODE_W, InputClock::now());
        for (int i = 0; i < 3; ++i) p.gs->tick();
        const Position at = *p.gs->sim.entities.get<Position>(mount);
        EXPECT_LT(at.z, 12.4f) << int(kind) << ": held W rides north";
        const float facing = p.gs->sim.entities.get<MobAi>(mount)->yaw;
        const std::array<float, 3> eye = s.camera.eye;
        // The tallest head of the rideable figures tops out below 1.95 blocks.
        EXPECT_GT(eye[1], at.y + 1.95f + 0.4f) << int(kind);
        const float ahead = (eye[0] - at.x) * std::cos(facing) + (eye[2] - at.z) * std::sin(facing);
        EXPECT_LT(ahead, 0.0f) << int(kind) << ": behind the animal's middle, so behind its head";
    }
}

// The owner's empty hand gets on a tamed virurare; sneaking gives it its orders.
TEST(RidingWorld, AnOwnersEmptyHandRidesATamedVirurareAndSneakingOrdersIt) {
    Paddock p;
    PlayerSlot& s = p.gs->players.slots[0];
    Entity bird = spawn_mob(p.gs->sim.entities, MobType::Virurare, {8.5f, 63.0f, 8.5f});
    VirurareData& v = *p.gs->sim.entities.get<VirurareData>(bird);
    v.ownership.owner_pubkey = s.owner_key();
    v.state = VirurareAiState{VirurareAiKind::Follow};

    p.gs->hud.play.sneaking[0] = true;
    p.use();
    EXPECT_FALSE(s.mount) << "sneaking never mounts";
    EXPECT_EQ(p.gs->sim.entities.get<VirurareData>(bird)->state.kind, VirurareAiKind::Sit);
    EXPECT_EQ(p.toast(), "Sit. The Virurare settles.");

    s.use_cooldown = 0;
    p.gs->hud.play.sneaking[0] = false;
    p.use();
    EXPECT_EQ(s.mount, bird);
    EXPECT_EQ(p.gs->sim.entities.get<VirurareData>(bird)->state.kind, VirurareAiKind::Sit) << "no order given";

    // Its owner's pets step must not hold a ridden bird in place.
    p.gs->hud.play.input.key_pressed(SDL_SCANCODE_W, InputClock::now());
    for (int i = 0; i < 10; ++i) p.gs->tick();
    EXPECT_LT(p.gs->sim.entities.get<Position>(bird)->z, 6.5f) << "W runs north";
}

TEST(RidingWorld, ASlowVirurareSinksAndThrowsItsRider) {
    Paddock p;
    PlayerSlot& s = p.gs->players.slots[0];
    p.gs->sim.entities.clear();
    Entity bird = spawn_mob(p.gs->sim.entities, MobType::Virurare, {8.5f, 63.0f, 8.5f});
    p.use();
    ASSERT_EQ(s.mount, bird);
    EXPECT_EQ(p.toast(), sim::mounts::VIRURARE_MOUNT_TEXT);
    EXPECT_FALSE(p.gs->sim.entities.get<HorseData>(bird)) << "a bird has no keeper";

    // Walked into the pool at a trot.
    p.gs->sim.entities.get<Position>(bird)->z = 2.5f;
    p.gs->hud.play.input.key_pressed(SDL_SCANCODE_W, InputClock::now());
    p.gs->tick();
    EXPECT_FALSE(s.mount);
    EXPECT_FALSE(p.gs->sim.entities.has<Ridden>(bird));
    EXPECT_EQ(p.toast(), sim::mounts::SANK_TEXT);
    EXPECT_NEAR(p.toast_seconds(), 3.0, 0.01);
}

}  // namespace
}  // namespace morvatel
