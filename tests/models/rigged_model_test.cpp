// Creatures dressed in blocks: the skeletons, how a dressed rig is drawn,
// its stored form, and the studio's choices turned into a rig.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "models/rig_studio.hpp"
#include "models/rigged_model.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace rig_test {

const BlockRegistry& blocks() {
    static BlockRegistry r;
    return r;
}

// Places the rig at (10, 64, -3), so expected positions elsewhere are offsets from that point. The
// last two arguments are the block light and sky light of its cell; they differ so that a swap
// would show up in the lighting checks.
std::vector<Vertex> draw(const RiggedModel& rig, float time = 0) {
    std::vector<Vertex> out;
    build_rigged_vertices(out, rig, blocks(), {10, 64, -3}, 0, time, 0.5f, 0.25f);
    return out;
}

// Averages over vertices, not distinct corners. With two triangles to a face, the two corners on
// the diagonal count twice, but they lie opposite each other, so a box's mean is still its centre.
// An empty span gives zeros, because the division sits inside the loop.
std::array<float, 3> centroid(std::span<const Vertex> v) {
    std::array<float, 3> c{};
    for (const Vertex& x : v)
        for (int i = 0; i < 3; ++i) c[i] += x.position[i] / static_cast<float>(v.size());
    return c;
}

TEST(RiggedModel, SkeletonTables) {
    const std::pair<SkeletonKind, std::size_t> counts[] = {{SkeletonKind::Biped, 6}, {SkeletonKind::Quadruped, 7},
                                                           {SkeletonKind::Bird, 7}, {SkeletonKind::Fish, 4},
                                                           {SkeletonKind::SwayingPlant, 4}};
    // Part indices run from 0 to count minus 1, and other tests lean on these counts: a fish with
    // 4 parts has 3 as its last index.
    for (auto [kind, n] : counts) EXPECT_EQ(skeleton::parts(kind).size(), n) << skeleton::kind_name(kind);
    // Heads and the beak turn with the head but never swing.
    for (auto [kind, n] : counts)
        for (const SkeletonPart& p : skeleton::parts(kind))
            EXPECT_EQ(p.geometry.swings, p.parent && p.name != "head" && p.name != "beak") << p.name;
}

// A part is given as skeleton index, block and optional pivot. Block 0 means bare, and an index
// the skeleton lacks is skipped: 4 is the first one past a fish, while 6 would fit a quadruped or
// a bird. Each case must come out empty without reading past the skeleton's table.
TEST(RiggedModel, UnusablePartsDrawNothing) {
    const struct {
        const char* what;
        RiggedModel rig;
    } cases[] = {
        {"no parts", {SkeletonKind::Biped, "x", {}}},
        {"every part bare", {SkeletonKind::Biped, "x", {{0, 0, std::nullopt}, {1, 0, std::nullopt}}}},
        {"index past a fish", {SkeletonKind::Fish, "x", {{6, block::STONE, std::nullopt}, {4, block::STONE, std::nullopt}}}},
    };
    for (const auto& c : cases) EXPECT_TRUE(draw(c.rig).empty()) << c.what;
}

TEST(RiggedModel, PartIsABoxDressedInItsBlockAndLitByItsCell) {
    // The fish's tail at time 0 sits unturned where its skeleton puts it.
    auto v = draw({SkeletonKind::Fish, "x", {{1, block::OAK_LOG, std::nullopt}}});
    // Six faces of two triangles, three vertices each. Part 1 is the sole part given, so the rest
    // of the fish adds nothing.
    ASSERT_EQ(v.size(), 36u);
    // The vertices must sit on the box's corners: 0.025 to either side of x = 10, and 0.35 or 0.65
    // above y = 64.
    for (const Vertex& x : v) {
        EXPECT_NEAR(std::abs(x.position[0] - 10), 0.025f, 1e-5f);
        EXPECT_TRUE(std::abs(x.position[1] - 64.35f) < 1e-4f || std::abs(x.position[1] - 64.65f) < 1e-4f);
        EXPECT_EQ(x.light, 0.5f);
        EXPECT_EQ(x.sky_light, 0.25f);
        // The normal picks the texture row: above 0.5 is the top face, below -0.5 the bottom, and
        // the sides lie between. A log suits this because its ends and its bark can differ.
        const bool up = x.normal[1] > 0.5f, down = x.normal[1] < -0.5f;
        EXPECT_EQ(x.tex_layer, up ? blocks().tex_top(block::OAK_LOG)
                               : down ? blocks().tex_bottom(block::OAK_LOG) : blocks().tex_side(block::OAK_LOG));
    }
    // A block past the table wears row 0.
    for (const Vertex& x : draw({SkeletonKind::Fish, "x", {{1, 60000, std::nullopt}}}))
        EXPECT_EQ(x.tex_layer, blocks().tex_side(0));
}

