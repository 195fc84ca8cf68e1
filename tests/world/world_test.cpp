/*
 * Pins down how chunks are stored as bytes, how World answers for places with and without a chunk,
 * how block updates are queued and timed, and what the block table holds. The World tests write
 * through setters and then inspect both the getters and the containers behind them, so an unwanted
 * chunk or leftover meta entry shows up as well as a wrong value. Scheduled updates wait under
 * their due tick until drain_due returns them and also puts their positions in the pending queue,
 * which take_pending empties.
 */
#include <gtest/gtest.h>

#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "common/texture_keys.hpp"

namespace morvatel {
namespace {

// A chunk has 16 * 16 * 16 = 4096 cells. Ids take two bytes each, 8192 in all, followed by one
// placed bit per cell, 512 bytes, for a total of 8704.
TEST(ChunkBytes, LayoutOfIdsAndPlacedBits) {
    Chunk c;
    c.blocks[cell_index(0, 0, 0)] = 1;
    c.blocks[cell_index(15, 15, 15)] = 2;
    c.set_placed(cell_index(3, 0, 5), true);
    // Light is filled with a non-zero value so that the zero read back below proves it was left
    // out of the bytes.
    c.light.fill(0xff);
    auto bytes = c.as_bytes();
    ASSERT_EQ(bytes.size(), 8704u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);
    // The last cell has index 4095, so its id starts at byte 8190, low byte first.
    EXPECT_EQ(bytes[8190], 2);
    EXPECT_EQ(bytes[8191], 0);
    // Cell (3, 0, 5) has index 5 * 16 + 3 = 83. That is bit 3 of byte 10 in the placed section, so
    // byte 8192 + 10 holds 0x08.
    EXPECT_EQ(bytes[8202], 0x08);

    auto back = Chunk::from_bytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->blocks, c.blocks);
    EXPECT_TRUE(back->is_placed(cell_index(3, 0, 5)));
    EXPECT_TRUE(back->dirty);
    EXPECT_EQ(back->light[0], 0) << "light is never stored";
}

TEST(ChunkBytes, AcceptsOnlyTheTwoLengths) {
    for (std::size_t n : {0u, 8191u, 8193u, 8705u}) EXPECT_FALSE(Chunk::from_bytes(std::vector<std::uint8_t>(n))) << n;
    // The shorter accepted form has ids and no placed bits, so decoding must leave those bits at
    // zero. Byte 2 is the low byte of cell 1.
    std::vector<std::uint8_t> legacy(8192, 0);
    legacy[2] = 7;
    auto c = Chunk::from_bytes(legacy);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->blocks[1], 7);
    for (auto w : c->placed) EXPECT_EQ(w, 0u);
    EXPECT_TRUE(c->dirty);
}

TEST(WorldStore, AbsentChunkRules) {
    World w;
    // With no chunk, a position reads as air under full sky light and with no block light.
    EXPECT_EQ(w.get_block(0, -1, 0), 0);
    EXPECT_EQ(w.sky_light_at(0, -1, 0), 15);
    EXPECT_EQ(w.block_light_at(3, 50, 3), 0);

    w.set_block(5, 10, 5, 1);
    ASSERT_NE(w.get_chunk({0, 0, 0}), nullptr);
    EXPECT_EQ(w.sky_light_at(6, 10, 6), 0) << "a chunk made by a write is dark until lit";
    EXPECT_FALSE(w.is_placed(5, 10, 5));

    // Negative coordinates must round down, not toward zero: -1 belongs to chunk -1 at local 15,
    // and cell (15, 0, 15) is 15 * 16 + 15 = 255.
    w.set_block(-1, 0, -1, 3);
    const Chunk* c = w.get_chunk({-1, 0, -1});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->blocks[255], 3);

    std::size_t before = w.chunks.size();
    // Valid heights are 0 to 95, so these two writes fall just outside at either end and must not
    // create a chunk.
    w.set_block(0, 96, 0, 1);
    w.set_block(0, -1, 0, 1);
    EXPECT_EQ(w.chunks.size(), before);

    // Clearing a placed bit where no chunk exists has nothing to change and must not create one;
    // placing a block there does.
    w.set_placed(100, 5, 100, false);
    EXPECT_EQ(w.chunks.size(), before);
    w.place_player_block(100, 5, 100, 2);
    EXPECT_TRUE(w.is_placed(100, 5, 100));
    EXPECT_EQ(w.get_block(100, 5, 100), 2);
}

TEST(WorldStore, MetaAndLight) {
    World w;
    BlockPos p{1, 2, 3};
    w.set_meta(p, 7);
    w.set_block(1, 2, 3, 4);
    EXPECT_EQ(w.meta_at(p), 7) << "meta survives a block write";
    w.set_meta(p, 0);
    EXPECT_EQ(w.meta_at(p), 0);
    // Writing zero removes the entry instead of storing a zero, so the map holds non-zero meta.
    EXPECT_TRUE(w.meta_bytes.empty());

    struct Case {
        std::uint8_t sky, block, want;
    };
    // The rows fit the larger of sky light minus 4 and block light: 15 gives 11, 3 would fall
    // below zero so block light 2 wins, and 10 gives 6, which loses to 9.
    for (auto c : {Case{15, 0, 11}, Case{3, 2, 2}, Case{10, 9, 9}}) {
        w.set_sky_light_at(0, 0, 0, c.sky);
        w.set_block_light_at(0, 0, 0, c.block);
        EXPECT_EQ(w.effective_light_at(0, 0, 0), c.want);
    }
}

