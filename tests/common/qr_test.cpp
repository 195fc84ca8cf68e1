/*
 * Encodes short, long and oversized text as QR codes and checks the grid, its printed form and the
 * error.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/qr.hpp"

using namespace morvatel;

namespace {
std::size_t code_points(const std::string& s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so a three-byte block
    // character counts as 1.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}
}  // namespace

TEST(Qr, ShortTextIsVersionOneAndPrintsAsThirteenLinesOfTwentyFive) {
    auto m = encode_qr("morvatel");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->size, 21);
    // The finder pattern's corner module is dark, the separator next to it light.
    EXPECT_TRUE(m->at(0, 0));
    EXPECT_FALSE(m->at(7, 0));
    // 21 modules and a margin of 4 make 25 columns; 25 rows at two a line round up to 13.
    std::istringstream lines(qr_half_blocks(*m));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_EQ(code_points(line), 25u);
    EXPECT_EQ(count, 13);
}

TEST(Qr, TextBeyondTheLargestVersionIsAnError) {
    EXPECT_TRUE(encode_qr(std::string(2000, 'a')));
    auto too_long = encode_qr(std::string(5000, 'a'));
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().find("QR code"), std::string::npos);
}
