/*
 * Checks the binary form of a design set, the library that holds a block's designs, and the
 * registry that turns active designs into texture layers. Blobs are written field by field with
 * Writer to reach old, cut-off or oversized input that the normal encoder would not produce. The
 * registry tests follow its derived state: layers come from the active designs in the set, so a
 * direct change to the set needs rebuild_layers before the layers are read. The last test turns a
 * captured plan into voxels and checks which refusal comes first.
 */
#include "world/designs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morvatel;

namespace {

// Returns "ok" for a blob that was accepted, so a case that should have been refused fails its
// prefix check with a readable message.
std::string blob_error(std::vector<std::uint8_t> bytes) {
    auto r = OverrideSet::from_blob_bytes(bytes);
    return r ? std::string("ok") : r.error();
}

NamedDesign design(std::string name, std::optional<AuthoredFaces> faces) {
    NamedDesign d;
    d.name = std::move(name);
    d.faces = std::move(faces);
    return d;
}

std::vector<std::uint8_t> blob_of(const OverrideSet& s) { return *s.to_blob_bytes(); }

// A tag-2 blob whose first design's first face holds `face_len` bytes.
std::vector<std::uint8_t> blob_with_face_length(std::uint64_t face_len) {
    // The fields must be written in the order the decoder reads them. The blob stops right after
    // the face bytes, so it is never a complete set, whatever length is claimed.
    Writer w;
    w.u8(2);
    w.u8(0);
    w.str("");
    w.len(0);
    w.len(1);  // one block library
    w.u16(5);
    w.len(1);  // one design
    w.u32(0);
    w.str("x");
    w.boolean(true);
    w.u64(face_len);
    // The bytes written are capped at 2048, so a claimed length of 2^60 can be tested without
    // building such a blob.
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(face_len, 2048); ++i) w.u8(1);
    return w.bytes;
}

}  // namespace

TEST(DesignBlob, RefusedInputsNameTheirCause) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string starts;
    } cases[] = {
        {{}, "empty override-set blob"},
        {{2}, "parse override set: "},
        {{3}, "override set v3 is newer than supported v2 — update the game"},
        {{9, 0, 0}, "override set v9 is newer than supported v2 — update the game"},
        {{1}, "parse override set v1: "},
        {blob_with_face_length(1023), "parse override set: "},
        // A claimed count far beyond the input is refused before allocating.
        {blob_with_face_length(std::uint64_t{1} << 60), "parse override set: "},
    };
    for (const auto& c : cases) {
        std::string e = blob_error(c.bytes);
        EXPECT_EQ(e.substr(0, c.starts.size()), c.starts) << e;
    }
    // The same huge count, this time for the derivation chain near the front of the blob, with
    // nothing after it.
    Writer huge;
    huge.u8(2);
    huge.u8(0);
    huge.str("");
    huge.u64(std::uint64_t{1} << 60);  // chain links
    EXPECT_EQ(blob_error(huge.bytes).substr(0, 20), "parse override set: ");
}