TEST(WorldStore, RemoteBlockChange) {
    World w;
    // The column has to be marked loaded first, since a remote change to an unloaded one is
    // dropped.
    w.mark_column_loaded(0, 0);
    w.set_block(0, 5, 0, 1);
    // The result says whether anything changed. The same id and meta give false, while a new meta
    // alone is enough for true.
    EXPECT_FALSE(w.apply_remote_block_change({0, 5, 0, 1, 0}));
    EXPECT_TRUE(w.apply_remote_block_change({0, 5, 0, 1, 9}));
    EXPECT_EQ(w.meta_at({0, 5, 0}), 9);
    EXPECT_EQ(w.get_block(0, 5, 0), 1);
    EXPECT_TRUE(w.apply_remote_block_change({0, 5, 0, 1, 0}));
    EXPECT_EQ(w.meta_at({0, 5, 0}), 0);
    EXPECT_TRUE(w.apply_remote_block_change({0, 5, 0, 2, 0}));
    EXPECT_EQ(w.get_block(0, 5, 0), 2);

    // Outside the world's height nothing is stored and nothing is reported.
    for (int y : {-1, 96, 1000000}) {
        EXPECT_FALSE(w.apply_remote_block_change({0, y, 0, 1, 5}));
        EXPECT_EQ(w.meta_at({0, y, 0}), 0);
    }
    EXPECT_TRUE(w.meta_bytes.empty());

    // A column not loaded gets nothing: no chunk, no edit mark, no meta.
    EXPECT_FALSE(w.apply_remote_block_change({40, 5, 3, 1, 7}));
    EXPECT_FALSE(w.get_chunk(chunk_key_of(40, 5, 3)));
    // x = 40 lies in chunk column 40 / 16 = 2.
    EXPECT_FALSE(w.is_column_edited({2, 0}));
    EXPECT_TRUE(w.meta_bytes.empty());
}

TEST(WorldStore, ClearStartsAnEmptySchedulerAndKeepsOptions) {
    World w;
    w.world_type = "flat";
    w.set_block(0, 0, 0, 1);
    w.set_meta({0, 0, 0}, 3);
    w.mark_dirty({0, 0, 0});
    w.schedule_update({1, 1, 1}, 10, UpdateKind::Release, 0);
    w.clear();
    EXPECT_EQ(w.get_block(0, 0, 0), 0);
    EXPECT_TRUE(w.chunks.empty());
    EXPECT_TRUE(w.meta_bytes.empty());
    EXPECT_TRUE(w.update_scheduler.pending.empty());
    EXPECT_TRUE(w.update_scheduler.scheduled.empty());
    EXPECT_EQ(w.world_type, "flat");
}

TEST(WorldOptions, EffectiveTime) {
    EXPECT_EQ(effective_world_time("night", 7000), 0u);
    EXPECT_EQ(effective_world_time("day", 7000), 12000u);
    EXPECT_EQ(effective_world_time("cycle", 7000), 7000u);
    // Names are matched with case, and one that is not recognised leaves the running time as it
    // is.
    EXPECT_EQ(effective_world_time("Night", 7000), 7000u);
}

TEST(Scheduler, QueueOrderAndDueTimetable) {
    UpdateScheduler s;
    BlockPos p{1, 1, 1}, q{2, 2, 2};
    s.queue(p);
    s.queue(q);
    s.queue(p);
    // Queuing p again while it waits adds nothing, and p keeps its first place in the order.
    EXPECT_EQ(s.take_pending(10), (std::vector<BlockPos>{p, q}));

    s.enqueue_neighbours({0, 0, 0});
    EXPECT_EQ(s.take_pending(1024), (std::vector<BlockPos>{{0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}}));

    World w;
    // The tick plus the delay of 10 would wrap round to 5 and fall due at once, so the sum is held
    // at the largest value.
    w.schedule_update({9, 9, 9}, 10, UpdateKind::GateOutput, UINT64_MAX - 4);
    ASSERT_EQ(w.update_scheduler.scheduled.size(), 1u);
    EXPECT_EQ(w.update_scheduler.scheduled.begin()->first, UINT64_MAX);

    UpdateScheduler t;
    BlockPos a{0, 0, 1}, b{0, 0, 2}, c{0, 0, 3};
    t.schedule(c, 101, UpdateKind::Release, 0);
    t.schedule(b, 100, UpdateKind::Release, 0);
    t.schedule(a, 99, UpdateKind::Release, 0);
    t.schedule(a, 99, UpdateKind::Release, 0);
    // Entries were added latest first but come out in time order, and tick 100 itself counts as
    // due. The repeated entry for a comes out twice, yet appears once in the pending queue.
    auto due = t.drain_due(100);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[0].pos, a);
    EXPECT_EQ(due[1].pos, a);
    EXPECT_EQ(due[2].pos, b);
    EXPECT_EQ(t.take_pending(10), (std::vector<BlockPos>{a, b}));
    EXPECT_EQ(t.scheduled.size(), 1u);
    EXPECT_EQ(t.scheduled.begin()->first, 101u);
}

