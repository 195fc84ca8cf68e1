// The Workshop under the player's hands: the Bellows' refusals and cage,
// the figure on the stand, cell edits, pinning, and what a blow-up does to
// the meshing of its section.
#include <gtest/gtest.h>

#include "app/game_state.hpp"
#include "app/command_handback.hpp"
#include "app/workshop_frame.hpp"
#include "sim/plans/workshop.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

constexpr BlockPos BLOCK{2, 80, 2};

// A headless Workshop: the void floor at y 79, one stone on it, the player
// west of it holding the Bellows.
struct Fixture {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);

    Fixture() {
        World& w = gs->sim.world;
        w.is_workshop = true;
        gs->sim.play_mode = PlayMode::Creative;
        for (std::int32_t cx = -1; cx <= 0; ++cx)
            for (std::int32_t cz = -1; cz <= 0; ++cz) w.mark_column_loaded(cx, cz);
        for (int x = -12; x < 12; ++x)
            for (int z = -12; z < 12; ++z) w.set_block(x, workshop_frame::FLOOR_Y, z, block::STONE);
        w.set_block(BLOCK.x, BLOCK.y, BLOCK.z, block::STONE);
        slot().position = {-1.5f, 80.0f, 2.5f};
        slot().inventory.set_slot(workshop_frame::BELLOWS_SLOT, ItemStack{Item::material(MaterialId::Bellows), 1});
        slot().hotbar_slot = workshop_frame::BELLOWS_SLOT;
    }
    PlayerSlot& slot() { return gs->players.slots[0]; }
    std::string toast() const { return gs->hud.play.toast ? gs->hud.play.toast->text : ""; }
    WorkshopProjects& list() { return gs->sim.workshop_projects; }
    // One frame aiming at `at`, with use held or not, and `ticks` run.
    void frame(std::optional<BlockPos> at, bool use, std::uint32_t ticks = 1) {
        slot().pick_target = at;
        PlayerIntent i;
        i.cursor_captured = true;
        i.secondary_held = use;
        workshop_frame::run_slot(*gs, 0, i);
        gs->clocks.steps_this_frame = ticks;
        workshop_frame::advance(*gs);
    }
    void press(bool PlayerIntent::*key) {
        PlayerIntent i;
        i.cursor_captured = true;
        i.*key = true;
        workshop_frame::run_slot(*gs, 0, i);
    }
};

TEST(WorkshopFrame, BellowsRefusalsLeaveTheListAlone) {
    Fixture f;
    ASSERT_EQ(f.slot().inventory.slots[8]->item.material_id(), MaterialId::Bellows);
    f.frame(BlockPos{2, 79, 2}, true);
    EXPECT_EQ(f.toast(), "Place a block on the floor first, then aim the Bellows at it.");
    EXPECT_TRUE(f.list().projects.empty());

    f.gs->sim.world.set_block(4, 82, 0, block::DIRT);  // one stray block inside the cage
    f.frame(BLOCK, true);
    EXPECT_EQ(f.toast(), "Not enough room — clear a 4×4 space to blow this up.");
    EXPECT_TRUE(f.list().projects.empty());
}

// Facing the stand: the Bellows blows the figure up when it stands nearer
// than the picked block's centre, and lets it down on sneak.
TEST(WorkshopFrame, BellowsAimsAtTheFigureInFrontOfTheBlocks) {
    Fixture f;
    f.slot().position = {0.5f, 80.0f, 2.0f};
    f.slot().yaw = 0;  // looking towards -z, at the figure's chest
    f.slot().pitch = 0;
    const BlockPos nearer{0, 80, 0}, behind{0, 79, -6};
    f.gs->sim.world.set_block(nearer.x, nearer.y, nearer.z, block::STONE);
    f.frame(nearer, true);
    ASSERT_EQ(f.list().projects.size(), 1u);
    EXPECT_FALSE(f.list().projects[0].target.is_avatar()) << "the block in front of the figure is aimed at";
    f.list().projects.clear();

    for (int t = 0; t < 18; ++t) f.frame(behind, true);
    ASSERT_EQ(f.list().projects.size(), 1u);
    const WorkshopProject& figure = f.list().projects[0];
    EXPECT_TRUE(figure.target.is_avatar());
    EXPECT_EQ(figure.origin, (Cell3{0, 80, -4}));
    ASSERT_TRUE(figure.blow_up);
    EXPECT_EQ(figure.blow_up->phase, BlowUpPhase::Locked);
    EXPECT_TRUE(f.toast().empty()) << "no floor message: the floor behind is not the target";

    f.gs->hud.play.sneaking[0] = true;
    f.frame(behind, true, 0);
    EXPECT_EQ(f.list().projects[0].blow_up->phase, BlowUpPhase::Shrinking);
}

