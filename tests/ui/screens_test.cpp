#include <gtest/gtest.h>

#include "ui/loading_screen.hpp"
#include "ui/splash_ui.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

TEST(Splash, FadeTable) {
    auto f = splash_frame(300ms);
    EXPECT_EQ(f.title_alpha, 127);
    EXPECT_EQ(f.line_alpha, 0);
    EXPECT_EQ(f.bar_alpha, 0);
    f = splash_frame(1000ms);
    EXPECT_EQ(f.title_alpha, 255);
    EXPECT_EQ(f.line_alpha, 255);
    EXPECT_EQ(f.bar_alpha, 255);
    EXPECT_NEAR(240 * f.fill, 40, 1e-3);
    EXPECT_NEAR(240 * splash_frame(1400ms).fill, 120, 1e-3);
    EXPECT_FALSE(splash_done(1990ms));
    EXPECT_TRUE(splash_done(2000ms));
    EXPECT_FLOAT_EQ(splash_frame(2000ms).fill, 1.0f);
    EXPECT_EQ(splash_frame(-5ms).u, 0.0f);
}

TEST(LoadingScreen, CardsSeedAndShuffle) {
    auto cards = builtin_loading_cards();
    ASSERT_EQ(cards.size(), 21u);
    EXPECT_EQ(cards[0].title, "Hold to mine");
    EXPECT_EQ(cards[17].kind, CardKind::New);
    EXPECT_EQ(std::count_if(cards.begin(), cards.end(), [](auto& c) { return c.kind == CardKind::Tip; }), 17);

    std::uint64_t want = ((0xabcd1234ull * 31 + 97) * 31 + 98) * 31 + 99;
    EXPECT_EQ(loading_seed("abc"), want);

    EXPECT_TRUE(shuffle_no_repeat(0, 1, std::nullopt).empty());
    EXPECT_EQ(shuffle_no_repeat(1, 1, 0), (std::vector<std::size_t>{0}));
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        auto o = shuffle_no_repeat(21, seed, std::nullopt);
        auto sorted = o;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < 21; ++i) ASSERT_EQ(sorted[i], i);
        EXPECT_NE(shuffle_no_repeat(21, seed, o[0])[0], o[0]) << "the avoided card must not open the next cycle";
    }
}

TEST(LoadingScreen, RotationEverySixSecondsAndReshuffle) {
    auto t0 = Clock::now();
    auto s = LoadingState::create("world", t0);
    ASSERT_EQ(s.order.size(), 21u);
    EXPECT_EQ(s.order, LoadingState::create("world", t0).order) << "a world always starts with the same cards";
    auto first = s.order[0];
    s.maybe_rotate(t0 + 5900ms);
    EXPECT_EQ(s.position, 0u);
    s.maybe_rotate(t0 + 6s);
    EXPECT_EQ(s.position, 1u);
    auto t = t0 + 6s;
    for (int i = 0; i < 19; ++i) {
        t += 6s;
        s.maybe_rotate(t);
    }
    EXPECT_EQ(s.position, 20u);
    auto last = s.order[20];
    t += 6s;
    s.maybe_rotate(t);
    EXPECT_EQ(s.position, 0u);
    EXPECT_NE(s.order[0], last);
    (void)first;
}

}  // namespace
}  // namespace morvatel
