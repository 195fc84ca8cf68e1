// Replays: the recorder's cap and key frames, the file's layout, its name,
// and F4 in a single-player world.
#include <gtest/gtest.h>

#include <lz4.h>

#include <fstream>

#include "entered_world.hpp"
#include "temp_worlds.hpp"

#include "app/game_state.hpp"
#include "app/menu_flow.hpp"
#include "app/replay.hpp"
#include "save/world_meta.hpp"
#include "sim/edits/edits.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

// The height of the flat world's top block.
std::int32_t floor_height(const GameState& gs) {
    // Scans the column at x 0, z 3 from y 95 downward and returns the first block that is not air.
    // A column with nothing solid above y 0 gives 0. The F4 test builds on this same column, so
    // the two coordinates have to stay in step.
    for (std::int32_t y = 95; y > 0; --y)
        if (gs.sim.world.get_block(0, y, 3) != block::AIR) return y;
    return 0;
}

// Reads four bytes as a little-endian number: 1, 0, 0, 0 gives 1. The top byte is widened to
// unsigned before its shift, because a value of 128 or more would otherwise move into the sign bit
// of an int. Nothing checks the range, so the caller must know that at + 3 lies inside the buffer.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(Replay, RecorderKeepsTheFirstTenMinutes) {
    ReplayRecorder rec;
    // Pushes ten frames more than the cap of 12000. The loop counter travels in time_of_day, so a
    // kept frame tells which push it came from.
    for (int i = 0; i < 12010; ++i) rec.push(ReplayFrame{.index = 77, .time_of_day = static_cast<std::uint32_t>(i)});
    ASSERT_EQ(rec.frames.size(), ReplayRecorder::MAX_FRAMES);
    EXPECT_TRUE(rec.truncated);
    // Each frame was pushed with index 77, so reading 150 here shows that push numbers the frames
    // itself.
    EXPECT_EQ(rec.frames[150].index, 150u);
    EXPECT_EQ(rec.frames.back().time_of_day, 11999u) << "the latest frames are the ones dropped";
    std::size_t keys = 0;
    for (const auto& f : rec.frames) keys += f.keyframe;
    // One key frame in each hundred: 12000 / 100 = 120, with frame 100 among them.
    EXPECT_EQ(keys, 120u);
    EXPECT_TRUE(rec.frames[100].keyframe);
}

TEST(Replay, FileIsMagicVersionLengthAndOneBlock) {
    ReplayRecorder rec;
    rec.world_name = "w";
    rec.world_archive = {1, 2, 3};
    rec.players.push_back(PlayerState{.player_index = 0, .x = 1});
    for (int i = 0; i < 3; ++i)
        rec.push(ReplayFrame{.players = {PlayerState{}}, .block_changes = {BlockChange{1, 2, 3, 4, 0}}});
    // finalize consumes the recorder, so everything it should hold has to be pushed before this
    // call.
    auto bytes = std::move(rec).finalize();
    ASSERT_TRUE(bytes) << bytes.error();
    // The reads at 8 and 12 and the block that starts at byte 16 depend on this size, so a shorter
    // file ends the test here.
    ASSERT_GT(bytes->size(), 16u);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "MORREPL1");
    EXPECT_EQ(u32_at(*bytes, 8), 1u);
    // This is the size of the data once unpacked, which makes it the capacity of the buffer handed
    // to LZ4 below.
    const std::uint32_t length = u32_at(*bytes, 12);
    // Header 4+4+4+4+(8+1)+4+4+8, archive 8+3, players 8+41, entities 8, frames 8 + 3 frames.
    const std::size_t frame = 8 + (8 + 41) + (8 + 15) + 8 + 8 + 8 + 4 + 1;
    // One frame is 8 + 49 + 23 + 8 + 8 + 8 + 4 + 1 = 109 bytes, so the total is 117 + 3 * 109 =
    // 444. A field added to the format changes this sum.
    EXPECT_EQ(length, 4u + 4 + 4 + 4 + 9 + 4 + 4 + 8 + 11 + 49 + 8 + 8 + 3 * frame);
    std::vector<char> plain(length);
    // LZ4 returns the number of bytes it wrote, or a negative number for a malformed block, so
    // equality with length proves that one block holds the whole body.
    const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(bytes->data() + 16), plain.data(),
                                        static_cast<int>(bytes->size() - 16), static_cast<int>(length));
    EXPECT_EQ(got, static_cast<int>(length));
    // Four 4-byte fields and the 9-byte name end at 25, and one more 4-byte field brings the
    // offset to 29. It holds 2, the index of the last of three frames. A longer world name would
    // move it.
    EXPECT_EQ(u32_at(std::vector<std::uint8_t>(plain.begin() + 29, plain.begin() + 33), 0), 2u) << "last frame";
}

