/*
 * Covers local players sharing one screen: which pad drives which slot, how pads join and leave
 * during play, and what a leaver's belongings turn into. A slot is only a position in the list and
 * shifts when someone leaves, whereas a TradeOwner stays with its player, so plots, jars and
 * graves are checked against owners. The drop-in tests enter a world, press buttons and run
 * frames, and two of them save and then restore into a fresh GameState to show that ownership
 * survives. The last test reads the owners record straight from disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/gamepad_play.hpp"
#include "app/menu_flow.hpp"
#include "app/play_frame.hpp"
#include "app/world_entry.hpp"
#include "pads_fixture.hpp"
#include "sim/edits/edits.hpp"
#include "sim/step/streaming.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

using test::PadsTest;

TEST(PadNumbering, WhichPadDrivesWhichPlayer) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::size_t>> slot_pads;  // what each slot joined with
        // The pad expected for each slot, in slot order; nullopt means the slot has none.
        std::vector<std::optional<std::size_t>> want;
    };
    const Case cases[] = {
        {"a lone player also plays with pad 0", {std::nullopt}, {0}},
        {"two players without a pad for player 1: player 2 on pad 0", {std::nullopt, 0}, {std::nullopt, 0}},
        {"player 1 on pad 0, player 2 on pad 1", {0, 1}, {0, 1}},
        {"after a leave every player keeps its own pad", {std::nullopt, 1}, {std::nullopt, 1}},
    };
    for (const Case& c : cases) {
        std::vector<PlayerSlot> slots;
        for (auto p : c.slot_pads) {
            slots.push_back(PlayerSlot::create(static_cast<std::uint32_t>(slots.size()), {0, 80, 0}, 1.0f));
            slots.back().pad = p;
        }
        for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(gamepad_play::slot_pad(slots, i), c.want[i]) << c.name;
    }

    // Player 1 merges the keyboard with its pad; the others never see the keyboard.
    GamepadSystem pads;
    pads.pads.resize(2);
    // The pad keeps its place in the list while unplugged, so index 1 still belongs to player 2.
    pads.pads[1].connected = false;
    pad_axis(pads.pads[0], PadAxis::LeftY, 1.0f);
    InputState keys;
    keys.key_pressed(SDL_SCANCODE_D, {});
    std::vector<PlayerSlot> slots{PlayerSlot::create(0, {}, 1), PlayerSlot::create(1, {}, 1)};
    slots[0].pad = 0;
    slots[1].pad = 1;
    auto intents = gamepad_play::slot_intents(keys, true, pads, slots, TICK_PAD_FRAME_TIME);
    // D is held as well, yet the second component stays 0: the stick replaces the keys' movement
    // and is not added to it.
    EXPECT_EQ(intents[0].movement, (std::array<float, 2>{1.0f, 0.0f})) << "the stick wins over the keys";
    EXPECT_EQ(intents[1], PlayerIntent{}) << "an unplugged pad stands still";
}

// The fixture's frame(n) runs one frame with n simulation steps. Joins and loading are handled
// even with frame(0), while flying and walking need a step.
class DropIn : public PadsTest {
protected:
    // A creative world in play with the first player on the keyboard.
    void enter_world(std::size_t n_pads) {
        start(n_pads);
        gs->display.settings.render_distance = 4;
        gs->world_session.name = "sofa";
        gs->world_session.in_play = true;
        world_entry::enter(*gs, gs->hud.play, "sofa", false);
        gs->sim.play_mode = PlayMode::Creative;
        gs->mode = PlayingMode{};
        frame(0);  // the whole load runs in the first playing frame
        ASSERT_FALSE(gs->sim.world.loaded_columns.empty());
    }
};

TEST_F(DropIn, PadsJoinAndDriveOnlyTheirOwnPlayer) {
    enter_world(2);
    press(0, SDL_CONTROLLER_BUTTON_A);
    frame(0);
    ASSERT_EQ(gs->players.slots.size(), 2u);
    EXPECT_EQ(gs->players.slots[1].pad, 0u);
    ASSERT_TRUE(gs->hud.play.toast);
    EXPECT_EQ(gs->hud.play.toast->text, "Player 2 joined!");
    // The log counts controllers from 0, while the toast counts players from 1.
    EXPECT_EQ(count("Player 2 joined via controller 0!"), 1u);
    EXPECT_EQ(gs->display.screens.size(), 2u);

    press(1, SDL_CONTROLLER_BUTTON_A);
    frame(0);
    ASSERT_EQ(gs->players.slots.size(), 3u);
    EXPECT_EQ(gs->players.slots[2].pad, 1u);
    EXPECT_EQ(gs->hud.play.toast->text, "Player 3 joined!");
    // Owners must differ, or the two players would share plots and jars.
    EXPECT_NE(gs->players.slots[1].owner, gs->players.slots[2].owner);

    // A double tap in a frame without a step waits for exactly one step.
    press(0, SDL_CONTROLLER_BUTTON_A);
    // Pad 0 has an owner now, so the same button no longer joins but gives the double tap that
    // toggles flying.
    press(0, SDL_CONTROLLER_BUTTON_A);
    frame(0);
    EXPECT_FALSE(gs->players.slots[1].flying);
    // Two steps run in this frame, and only the first may see the taps; if both did, flying would
    // go on and straight off again.
    frame(2);
    EXPECT_TRUE(gs->players.slots[1].flying) << "toggled once, not twice";
    frame(1);
    EXPECT_TRUE(gs->players.slots[1].flying) << "not again in a later step";

    std::vector<std::array<float, 3>> before;
    for (const PlayerSlot& s : gs->players.slots) before.push_back(s.position);
    pads[0].axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // stick fully forward
    frame(4);
    // Height is left out, so a player who merely falls does not count as having moved.
    auto moved = [&](std::size_t i) {
        return std::hypot(gs->players.slots[i].position[0] - before[i][0], gs->players.slots[i].position[2] - before[i][2]);
    };
    EXPECT_GT(moved(1), 0.3);
    EXPECT_LT(moved(0), 1e-4);
    EXPECT_LT(moved(2), 1e-4);
}

TEST_F(DropIn, NoJoinWhileCraftingAndAtMostFour) {
    enter_world(4);
    // One player's open crafting screen is enough to keep a new pad out.
    gs->players.slots[0].crafting.open = true;
    press(0, SDL_CONTROLLER_BUTTON_A);
    frame(0);
    EXPECT_EQ(gs->players.slots.size(), 1u);
    gs->players.slots[0].crafting.open = false;
    for (std::size_t p = 0; p < 4; ++p) {
        press(p, SDL_CONTROLLER_BUTTON_A);
        frame(0);
    }
    // The keyboard player and pads 0 to 2 fill the four places, so pad 3 is turned away without a
    // join in the log.
    EXPECT_EQ(gs->players.slots.size(), 4u);
    EXPECT_EQ(count("joined via controller 3"), 0u);
}

TEST_F(DropIn, ALeaverTakesOnlyTheirOwnSlotAndThingsStayWithTheirOwners) {
    enter_world(2);
    press(0, SDL_CONTROLLER_BUTTON_A);
    frame(0);
    ASSERT_EQ(gs->players.slots.size(), 2u);
    // Kept by value, because this player is about to move from slot 1 to slot 0.
    const TradeOwner p2 = gs->players.slots[1].owner;

    // Player 2 claims the land around a marker.
    BlockPos marker{8, 70, 8};
    gs->sim.world.set_block(marker.x, marker.y, marker.z, block::PLOT_MARKER);
    // The plot reaches 16 blocks each way from the marker, here from -8 to 24 on both x and z.
    gs->sim.world.plots.push_back(PlotData{p2, marker, marker.x - 16, marker.x + 16, marker.z - 16, marker.z + 16});
    gs->sim.play_mode = PlayMode::Survival;

    gs->mode = PausedMode{};
    // The offset added to RemovePlayer is the slot to remove. Taking out slot 0 moves player 2
    // down into it, and the game goes from paused back to playing.
    carry_out_pause_action(*gs, menu::pause_code::RemovePlayer + 0, pause_inputs(*gs));
    ASSERT_EQ(gs->players.slots.size(), 1u);
    EXPECT_EQ(gs->players.slots[0].pad, 0u) << "player 2 keeps its pad";
    EXPECT_EQ(gs->players.slots[0].owner, p2);
    EXPECT_TRUE(std::holds_alternative<PlayingMode>(gs->mode));
    EXPECT_EQ(count("Player 1 leaving"), 1u);

    // Asks whether the player in a slot may remove the marker; nullopt means yes, and text is the
    // reason for refusing. The game is a parameter so that the restored one can be asked the same
    // question.
    auto refusal = [&](GameState& g, std::size_t slot) {
        PlayWorld pw = play_frame::world_of(g);
        EditScope edit(pw);
        return edits::access_refusal(edit.ctx, slot, marker, false);
    };
    EXPECT_EQ(refusal(*gs, 0), std::nullopt);

    // Someone new drops in on the free pad: the departed player's number is not theirs.
    press(1, SDL_CONTROLLER_BUTTON_A);
    frame(0);
    ASSERT_EQ(gs->players.slots.size(), 2u);
    EXPECT_EQ(gs->players.slots[1].pad, 1u);
    // A number chosen by free slot or lowest unused value could hand the newcomer the departed
    // player's 0, and with it everything still recorded under that owner.
    EXPECT_NE(gs->players.slots[1].owner, TradeOwner::local(0));
    EXPECT_EQ(refusal(*gs, 1), "Only the plot owner can remove this marker.");

    ASSERT_TRUE(gs->save_current_world());
    const TradeOwner newcomer = gs->players.slots[1].owner;

    // A fresh state holds nothing from the first game, so whatever matches below came through the
    // save. The name and in_play are set before the restore.
    auto loaded = GameState::create(nullptr);
    loaded->world_session.name = "sofa";
    loaded->world_session.in_play = true;
    ASSERT_TRUE(loaded->restore_saved_world());
    ASSERT_EQ(loaded->players.slots.size(), 2u);
    EXPECT_EQ(loaded->players.slots[0].owner, p2) << "the restored player who was player 2";
    EXPECT_EQ(loaded->players.slots[1].owner, newcomer);
    // The marker's column has to be loaded before the plot can be asked about.
    sim::load_column(loaded->sim, sim::column_of(marker.x, marker.z));
    EXPECT_EQ(refusal(*loaded, 0), std::nullopt);
    EXPECT_EQ(refusal(*loaded, 1), "Only the plot owner can remove this marker.");
    // Numbers already given stay retired: a later newcomer is nobody from before.
    EXPECT_EQ(loaded->players.next_owner_number, 3u);
}

// The way a player leaves the sofa: their bag and armour in a grave where they
// stood, their sats and their tip jar's with whoever stays, the jar theirs too,
// and all of it still there after a save and a reload.
TEST_F(DropIn, ALeaversThingsOutliveASaveAndReload) {
    enter_world(2);
    gs->sim.play_mode = PlayMode::Survival;
    press(1, SDL_CONTROLLER_BUTTON_A);
    frame(0);
    ASSERT_EQ(gs->players.slots.size(), 2u);
    // This reference is good only until the player is removed, since that changes the list of
    // slots; nothing below the removal uses it.
    PlayerSlot& leaver = gs->players.slots[1];
    leaver.inventory.set_slot(5, ItemStack{Item::block(block::COBBLESTONE), 40});
    leaver.armour[1] = ArmourItem{ArmourSlot::Chestplate, ArmourMaterial::Iron, 90};
    leaver.sats_tally = 70;
    gs->players.slots[0].sats_tally = 5;
    // The jar stands two blocks to the side, clear of the spot where the leaver's grave is due.
    const BlockPos jar = {floor_to_i32(leaver.position[0]) + 2, 70, floor_to_i32(leaver.position[2])};
    gs->sim.world.set_block(jar.x, jar.y, jar.z, block::TIP_JAR);
    // The jar's 30 and the leaver's 70 make the 100 sats in the notice; with the 5 already held,
    // the player who stays ends on 105.
    gs->sim.world.insert_tip_jar(jar, TipJarData{.owner = leaver.owner, .in_jar = 30});
    const TradeOwner stays = gs->players.slots[0].owner;

    gs->mode = PausedMode{};
    carry_out_pause_action(*gs, menu::pause_code::RemovePlayer + 1, pause_inputs(*gs));
    ASSERT_EQ(gs->players.slots.size(), 1u);
    EXPECT_TRUE(gs->hud.ui.notice.starts_with("Player 2 left. Their things lie in a grave at ")) << gs->hud.ui.notice;
    EXPECT_TRUE(gs->hud.ui.notice.ends_with(
        " Their 1 shop, jar or auction block is Player 1's now. Their 100 sats are yours."))
        << gs->hud.ui.notice;
    // The grave's position is found by searching the block entities, since the notice gives it
    // only as text.
    std::optional<BlockPos> grave;
    for (const auto& [pos, e] : gs->sim.world.block_entities)
        if (e.get_if<GraveData>()) grave = pos;
    ASSERT_TRUE(grave);
    ASSERT_TRUE(gs->save_current_world());

    auto loaded = GameState::create(nullptr);
    loaded->world_session.name = "sofa";
    loaded->world_session.in_play = true;
    ASSERT_TRUE(loaded->restore_saved_world());
    ASSERT_EQ(loaded->players.slots.size(), 1u);
    EXPECT_EQ(loaded->players.slots[0].sats_tally, 105u);
    sim::load_column(loaded->sim, sim::column_of(grave->x, grave->z));
    // The jar's column is loaded separately because it may differ from the grave's.
    sim::load_column(loaded->sim, sim::column_of(jar.x, jar.z));
    ASSERT_TRUE(loaded->sim.world.grave_at(*grave));
    // Counts are summed over the whole grave, so the result does not depend on which slot an item
    // ended up in or whether a stack was split.
    unsigned cobble = 0, armour = 0;
    for (const Slot& slot : loaded->sim.world.grave_at(*grave)->slots) {
        if (slot && slot->item == Item::block(block::COBBLESTONE)) cobble += slot->count;
        if (slot && slot->item.as_armour()) ++armour;
    }
    EXPECT_EQ(cobble, 40u);
    EXPECT_EQ(armour, 1u);
    ASSERT_TRUE(loaded->sim.world.tip_jar_at(jar));
    EXPECT_EQ(loaded->sim.world.tip_jar_at(jar)->owner, stays);
    // The jar must be empty, or its 30 sats would exist twice: here and in the tally.
    EXPECT_EQ(loaded->sim.world.tip_jar_at(jar)->in_jar, 0u);
}

TEST(LocalOwners, BadRecordsAreRefusedAndPlayersOwnByPosition) {
    // In order: not an object, the same owner twice, an owner not below next_owner, owners that
    // are no list, five owners where four can play, and text that is not JSON.
    const char* bad[] = {"[1,2]", "{\"owners\":[0,0],\"next_owner\":2}", "{\"owners\":[5],\"next_owner\":2}",
                         "{\"owners\":\"x\",\"next_owner\":2}", "{\"owners\":[0,1,2,3,4],\"next_owner\":9}", "not json"};
    auto dir = std::filesystem::temp_directory_path() / ("morvatel-owners-" + std::to_string(::getpid()));
    ::setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
    // The variable takes effect only when the settings are read again, both here and after it is
    // unset at the end.
    set_process_settings(settings_from_environment());
    std::filesystem::create_directories(dir / "w");
    for (const char* text : bad) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // it is read.
        std::ofstream(dir / "w" / world_entry::LOCAL_OWNERS_FILE) << text;
        EXPECT_FALSE(world_entry::read_local_owners("w").has_value()) << text;
    }
    // Owners need not be sorted or consecutive: their order is the slot order, so slot 0 belongs
    // to owner 3, and next_owner may lie further ahead.
    std::ofstream(dir / "w" / world_entry::LOCAL_OWNERS_FILE) << "{\"owners\":[3,1],\"next_owner\":5}";
    auto ok = world_entry::read_local_owners("w");
    ASSERT_TRUE(ok && *ok);
    EXPECT_EQ((*ok)->owners, (std::vector<std::uint64_t>{3, 1}));
    EXPECT_EQ((*ok)->next, 5u);
    std::filesystem::remove_all(dir);
    ::unsetenv("MORVATEL_WORLDS_DIR");
    set_process_settings(settings_from_environment());
}

}  // namespace
}  // namespace morvatel
