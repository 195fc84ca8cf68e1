#include <gtest/gtest.h>

#include "entities/mob.hpp"
#include "models/entity_vertices.hpp"

using namespace morvatel;

// A cow's head designed with six colours shows each picture on the side it
// was painted for, though the model lists its faces in another order.
TEST(MobDesigns, FacesMatchByDirection) {
    OverrideRegistry r;
    AuthoredFaces faces;
    for (std::uint32_t i = 0; i < 6; ++i) faces.faces[i] = AuthoredFaces::solid(0xff000000u | (i + 1)).faces[0];
    DesignLibrary lib;
    NamedDesign d;
    d.faces = faces;
    lib.push_design(d);
    r.set.mob_designs.emplace_back(MobPartKey{static_cast<std::uint8_t>(MobType::Cow), 0}, lib);
    r.rebuild_layers(FIRST_DESIGN_LAYER);

    auto lookup = mob_design_lookup(r);
    ASSERT_TRUE(lookup);
    const auto parts = mob_model(MobType::Cow);
    auto head = lookup(MobType::Cow, 0, parts[0]);
    ASSERT_TRUE(head);
    // Box order +X, -X, +Y, -Y, +Z, -Z; the design's +Y is its first picture.
    EXPECT_EQ(*head, (std::array<std::uint32_t, 6>{510, 511, 506, 507, 509, 508}));
    EXPECT_FALSE(lookup(MobType::Cow, 1, parts[1]));
    EXPECT_FALSE(lookup(MobType::Pig, 0, mob_model(MobType::Pig)[0]));
    EXPECT_FALSE(mob_design_lookup(OverrideRegistry{}));
}