// Any local player edits a blown-up block, and a held button keeps editing
// cell after cell without a new press.
TEST(WorkshopFrame, EveryPlayerEditsWhileTheButtonIsHeld) {
    Fixture f;
    workshop::note_blow_up_aim(f.list(), {BLOCK.x, BLOCK.y, BLOCK.z}, {2, 80, -1}, block::STONE);
    workshop::tick_blow_ups(f.list(), 18);
    f.list().symmetry = Symmetry::Off;
    f.gs->players.slots.push_back(PlayerSlot::create(1, {-1.5f, 80.0f, 1.05f}, 1.0f));
    PlayerSlot& two = f.gs->players.slots[1];
    two.yaw = -1.5707964f;  // looking towards +x, into the cage
    two.pitch = 0;
    two.inventory.set_slot(0, ItemStack{Item::material(MaterialId::RedDye), 1});
    two.hotbar_slot = 0;
    PlayerIntent held;
    held.cursor_captured = true;
    held.primary_held = true;
    auto cell = [&](Cell3 c) { return f.list().projects[0].edit->at(c[0], c[1], c[2]); };
    // What is left of the buttons for the rest of the frame.
    auto edit = [&](PlayerIntent i) {
        workshop_frame::edit_before_use(*f.gs, 1, i, true);
        return i;
    };

    EXPECT_FALSE(edit(held).primary_held) << "the attack never reaches what stands behind the cell";
    ASSERT_TRUE(f.list().projects[0].edit);
    EXPECT_EQ(cell({0, 6, 8}), std::optional<std::uint16_t>(147)) << "painted red";

    f.list().edit_mode = EditMode::Sculpt;
    edit(held);
    edit(held);
    EXPECT_FALSE(cell({0, 6, 8}));
    EXPECT_FALSE(cell({1, 6, 8})) << "still held: the next cell goes too";
    EXPECT_TRUE(cell({2, 6, 8}));

    // A right click takes the use input only when it adds a cell.
    PlayerIntent use;
    use.cursor_captured = true;
    use.secondary_held = true;
    EXPECT_FALSE(edit(use).secondary_held) << "a dye adds a cell";
    EXPECT_TRUE(cell({1, 6, 8}));
    two.inventory.slots[0].reset();
    EXPECT_TRUE(edit(use).secondary_held) << "no dye, no edit: the other uses still run";
    // The Bellows edits nothing and leaves the use input alone.
    two.inventory.set_slot(0, ItemStack{Item::material(MaterialId::Bellows), 1});
    const auto before = f.list().projects[0].edit;
    PlayerIntent both = use;
    both.primary_held = true;
    const PlayerIntent left = edit(both);
    EXPECT_TRUE(left.secondary_held);
    EXPECT_FALSE(left.primary_held) << "the cell under the crosshair still takes the attack";
    EXPECT_EQ(f.list().projects[0].edit, before);
}

TEST(WorkshopFrame, CageGrowsAwayFromThePlayer) {
    EXPECT_EQ(workshop_frame::cage_anchor({2, 80, 2}, {-1.5f, 80, 2.5f}), (Cell3{2, 80, -1}));
    EXPECT_EQ(workshop_frame::cage_anchor({2, 80, 2}, {6.0f, 80, 0.0f}), (Cell3{-1, 80, 2}));
}

