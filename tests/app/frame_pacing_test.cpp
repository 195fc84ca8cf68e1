/*
 * Checks how long a frame should last for each game mode and limit, and the gate that spaces out
 * menu frames using a last-pass time kept by the caller.
 */
#include <gtest/gtest.h>

#include "app/frame_pacing.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

TEST(FramePacing, IntervalTable) {
    using M = GameModeKind;
    struct Case {
        M mode;
        FrameLimit limit;
        std::optional<std::chrono::nanoseconds> want;
    };
    // No value means no wait of our own. The menu keeps 33 ms even under a cap of 240, which alone
    // would give about 4.17 ms, and a cap of 0 acts as one frame a second.
    const Case cases[] = {
        {M::Playing, FrameLimit::vsync(), std::nullopt},
        {M::Playing, FrameLimit::uncapped(), std::nullopt},
        {M::Loading, FrameLimit::vsync(), std::nullopt},
        {M::Splash, FrameLimit::vsync(), 33ms},
        {M::Menu, FrameLimit::uncapped(), 33ms},
        {M::Menu, FrameLimit::cap(240), 33ms},
        {M::Paused, FrameLimit::cap(0), 1s},
        {M::Playing, FrameLimit::cap(1), 1s},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_interval(c.mode, c.limit), c.want);
    auto p240 = frame_interval(M::Playing, FrameLimit::cap(240));
    ASSERT_TRUE(p240);
    double ms = std::chrono::duration<double, std::milli>(*p240).count();
    EXPECT_NEAR(ms, 4.1667, 0.001);
}

TEST(FramePacing, MenuGateKeepsMenuFramesFiftyMillisecondsApart) {
    auto t0 = std::chrono::steady_clock::time_point{} + 10s;
    std::optional<std::chrono::steady_clock::time_point> last;
    EXPECT_TRUE(menu_gate_passes(GameModeKind::Menu, t0, last));
    EXPECT_FALSE(menu_gate_passes(GameModeKind::Menu, t0 + 30ms, last));
    EXPECT_FALSE(menu_gate_passes(GameModeKind::Paused, t0 + 49ms, last));
    // Exactly 50 ms is enough. Refused calls must not move the stored time: had the one at 49 ms
    // done so, this one would be 1 ms later and fail.
    EXPECT_TRUE(menu_gate_passes(GameModeKind::Paused, t0 + 50ms, last));
    EXPECT_TRUE(menu_gate_passes(GameModeKind::Playing, t0 + 51ms, last));
    EXPECT_EQ(*last, t0 + 50ms) << "other modes leave the gate alone";
    EXPECT_FALSE(menu_gate_passes(GameModeKind::Menu, t0 + 20ms, last)) << "a clock running backwards counts as zero";
}

}  // namespace
}  // namespace morvatel
