// Where a joining player is put: never inside another player, nor in a wall.
#include "sim/state/guests.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

TEST(JoiningSpot, StandsClearOfOtherPlayersAndWalls) {
    using P = std::array<float, 3>;
    const BlockRegistry blocks;
    World w;
    // Ground at y 63 round the spot; a wall two cells high along its north side.
    for (std::int32_t x = -8; x <= 8; ++x)
        for (std::int32_t z = -8; z <= 8; ++z) w.set_block(x, 63, z, block::STONE);
    // Blocks all three northern cells of the ring round the spot, x -1 to 1 at z -1, so the
    // nearest open cells lie to the west and east.
    for (std::int32_t x = -1; x <= 1; ++x)
        for (std::int32_t y = 64; y <= 65; ++y) w.set_block(x, y, -1, block::STONE);
    const P at{0.5f, 64.0f, 0.5f};
    struct Case {
        const char* what;
        P at;
        std::vector<P> others;
        P expected;
    };
    // Only horizontal distance matters, and exactly 1 is far enough. A player at (1.5, 1.5) is
    // about 1.41 away and ignored, while one six blocks overhead is at distance 0. With the spot
    // and the west cell taken, the east cell at x 1.5 is exactly 1 from the spot and is accepted.
    const Case cases[] = {
        {"nobody there: the spot itself", at, {}, at},
        {"someone far above counts: one falls onto the other", at, {{0.5f, 70.0f, 0.5f}}, {-0.5f, 64.0f, 0.5f}},
        {"someone a block away does not count", at, {{1.5f, 64.0f, 1.5f}}, at},
        {"someone on the spot: the first open cell of the next ring, past the wall", at, {{0.6f, 64.0f, 0.4f}},
         {-0.5f, 64.0f, 0.5f}},
        {"west taken too: further round the ring", at, {{0.5f, 64.0f, 0.5f}, {-0.5f, 64.0f, 0.5f}},
         {1.5f, 64.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        const P got = sim::spot_beside_others(w, blocks, c.at, c.others);
        EXPECT_EQ(got, c.expected) << c.what;
        for (const P& o : c.others)
            EXPECT_GE(std::hypot(o[0] - got[0], o[2] - got[2]), 1.0f) << c.what;
    }
}

TEST(JoiningSpot, AWorldNotYetInMemoryStillKeepsPlayersApart) {
    const BlockRegistry blocks;
    // No block is set, so there is no ground to find. Just the separation is checked, not which
    // cell is chosen.
    const World w;
    const std::array<float, 3> at{0.5f, 80.0f, 0.5f};
    const std::vector<std::array<float, 3>> others{at};
    const auto got = sim::spot_beside_others(w, blocks, at, others);
    EXPECT_GE(std::hypot(got[0] - at[0], got[2] - at[2]), 1.0f);
}

}  // namespace
}  // namespace morvatel
