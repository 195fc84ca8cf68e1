/*
 * Checks the particle system without drawing: spawning up to a fixed capacity, one tick of
 * movement and removal, and the conversion to instances with light and fade applied. Tests spawn
 * particles through the burst calls, then often overwrite their fields so that the expected
 * numbers do not depend on the seed. The World supplies the blocks that particles hit and the
 * light they are shaded with.
 */
#include <gtest/gtest.h>

#include "render/particles.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel::particles {
namespace {

const BlockRegistry& reg() {
    static BlockRegistry r;
    return r;
}

TEST(Particles, CapacityAndCounts) {
    ParticleSystem ps;
    ps.particle_list.resize(2048);
    ps.burst_chips({0, 0, 0}, {1, 1, 1}, 10, 1);
    EXPECT_EQ(ps.particle_list.size(), 2048u);
    // With room for three more, a burst of 10 is cut short at 2048 instead of being dropped whole.
    ps.particle_list.resize(2045);
    ps.burst_chips({0, 0, 0}, {1, 1, 1}, 10, 1);
    EXPECT_EQ(ps.particle_list.size(), 2048u);

    struct Case {
        float height;
        std::size_t count;
    } bolts[] = {{0.5f, 0}, {-2, 0}, {3.7f, 3}};
    // A bolt gets one particle per whole block of height: 3.7 gives three, at y 10, 11 and 12, and
    // a height below 1 or negative gives none.
    for (auto c : bolts) {
        ParticleSystem b;
        b.bolt({0, 10, 0}, 7, c.height);
        ASSERT_EQ(b.particle_list.size(), c.count) << c.height;
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_FLOAT_EQ(b.particle_list[i].position[1], 10.0f + float(i));
    }
    // The same seed gives the same burst; particles of a burst differ.
    ParticleSystem a, b;
    a.burst_smoke({1, 2, 3}, 4, 99);
    b.burst_smoke({1, 2, 3}, 4, 99);
    EXPECT_EQ(a.particle_list[2].velocity, b.particle_list[2].velocity);
    EXPECT_NE(a.particle_list[0].velocity, a.particle_list[1].velocity);
    for (std::uint64_t s = 0; s < 1000; ++s) {
        EXPECT_GE(sr(s), -1.0f);
        EXPECT_LT(sr(s), 1.0f);
    }
}

TEST(Particles, TickRemovesTheDead) {
    World w;
    w.set_block(0, 4, 0, block::STONE);
    ParticleSystem ps;
    ps.burst_chips({0.5f, 5.0f, 0.5f}, {1, 1, 1}, 1, 3);
    ps.particle_list[0].position = {0.5f, 5.01f, 0.5f};
    // In 0.05 s the chip falls 0.25, from 5.01 to 4.76, which is inside the stone at y 4 to 5.
    ps.particle_list[0].velocity = {0, -5, 0};
    ps.snow_flake({5, 10, 5}, 4, 9.95f);  // above air, dies below its floor
    ps.tick(w, reg(), 0.05f);
    ASSERT_EQ(ps.particle_list.size(), 0u);

    // Drag 0.4 over 0.05 s keeps 0.991 of the speed; a huge dt stops it.
    ParticleSystem d;
    d.puff({50, 50, 50}, {1, 0, 0}, 1, 5);
    auto& p = d.particle_list[0];
    p.drag = 0.4f;
    p.gravity = 0;
    p.velocity = {1, 0, 0};
    // Long enough to outlast both ticks, so the particle is still there to be read.
    p.life = 100;
    d.tick(w, reg(), 0.05f);
    EXPECT_NEAR(d.particle_list[0].velocity[0], 0.991f, 1e-5);
    d.particle_list[0].drag = 100;
    d.tick(w, reg(), 1.0f);
    // Exactly 0, so heavy drag may stop a particle but never reverse it.
    EXPECT_EQ(d.particle_list[0].velocity[0], 0.0f);
}

TEST(Particles, InstancesLightAndFade) {
    World w;
    w.set_block(0, 0, 0, block::STONE);  // a loaded, dark chunk
    ParticleSystem ps;
    ps.burst_embers({2, 2, 2}, 1, 1);
    ps.burst_smoke({2, 2, 2}, 1, 1);
    for (auto& p : ps.particle_list) {
        p.position = {2.5f, 2.5f, 2.5f};
        p.life = p.max_life;
    }
    std::vector<mesh::ParticleInstance> out;
    ps.instances(w, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].color[0], 1.0f);          // self-lit ember keeps its colour
    EXPECT_FLOAT_EQ(out[1].color[0], 0.25f * 0.25f);  // smoke in the dark
    EXPECT_FLOAT_EQ(out[1].color[3], 0.55f);

    w.set_sky_light_at(2, 2, 2, 15);
    ps.particle_list[1].life = ps.particle_list[1].max_life * 0.2f;
    ps.instances(w, out);
    // The second call must refill out, since index 1 now has to show the new light: 0.25 * 11 / 15
    // is about 0.183, up from 0.0625 in the dark.
    EXPECT_FLOAT_EQ(out[1].color[0], 0.25f * 11 / 15.0f);
    EXPECT_FLOAT_EQ(out[1].color[3], 0.55f * 0.5f);
}

}  // namespace
}  // namespace morvatel::particles