TEST(RiggedModel, LimbsSwingAboutTheirPivot) {
    const float t = 0.6f;  // well into a swing
    RiggedModel leg{SkeletonKind::Biped, "x", {{4, block::STONE, std::nullopt}}};
    const auto still = centroid(draw(leg, 0));
    const auto swung = centroid(draw(leg, t));
    // The swing carries the leg forward or back, so the movement is looked for along z.
    EXPECT_GT(std::abs(swung[2] - still[2]), 0.01f);
    // Turning about its own centre leaves the box where its skeleton puts it.
    leg.parts[0].pivot_override = std::array<float, 3>{-0.125f, 0.3125f, 0};
    const auto about_centre = centroid(draw(leg, t));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(about_centre[i], still[i], 1e-4f);
    // The body never swings.
    const RiggedModel body{SkeletonKind::Biped, "x", {{1, block::STONE, std::nullopt}}};
    // Both draws list their vertices in the same order, so they can be compared pair by pair and
    // exactly, with no tolerance.
    const auto a = draw(body, 0), b = draw(body, t);
    EXPECT_TRUE(std::ranges::equal(a, b, [](const Vertex& x, const Vertex& y) { return x.position == y.position; }));
}

TEST(RiggedModel, StoredFormRefusesBadInput) {
    auto bytes_of = [](const RiggedModel& m) {
        Writer w;
        w.put(m);
        return w.bytes;
    };
    // The kind is the first byte stored, so overwriting that byte is enough to give a kind that
    // must be refused.
    std::vector<std::uint8_t> kind5 = bytes_of({SkeletonKind::Fish, "f", {}});
    kind5[0] = 5;
    std::vector<std::uint8_t> short_part = bytes_of({SkeletonKind::Fish, "f", {{1, block::STONE, std::nullopt}}});
    // Cuts into the last part, so the count promises one more part than the bytes can fill.
    short_part.resize(short_part.size() - 2);
    std::vector<std::uint8_t> huge = bytes_of({SkeletonKind::Fish, "f", {}});
    // With no parts, the stored form ends in its 8-byte part count. That is replaced by a
    // little-endian one whose top byte is 0x10, or 2^(4 + 56). The reader has to refuse it rather
    // than reserve room for so many.
    huge.resize(huge.size() - 8);
    for (int i = 0; i < 8; ++i) huge.push_back(i == 7 ? 0x10 : 0);  // 2^60 parts claimed
    for (const auto& bytes : {kind5, short_part, huge}) {
        Reader r(bytes);
        r.get<RiggedModel>();
        EXPECT_FALSE(r.ok());
    }
}

TEST(RigStudio, ChoicesBecomeARig) {
    RigStudioState s;
    EXPECT_EQ(s.blocks, std::vector<std::uint16_t>(6, 0));
    EXPECT_EQ(s.name, "My Creature");
    // A creature with no dressed part gives no rig at all, not an empty one.
    EXPECT_FALSE(s.to_rig());
    s.blocks[0] = block::STONE;  // the biped's head
    auto rig = s.to_rig();
    ASSERT_TRUE(rig);
    EXPECT_EQ(*rig, (RiggedModel{SkeletonKind::Biped, "My Creature", {{0, block::STONE, std::nullopt}}}));
    s.choose_skeleton(SkeletonKind::Quadruped);
    EXPECT_EQ(s.blocks.size(), 7u);
    // Slots 3 and 6 are dressed. Slot 7 holds block 9 but lies past the quadruped's seven parts,
    // so two parts remain, each keeping its slot number as its skeleton index.
    s.blocks = {0, 0, 0, block::DIRT, 0, 0, block::STONE, 9};  // one too many: not a part
    rig = s.to_rig();
    ASSERT_TRUE(rig);
    ASSERT_EQ(rig->parts.size(), 2u);
    EXPECT_EQ(rig->parts[0].skeleton_part, 3u);
    EXPECT_EQ(rig->parts[1].skeleton_part, 6u);
    // Changing the skeleton clears the blocks as well as resizing them, since a slot number means
    // another part on another skeleton.
    s.choose_skeleton(SkeletonKind::Fish);
    EXPECT_EQ(s.blocks, std::vector<std::uint16_t>(4, 0));
}

}  // namespace rig_test
}  // namespace morvatel