TEST(Replay, NamesKeepLettersDigitsAndDashes) {
    struct Case {
        const char* name;
        const char* file;
    };
    // The accented letter takes two bytes in UTF-8 yet becomes one underscore, so the replacement
    // works by character and not by byte. Dots and slashes are replaced too, which keeps "../x"
    // from naming another folder.
    for (const Case& c : {Case{"my-world-42", "my-world-42.morreplay"}, Case{"a b_c.d", "a_b_c_d.morreplay"},
                          Case{"caf\u00e9", "caf_.morreplay"}, Case{"../x", "___x.morreplay"}})
        EXPECT_EQ(replay::file_name(c.name), c.file) << c.name;
}

TEST(Replay, F4RecordsSinglePlayerPlayAndReplacesTheFile) {
    test::TempWorlds worlds;
    WorldMeta meta = WorldMeta::create_at("Rec", 0, 4);
    meta.world_type = "flat";
    ASSERT_TRUE(save::save_world_meta("rec", meta));
    auto gs = GameState::create(nullptr);
    gs->trial.profile_dir = worlds.dir() / "profile";
    gs->display.settings.render_distance = 1;
    gs->enter_world("rec");
    test::load_fully(*gs);
    replay::toggle(*gs);
    ASSERT_TRUE(gs->replay.recorder);
    EXPECT_EQ(gs->hud.play.toast->text, "\u25cf Recording replay \u2014 F4 to stop");
    EXPECT_FALSE(gs->replay.recorder->world_archive.empty());
    for (int i = 0; i < 5; ++i) {
        gs->tick();
        replay::record_step(*gs);
    }
    // A frame holds the player's own edit, not what the world changed by itself.
    const BlockPos floor{0, floor_height(*gs), 3};
    const BlockChange placed{floor.x, floor.y + 1, floor.z, block::STONE, 0};
    // Pushed straight into the simulation's change list, as water flowing by itself would be. The
    // next frame must leave it out.
    gs->sim.changes.push_back({5, floor.y + 1, 5, block::WATER, 0});
    {
        PlayWorld pw{gs->sim, gs->players.slots, gs->hud.play, gs->sim.changes};
        EditScope edit(pw);
        gs->players.slots[0].inventory.slots[0] = ItemStack{Item::block(block::STONE), 1};
        gs->players.slots[0].hotbar_slot = 0;
        // The stone goes against the top face of the floor block, so it lands at floor.y + 1, the
        // position that placed describes.
        ASSERT_EQ(edits::place_block(edit.ctx, 0, {floor, {0, 1, 0}, block::STONE}), edits::PlaceOutcome::Placed);
    }
    replay::record_step(*gs);
    EXPECT_EQ(gs->replay.recorder->frames.back().block_changes, std::vector<BlockChange>{placed});
    // No edit happens between these two steps, so an entry here would mean that the first step
    // left the edit behind to be recorded again.
    replay::record_step(*gs);
    EXPECT_TRUE(gs->replay.recorder->frames.back().block_changes.empty()) << "an edit is kept once";

    // Set just before the stop with no tick between, so the file name ends in exactly this number.
    gs->hud.play.input_sequence = 42;
    replay::toggle(*gs);
    EXPECT_FALSE(gs->replay.recorder);
    const std::string toast = gs->hud.play.toast->text;
    EXPECT_TRUE(toast.starts_with("\u23f9 Replay saved: ")) << toast;
    // Five steps in the loop and two around the edit make seven.
    EXPECT_TRUE(toast.ends_with(" (7 frames)")) << toast;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(gs->trial.profile_dir / "replays"))
        files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"rec-42.morreplay"}) << "named after the world and the input count";
}

TEST(Replay, LeavingTheWorldMidRecordingKeepsTheReplay) {
    test::TempWorlds worlds;
    WorldMeta meta = WorldMeta::create_at("Rec", 0, 4);
    meta.world_type = "flat";
    ASSERT_TRUE(save::save_world_meta("rec", meta));
    auto gs = GameState::create(nullptr);
    gs->trial.profile_dir = worlds.dir() / "profile";
    gs->display.settings.render_distance = 1;
    gs->enter_world("rec");
    test::load_fully(*gs);
    replay::toggle(*gs);
    ASSERT_TRUE(gs->replay.recorder);
    for (int i = 0; i < 3; ++i) {
        gs->tick();
        replay::record_step(*gs);
    }
    // Leaves with no second toggle and passes no message of its own, so the status checked below
    // comes from the recording being closed on the way out.
    return_to_lobby_with(*gs, std::nullopt);
    EXPECT_FALSE(gs->replay.recorder);
    ASSERT_TRUE(gs->hud.ui.lobby && gs->hud.ui.lobby->status);
    EXPECT_TRUE(gs->hud.ui.lobby->status->starts_with("\u23f9 Replay saved: ")) << *gs->hud.ui.lobby->status;
    EXPECT_TRUE(gs->hud.ui.lobby->status->ends_with(" (3 frames)")) << *gs->hud.ui.lobby->status;
    // Counts the directory's entries up to the empty end iterator. Exactly one file must have been
    // written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(gs->trial.profile_dir / "replays"), {}), 1);
}

}  // namespace
}  // namespace morvatel