TEST(WorkshopFrame, HeldBlowUpHidesTheBlockAndRemeshesOnlyOnChange) {
    Fixture f;
    f.gs->streaming.remesh_chunks.clear();
    for (int t = 0; t < 6; ++t) f.frame(BLOCK, true);
    ASSERT_EQ(f.list().projects.size(), 1u);
    EXPECT_TRUE(f.gs->sim.world.workshop_hidden.contains(BLOCK));
    EXPECT_EQ(f.gs->streaming.remesh_chunks.size(), 1u);
    f.gs->streaming.remesh_chunks.clear();
    // A frame without a tick changes nothing, and holding on re-meshes nothing.
    f.frame(BLOCK, true, 0);
    f.frame(BLOCK, true);
    EXPECT_TRUE(f.gs->streaming.remesh_chunks.empty());
    // Let go: it shrinks away and the block shows again.
    for (int t = 0; t < 9; ++t) f.frame(BLOCK, false);
    EXPECT_TRUE(f.list().projects.empty());
    EXPECT_FALSE(f.gs->sim.world.workshop_hidden.contains(BLOCK));
    EXPECT_EQ(f.gs->streaming.remesh_chunks.size(), 1u);
}

TEST(WorkshopFrame, PinNeedsOneClearTarget) {
    Fixture f;
    // Two locked blow-ups, neither aimed at.
    for (Cell3 o : {Cell3{2, 80, 2}, Cell3{-8, 80, -8}}) {
        workshop::note_blow_up_aim(f.list(), o, o, block::STONE);
        workshop::tick_blow_ups(f.list(), 18);
    }
    f.slot().hotbar_slot = 0;
    f.slot().yaw = 0;
    f.slot().pitch = 1.5f;  // looking up, at nothing
    f.press(&PlayerIntent::key_p);
    EXPECT_EQ(f.toast(), "Aim at a blown-up block to pin it.");
    EXPECT_TRUE(f.gs->sim.world.overrides.block_layers.empty());

    // With one left it pins wherever the crosshair is, once it has been
    // painted, and stone wears it.
    f.list().projects.pop_back();
    f.press(&PlayerIntent::key_p);
    EXPECT_EQ(f.toast(), "Nothing to pin yet \u2014 paint or sculpt the blown-up block first.");
    EXPECT_TRUE(f.gs->sim.world.overrides.block_layers.empty());
    f.list().projects[0].edit = EditBuffer::filled(block::STONE);
    f.press(&PlayerIntent::key_p);
    EXPECT_EQ(f.toast(), "Pinned \u2014 every block of that type now wears your design.");
    EXPECT_TRUE(f.gs->sim.world.overrides.block_layers.contains({block::STONE, 0}));
    EXPECT_EQ(f.list().projects[0].blow_up->phase, BlowUpPhase::Shrinking);
}

TEST(WorkshopFrame, MirrorAndModeKeys) {
    Fixture f;
    f.slot().hotbar_slot = 0;
    f.press(&PlayerIntent::cycle_mirror);
    EXPECT_EQ(f.toast(), "Mirror: off");
    f.press(&PlayerIntent::key_v);
    EXPECT_EQ(f.toast(), "Sculpt mode — left-click carves; dye + right-click adds");
}

// /ws edit opens the painter on stone; a painted pixel pinned becomes the
// design every stone wears, and the room's chunks are drawn again with it.
TEST(WorkshopFrame, PainterPinDressesEveryStone) {
    Fixture f;
    commands::CommandResult r = run_chat_command(*f.gs, "/ws edit stone");
    ASSERT_TRUE(std::holds_alternative<commands::result::OpenPainter>(r));
    ASSERT_TRUE(f.gs->workshop.painter.open);
    EXPECT_TRUE(f.gs->p0_ui_modal_open()) << "the world waits behind the painter";
    f.gs->workshop.painter.colour = 9;
    f.gs->workshop.painter.paint_pixel(0, 3, 3);
    f.gs->streaming.remesh_chunks.clear();
    EXPECT_TRUE(workshop_frame::pin_painter(*f.gs));
    EXPECT_FALSE(f.gs->workshop.painter.open);
    EXPECT_EQ(f.gs->workshop.painter.colour, 9u);
    EXPECT_TRUE(f.gs->sim.world.overrides.block_layers.contains({block::STONE, 0}));
    EXPECT_FALSE(f.gs->streaming.remesh_chunks.empty());

    // A pin with nothing to pin still closes.
    f.gs->workshop.painter.open = true;
    EXPECT_FALSE(workshop_frame::pin_painter(*f.gs));
    EXPECT_FALSE(f.gs->workshop.painter.open);
}

}  // namespace
}  // namespace morvatel
