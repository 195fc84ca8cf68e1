/*
 * Exercises saving, loading and autosaving of whole worlds against real folders. Most tests build
 * a small world, save it with one player, change or damage something in the folder or the world,
 * then load into a fresh World and check the result, the files and the log. The player's x marks
 * which save a load came from. A few tests need no folder and check chunk file names, restoring an
 * inventory and the change made to furnaces on load.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/files.hpp"
#include "save/save.hpp"
#include "save/worlds_folder.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "save_fixture.hpp"

using namespace morvatel;
namespace fs = std::filesystem;

namespace {

// The file must exist, because the result is dereferenced without a check.
std::vector<std::uint8_t> read_all(const fs::path& p) { return *read_file(p, 1 << 26); }

// Callers pass different x values, such as 1.0 for the main save and 5.0 for the autosave, to tell
// afterwards which one was loaded.
save::SaveInputs one_player(float x = 8.5f) {
    save::SaveInputs in;
    PlayerSaveData p;
    p.x = x;
    p.y = 40;
    p.z = -2;
    p.health = 15;
    p.hotbar_slot = 3;
    std::vector<Slot> slots(36);
    slots[0] = ItemStack{Item::block(3), 64};
    slots[4] = ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Stone, 50), 1};
    slots[9] = ItemStack{Item::material(MaterialId::IronCart), 16};
    p.inventory = save::serialize_inventory(slots);
    p.spawn_pos = std::array<float, 3>{0, 40, 0};
    in.players = {p};
    // Out of order on purpose: a load gives them back sorted, as {2, 8}.
    in.locked_slots = {8, 2};
    in.seed = 99;
    return in;
}

// A small built world with something in every list the world keeps.
World built_world() {
    World w;
    // Chunks are 16 blocks a side, so this block is in chunk (0, 1, 0) and the next in (-2, 2, 2).
    // Division rounds down: -17 / 16 gives -2, not -1.
    w.set_block(1, 20, 1, 5);
    w.set_block(-17, 40, 33, 7);
    // Shares chunk (0, 1, 0) with the first block, so the world has two chunks with blocks in
    // them.
    w.place_player_block(2, 20, 1, 9);
    w.set_meta({1, 20, 1}, 3);
    w.chunk_or_create({5, 0, 5});  // loaded but all air
    w.waypoints.push_back({1, "Home", {1, 21, 1}, {255, 210, 64}, WaypointKind::Manual});
    w.village_anchors[{1, 2}] = {20, 40, 30};
    w.populated_villages.insert({1, 2});
    w.village_bells.push_back({21, 40, 31});
    w.village_treasuries[{1, 2}] = 700;
    w.raid_scheduler = {4, 2};
    w.raid_leaderboard[{{1, 2}, 0}] = 6;
    w.bounties.push_back({2, 1, 24000});
    w.next_bounty_id = 3;
    w.hostile_acts.push_back({HostileActKind::CartRobbery, 1, 2, 3, 4});
    w.tavrik.has_greeted = true;
    w.insert_chest({1, 21, 1}, ChestData::for_tier(ChestTier::Copper));
    w.block_entity_mut<ChestData>({1, 21, 1})->slots[5] = ItemStack{Item::material(MaterialId::Diamond), 3};
    w.insert_sign({2, 21, 1}, SignData{"Home"});
    w.insert_campfire({3, 21, 1}, CampfireData{.fuel_ticks = 9});
    // Two attachments sit on different faces of one block and a third on its neighbour, so the
    // face number has to survive as part of the key.
    w.set_face_attachment({1, 20, 1}, 2, FaceAttachment::overlay(12));
    PlanData hut;
    hut.name = "hut";
    w.set_face_attachment({1, 20, 1}, 5, FaceAttachment::blueprint(hut));
    w.set_face_attachment({2, 20, 1}, 0, FaceAttachment::blank_paper());
    RigDisplay rig;
    rig.rig.name = "walker";
    w.rig_displays.push_back(rig);
    w.plots.push_back({PlotOwner::local(0), {1, 21, 1}, -15, 17, -15, 17});
    w.market_hubs.push_back({HubOwner::npub("npub1h"), {4, 21, 4}, 32});
    // These two come back through the world's metadata, as total_work and total_ticks, and not
    // through the record.
    w.mining_work = 12;
    w.age_ticks = 345;
    return w;
}

// The order matters: a is the world that was saved and b the one loaded. A chunk of nothing but
// air may be in a, but must be missing from b, because a save writes no file for it.
void expect_same_world(const World& a, const World& b) {
    std::size_t non_empty = 0;
    for (const auto& [key, chunk] : a.chunks) {
        if (std::all_of(chunk.blocks.begin(), chunk.blocks.end(), [](auto id) { return id == 0; })) continue;
        ++non_empty;
        const Chunk* other = b.get_chunk(key);
        // Stops this helper before the null pointer is used, but the calling test goes on.
        ASSERT_TRUE(other) << key.x << "," << key.y << "," << key.z;
        EXPECT_EQ(other->blocks, chunk.blocks);
        EXPECT_EQ(other->placed, chunk.placed);
    }
    // The loop only looks up chunks of a, so this count is what catches extra ones in b. For
    // built_world it is 2 of the 3 chunks.
    EXPECT_EQ(b.chunks.size(), non_empty);
    EXPECT_EQ(a.meta_bytes, b.meta_bytes);
    EXPECT_EQ(a.block_entities, b.block_entities);
    EXPECT_EQ(a.face_attachments, b.face_attachments);
    EXPECT_EQ(a.rig_displays, b.rig_displays);
    EXPECT_EQ(a.plots, b.plots);
    EXPECT_EQ(a.market_hubs, b.market_hubs);
    EXPECT_EQ(a.waypoints, b.waypoints);
    EXPECT_EQ(a.village_anchors, b.village_anchors);
    EXPECT_EQ(a.populated_villages, b.populated_villages);
    EXPECT_EQ(a.village_bells, b.village_bells);
    EXPECT_EQ(a.village_treasuries, b.village_treasuries);
    EXPECT_EQ(a.raid_scheduler, b.raid_scheduler);
    EXPECT_EQ(a.raid_leaderboard, b.raid_leaderboard);
    EXPECT_EQ(a.bounties, b.bounties);
    EXPECT_EQ(a.next_bounty_id, b.next_bounty_id);
    EXPECT_EQ(a.hostile_acts, b.hostile_acts);
    EXPECT_EQ(a.tavrik, b.tavrik);
}

}  // namespace

using SaveLoad = WorldsDirTest;

TEST_F(SaveLoad, SaveThenLoadGivesTheSameWorldAndPlayers) {
    World w = built_world();
    auto in = one_player();
    ASSERT_TRUE(save::save_world("castle", w, in));
    EXPECT_TRUE(fs::exists(root / "castle" / "chunks" / "0_1_0.chunk"));
    EXPECT_TRUE(fs::exists(root / "castle" / "chunks" / "-2_2_2.chunk"));
    EXPECT_FALSE(fs::exists(root / "castle" / "chunks" / "5_0_5.chunk"));
    // The version is 1 for the first save of a name, and the all-air chunk is not counted.
    EXPECT_NE(logged().find("Saved world 'castle' v1: 2 chunks, 1 player(s), P0 at (8.5, 40.0, -2.0)"),
              std::string::npos)
        << logged();

    World fresh;
    auto loaded = save::load_world("castle", fresh);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->chunk_count, 2u);
    expect_same_world(w, fresh);
    EXPECT_EQ(loaded->save.players, in.players);
    EXPECT_EQ(loaded->save.seed, 99u);
    // Nothing set this field directly; the save took it from the first player.
    EXPECT_EQ(loaded->save.player_x, 8.5f);
    EXPECT_EQ(loaded->save.inventory, in.players[0].inventory);
    EXPECT_EQ(loaded->save.locked_slots, (std::vector<std::uint32_t>{2, 8}));

    std::vector<Slot> slots(36);
    save::restore_inventory(slots, loaded->save.players[0].inventory);
    EXPECT_EQ(slots[0], (ItemStack{Item::block(3), 64}));
    EXPECT_EQ(slots[4]->item, Item::tool(ToolType::Pickaxe, ToolMaterial::Stone, 50));
    EXPECT_EQ(slots[9], (ItemStack{Item::material(MaterialId::IronCart), 16}));

    auto meta = save::load_world_meta("castle");
    EXPECT_EQ(meta.version, 1u);
    EXPECT_EQ(meta.total_work, 12u);
    EXPECT_EQ(meta.total_ticks, 345u);
}

// A world from elsewhere can keep anything in its chests; only what exists
// comes into play.
TEST_F(SaveLoad, StoredItemsThatDoNotExistAreDropped) {
    World w;
    w.set_block(1, 20, 1, block::STONE);
    ChestData chest = ChestData::for_tier(ChestTier::Basic);
    chest.slots[0] = ItemStack{Item::block(65535), 3};
    // BLOCK_COUNT is the first number past the valid block ids, so this tests the edge and 65535
    // the far end.
    chest.slots[1] = ItemStack{Item::block(BLOCK_COUNT), 1};
    chest.slots[2] = ItemStack{Item::block(block::STONE), 255};
    chest.slots[3] = ItemStack{Item::material(MaterialId::Stick), 10};
    // More uses left than a new pickaxe has: the tool is kept and cut back to new. The one below
    // with 12 left stays as it is.
    chest.slots[4] = ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Wood, 65535), 1};
    chest.slots[5] = ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Wood, 12), 1};
    w.insert_chest({1, 21, 1}, chest);
    // A site's held blocks end up in a bag or a grave.
    ConstructionAnchorData site;
    // A list of held blocks shrinks when entries are dropped, here from three to one. Slots of a
    // chest or grave become empty in place, so the others keep their index.
    site.materials = {ItemStack{Item::block(65535), 9}, ItemStack{Item::block(block::STONE), 5},
                      ItemStack{Item::block(block::AIR), 2}};
    w.construction_anchors.insert_or_assign(BlockPos{4, 21, 1}, site);
    GraveData grave{std::vector<Slot>(36), 0};
    grave.slots[7] = ItemStack{Item::block(block::AIR), 4};
    w.insert_grave({2, 21, 1}, grave);
    VendorData shop;
    shop.goods = ItemStack{Item::block(block::STONE), 200};
    shop.barter_request = ItemStack{Item::block(65535), 1};
    w.insert_vendor({3, 21, 1}, shop);
    ASSERT_TRUE(save::save_world("w", w, one_player()));

    World fresh;
    ASSERT_TRUE(save::load_world("w", fresh));
    const auto* kept = fresh.chest_at({1, 21, 1});
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->slots[0]);
    EXPECT_FALSE(kept->slots[1]);
    EXPECT_EQ(kept->slots[2], (ItemStack{Item::block(block::STONE), 255}));
    EXPECT_EQ(kept->slots[3], (ItemStack{Item::material(MaterialId::Stick), 10}));
    EXPECT_EQ(kept->slots[4], (ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Wood), 1}));
    EXPECT_EQ(kept->slots[5], (ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Wood, 12), 1}));
    ASSERT_TRUE(fresh.construction_anchors.contains(BlockPos{4, 21, 1}));
    EXPECT_EQ(fresh.construction_anchors.at(BlockPos{4, 21, 1}).materials,
              (std::vector<ItemStack>{ItemStack{Item::block(block::STONE), 5}}));
    EXPECT_FALSE(fresh.grave_at({2, 21, 1})->slots[7]);
    const auto* kept_shop = fresh.vendor_at({3, 21, 1});
    EXPECT_EQ(kept_shop->goods, (ItemStack{Item::block(block::STONE), 200}));
    EXPECT_FALSE(kept_shop->barter_request);
    // The six are two in the chest, two on the site, one in the grave and the vendor's barter
    // request. Air counts as an item that does not exist.
    EXPECT_NE(logged().find("world.dat: 6 items that do not exist dropped, 1 worn item with more uses left than new "
                            "cut back to new"),
              std::string::npos)
        << logged();
}

TEST_F(SaveLoad, DugOutChunkLosesItsFile) {
    World w = built_world();
    ASSERT_TRUE(save::save_world("w", w, one_player()));
    // This was the only block in its chunk, which is now all air. The old file has to go, or the
    // next load would bring the block back.
    w.set_block(-17, 40, 33, 0);
    ASSERT_TRUE(save::save_world("w", w, one_player()));
    EXPECT_FALSE(fs::exists(root / "w" / "chunks" / "-2_2_2.chunk"));
    World fresh;
    ASSERT_TRUE(save::load_world("w", fresh));
    EXPECT_EQ(fresh.get_chunk({-2, 2, 2}), nullptr);
    EXPECT_EQ(save::load_world_meta("w").version, 2u);
}

// The first key saved stays the owner. A later save under another key still succeeds and only logs
// the mismatch.
TEST_F(SaveLoad, OwnerIsClaimedOnceAndNeverReplaced) {
    World w = built_world();
    auto in = one_player();
    in.owner_pubkey = "first";
    ASSERT_TRUE(save::save_world("w", w, in));
    in.owner_pubkey = "second";
    ASSERT_TRUE(save::save_world("w", w, in));
    EXPECT_EQ(save::load_world_meta("w").owner_pubkey, "first");
    EXPECT_NE(logged().find("save owner mismatch: world owned by first, signed in as second"), std::string::npos);
}

// The refusal comes before any folder is made.
TEST_F(SaveLoad, NoPlayersTouchesNothing) {
    auto r = save::save_world("w", World{}, save::SaveInputs{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "save_world: no players to save");
    EXPECT_FALSE(fs::exists(root / "w"));
}

TEST_F(SaveLoad, FailedWriteKeepsThePreviousSaveLoadable) {
    World w = built_world();
    ASSERT_TRUE(save::save_world("w", w, one_player(1.0f)));
    auto old_dat = read_all(root / "w" / "world.dat");
    auto old_chunk = read_all(root / "w" / "chunks" / "0_1_0.chunk");

    // A folder where a new chunk's file must go makes the save fail whole.
    fs::create_directories(root / "w" / "chunks" / "2_1_0.chunk");
    // The first block changes chunk (0, 1, 0), which could be written; the second needs the new
    // chunk (2, 1, 0), whose name is taken by a folder. The save must then leave the old chunk and
    // record alone too, or the world would be a mix of both saves.
    w.set_block(3, 20, 3, 11);
    w.set_block(40, 20, 3, 11);
    auto r = save::save_world("w", w, one_player(2.0f));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("2_1_0.chunk"), std::string::npos) << r.error();
    EXPECT_NE(logged().find("[error]"), std::string::npos) << logged();
    EXPECT_EQ(logged().find("Saved world 'w' v2"), std::string::npos);
    EXPECT_EQ(read_all(root / "w" / "world.dat"), old_dat);
    EXPECT_EQ(read_all(root / "w" / "chunks" / "0_1_0.chunk"), old_chunk);
    EXPECT_EQ(save::load_world_meta("w").version, 1u);

    World fresh;
    auto loaded = save::load_world("w", fresh);
    ASSERT_TRUE(loaded) << loaded.error();
    // The x of the first save and air at the new block show that record and chunks are both from
    // before the failure.
    EXPECT_EQ(loaded->save.player_x, 1.0f);
    EXPECT_EQ(fresh.get_block(3, 20, 3), 0);
}

TEST_F(SaveLoad, DamagedRecordFailsAndLeavesEveryFileInPlace) {
    World w = built_world();
    ASSERT_TRUE(save::save_world("w", w, one_player()));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load below reads it.
    std::ofstream(root / "w" / "world.dat", std::ios::trunc) << "garbage";
    std::vector<fs::path> before;
    for (const auto& e : fs::recursive_directory_iterator(root / "w")) before.push_back(e.path());

    World fresh;
    // A marker: if the failed load cleared the world or added chunks, the count at the end would
    // no longer be 1.
    fresh.set_block(0, 0, 0, 1);
    auto r = save::load_world("w", fresh);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("deserialize (legacy fallback): ")) << r.error();
    std::vector<fs::path> after;
    for (const auto& e : fs::recursive_directory_iterator(root / "w")) after.push_back(e.path());
    EXPECT_EQ(before, after);
    EXPECT_EQ(fresh.chunks.size(), 1u);  // nothing half loaded
}

TEST_F(SaveLoad, AWorldThatDidNotLoadIsNeverSavedOver) {
    World w = built_world();
    ASSERT_TRUE(save::save_world("w", w, one_player()));
    std::ofstream(root / "w" / "world.dat", std::ios::trunc) << "garbage";
    auto chunk = read_all(root / "w" / "chunks" / "0_1_0.chunk");

    World fresh;  // what a game would make after the failed load
    fresh.set_block(1, 20, 1, 2);
    // Both kinds of save must refuse while the record on disk cannot be read, since writing would
    // replace whatever might still be rescued from it.
    EXPECT_FALSE(save::save_world("w", fresh, one_player()));
    EXPECT_FALSE(save::autosave_world("w", fresh, one_player()));
    EXPECT_EQ(read_all(root / "w" / "world.dat"), std::vector<std::uint8_t>({'g', 'a', 'r', 'b', 'a', 'g', 'e'}));
    EXPECT_EQ(read_all(root / "w" / "chunks" / "0_1_0.chunk"), chunk);
    EXPECT_FALSE(save::has_autosave("w"));
}

// A record with a late field damaged, or with bytes after its last field,
// loads what it can and leaves a copy of the file as it was, with a warning:
// the next save would otherwise drop what could not be read.
TEST_F(SaveLoad, DamagedTailOrBytesAfterTheRecordAreKeptBesideTheWorld) {
    // Each case spoils the bytes of a good record and lists what should follow: a piece of the
    // log, whether the tavrik progress survives, and the exact card text.
    struct Case {
        const char* name;
        void (*spoil)(std::vector<std::uint8_t>&);
        const char* logged;
        bool tavrik_kept;
        const char* card;  // what the lobby card says before Play
    };
    // The first case counts back from the end of the record: 8 + 8 + 16 + 8 + 8 bytes skip the
    // fields after tavrik, and 14 more reach its first byte, 62 in all. A field added at the end
    // of the record, or a second player's tally, shifts that spot.
    const Case cases[] = {
        // The tavrik record sits before the dispensers, the one player's tally,
        // the architect tips, the steed keepers and the kept sats: make its
        // presence byte 2.
        {"damaged late field", [](std::vector<std::uint8_t>& b) { b[b.size() - 8 - 8 - 16 - 8 - 8 - 14] = 2; },
         "`tavrik`", false,
         "Part of its save file world.dat is damaged: Tavrik's progress, dispensers, every player's sats tally, "
         "architects' tips, who keeps each steed and the sats kept for players will start afresh when you play. The "
         "damaged copy is kept beside it; to have them back, put world.dat back from a backup before you play."},
        {"bytes after the record", [](std::vector<std::uint8_t>& b) { b.insert(b.end(), {1, 2, 3}); },
         "3 bytes after the record", true,
         "Its save file world.dat ends in data this version does not know; playing drops it, and the file as it is "
         "now is kept beside it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the copy kept by the previous case, so the checks on kept copies see only this
        // one.
        fs::remove_all(root / "w");
        World w = built_world();
        w.tavrik.has_greeted = true;
        ASSERT_TRUE(save::save_world("w", w, one_player()));
        auto bytes = read_all(root / "w" / "world.dat");
        c.spoil(bytes);
        ASSERT_TRUE(write_file_atomic(root / "w" / "world.dat", std::span<const std::uint8_t>(bytes)));
        // Listed before the load, since the card has to warn while the player can still put a
        // backup in place. The world still counts as openable.
        const auto listed = save::list_world_entries();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].unopenable, "");
        EXPECT_EQ(listed[0].starts_afresh, c.card);
        World fresh;
        auto loaded = save::load_world("w", fresh);
        ASSERT_TRUE(loaded) << loaded.error();
        // A damaged field falls back to its default, so has_greeted is false in the first case.
        // Extra bytes at the end cost no field.
        EXPECT_EQ(fresh.tavrik.has_greeted, c.tavrik_kept);
        bool kept = false;
        // Only the start of the copy's name is fixed. Its content must equal the spoiled bytes
        // exactly.
        for (const auto& e : fs::directory_iterator(root / "w"))
            if (e.path().filename().string().starts_with("world.dat.damaged-")) kept = read_all(e.path()) == bytes;
        EXPECT_TRUE(kept);
        EXPECT_NE(logged().find(c.logged), std::string::npos) << logged();
        EXPECT_NE(logged().find("kept the damaged world record as world.dat.damaged-"), std::string::npos) << logged();
        // Once played, the card is plain but still knows of the copy.
        ASSERT_TRUE(save::save_world("w", fresh, one_player()));
        const auto after = save::list_world_entries();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].starts_afresh, "");
        ASSERT_EQ(after[0].kept_damaged.size(), 1u);
        EXPECT_TRUE(after[0].kept_damaged[0].starts_with("world.dat.damaged-")) << after[0].kept_damaged[0];
    }
}

TEST_F(SaveLoad, ChunkFolderEntries) {
    World w = built_world();
    ASSERT_TRUE(save::save_world("w", w, one_player()));
    auto chunks = root / "w" / "chunks";
    // The same bytes serve under other names because a chunk's position comes from its file name,
    // as the check on (-3, 1, 7) shows.
    auto good = read_all(chunks / "0_1_0.chunk");
    std::ofstream(chunks / "notes.txt") << "ignored";
    std::ofstream(chunks / "a_b_c.chunk") << "x";
    std::ofstream(chunks / "0_0_0.chunk") << std::string(100, 'x');
    ASSERT_TRUE(write_file_atomic(chunks / "-3_1_7.chunk", std::span<const std::uint8_t>(good)));
    ASSERT_TRUE(write_file_atomic(chunks / "0_9_0.chunk", std::span<const std::uint8_t>(good)));
    ASSERT_TRUE(write_file_atomic(chunks / "200000000_0_0.chunk", std::span<const std::uint8_t>(good)));

    World fresh;
    auto loaded = save::load_world("w", fresh);
    ASSERT_TRUE(loaded) << loaded.error();
    // The two saved chunks and the copy at (-3, 1, 7). The copies at height 9 and at x 200000000
    // are out of range and do not count.
    EXPECT_EQ(loaded->chunk_count, 3u);
    EXPECT_NE(fresh.get_chunk({-3, 1, 7}), nullptr);
    EXPECT_EQ(fresh.get_chunk({0, 9, 0}), nullptr);
    // A .chunk file with an unreadable name or content is renamed aside. One that is only out of
    // range, or that is no chunk file, keeps its name.
    EXPECT_TRUE(fs::exists(chunks / "a_b_c.chunk.bad"));
    EXPECT_TRUE(fs::exists(chunks / "0_0_0.chunk.bad"));
    EXPECT_TRUE(fs::exists(chunks / "notes.txt"));
    EXPECT_TRUE(fs::exists(chunks / "0_9_0.chunk"));
}

TEST_F(SaveLoad, ChunkFolderThatCannotBeListedFailsTheLoad) {
    World w = built_world();
    ASSERT_TRUE(save::save_world("w", w, one_player()));
    // A missing folder loads as a world without chunks, while a path that exists but cannot be
    // listed must fail. Otherwise the blocks would seem to be gone and the next save could make
    // that true.
    fs::remove_all(root / "w" / "chunks");
    {
        World fresh;
        auto loaded = save::load_world("w", fresh);  // missing: no chunks
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->chunk_count, 0u);
    }
    std::ofstream(root / "w" / "chunks") << "not a folder";
    World fresh;
    auto loaded = save::load_world("w", fresh);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with("readdir: ")) << loaded.error();
}

// The five raw beef leave the furnace as one pending drop at its position, cook progress returns
// to 0 and the fire goes out, but the 30 burn ticks remain. The furnace with raw iron is
// untouched.
TEST(LoadMigration, RawMeatLeavesFurnaces) {
    WorldSave s;
    FurnaceData meat;
    meat.input = ItemStack{Item::material(MaterialId::RawBeef), 5};
    meat.cook_progress = 50;
    meat.cook_time = 200;
    meat.burn_ticks = 30;
    meat.lit = true;
    FurnaceData ore;
    ore.input = ItemStack{Item::material(MaterialId::RawIron), 2};
    s.furnaces = {{1, 2, 3, meat}, {4, 5, 6, ore}};
    World w;
    save::apply_world_save_state(w, s);
    const FurnaceData* f = w.furnace_at({1, 2, 3});
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->input);
    EXPECT_EQ(f->cook_progress, 0u);
    EXPECT_FALSE(f->lit);
    EXPECT_EQ(f->burn_ticks, 30u);
    ASSERT_EQ(w.pending_drops.size(), 1u);
    EXPECT_EQ(w.pending_drops[0], (std::pair<BlockPos, ItemStack>{{1, 2, 3}, *meat.input}));
    EXPECT_EQ(*w.furnace_at({4, 5, 6}), ore);
}

// For x and z the limit is 134217727 either way: at 16 blocks a chunk, the last block there is
// 134217727 * 16 + 15 = 2147483647, the largest 32-bit int. Height runs from 0 to 5. Missing,
// extra or empty parts and a missing extension are refused as well.
TEST(ChunkNames, ParseTable) {
    struct Case {
        const char* name;
        std::optional<ChunkKey> key;
    };
    const Case cases[] = {
        {"1_2_3.chunk", ChunkKey{1, 2, 3}},
        {"134217727_5_-134217727.chunk", ChunkKey{134217727, 5, -134217727}},
        {"134217728_0_0.chunk", std::nullopt},
        {"0_0_-134217728.chunk", std::nullopt},
        {"0_6_0.chunk", std::nullopt},
        {"0_-1_0.chunk", std::nullopt},
        {"1_2.chunk", std::nullopt},
        {"1_2_3_4.chunk", std::nullopt},
        {"a_b_c.chunk", std::nullopt},
        {"1__2.chunk", std::nullopt},
        {"1_2_3", std::nullopt},
        {"++1_2_3.chunk", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(save::parse_chunk_file_name(c.name), c.key) << c.name;
    EXPECT_EQ(save::chunk_file_name({-2, 0, -1}), "-2_0_-1.chunk");
}

TEST(RestoreInventory, KeepsStoredCountsAndSlotsPastTheList) {
    // Filled beforehand, so an untouched slot can be told from a cleared one: the saved empty slot
    // clears index 2, while index 3 lies past the three saved entries and keeps its block.
    std::vector<Slot> slots(36, ItemStack{Item::block(1), 1});
    std::vector<SavedSlot> saved = {SavedSlot::block(4, 200), {SavedSlot::Material{MaterialId::IronCart, 40}},
                                    SavedSlot::empty()};
    save::restore_inventory(slots, saved);
    EXPECT_EQ(slots[0]->count, 200);
    EXPECT_EQ(slots[1]->count, 40);
    EXPECT_FALSE(slots[2]);
    EXPECT_EQ(slots[3], (ItemStack{Item::block(1), 1}));
    // Longer than the bag: the first 36 entries fill it and the last four are left out.
    std::vector<SavedSlot> many(40, SavedSlot::block(2, 1));
    save::restore_inventory(slots, many);
    EXPECT_EQ(slots[35], (ItemStack{Item::block(2), 1}));
}

using Autosave = WorldsDirTest;

TEST_F(Autosave, RunsEvery6000TicksAndWritesOnlyUnderAutosave) {
    World w = built_world();
    ASSERT_TRUE(save::save_world("w", w, one_player(1.0f)));
    auto main_dat = read_all(root / "w" / "world.dat");
    auto main_chunk = read_all(root / "w" / "chunks" / "0_1_0.chunk");

    // Makes the live world differ from the main save, so an autosave that wrote into the main
    // files would change their bytes.
    w.set_block(1, 20, 1, 6);
    save::AutosaveTimer timer;
    int runs = 0;
    // 12000 ticks at one autosave every 6000 make two runs. The version stays at 1, as only a full
    // save raises it.
    for (int t = 0; t < 12000; ++t) {
        if (!timer.tick()) continue;
        ++runs;
        ASSERT_TRUE(save::autosave_world("w", w, one_player(5.0f)));
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(read_all(root / "w" / "world.dat"), main_dat);
    EXPECT_EQ(read_all(root / "w" / "chunks" / "0_1_0.chunk"), main_chunk);
    EXPECT_EQ(save::load_world_meta("w").version, 1u);
    EXPECT_TRUE(save::has_autosave("w"));
    EXPECT_NE(logged().find("Autosaved world 'w': 2 chunks"), std::string::npos);
}

TEST_F(Autosave, RecoveryOverlaysTheMainSaveAndKeepsTheAutosaveUntilTheNextSave) {
    World w = built_world();
    ASSERT_TRUE(save::save_world("w", w, one_player(1.0f)));
    w.set_block(1, 20, 1, 6);       // changed chunk
    // The main folder still has a file for this chunk, so the autosave has to record that it is
    // now empty; otherwise recovery would bring the block back.
    w.set_block(-17, 40, 33, 0);    // dug out since the main save
    ASSERT_TRUE(save::autosave_world("w", w, one_player(5.0f)));

    World recovered;
    auto loaded = save::load_world_for_play("w", recovered);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->from_autosave);
    EXPECT_EQ(loaded->chunk_count, 2u);
    EXPECT_EQ(loaded->save.player_x, 5.0f);
    EXPECT_EQ(recovered.get_block(1, 20, 1), 6);
    EXPECT_EQ(recovered.get_block(-17, 40, 33), 0);
    // This block shares its chunk with the changed one, so recovery must bring the new 6 and the
    // old 9 together.
    EXPECT_EQ(recovered.get_block(2, 20, 1), 9);  // from the main chunks
    // Loading leaves the autosave in place, so a crash before the next full save loses nothing.
    // That save then removes it.
    EXPECT_TRUE(save::has_autosave("w"));

    ASSERT_TRUE(save::save_world("w", recovered, one_player(5.0f)));
    EXPECT_FALSE(fs::exists(root / "w" / "autosave"));
}

TEST_F(Autosave, BrokenAutosaveFallsBackToTheMainSave) {
    World w = built_world();
    ASSERT_TRUE(save::save_world("w", w, one_player(1.0f)));
    w.set_block(1, 20, 1, 6);
    ASSERT_TRUE(save::autosave_world("w", w, one_player(5.0f)));
    // Only the autosave's record is damaged; its chunks stay readable. They must be passed over as
    // well, which the block value 5 below confirms, since the autosave had 6.
    std::ofstream(root / "w" / "autosave" / "world.dat", std::ios::trunc) << "broken";

    World world;
    auto loaded = save::load_world_for_play("w", world);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->from_autosave);
    EXPECT_EQ(loaded->save.player_x, 1.0f);
    EXPECT_EQ(world.get_block(1, 20, 1), 5);
    // Falling back does not delete the autosave that failed to load.
    EXPECT_TRUE(save::has_autosave("w"));
}

// It is the record that makes an autosave. Clearing removes the folder even when there is no
// record in it.
TEST_F(Autosave, FolderWithoutRecordIsNoAutosave) {
    fs::create_directories(root / "w" / "autosave" / "chunks");
    EXPECT_FALSE(save::has_autosave("w"));
    save::clear_autosave("w");
    EXPECT_FALSE(fs::exists(root / "w" / "autosave"));
}
