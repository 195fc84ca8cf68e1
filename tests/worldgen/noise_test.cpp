/*
 * Pins down the noise generator, which turns a seed and a 2D or 3D point into a value from -1 to
 * 1. The tests cover exact values, range and mean, continuity, and the effect of the seed. Each
 * one builds its own generators and only samples them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "worldgen/noise.hpp"

namespace morvatel {
namespace {

// Exact bits: worlds must come out identical on every machine and build.
TEST(OpenSimplexNoise, GoldenValues) {
    // EXPECT_EQ compares doubles exactly, so even a reordered sum that changes the last bit fails
    // here.
    OpenSimplexNoise n42(42), n0(0);
    EXPECT_EQ(n42.eval2(0.5, 0.25), -0.35502461377175498);
    EXPECT_EQ(n42.eval2(-123.4, 56.7), -0.90740705934797283);
    EXPECT_EQ(n42.eval3(0.5, 0.25, 0.125), -0.2410496105243988);
    EXPECT_EQ(n42.eval3(-12.3, 4.5, 67.8), 0.032952240589893468);
    EXPECT_EQ(n0.eval2(0.5, 0.25), -0.49973958194729828);
    EXPECT_EQ(n0.eval3(0.5, 0.25, 0.125), -0.47210288989514299);
}

TEST(OpenSimplexNoise, RangeAndBalance) {
    OpenSimplexNoise n(7);
    double lo = 0, hi = 0, sum = 0;
    int count = 0;
    // The 90000 samples span about -26 to 26 in x and -33 to 33 in y, on both sides of zero.
    for (int i = -150; i < 150; ++i) {
        for (int j = -150; j < 150; ++j) {
            double v = n.eval2(i * 0.173, j * 0.219);
            lo = std::min(lo, v), hi = std::max(hi, v), sum += v, ++count;
        }
    }
    EXPECT_GE(lo, -1.0);
    EXPECT_LE(hi, 1.0);
    EXPECT_LT(lo, -0.9) << "the field should use most of its range";
    EXPECT_GT(hi, 0.9);
    EXPECT_NEAR(sum / count, 0.0, 0.02);

    // The accumulators are reused, so they must be cleared before the 3D pass.
    lo = hi = sum = 0;
    count = 0;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
            for (int k = 0; k < 40; ++k) {
                double v = n.eval3(i * 0.173, j * 0.219, k * 0.131);
                lo = std::min(lo, v), hi = std::max(hi, v), sum += v, ++count;
            }
    EXPECT_GE(lo, -1.0);
    EXPECT_LE(hi, 1.0);
    EXPECT_LT(lo, -0.8);
    EXPECT_GT(hi, 0.8);
    EXPECT_NEAR(sum / count, 0.0, 0.02);
}

TEST(OpenSimplexNoise, SmoothAcrossLatticeCells) {
    OpenSimplexNoise n(1234);
    for (int i = 0; i < 2000; ++i) {
        double x = -50 + i * 0.0517, y = 20 - i * 0.0311, z = i * 0.0213;
        // A step of 1e-5 may change the value by at most 1e-3, so a jump at a cell border would
        // show.
        EXPECT_NEAR(n.eval2(x, y), n.eval2(x + 1e-5, y), 1e-3) << x << "," << y;
        EXPECT_NEAR(n.eval3(x, y, z), n.eval3(x, y + 1e-5, z), 1e-3) << x << "," << y << "," << z;
    }
}

TEST(OpenSimplexNoise, SeedsGiveDifferentFields) {
    OpenSimplexNoise a(1), b(2);
    int same = 0;
    for (int i = 0; i < 100; ++i)
        if (a.eval2(i * 0.37, i * 0.11) == b.eval2(i * 0.37, i * 0.11)) ++same;
    // Up to four of the 100 points may coincide by chance.
    EXPECT_LT(same, 5);
}

}  // namespace
}  // namespace morvatel
