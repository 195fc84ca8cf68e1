/*
 * Checks how design sets from three sources are read, combined and stored. The official catalogue
 * is JSON whose items carry set blobs as byte arrays; the personal set lives as a blob in a
 * profile folder; a world may bring its own. The render tests fix which source wins for a block
 * and which libraries go when texture layers run out. The file tests run against a scratch folder
 * and cover the remember switch, bad blobs and a save that fails.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "world/official_overrides.hpp"
#include "world/wardrobe_store.hpp"

using namespace morvatel;

namespace {

// Builds a set from pairs of block id and design count. The colour is derived from the block id,
// so libraries of different blocks need separate texture layers, while designs within one library
// look the same.
OverrideSet set_of(std::vector<std::pair<std::uint16_t, int>> libraries) {
    OverrideSet s;
    for (auto [block, designs] : libraries) {
        DesignLibrary lib;
        for (int i = 0; i < designs; ++i) {
            NamedDesign d;
            d.name = "d" + std::to_string(block);
            d.faces = AuthoredFaces::solid(0xff000000u | block);
            lib.push_design(std::move(d));
        }
        s.block_designs.emplace_back(block, std::move(lib));
    }
    return s;
}

// Writes the set's blob as a JSON array of decimal numbers, one per byte, which is the form the
// catalogue reader takes. Byte values stay within 0 to 255; the refusal table shows that 256 is
// rejected.
std::string catalogue_item(const OverrideSet& s) {
    std::string out = "{\"name\":\"x\",\"bytes\":[";
    auto bytes = *s.to_blob_bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
    return out + "]}";
}

// The folder name joins the process id and the running test's name, so parallel runs do not
// collide. It must be created inside a test body, because gtest has no current test info
// elsewhere. The folder is not made here, which lets tests see a profile that does not exist yet;
// write() makes it on demand.
struct Profile {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("morvatel-profile-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Profile() { std::filesystem::remove_all(dir); }
    ~Profile() {
        std::error_code ec;
        // Restores the owner's rights first, since a folder without them cannot be emptied. The
        // error_code overloads keep the destructor from throwing when the folder was never made.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
};

}  // namespace

TEST(OfficialCatalogue, ReadsOrRefusesWhole) {
    auto built_in = load_official_set(OFFICIAL_CATALOGUE);
    ASSERT_TRUE(built_in);
    EXPECT_EQ(*built_in, OverrideSet{});
    EXPECT_EQ(OFFICIAL_CATALOGUE.size(), 25u);
    EXPECT_EQ(*load_official_set("{}"), OverrideSet{});
    // The fields may also come as an array in order, version first and then items.
    EXPECT_EQ(*load_official_set("[1,[]]"), OverrideSet{});

    struct Case {
        std::string text, starts;
    } refused[] = {
        {R"({"version":1,"items":[{"name":"a","bytes":[]}]})", "empty override-set blob"},
        {std::string(OFFICIAL_CATALOGUE) + "x", "official catalogue: "},
        {R"({"version":1,"version":2})", "official catalogue: duplicate field `version`"},
        {R"({"items":[{"bytes":[256]}]})", "official catalogue: "},
    };
    for (const auto& c : refused) {
        auto r = load_official_set(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().substr(0, c.starts.size()), c.starts) << r.error();
    }

    // A later item's library for a block replaces the earlier one and moves last.
    auto first = set_of({{12, 1}, {13, 1}}), second = set_of({{12, 2}});
    auto both = load_official_set("{\"items\":[" + catalogue_item(first) + "," + catalogue_item(second) + "]}");
    ASSERT_TRUE(both) << both.error();
    ASSERT_EQ(both->block_designs.size(), 2u);
    EXPECT_EQ(both->block_designs[0].first, 13);
    EXPECT_EQ(both->block_designs[1].first, 12);
    EXPECT_EQ(both->block_designs[1].second.designs.size(), 2u);
    // Merging items stamps the result with version 2.
    EXPECT_EQ(both->version, 2);
}

TEST(RenderSet, WorldOverPersonalOverOfficial) {
    const OverrideSet official = set_of({{1, 1}}), personal = set_of({{7, 5}, {8, 1}});
    const std::optional<OverrideSet> world = set_of({{7, 1}});

    // With the last argument false, the personal and world sets are left out altogether.
    EXPECT_EQ(resolve_render_set(official, personal, world, false), official);
    EXPECT_EQ(resolve_render_set({}, personal, std::nullopt, true), personal);  // version 0 kept

    // Official holds block 1, personal 7 and 8, world 7. The world's library for 7 replaces the
    // personal one and moves to the end, giving 1, 8, 7, and block 7 has one design instead of
    // five.
    auto drawn = resolve_render_set(official, personal, world, true);
    EXPECT_EQ(drawn.version, 2);
    ASSERT_EQ(drawn.block_designs.size(), 3u);
    EXPECT_EQ(drawn.block_designs[2].first, 7);
    EXPECT_EQ(drawn.block_designs[2].second.designs.size(), 1u);
}

TEST(RenderSet, LibrariesBeyondTheDeviceAreLeftOutWorldFirst) {
    const OverrideSet personal = set_of({{1, 1}, {2, 1}});
    const std::optional<OverrideSet> world = set_of({{3, 1}, {4, 1}});
    auto drawn = resolve_render_set({}, personal, world, true);
    // Four libraries of one colour each need four layers after the first 506, but a limit of 508
    // leaves room for two. Blocks 3 and 4 come from the world and are dropped, so 1 and 2 remain.
    auto fit = fit_render_set(drawn, personal, world, 506, 506 + 2);
    EXPECT_EQ(fit.dropped, 2u);
    ASSERT_EQ(drawn.block_designs.size(), 2u);
    EXPECT_EQ(drawn.block_designs[0].first, 1);
    EXPECT_EQ(drawn.block_designs[1].first, 2);
    EXPECT_EQ(fit_render_set(drawn, personal, world, 506, 9999).dropped, 0u);
}

TEST(WardrobeFiles, RememberSwitch) {
    Profile p;
    EXPECT_TRUE(load_remember(p.dir));
    struct Case {
        std::string text;
        bool on;
    } cases[] = {{"0\n", false}, {" 0 ", false}, {"0", false}, {"00", true}, {"false", true}, {"", true}, {"1", true}};
    // Only a lone 0, with or without white space around it, switches remembering off. Other text,
    // an empty file and a missing file all leave it on.
    for (const auto& c : cases) {
        p.write("wardrobe_remember", c.text);
        EXPECT_EQ(load_remember(p.dir), c.on) << '"' << c.text << '"';
    }
    save_remember(false, p.dir);
    EXPECT_FALSE(load_remember(p.dir));
    save_remember(true, p.dir);
    EXPECT_TRUE(load_remember(p.dir));
}

TEST(WardrobeFiles, SaveLoadAndBadFilesKeptAside) {
    Profile p;
    EXPECT_FALSE(wardrobe_store::load(p.dir));
    const OverrideSet mine = set_of({{5, 2}});
    ASSERT_TRUE(wardrobe_store::save(mine, p.dir));  // creates the folder
    EXPECT_EQ(wardrobe_store::load(p.dir), mine);

    // A path with no file is not an error: the outer result succeeds and the inner value is empty.
    auto bad = wardrobe_store::native_io::load_from_path(p.dir / "x");
    EXPECT_TRUE(bad && !*bad);
    // The first byte of a blob is its format tag, so this single byte claims format 7.
    p.write("wardrobe.blob", std::string(1, '\x07'));
    auto err = wardrobe_store::native_io::load_from_path(p.dir / "wardrobe.blob");
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error(), "override set v7 is newer than supported v2 — update the game");
    EXPECT_FALSE(wardrobe_store::load(p.dir));
    EXPECT_TRUE(std::filesystem::exists(p.dir / "wardrobe.blob.bad"));
    EXPECT_FALSE(std::filesystem::exists(p.dir / "wardrobe.blob"));
    // The name ending in .bad is already taken, so the second bad file gets a number and the first
    // one is kept.
    p.write("wardrobe.blob", std::string(1, '\x08'));
    EXPECT_FALSE(wardrobe_store::load(p.dir));
    EXPECT_TRUE(std::filesystem::exists(p.dir / "wardrobe.blob.bad.1"));
}

TEST(WardrobeFiles, FailedSaveIsReportedAndLaterSucceeds) {
    Profile p;
    std::filesystem::create_directories(p.dir.parent_path());
    std::ofstream(p.dir) << "in the way";  // the folder cannot be made
    auto failed = wardrobe_store::save(set_of({{5, 1}}), p.dir);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().substr(0, 14), "mkdir profile:");
    // Once the file in the way is gone, the same save works, so a failure does not block later
    // tries.
    std::filesystem::remove(p.dir);
    EXPECT_TRUE(wardrobe_store::save(set_of({{5, 1}}), p.dir));
}
