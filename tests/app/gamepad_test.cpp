/*
 * Checks the path from raw pad events to player intent at three depths. Stick shaping is tested as
 * a plain function. Button and axis helpers are then fed into a GamepadState whose intent is read
 * back, with time points passed in so no test waits on a real clock. Last, virtual pads go through
 * NativeBackend, where nothing is looked at until update() has run, and log lines are captured to
 * confirm which slot a pad took.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cmath>

#include "app/gamepad.hpp"
#include "common/log.hpp"
#include "virtual_pads.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

TEST(Gamepad, StickShaping) {
    // Input up to 0.15 gives 0, and the span from there to 0.95 is stretched over 0 to 1: 0.55
    // becomes (0.55 - 0.15) / 0.80 = 0.5. Beyond 0.95 the result is held at 1, and the sign is
    // kept.
    const std::pair<float, float> cases[] = {
        {0.149f, 0.0f}, {0.15f, 0.0f}, {0.55f, 0.5f}, {0.95f, 1.0f}, {-0.96f, -1.0f}, {-0.55f, -0.5f}, {1.0f, 1.0f}};
    for (auto [in, want] : cases) EXPECT_NEAR(shape_stick(in), want, 1e-6f) << in;
    // NaN needs its own check because EXPECT_NEAR can't match it; it passes through instead of
    // turning into a number.
    EXPECT_TRUE(std::isnan(shape_stick(std::nanf(""))));
}

TEST(Gamepad, PressesBecomeTheIntent) {
    // Ten seconds past the clock's epoch, so a first press at t0 is not within 300 ms of a zero
    // time point.
    const auto t0 = PadClock::time_point{} + 10s;
    struct Case {
        const char* name;
        void (*press)(GamepadState&, PadClock::time_point);
        bool (*check)(const PlayerIntent&);
    };
    const Case cases[] = {
        {"South 299 ms apart is a double tap",
         [](GamepadState& p, PadClock::time_point t) {
             pad_button_down(p, PadButton::South, t);
             pad_button_up(p, PadButton::South);
             // Ends the first press's one-shot flags as a frame would. The time of that tap has to
             // survive this, or the second press could not count as a double tap.
             p.clear_presses();
             pad_button_down(p, PadButton::South, t + 299ms);
         },
         [](const PlayerIntent& i) { return i.toggle_flight && i.jump_pressed && i.jump; }},
        {"South 300 ms apart is not",
         [](GamepadState& p, PadClock::time_point t) {
             pad_button_down(p, PadButton::South, t);
             p.clear_presses();
             // The double tap window is open at its end: 299 ms counts, 300 ms does not.
             pad_button_down(p, PadButton::South, t + 300ms);
         },
         [](const PlayerIntent& i) { return !i.toggle_flight && i.jump_pressed; }},
        {"held South still jumps, no press",
         [](GamepadState& p, PadClock::time_point t) {
             pad_button_down(p, PadButton::South, t);
             p.clear_presses();
         },
         [](const PlayerIntent& i) { return i.jump && !i.jump_pressed; }},
        {"both bumpers scroll +1",
         [](GamepadState& p, PadClock::time_point) {
             pad_button_down(p, PadButton::RightBumper, {});
             // The bumpers don't cancel out to 0: with both down the left one's +1 wins.
             pad_button_down(p, PadButton::LeftBumper, {});
         },
         [](const PlayerIntent& i) { return i.scroll == 1.0f; }},
        {"right bumper scrolls -1",
         [](GamepadState& p, PadClock::time_point) { pad_button_down(p, PadButton::RightBumper, {}); },
         [](const PlayerIntent& i) { return i.scroll == -1.0f; }},
        {"triggers at 0.5 are not held",
         [](GamepadState& p, PadClock::time_point) {
             // 0.5 is exact in a float, so this pins the comparison as strictly greater.
             pad_axis(p, PadAxis::LeftTrigger, 0.5f);
             pad_axis(p, PadAxis::RightTrigger, 0.5f);
         },
         [](const PlayerIntent& i) { return !i.primary_held && !i.secondary_held; }},
        {"triggers beyond 0.5 attack and use",
         [](GamepadState& p, PadClock::time_point) {
             pad_axis(p, PadAxis::LeftTrigger, 0.51f);
             pad_axis(p, PadAxis::RightTrigger, 0.51f);
         },
         [](const PlayerIntent& i) { return i.primary_held && i.secondary_held; }},
        {"left stick clicked twice: sprint off again",
         [](GamepadState& p, PadClock::time_point) {
             pad_button_down(p, PadButton::LeftStick, {});
             // Sprint is a toggle on each click, so a second click turns it off although no
             // release came between.
             pad_button_down(p, PadButton::LeftStick, {});
         },
         [](const PlayerIntent& i) { return !i.sprint; }},
        {"face buttons and d-pad down",
         [](GamepadState& p, PadClock::time_point) {
             for (PadButton b : {PadButton::East, PadButton::West, PadButton::North, PadButton::Start,
                                 PadButton::DpadDown, PadButton::RightStick})
                 pad_button_down(p, b, {});
         },
         [](const PlayerIntent& i) {
             return i.toggle_crafting && i.cycle_camera && i.pad_north && i.pad_start && i.drop_item && i.sneak;
         }},
    };
    for (const Case& c : cases) {
        GamepadState p;
        c.press(p, t0);
        EXPECT_TRUE(c.check(pad_intent(p, TICK_PAD_FRAME_TIME))) << c.name;
    }
}

TEST(Gamepad, LookScalesWithFrameTimeAndMissingPadsGiveNothing) {
    GamepadSystem sys;
    sys.pads.resize(2);
    pad_axis(sys.pads[0], PadAxis::RightX, 1.0f);
    pad_axis(sys.pads[0], PadAxis::LeftY, 1.0f);
    // Full deflection turns at 2.5 per second: 2.5 × 0.05 s = 0.125 for a tick, 2.5 / 60 for a
    // frame. Passing the wrong frame time would change the turning speed.
    EXPECT_NEAR(sys.to_intent(0, TICK_PAD_FRAME_TIME)->look_delta[0], 0.125, 1e-9);
    EXPECT_NEAR(sys.to_intent(0, FRAME_PAD_FRAME_TIME)->look_delta[0], 2.5 / 60.0, 1e-9);
    EXPECT_EQ(sys.to_intent(0, TICK_PAD_FRAME_TIME)->movement[0], 1.0f);
    EXPECT_TRUE(sys.to_intent(0, TICK_PAD_FRAME_TIME)->cursor_captured);
    sys.pads[1].connected = false;
    // Two ways to get no intent: pad 1 exists but is disconnected, and index 2 is past the end of
    // the two pads.
    EXPECT_FALSE(sys.to_intent(1, TICK_PAD_FRAME_TIME));
    EXPECT_FALSE(sys.to_intent(2, TICK_PAD_FRAME_TIME));
}

struct VirtualPadFixture : ::testing::Test {
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
    std::unique_ptr<NativeBackend> backend;
    void SetUp() override {
        sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        // The sink goes in before the backend is created, so messages from its start-up are kept
        // too.
        log::get("morvatel_engine::gamepad")->sinks().push_back(sink);
        backend = NativeBackend::create();
        ASSERT_TRUE(backend->available());
    }
    void TearDown() override {
        backend.reset();
        // The logger outlives the fixture, so the sink is taken out again; otherwise each test
        // would leave one more behind.
        std::erase(log::get("morvatel_engine::gamepad")->sinks(), sink);
    }
    // Joins what the ring still holds, at most 64 messages, from the whole test so far. A search
    // can therefore match an earlier message, not just one from the last update.
    std::string logged() const {
        std::string all;
        for (const auto& line : sink->last_formatted()) all += line;
        return all;
    }
};

TEST_F(VirtualPadFixture, ReturningPadGetsItsIndexBack) {
    auto a = test::attach_pad("Pad A");
    ASSERT_GE(a.device, 0) << SDL_GetError();
    backend->update();
    ASSERT_EQ(backend->system().pads.size(), 1u);
    EXPECT_NE(logged().find("Gamepad connected: Pad A (slot 0)"), std::string::npos) << logged();

    a.detach();
    backend->update();
    EXPECT_FALSE(backend->system().pads[0].connected);
    EXPECT_TRUE(backend->system().pads[0].just_disconnected);
    EXPECT_NE(logged().find("Gamepad disconnected (slot 0)"), std::string::npos);
    backend->update();
    EXPECT_FALSE(backend->system().pads[0].just_disconnected) << "one-shot";

    // Pad A comes back before Pad B is new. Two pads in total show that A reused slot 0 and only B
    // was appended.
    a = test::attach_pad("Pad A");
    auto b = test::attach_pad("Pad B", 2);
    backend->update();
    ASSERT_EQ(backend->system().pads.size(), 2u);
    EXPECT_TRUE(backend->system().pads[0].connected);
    EXPECT_EQ(backend->name(0), "Pad A");
    EXPECT_EQ(backend->name(1), "Pad B");

    // Buttons and sticks of the library reach the right pad, y turned upwards.
    b.tap(SDL_CONTROLLER_BUTTON_A);
    // The library counts y downwards, so its lowest value is the stick pushed fully up and must
    // arrive as +1.0.
    b.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    backend->update();
    // The tap went down and up between two updates: the press is still reported, while held is
    // already false.
    EXPECT_TRUE(backend->system().pads[1].south_pressed);
    EXPECT_FALSE(backend->system().pads[1].south_held);
    EXPECT_FALSE(backend->system().pads[0].south_pressed);
    EXPECT_EQ(backend->system().pads[1].left_stick[1], 1.0f);
    a.detach();
    b.detach();
    backend->update();
}

}  // namespace
}  // namespace morvatel