TEST(BlockTable, RowsNamesAndFlags) {
    BlockRegistry reg;
    ASSERT_EQ(reg.size(), 316u);
    int rivoder = 0, electricity = 0;
    for (const auto& r : reg.rows()) {
        if (r.name.starts_with("rivoder:")) ++rivoder;
        if (r.name.starts_with("electricity:")) ++electricity;
        EXPECT_TRUE(r.solid || r.transparent) << r.name << " is non-solid and opaque";
        if (r.falls) {
            EXPECT_TRUE(r.solid && !r.transparent) << r.name;
        }
    }
    EXPECT_EQ(rivoder, 298);
    EXPECT_EQ(electricity, 18);
    EXPECT_EQ(reg.get(0).name, "rivoder:air");
    EXPECT_EQ(reg.get(315).name, "rivoder:pet_bed");
    EXPECT_EQ(reg.get(block::LAVA).name, "rivoder:lava");

    // The three counts split the table without overlap: 120 + 15 + 181 = 316.
    int nonsolid = 0, solid_transparent = 0, opaque = 0;
    for (std::uint16_t id = 0; id < 316; ++id) {
        if (!reg.is_solid(id)) ++nonsolid;
        else if (reg.is_transparent(id)) ++solid_transparent;
        else ++opaque;
    }
    EXPECT_EQ(nonsolid, 120);
    EXPECT_EQ(solid_transparent, 15);
    EXPECT_EQ(opaque, 181);

    // Ids past the last row, 315, must get a harmless answer instead of an out-of-range read: not
    // solid, transparent, not falling, texture layer 0.
    for (std::uint16_t id : {316, 65535}) {
        EXPECT_FALSE(reg.is_solid(id));
        EXPECT_TRUE(reg.is_transparent(id));
        EXPECT_FALSE(reg.falls(id));
        EXPECT_EQ(reg.tex_side(id), 0u);
    }
    for (std::uint16_t id = 0; id < 316; ++id) EXPECT_EQ(reg.falls(id), id == 5 || id == 11) << id;
    EXPECT_TRUE(reg.is_solid(19) && reg.is_transparent(19));
    EXPECT_TRUE(reg.is_solid(8) && reg.is_transparent(8));
    EXPECT_FALSE(reg.is_solid(6));
    EXPECT_FALSE(reg.is_solid(299));
    EXPECT_FALSE(reg.is_solid(122));
    EXPECT_TRUE(flammable(122));
    EXPECT_FALSE(flammable(124));
    EXPECT_TRUE(is_any_log_block(123));
    EXPECT_FALSE(is_any_log_block(8));
}

TEST(BlockTable, TextureLayersByKey) {
    BlockRegistry reg;
    // Expected layers are looked up by key, so renumbering the layers does not break the test. The
    // result is dereferenced unchecked, so a key in the table below has to exist.
    auto L = [](const char* key) { return *texture_layer_of(key); };
    struct Case {
        std::uint16_t id;
        const char *top, *bottom, *side;
    };
    for (auto c : {
             Case{3, "blocks/grass_top", "blocks/dirt", "blocks/grass_side"},
             Case{7, "blocks/oak_log_top", "blocks/oak_log_top", "blocks/oak_log_side"},
             Case{74, "blocks/birch_log_top", "blocks/birch_log_top", "blocks/birch_log_side"},
             Case{264, "blocks/copper_chest_top", "blocks/copper_chest_side", "blocks/copper_chest_side"},
             Case{147, "decor/wallpaper/red", "decor/wallpaper/red", "decor/wallpaper/red"},
             Case{189, "decor/lantern/white", "decor/lantern/white", "decor/lantern/white"},
             Case{252, "decor/sail/magenta", "decor/sail/magenta", "decor/sail/magenta"},
             Case{66, "blocks/stone", "blocks/stone", "blocks/stone"},
             Case{270, "blocks/electric_lamp", "blocks/electric_lamp", "blocks/electric_lamp"},
             Case{298, "blocks/furnace_top", "blocks/furnace_top", "blocks/furnace_side_unlit"},
             Case{313, "blocks/sapling", "blocks/sapling", "blocks/sapling"},
             Case{315, "blocks/pet_bed_top", "blocks/oak_planks", "blocks/pet_bed_side"},
             Case{268, "blocks/cable", "blocks/cable", "blocks/cable"},
             Case{18, "blocks/diamond_ore", "blocks/diamond_ore", "blocks/diamond_ore"},
         }) {
        EXPECT_EQ(reg.tex_top(c.id), L(c.top)) << c.id;
        EXPECT_EQ(reg.tex_bottom(c.id), L(c.bottom)) << c.id;
        EXPECT_EQ(reg.tex_side(c.id), L(c.side)) << c.id;
    }
}

}  // namespace
}  // namespace morvatel