TEST(DesignBlob, EmptySetIsThirtyFourBytesAndRoundTrips) {
    OverrideSet empty;
    auto bytes = blob_of(empty);
    // The 34 bytes are one for the format tag, one for the version, and four 8-byte lengths, all
    // zero: author name, derivation chain, block libraries and mob libraries.
    ASSERT_EQ(bytes.size(), 34u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(*OverrideSet::from_blob_bytes(bytes), empty);

    OverrideSet s;
    s.version = 0;
    s.author_npub = "npub1author";
    s.derivation_chain.push_back({"npub1other", {1, 2, 3}});
    DesignLibrary lib;
    NamedDesign d = design("Red", AuthoredFaces::solid(0xff0000ffu));
    MicroModelData m;
    m.resolution = 8;
    // The second voxel sits at 7 on all three axes, the last cell at resolution 8.
    m.voxels = {{1, 2, 3, 7}, {7, 7, 7, 145}};
    m.author_npub = "npub1sculptor";
    m.derivation_chain.push_back({"npub1a", "hut", PlanLicense::CC0, 99, {9}});
    d.micro_model = m;
    d.author_npub = "npub1d";
    d.derivation_chain.push_back({"npub1e", {4}});
    lib.push_design(d);
    lib.push_design(design("Shape", std::nullopt));
    // A library may hold designs with none active, and that state has to survive the round trip as
    // well.
    lib.active.reset();
    s.block_designs.emplace_back(1, lib);
    s.mob_designs.emplace_back(MobPartKey{4, 2}, lib);
    auto blob = blob_of(s);
    blob.push_back(0x55);  // trailing bytes are ignored
    auto back = OverrideSet::from_blob_bytes(blob);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
}

TEST(DesignBlob, LegacyBlobMigratesDuplicatesInPlace) {
    auto red = AuthoredFaces::solid(0xff0000ffu), blue = AuthoredFaces::solid(0xffff0000u);
    // Format 1 stores one set of faces per block instead of a library. The entries here are 5 red,
    // 6 red, 5 blue. The second entry for 5 overwrites the first where it stands, so two libraries
    // result, with 5 still in front and now blue.
    Writer w;
    w.u8(1);
    w.u8(7);
    w.str("npub1old");
    w.len(0);
    w.len(3);
    w.u16(5);
    w.put(red);
    w.u16(6);
    w.put(red);
    w.u16(5);
    w.put(blue);
    w.len(0);
    auto s = OverrideSet::from_blob_bytes(w.bytes);
    ASSERT_TRUE(s) << s.error();
    // The version byte 7 written above is not carried over; migration sets 2.
    EXPECT_EQ(s->version, 2);
    ASSERT_EQ(s->block_designs.size(), 2u);
    EXPECT_EQ(s->block_designs[0].first, 5);
    const DesignLibrary& lib = s->block_designs[0].second;
    ASSERT_EQ(lib.designs.size(), 1u);
    // The migrated faces become one active design with id 0 that takes its author from the set,
    // and the next id continues at 1.
    EXPECT_EQ(lib.designs[0].name, "Original");
    EXPECT_EQ(lib.designs[0].id, 0u);
    EXPECT_EQ(lib.designs[0].faces, blue);
    EXPECT_EQ(lib.designs[0].author_npub, "npub1old");
    EXPECT_EQ(lib.active, 0u);
    EXPECT_EQ(lib.next_id, 1u);
}

TEST(DesignBlob, LibraryKeepsSixteenEvictingTheOldest) {
    DesignLibrary lib;
    // push_design returns the id it evicted, or nothing while there is room. The result is an
    // optional, so an evicted id 0 still counts as a value.
    for (int i = 0; i < 15; ++i) EXPECT_FALSE(lib.push_design(design("d", std::nullopt)));
    EXPECT_FALSE(lib.push_design(design("16th", std::nullopt)));
    lib.active = 0;  // the oldest is in use and still goes
    // Ids run from 0, so the 17th design gets id 16 and pushes out id 0. The new design becomes
    // active, which also replaces the active id that has just gone. Ids are not handed out again:
    // the front is now 1.
    EXPECT_EQ(lib.push_design(design("17th", std::nullopt)), 0u);
    EXPECT_EQ(lib.designs.size(), 16u);
    EXPECT_EQ(lib.active, 16u);
    EXPECT_EQ(lib.designs.front().id, 1u);
}

TEST(DesignBlob, SolidFillsEveryPixel) {
    auto f = AuthoredFaces::solid(0xff0000ffu);
    for (const auto& face : f.faces) {
        // A face is 256 pixels of four bytes. The colour is stored lowest byte first, so
        // 0xff0000ff becomes 255, 0, 0, 255.
        ASSERT_EQ(face.size(), 1024u);
        for (std::size_t i = 0; i < face.size(); i += 4)
            ASSERT_EQ((std::array{face[i], face[i + 1], face[i + 2], face[i + 3]}),
                      (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    }
}

namespace {

// Gives the six faces the colours 1 to 6 under full alpha, so no two faces can share a texture
// layer.
AuthoredFaces six_colours() {
    AuthoredFaces f;
    for (std::uint32_t i = 0; i < 6; ++i) f.faces[i] = AuthoredFaces::solid(0xff000000u | (i + 1)).faces[0];
    return f;
}

OverrideRegistry registry_with(std::vector<std::pair<std::uint16_t, NamedDesign>> designs) {
    OverrideRegistry r;
    for (auto& [block, d] : designs) r.add_block_design(block, std::move(d), FIRST_DESIGN_LAYER);
    return r;
}

MicroModelData one_voxel() {
    MicroModelData m;
    m.voxels = {{0, 0, 0, 1}};
    return m;
}

}  // namespace

TEST(OverrideRegistryTest, LayersAndListings) {
    OverrideRegistry none;
    EXPECT_TRUE(none.block_layers.empty());
    EXPECT_FALSE(none.mob_part_faces(0, 0, {}));
    EXPECT_TRUE(none.active_micro_models().empty());

    // All six faces have the same pixels, so one picture is stored and every face points at the
    // first design layer, 506.
    auto solid = registry_with({{1, design("a", AuthoredFaces::solid(0xff00ff00u))}});
    EXPECT_EQ(solid.pixels.size(), 1u);
    for (std::uint8_t f = 0; f < 6; ++f) EXPECT_EQ(solid.block_layers.at({1, f}), 506u);

    // Equal pictures are shared between blocks too: two designs with the same six faces take six
    // layers, not twelve.
    auto shared = registry_with({{1, design("a", six_colours())}, {2, design("b", six_colours())}});
    EXPECT_EQ(shared.pixels.size(), 6u);
    for (std::uint8_t f = 0; f < 6; ++f) EXPECT_EQ(shared.block_layers.at({1, f}), shared.block_layers.at({2, f}));

    // A design without faces takes no layer, but its model is still listed for the block.
    NamedDesign shape = design("shape", std::nullopt);
    shape.micro_model = one_voxel();
    auto shaped = registry_with({{9, shape}});
    EXPECT_TRUE(shaped.pixels.empty());
    EXPECT_TRUE(shaped.block_layers.empty());
    ASSERT_EQ(shaped.active_micro_models().size(), 1u);
    EXPECT_EQ(shaped.active_micro_models()[0].first, 9);

    auto dangling = registry_with({{1, design("a", six_colours())}});
    // No design has id 42. The set is changed directly here, so the layers have to be rebuilt by
    // hand, and an active id that finds no design yields no pictures.
    dangling.set.block_designs[0].second.active = 42;
    dangling.rebuild_layers(FIRST_DESIGN_LAYER);
    EXPECT_TRUE(dangling.pixels.empty());
}

TEST(OverrideRegistryTest, EditsReportMissingTargets) {
    OverrideRegistry r;
    auto first = r.add_block_design(3, design("a", six_colours()), FIRST_DESIGN_LAYER);
    EXPECT_EQ(first.id, 0u);
    EXPECT_FALSE(first.evicted);
    for (int i = 1; i < 16; ++i) r.add_block_design(3, design("n", std::nullopt), FIRST_DESIGN_LAYER);
    auto seventeenth = r.add_block_design(3, design("last", std::nullopt), FIRST_DESIGN_LAYER);
    EXPECT_EQ(seventeenth.evicted, 0u);
    EXPECT_EQ(seventeenth.id, 16u);

    // Id 0 was evicted by the 17th design, and block 4 has no library at all; both report false.
    EXPECT_FALSE(r.set_block_active(3, 0, FIRST_DESIGN_LAYER));
    EXPECT_FALSE(r.set_block_active(4, 1, FIRST_DESIGN_LAYER));
    // This design gets id 17 and becomes active, so its six faces fill six layers. Deleting it
    // leaves the library with no active design instead of falling back to another, and the layers
    // go with it.
    r.add_block_design(3, design("pic", six_colours()), FIRST_DESIGN_LAYER);
    EXPECT_EQ(r.pixels.size(), 6u);
    EXPECT_TRUE(r.delete_block_design(3, 17, FIRST_DESIGN_LAYER));
    EXPECT_FALSE(r.set.block_designs[0].second.active);
    EXPECT_TRUE(r.pixels.empty());
    EXPECT_FALSE(r.delete_block_design(3, 17, FIRST_DESIGN_LAYER));
    EXPECT_TRUE(r.rename_block_design(3, 5, "Brick"));
    EXPECT_EQ(r.set.block_library(3)->find(5)->name, "Brick");
    EXPECT_FALSE(r.rename_block_design(3, 99, "x"));
}

TEST(OverrideRegistryTest, AdoptionChecksTheDeviceAndLeavesDesignsInactive) {
    OverrideSet theirs;
    theirs.author_npub = "npub1friend";
    DesignLibrary lib;
    lib.push_design(design("gift", six_colours()));
    theirs.block_designs.emplace_back(1, lib);
    auto bytes = blob_of(theirs);

    OverrideRegistry r = registry_with({{1, design("mine", AuthoredFaces::solid(0xff0000ffu))}});
    const OverrideRegistry before = r;
    // A library new to the registry arrives with no active design, so it needs no layer.
    OverrideSet fresh = theirs;
    fresh.block_designs[0].first = 2;
    OverrideRegistry r2 = r;
    // Only the solid design already on block 1 needs a layer, so 506 plus one fits the limit of
    // 507 exactly.
    ASSERT_TRUE(apply_adopted_override_bytes(r2, blob_of(fresh), 506, 507));
    EXPECT_FALSE(r2.set.block_library(2)->active);
    EXPECT_EQ(r2.pixels.size(), 1u);

    // The same 507 layers exceed a limit of 506. A refusal must leave the set, the pixels and the
    // layer map as they were, which the copy in before shows.
    auto err = apply_adopted_override_bytes(r, bytes, 506, 506);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error(), "that redesign needs 507 texture layers but this device allows 506 — can't adopt it safely");
    EXPECT_EQ(r.set, before.set);
    EXPECT_EQ(r.pixels, before.pixels);
    EXPECT_EQ(r.block_layers, before.block_layers);

    ASSERT_TRUE(apply_adopted_override_bytes(r, bytes, 506, 507));
    // Adopting the same bytes again is not treated as a duplicate: the gift is added twice under
    // new ids 1 and 2, and the derivation chain gains a link each time. The owner's design 0 stays
    // active.
    ASSERT_TRUE(apply_adopted_override_bytes(r, bytes, 506, 507));
    const DesignLibrary& mine = *r.set.block_library(1);
    ASSERT_EQ(mine.designs.size(), 3u);
    EXPECT_EQ(mine.active, 0u);
    EXPECT_EQ(mine.designs[1].id, 1u);
    EXPECT_EQ(mine.designs[2].id, 2u);
    ASSERT_EQ(r.set.derivation_chain.size(), 2u);
    EXPECT_EQ(r.set.derivation_chain[0], r.set.derivation_chain[1]);
    EXPECT_EQ(r.set.derivation_chain[0].author_npub, "npub1friend");
    EXPECT_EQ(r.set.version, 2);

    const OverrideRegistry kept = r;
    EXPECT_EQ(apply_adopted_override_bytes(r, std::vector<std::uint8_t>{9}, 506, 9999).error(),
              "override set v9 is newer than supported v2 — update the game");
    EXPECT_EQ(r.set, kept.set);
}

TEST(OverrideRegistryTest, MobPartFacesFollowTheDesignFaces) {
    OverrideRegistry r;
    DesignLibrary lib;
    lib.push_design(design("cow head", six_colours()));
    r.set.mob_designs.emplace_back(MobPartKey{3, 0}, lib);
    // The mob library was put straight into the set, so the layers must be built before the faces
    // are asked for.
    r.rebuild_layers(506);
    std::array<std::uint32_t, 6> stock{1, 2, 3, 4, 5, 6};
    auto head = r.mob_part_faces(3, 0, stock);
    ASSERT_TRUE(head);
    // The six design faces replace the six stock layers in face order, starting at 506. A part
    // without a design returns nothing, so the caller keeps its stock layers.
    EXPECT_EQ(*head, (std::array<std::uint32_t, 6>{506, 507, 508, 509, 510, 511}));
    EXPECT_FALSE(r.mob_part_faces(3, 1, stock));
}

TEST(MicroModelFromPlan, RefusalsInOrder) {
    auto plan = [](std::uint8_t w, std::vector<CapturedCell> cells) {
        PlanData p;
        p.width = w;
        p.depth = 1;
        p.height = 1;
        p.cells = std::move(cells);
        return p;
    };
    struct Case {
        PlanData plan;
        std::uint8_t resolution;
        BakeRefusal want;
    } cases[] = {
        {plan(1, {}), 12, BakeRefusal::BadScale},
        {plan(1, {}), 16, BakeRefusal::EmptyVolume},
        {plan(17, {{0, 0, 0, 1}}), 16, BakeRefusal::TooLarge},
        {plan(8, {{9, 0, 0, 1}}), 8, BakeRefusal::OutOfBounds},
    };
    // The first plan has two faults, scale 12 and no cells, and the scale is reported, so it is
    // checked before the cells. The third is 17 wide at resolution 16; the fourth fits at 8 but
    // has a cell at x 9.
    for (const auto& c : cases) {
        auto m = MicroModelData::from_plan(c.plan, c.resolution);
        ASSERT_FALSE(m);
        EXPECT_EQ(bake_refusal_name(m.error()), bake_refusal_name(c.want));
    }
    PlanData ok = plan(2, {{0, 0, 0, 1}, {1, 0, 0, 4}});
    ok.author_npub = "npub1maker";
    auto m = MicroModelData::from_plan(ok, 16);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->voxels.size(), 2u);
    EXPECT_EQ(m->author_npub, "npub1maker");
}
