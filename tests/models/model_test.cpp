/*
 * Checks the geometry of creatures and dropped items, from single model parts up to whole scenes.
 * The first tests read the part lists and build vertices from one part; the later ones share a
 * fixture, put something into its store or a remote mirror, and measure what is drawn. A box comes
 * out as 36 vertices, six to a face, with boxes in part order, and several tests find a part or
 * face by that arithmetic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/texture_keys.hpp"
#include "entities/health.hpp"
#include "entities/entity.hpp"
#include "entities/mob_ai.hpp"
#include "models/entity_model.hpp"
#include "entities/villager.hpp"
#include "models/entity_vertices.hpp"
#include "net/remote_entities.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

namespace morvatel {
namespace {

// The key has to name a known texture, since the optional is dereferenced without a check.
std::uint32_t layer(std::string_view k) { return *texture_layer_of(k); }

TEST(MobModels, EveryKindHasItsPartsAndVariantsShareTheirGeometry) {
    const std::pair<MobType, std::size_t> counts[] = {
        {MobType::Cow, 6},    {MobType::Chicken, 6}, {MobType::Horse, 7}, {MobType::Wolf, 10}, {MobType::Rabbit, 9},
        {MobType::Goat, 9},   {MobType::Bee, 5},     {MobType::Squid, 6}, {MobType::Fish, 2},  {MobType::Shark, 3},
        {MobType::Virurare, 7}};
    for (auto [kind, n] : counts) EXPECT_EQ(mob_model(kind).size(), n) << mob_type_name(kind);
    // Walks the enum by number, so kinds missing from the table above are covered too.
    for (std::uint32_t i = 0; i < MOB_TYPE_COUNT; ++i)
        EXPECT_FALSE(mob_model(static_cast<MobType>(i)).empty()) << i;
    EXPECT_EQ(mob_model(MobType::Cow).data(), mob_model(MobType::Cow).data()) << "built once";

    // Compares two models part by part. `same_layers` says whether the face layers must be equal
    // or must differ, and it holds for each part: with false, a single part whose layers match is
    // enough to fail.
    auto same_boxes = [](MobType a, MobType b, bool same_layers) {
        auto x = mob_model(a), y = mob_model(b);
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].centre != y[i].centre || x[i].size != y[i].size || x[i].pivot != y[i].pivot ||
                (x[i].face_layers == y[i].face_layers) != same_layers)
                return false;
        return true;
    };
    for (MobType k : {MobType::Brigand, MobType::Marauder, MobType::Berserker, MobType::Knight})
        EXPECT_TRUE(same_boxes(MobType::Villager, k, true)) << mob_type_name(k);
    EXPECT_TRUE(same_boxes(MobType::Wolf, MobType::Fox, false));
    EXPECT_TRUE(same_boxes(MobType::Horse, MobType::Mule, false));
    EXPECT_TRUE(same_boxes(MobType::Squid, MobType::GlowSquid, false));

    // The look-alikes' legs take their body_side layer; the cow keeps its own.
    EXPECT_EQ(mob_model(MobType::Cat)[6].face_layers[0], layer("entity/cat/body_side"));
    EXPECT_EQ(mob_model(MobType::Crab)[5].face_layers[0], layer("entity/crab/body_side"));
    EXPECT_EQ(mob_model(MobType::Reindeer)[2].face_layers[4], layer("entity/reindeer/head_front"));
    EXPECT_EQ(mob_model(MobType::Parrot)[1].face_layers[5], layer("entity/parrot/head"));
    EXPECT_EQ(mob_model(MobType::Cow)[2].face_layers[0], layer("entity/cow/leg"));
}

TEST(MobModels, RetintLeavesUnlistedLayersAlone) {
    ModelPart p;
    // The sheep's leg layer turns into the fox's body_side, while body_end keeps its name under
    // the fox. 7 is not on the swap list and has to pass through unchanged.
    p.face_layers = {layer("entity/sheep/leg"), layer("entity/sheep/body_end"), 7, 7, 7, 7};
    auto out = retint(MobType::Fox, {p});
    EXPECT_EQ(out[0].face_layers[0], layer("entity/fox/body_side"));
    EXPECT_EQ(out[0].face_layers[1], layer("entity/fox/body_end"));
    EXPECT_EQ(out[0].face_layers[2], 7u);
}

TEST(PartVertices, SwingScaleYawAndFaceOverride) {
    // Part 2 of the cow is a leg, the same one that LegsSwingOnlyWhileWalking measures.
    ModelPart leg = mob_model(MobType::Cow)[2];
    std::vector<Vertex> still, swung, tiny;
    build_part_vertices(still, leg, {10, 64, 10}, PartPose{std::nullopt, 0.0005f, 0}, std::nullopt, 0, 1);
    ASSERT_EQ(still.size(), 36u);
    auto bottom = [](const std::vector<Vertex>& v) {
        float y = 1e9f;
        for (const Vertex& x : v) y = std::min(y, x.position[1]);
        return y;
    };
    EXPECT_FLOAT_EQ(bottom(still), 64.0f) << "a swing within 0.001 is no swing";
    build_part_vertices(swung, leg, {10, 64, 10}, PartPose{std::nullopt, 0.4f, 0}, std::nullopt, 0, 1);
    EXPECT_GT(bottom(swung), 64.0f);
    EXPECT_EQ(still[0].tex_layer, leg.face_layers[0]);

    std::array<std::uint32_t, 6> designed{1, 2, 3, 4, 5, 6};
    build_part_vertices(tiny, leg, {0, 0, 0}, PartPose{}, designed, 1.5707964f, 0.6f);
    // Six vertices make a face, so f * 6 is the first vertex of face f. The six layers differ, so
    // faces taken in the wrong order would show.
    for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(tiny[f * 6].tex_layer, designed[f]);
    EXPECT_NEAR(bottom(tiny), 0.0f, 1e-6) << "scaled about the ground";
    // Scaled, and still a box of the leg's width after a quarter turn.
    float xmin = 1e9f, xmax = -1e9f;
    for (const Vertex& v : tiny) xmin = std::min(xmin, v.position[0]), xmax = std::max(xmax, v.position[0]);
    // The leg is 0.15 wide, which the scale of 0.6 brings to 0.09.
    EXPECT_NEAR(xmax - xmin, 0.15f * 0.6f, 1e-5);
}

// Common ground for the scene tests: an empty store, an eye 1.62 above a floor at y 64, and a
// light callback that answers with `dark` wherever it is asked. The callback captures `this` and
// reads `dark` at each call, so it follows later changes. mobs() draws at tick 40 with no design
// lookup, which makes its results comparable between calls.
struct Scene : ::testing::Test {
    EntityStore store;
    std::array<float, 3> eye{0, 65.62f, 0};
    std::pair<std::uint8_t, std::uint8_t> dark{0, 0};
    LightQuery light = [this](BlockPos) { return dark; };
    std::vector<Vertex> mobs() { return build_entity_model_vertices(store, 40, eye, {}, light); }
};

TEST_F(Scene, DistanceBabiesHurtAndGlow) {
    Entity at_eye = spawn_mob(store, MobType::Cow, eye);
    EXPECT_TRUE(mobs().empty()) << "a mob at the eye is not drawn";
    // Removed before the next spawn, so that the next count is of one mob alone.
    store.despawn(at_eye);
    // The eye's x is 0 and 0.5 is exact in binary, so the distance falls right on the limit and
    // not a rounding error to one side.
    Entity half = spawn_mob(store, MobType::Cow, {eye[0] + 0.5f, eye[1], eye[2]});
    EXPECT_EQ(mobs().size(), 6u * 36u) << "one exactly 0.5 away is";
    store.despawn(half);

    Entity baby = spawn_mob(store, MobType::Cow, {5, 64, 5});
    store.insert(baby, Baby{1000});
    auto v = mobs();
    float ymin = 1e9f, ymax = -1e9f;
    for (const Vertex& x : v) ymin = std::min(ymin, x.position[1]), ymax = std::max(ymax, x.position[1]);
    EXPECT_NEAR(ymin, 64.0f, 1e-5) << "feet stay on the ground";
    // A grown cow's head top is 1.15 above its feet, so at 0.6 scale it is 0.69 up, at y 64.69.
    EXPECT_NEAR(ymax, 64.0f + 0.6f * 1.15f, 1e-5) << "the head top at 0.6 scale";
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](const Vertex& x) { return x.light == 0 && x.sky_light == 0; }))
        << "lit from the dark world";

    store.get<Health>(baby)->hurt_flash_ticks = 3;
    v = mobs();
    // During the flash the normals are replaced by straight up, so the faces no longer differ by
    // direction.
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](const Vertex& x) { return x.normal == std::array<float, 3>{0, 1, 0}; }));
    // A sky level of 0 is stored as -1 - 0 = -1 and a level of 1 would be -2, so marked values
    // never overlap the plain range of 0 to 1 and the level can still be recovered.
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](const Vertex& x) { return x.sky_light <= -1.0f; }))
        << "a struck creature carries the red mark, its sky level kept as -1 - level";
    store.despawn(baby);

    // The light callback still answers 0, so a light of 1.0 can only come from the creature
    // itself.
    spawn_mob(store, MobType::GlowSquid, {5, 64, 5});
    v = mobs();
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](const Vertex& x) { return x.light == 1.0f; }));
}

TEST_F(Scene, TheGuideWearsHisOwnModelAndHisAmuletGlows) {
    Entity guide = spawn_mob(store, MobType::Villager, {5, 64, 5});
    // The marker is what sets the guide apart; without it he is a plain villager with the
    // villager's parts.
    store.insert(guide, TavrikMarker{});
    bool designs_asked = false;
    // Records being asked and would answer with a full set of faces, so the flag shows whether the
    // guide's drawing consults mob designs at all.
    const MobPartFaces designs = [&](MobType, std::size_t, const ModelPart&) {
        designs_asked = true;
        return std::optional<std::array<std::uint32_t, 6>>(std::array<std::uint32_t, 6>{});
    };
    const auto v = build_entity_model_vertices(store, 40, eye, designs, light);
    ASSERT_EQ(v.size(), TAVRIK_MODEL.size() * 36);
    EXPECT_EQ(TAVRIK_MODEL.size(), 8u);
    EXPECT_FALSE(designs_asked);
    // Part 7 is the last of the eight, vertices 252 to 287. Its 2.0 lies above the 1.0 of a glow
    // squid, while the other parts keep the 0 of the dark world.
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(v[i].light, i / 36 == 7 ? 2.0f : 0.0f) << "vertex " << i << " of part " << i / 36;
}

TEST_F(Scene, LegsSwingOnlyWhileWalking) {
    Entity cow = spawn_mob(store, MobType::Cow, {5, 64, 5});
    // Looks only at part 2, vertices 72 to 107, so the body and the other legs have no say in the
    // result.
    auto lowest_leg = [&] {
        auto v = mobs();
        float y = 1e9f;
        for (std::size_t i = 2 * 36; i < 3 * 36; ++i) y = std::min(y, v[i].position[1]);
        return y;
    };
    EXPECT_FLOAT_EQ(lowest_leg(), 64.0f);
    // No movement step runs here, so the cow stays where it is and the rise comes from the leg's
    // swing alone. This needs a tick at which the swing is not passing through zero, which holds
    // for the 40 used by mobs().
    store.get<Velocity>(cow)->x = 0.05f;
    EXPECT_GT(lowest_leg(), 64.0f);
}

TEST_F(Scene, RemoteItemsDrawOnlyKnownIds) {
    BlockRegistry blocks;
    RemoteEntities items;
    struct Case {
        std::uint8_t kind;
        std::uint16_t id;
        bool drawn;
    };
    // Kinds 1 to 3 are each tried with an id that is drawn and one that is not, and 7 stands for a
    // kind that is not drawn. An unknown id has to give no vertices rather than a substitute
    // picture.
    const Case cases[] = {{1, 1, true}, {1, 9999, false}, {2, 4, true}, {2, 5, false},
                          {3, 168, true}, {3, 169, false}, {7, 1, false}};
    for (const Case& c : cases) {
        // Assigning the whole collection drops the item of the case before, so the count belongs
        // to this one alone.
        items.items = {{1u, RemoteItem{c.kind, c.id, 5, 64, 5, 1}}};
        EXPECT_EQ(build_remote_item_vertices(items, blocks, 0, eye, light).size(), c.drawn ? 36u : 0u)
            << int(c.kind) << " " << c.id;
    }
}

// A stack dropped in one's own world is a small cube turning above the ground.
TEST_F(Scene, DroppedItemsAreTurningCubes) {
    World world;
    BlockRegistry blocks;
    // The number of vertices drawn before there are items. `at` cuts that many off the front,
    // which relies on dropped items being added after the rest.
    const std::size_t without = build_viewport_entity_vertices(store, world, blocks, nullptr, 0, eye).size();
    spawn_item(store, {5, 64, 5}, ItemStack{Item::block(block::STONE), 3}, 1);
    // One lying at the eye (items are dropped 0.4 up) is not drawn.
    spawn_item(store, {eye[0], eye[1] - 0.4f, eye[2]}, ItemStack{Item::block(block::STONE), 1}, 2);
    const auto at = [&](std::uint32_t tick) {
        auto v = build_viewport_entity_vertices(store, world, blocks, nullptr, tick, eye);
        return std::vector<Vertex>(v.begin() + static_cast<std::ptrdiff_t>(without), v.end());
    };
    const auto first = at(0), later = at(20);
    // One cube only, though the stack holds 3 and a second stack was spawned at the eye.
    ASSERT_EQ(first.size(), 36u);
    ASSERT_EQ(later.size(), 36u);
    // Vertex 12 opens the third face, 12 / 6 = 2, which is +Y in the box order of +X, -X, +Y, -Y,
    // +Z, -Z.
    EXPECT_EQ(first[12].tex_layer, blocks.tex_top(block::STONE)) << "the top face shows the block's top";
    EXPECT_NE(first[0].position, later[0].position) << "a second on, it has turned";
    for (const Vertex& v : first) {
        EXPECT_NEAR(v.position[0], 5.0f, 0.15f);
        EXPECT_GT(v.position[1], 64.0f) << "it floats above where it lies";
    }
}

TEST_F(Scene, ServerMobsDrawAsLocalOnesAndPlayersAreLeftToTheAvatars) {
    Entity cow = spawn_mob(store, MobType::Cow, {5, 64, 5});
    // Given the same heading as the remote cow below, since position, yaw and tick all have to
    // agree for the vertices to match.
    store.get<MobAi>(cow)->yaw = 0.7f;
    RemoteEntities remote;
    remote.mobs[1] = RemoteMob{MobType::Cow, 5, 64, 5, 0.7f, false};
    auto drawn = build_remote_body_vertices(remote, 40, eye, light);
    auto local = mobs();
    ASSERT_EQ(drawn.size(), local.size());
    // Compared index by index, so the order of parts and corners has to agree as well as the
    // shape.
    for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i].position, local[i].position) << i;

    // With the mobs gone, any vertex still drawn could only come from the player.
    remote.mobs.clear();
    PlayerState other;
    other.x = 8, other.y = 64, other.z = 5;
    remote.players = {other};
    EXPECT_TRUE(build_remote_body_vertices(remote, 40, eye, light).empty())
        << "players are skinned figures, drawn by the avatar builder";
}

}  // namespace
}  // namespace morvatel
