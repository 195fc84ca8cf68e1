// Blow-ups, cell edits and pinning in the Workshop, and the saved form of
// the project list.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "save/save_fixture.hpp"
#include "save/worlds_folder.hpp"
#include "test_paths.hpp"
#include "sim/step/saving.hpp"
#include "sim/plans/workshop.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;
namespace ws = morvatel::workshop;

namespace {

constexpr Cell3 ORIGIN{0, 64, 0};
// Low corner of the blown-up cage. Its 16 cells a side are a quarter block each, so along x it
// runs from -1 to 3.
constexpr Cell3 ANCHOR{-1, 64, -1};

// Uses at(), so an empty list throws instead of reading out of bounds. It does not check that
// there is just one project.
WorkshopProject& only(WorkshopProjects& l) { return l.projects.at(0); }

// A locked blow-up of stone at the origin.
WorkshopProjects locked_stone() {
    // One noted aim and a single advance of 18 ticks carry the block through its whole growth. The
    // project gets id 0, which the edit tests rely on.
    WorkshopProjects l;
    ws::note_blow_up_aim(l, ORIGIN, ANCHOR, block::STONE);
    ws::tick_blow_ups(l, 18);
    return l;
}

}  // namespace

TEST(WorkshopBlowUp, AimAtAnExistingProjectOnlyHoldsIt) {
    struct Case {
        const char* name;
        ProjectState existing;
        std::size_t projects_after;
    };
    // A parked project for the same block takes the aim itself, so the list stays at one and no
    // blow-up starts. A pinned one does not stand in the way: the aim appends a second project
    // with its own blow-up.
    for (const Case& c : {Case{"parked", ProjectState::Parked, 1}, Case{"pinned", ProjectState::Pinned, 2}}) {
        WorkshopProjects l;
        ws::add(l, {WorkshopTarget::Block{block::STONE}}, 0, ORIGIN);
        l.projects[0].state = c.existing;
        ws::note_blow_up_aim(l, ORIGIN, ANCHOR, block::STONE);
        EXPECT_EQ(l.projects.size(), c.projects_after) << c.name;
        EXPECT_FALSE(l.projects[0].blow_up) << c.name;
        if (c.projects_after == 2) {
            EXPECT_TRUE(l.projects[1].blow_up) << c.name;
            // Ids count up from 0, and the project added by hand already has 0.
            EXPECT_EQ(l.projects[1].id, 1u);
        }
    }
}

TEST(WorkshopBlowUp, GrowthStepsAndLock) {
    struct Case {
        std::uint32_t ticks;
        ProjectState state;
        std::uint8_t inflation;
        BlowUpPhase phase;
    };
    // Growth has three steps of six ticks, each adding 2 to inflation: 2 at tick 6, 4 at 12, 6 at
    // 18, where it locks. At tick 5 the project is still parked with 0, and 400 ticks must end
    // just where 18 do.
    for (const Case& c : {Case{5, ProjectState::Parked, 0, BlowUpPhase::Growing},
                          Case{6, ProjectState::BlownUp, 2, BlowUpPhase::Growing},
                          Case{12, ProjectState::BlownUp, 4, BlowUpPhase::Growing},
                          Case{18, ProjectState::BlownUp, 6, BlowUpPhase::Locked},
                          Case{400, ProjectState::BlownUp, 6, BlowUpPhase::Locked}}) {
        WorkshopProjects l;
        ws::note_blow_up_aim(l, ORIGIN, ANCHOR, block::STONE);
        // Held through every tick, as a frame's aim does; a long advance in one call.
        const std::uint32_t calls = c.ticks > 18 ? 1 : c.ticks, per_call = c.ticks > 18 ? c.ticks : 1;
        for (std::uint32_t t = 0; t < calls; ++t) {
            // The aim has to be noted again before each tick call. Without that the blow-up
            // shrinks away instead of growing on, as the last part of the release test shows.
            ws::note_blow_up_aim(l, ORIGIN, ANCHOR, block::STONE);
            ws::tick_blow_ups(l, per_call);
        }
        EXPECT_EQ(only(l).state, c.state) << c.ticks;
        EXPECT_EQ(only(l).inflation, c.inflation) << c.ticks;
        // The blow-up record stays in place after locking, so its phase can still be read.
        EXPECT_EQ(only(l).blow_up->phase, c.phase) << c.ticks;
        // The counter stops at 18, even when one call advances 400 ticks.
        EXPECT_LE(only(l).blow_up->grow_ticks, 18u);
    }
}

TEST(WorkshopBlowUp, ReleasedEarlyShrinksAndIsGone) {
    WorkshopProjects l;
    ws::note_blow_up_aim(l, ORIGIN, ANCHOR, block::STONE);
    // Five ticks stop one short of the first growth step, so the block has not yet gained any
    // inflation when it is let go.
    for (int t = 0; t < 5; ++t) {
        ws::note_blow_up_aim(l, ORIGIN, ANCHOR, block::STONE);
        ws::tick_blow_ups(l, 1);
    }
    ws::note_blow_up_release(l, ORIGIN);
    ws::tick_blow_ups(l, 1);
    ASSERT_EQ(only(l).blow_up->phase, BlowUpPhase::Shrinking);
    EXPECT_NEAR(only(l).blow_up->scale, 1.9722f, 1e-4f);
    // From the release, one tick starts the shrink, six more leave the project in the list, and
    // the eighth removes it.
    ws::tick_blow_ups(l, 6);
    EXPECT_EQ(l.projects.size(), 1u);
    ws::tick_blow_ups(l, 1);
    EXPECT_TRUE(l.projects.empty());
    // A longer advance than the shrink left finishes it in one call.
    WorkshopProjects m;
    ws::note_blow_up_aim(m, ORIGIN, ANCHOR, block::STONE);
    ws::tick_blow_ups(m, 1);
    // No aim was noted since the tick before, so the blow-up shrinks without any release call.
    // Otherwise the 102 ticks in all would have locked it.
    ws::tick_blow_ups(m, 1);
    ws::tick_blow_ups(m, 100);
    EXPECT_TRUE(m.projects.empty());
}

TEST(WorkshopEdit, SymmetryTouchesMirroredCells) {
    struct Case {
        Symmetry symmetry;
        Cell3 cell;
        std::vector<Cell3> touched;
    };
    // Mirroring maps a coordinate c to 15 - c and leaves the height alone. LeftRight turns x 7
    // into 8; AllSides takes the corner (0, 6, 0) to all four corners of that layer.
    for (const Case& c :
         {Case{Symmetry::Off, {3, 5, 4}, {{3, 5, 4}}},
          Case{Symmetry::LeftRight, {7, 2, 9}, {{7, 2, 9}, {8, 2, 9}}},
          Case{Symmetry::AllSides, {0, 6, 0}, {{0, 6, 0}, {0, 6, 15}, {15, 6, 15}, {15, 6, 0}}}}) {
        EditBuffer b = EditBuffer::filled(block::STONE);
        ASSERT_TRUE(ws::apply(b, c.cell, EditOp::Paint, block::DIRT, c.symmetry));
        // Counting the whole grid catches cells painted by mistake, which the check of the listed
        // cells alone would not.
        std::size_t painted = 0;
        for (const auto& cell : b.cells) painted += cell == block::DIRT ? 1 : 0;
        EXPECT_EQ(painted, c.touched.size());
        for (const Cell3& t : c.touched) EXPECT_EQ(b.at(t[0], t[1], t[2]), block::DIRT);
        // Painting changes colours but not the shape, so the buffer does not count as sculpted.
        EXPECT_FALSE(b.sculpted);
    }
}

TEST(WorkshopEdit, FirstEditFillsTheCubeAndOnlyLockedBlocksEdit) {
    WorkshopProjects l = locked_stone();
    // Keeps the removal to the one named cell, with no mirrored cells carved along with it.
    l.symmetry = Symmetry::Off;
    const std::uint32_t id = only(l).id;
    // There is no edit buffer until this call. It is filled with the project's own block first,
    // which is why the neighbour at (5, 4, 4) reads as stone afterwards.
    ASSERT_TRUE(ws::apply_edit(l, id, {4, 4, 4}, EditOp::Remove, 0));
    ASSERT_TRUE(only(l).edit);
    EXPECT_TRUE(only(l).edit->sculpted);
    EXPECT_FALSE(only(l).edit->at(4, 4, 4));
    EXPECT_EQ(only(l).edit->at(5, 4, 4), block::STONE);
    // Outside the grid nothing is added.
    EXPECT_FALSE(ws::apply_edit(l, id, {16, 4, 4}, EditOp::Add, block::DIRT));
    // No project has this id, so the edit is refused.
    EXPECT_FALSE(ws::apply_edit(l, id + 7, {1, 1, 1}, EditOp::Paint, block::DIRT));

    WorkshopProjects growing;
    // Only aimed at and never ticked, so it is not locked. The refused edit must not leave an
    // empty or filled buffer behind either.
    ws::note_blow_up_aim(growing, ORIGIN, ANCHOR, block::STONE);
    EXPECT_FALSE(ws::apply_edit(growing, 0, {1, 1, 1}, EditOp::Paint, block::DIRT));
    EXPECT_FALSE(growing.projects[0].edit);

    WorkshopProjects painted = locked_stone();
    ASSERT_TRUE(ws::apply_edit(painted, 0, {1, 1, 1}, EditOp::Paint, block::DIRT));
    EXPECT_FALSE(painted.projects[0].edit->sculpted);
}

TEST(WorkshopEdit, FacesAndMicroModelFromTheGrid) {
    // Colours are packed with red in the lowest byte and alpha in the highest, so the second value
    // is opaque red.
    auto colour = [](std::uint16_t id) -> std::uint32_t { return id == block::STONE ? 0xFF336699u : 0xFF0000FFu; };
    EditBuffer b = EditBuffer::filled(block::STONE);
    AuthoredFaces faces = ws::to_authored_faces(b, colour);
    for (const auto& f : faces.faces) {
        // 16 × 16 pixels of 4 bytes each.
        ASSERT_EQ(f.size(), 1024u);
        // The bytes are put back together lowest first: 0xFF336699 is stored as 99, 66, 33, FF.
        // The cast on the alpha byte matters, since 255 shifted left by 24 does not fit a signed
        // int.
        for (std::size_t i = 0; i < f.size(); i += 4)
            ASSERT_EQ(f[i] | f[i + 1] << 8 | f[i + 2] << 16 | static_cast<std::uint32_t>(f[i + 3]) << 24, 0xFF336699u);
    }
    // The side image reads the x = 15 layer with height as the row.
    ws::apply(b, {15, 2, 9}, EditOp::Paint, block::DIRT, Symmetry::Off);
    ws::apply(b, {3, 15, 7}, EditOp::Remove, 0, Symmetry::Off);
    faces = ws::to_authored_faces(b, colour);
    // Row y 2 and column z 9 give pixel 41, and its first byte is red: 0xFF for dirt, where stone
    // would leave 0x99.
    EXPECT_EQ(faces.faces[4][(2 * 16 + 9) * 4], 0xFF);
    // Both side faces get the same image, even though only the x 15 layer was painted.
    EXPECT_EQ(faces.faces[5], faces.faces[4]);
    // On the top image z is the row and x the column, so the cell (3, 15, 7) is pixel 115. The
    // added 3 picks its alpha byte.
    EXPECT_EQ(faces.faces[0][(7 * 16 + 3) * 4 + 3], 0);  // carved: transparent

    MicroModelData m = ws::to_micro_model(b);
    EXPECT_EQ(m.resolution, 16);
    // 16 × 16 × 16 is 4096 cells, less the one carved out above.
    EXPECT_EQ(m.voxels.size(), 4095u);
    EXPECT_EQ(m.voxels[0].mx, 0);
    // Voxels are listed with x running fastest, so the second entry is the next cell along x.
    EXPECT_EQ(m.voxels[1].mx, 1);
}

TEST(WorkshopPick, RayThroughTheCage) {
    WorkshopProjects l = locked_stone();
    // From outside, looking along +x at cell row y=1, z=2.
    auto hit = ws::pick_locked_cell(l, {-5.0f, 64.3f, -0.4f}, {2.0f, 0.0f, 0.0f});
    ASSERT_TRUE(hit);
    // Cells are a quarter block: y is (64.3 - 64) / 0.25 = 1.2, so row 1, and z is (-0.4 + 1) /
    // 0.25 = 2.4, so row 2.
    EXPECT_EQ(hit->cell, (Cell3{0, 1, 2}));
    EXPECT_EQ(hit->normal, (Cell3{-1, 0, 0}));
    // The adjacent cell is the hit cell plus the normal. On the outer face that is x -1, which
    // lies outside the grid.
    EXPECT_EQ(hit->adjacent, (Cell3{-1, 1, 2}));
    // The distance is in blocks, from x -5 to the cage face at -1. The direction has length 2, so
    // without normalising the answer would be 2.
    EXPECT_NEAR(hit->distance, 4.0f, 1e-5f);
    // An add through the outside neighbour changes nothing.
    EXPECT_FALSE(ws::apply_edit(l, hit->project_id, hit->adjacent, EditOp::Add, block::DIRT));

    // Carved cells are passed through.
    l.symmetry = Symmetry::Off;
    ws::apply_edit(l, 0, {0, 1, 2}, EditOp::Remove, 0);
    hit = ws::pick_locked_cell(l, {-5.0f, 64.3f, -0.4f}, {1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->cell, (Cell3{1, 1, 2}));
    EXPECT_EQ(hit->normal, (Cell3{-1, 0, 0}));
    // With the first cell carved, the ray goes on to the next one, a quarter block farther.
    EXPECT_NEAR(hit->distance, 4.25f, 1e-5f);

    // From inside, the eye's own cell with the normal on the dominant axis.
    hit = ws::pick_locked_cell(l, {1.1f, 65.6f, 0.6f}, {0.0f, -1.0f, 0.2f});
    ASSERT_TRUE(hit);
    // The eye is 2.1, 1.6 and 1.6 blocks from the cage corner. Divided by 0.25 that is 8.4, 6.4
    // and 6.4, so cell (8, 6, 6).
    EXPECT_EQ(hit->cell, (Cell3{8, 6, 6}));
    // The view is mostly downward, so the normal points back up against it. The smaller z part has
    // no effect.
    EXPECT_EQ(hit->normal, (Cell3{0, 1, 0}));
    EXPECT_FLOAT_EQ(hit->distance, 0.0f);

    EXPECT_FALSE(ws::pick_locked_cell(l, {-5.0f, 64.3f, -0.4f}, {-1.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(ws::pick_locked_cell(l, {-5.0f, 64.3f, -0.4f}, {0.0f, 0.0f, 0.0f}));
}

// The figure stands a quarter turn round: its narrow side faces along x.
TEST(WorkshopPick, TheStandFigure) {
    constexpr std::array<float, 3> BASE{0.5f, 80.0f, -3.5f};
    constexpr float YAW = 1.5707964f;
    struct Case {
        std::array<float, 3> eye, direction;
        float scale;
        std::optional<float> distance;
    };
    // The distances give the figure's size: from z 2 to its front at -3.25 is 5.25, and from x 5
    // to its side at 1 is 4, so it reaches 0.25 along z and 0.5 along x from the base. Scale 2
    // doubles this, which moves the front to z -3 and the hit to 5.0.
    const Case cases[] = {
        {{0.5f, 81.6f, 2.0f}, {0, 0, -1}, 1, 5.25f},   // face on, through the chest
        {{0.9f, 80.1f, 2.0f}, {0, 0, -1}, 1, 5.25f},   // near the edge of its width
        {{1.1f, 81.0f, 2.0f}, {0, 0, -1}, 1, {}},      // beside it
        {{5.0f, 81.0f, -3.7f}, {-1, 0, 0}, 1, 4.0f},   // from the side, within its depth
        {{5.0f, 81.0f, -3.2f}, {-1, 0, 0}, 1, {}},     // past its depth
        {{0.5f, 82.0f, 2.0f}, {0, 0, -1}, 1, {}},      // over its head
        {{0.5f, 83.0f, 2.0f}, {0, 0, -1}, 2, 5.0f},    // blown up twice as big
        {{0.5f, 81.0f, -3.5f}, {0, 0, -1}, 1, {}},     // from inside
        {{0.5f, 81.6f, 2.0f}, {0, 0, 1}, 1, {}},       // looking away
        {{0.5f, 81.0f, 2.0f}, {0, 0, 0}, 1, {}},       // no direction
    };
    for (const Case& c : cases) {
        const auto hit = ws::pick_avatar_mannequin(c.eye, c.direction, BASE, YAW, c.scale);
        // Must stop the test on a mismatch, because the distance is read below whenever there is a
        // hit.
        ASSERT_EQ(hit.has_value(), c.distance.has_value()) << c.eye[0] << " " << c.eye[1] << " " << c.eye[2];
        if (hit) {
            EXPECT_NEAR(*hit, *c.distance, 1e-4f);
        }
    }
}

TEST(WorkshopPin, PaintedBlockBecomesTheActiveDesign) {
    OverrideRegistry reg;
    WorkshopProject p;
    p.target.v = WorkshopTarget::Block{block::STONE};
    // The project has a block but no paint yet, so there is nothing to commit.
    EXPECT_FALSE(ws::commit_project_override(p, reg, ws::FIRST_DESIGN_LAYER));
    p.paint.v = WorkshopPaint::Faces{AuthoredFaces::blank()};
    ASSERT_TRUE(ws::commit_project_override(p, reg, ws::FIRST_DESIGN_LAYER));
    // Six identical faces share one layer.
    EXPECT_EQ(reg.pixels.size(), 1u);
    // Layers are looked up by block and face number. Any of the six faces would give this first
    // layer, as they share it.
    EXPECT_EQ(reg.block_layers.at({block::STONE, 3}), ws::FIRST_DESIGN_LAYER);
    // The paint is still there, so it is the avatar target alone that makes the commit fail.
    p.target.v = WorkshopTarget::Avatar{};
    EXPECT_FALSE(ws::commit_project_override(p, reg, ws::FIRST_DESIGN_LAYER));
}

TEST(WorkshopCapture, OffsetsComeFromTheCorner) {
    World w;
    w.mark_column_loaded(0, 0);
    w.set_block(3, 66, 2, block::STONE);
    w.set_block(4, 67, 3, block::STONE);
    // A box of size 0 gives no plan, and neither does the next one, which has a valid size but no
    // blocks in it.
    EXPECT_FALSE(ws::capture_box_as_plan(w, {1, 64, 0}, 0));
    EXPECT_FALSE(ws::capture_box_as_plan(w, {8, 64, 8}, 4));
    auto plan = ws::capture_box_as_plan(w, {1, 64, 0}, 16);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->cells.size(), 2u);
    // Offsets are world cell minus corner: 3 - 1, 66 - 64 and 2 - 0 all give 2.
    EXPECT_EQ(plan->cells[0].rx, 2);
    EXPECT_EQ(plan->cells[0].ry, 2);
    EXPECT_EQ(plan->cells[0].rz, 2);
    // The plan is as large as its farthest block needs, not as the box of 16: the second block
    // sits at offset 3 on each axis, so each side is 3 + 1 = 4.
    EXPECT_EQ(plan->width, 4);
    EXPECT_EQ(plan->height, 4);
    EXPECT_EQ(plan->depth, 4);
    EXPECT_EQ(plan->name, "Workshop reshape");
}

class WorkshopSave : public WorldsDirTest {};

TEST_F(WorkshopSave, PinnedAndMobProjectsComeBackAvatarsDoNot) {
    SimState live;
    live.world.mark_column_loaded(0, 0);
    live.world.set_block(1, 63, 1, block::STONE);
    auto& l = live.workshop_projects;
    ws::add(l, {WorkshopTarget::Block{block::STONE}}, 0, {1, 2, 3});
    l.projects[0].state = ProjectState::Pinned;
    l.projects[0].paint.v = WorkshopPaint::Faces{AuthoredFaces::blank()};
    l.projects[0].paint.v = WorkshopPaint::Faces{[] {
        AuthoredFaces f = AuthoredFaces::blank();
        // One byte that differs from a blank face, so a load that gave back blank faces would fail
        // the comparison.
        f.faces[2][5] = 77;
        return f;
    }()};
    ws::add(l, {WorkshopTarget::Mob{MobType::Pig}}, 0, {4, 5, 6});
    l.projects[1].paint.v = WorkshopPaint::Mob{{{2, AuthoredFaces::blank()}}};
    ws::note_avatar_blow_up_locked(l, {0, 64, 0});
    // Set to something other than AllSides, so the check after loading shows that this setting is
    // not kept with the world.
    l.symmetry = Symmetry::Off;
    live.exhibits.push_back(Exhibit{.x = 1, .image_ref = "a.png", .width = 1, .height = 1});
    live.exhibits.push_back(Exhibit{.x = 2, .image_ref = "b.png", .width = 1, .height = 1});
    PlayerRecord player;
    ASSERT_TRUE(sim::save_world(live, {&player}, "ws", std::nullopt));

    SimState back;
    ASSERT_TRUE(sim::load_world(back, "ws", false));
    const auto& b = back.workshop_projects;
    ASSERT_EQ(b.projects.size(), 2u);
    // The avatar project took id 2 and is not restored, yet the counter still comes back as 3, so
    // its id is not handed out again.
    EXPECT_EQ(b.next_id, 3u);
    EXPECT_EQ(b.projects[0], l.projects[0]);
    EXPECT_EQ(b.projects[1], l.projects[1]);
    EXPECT_EQ(b.symmetry, Symmetry::AllSides);
    EXPECT_EQ(back.exhibits.size(), 2u);
}

// The record a game wrote before it kept projects: an empty list and its
// next id where today's list goes.
TEST_F(WorkshopSave, AWorldSavedBeforeProjectsWereKeptStillLoads) {
    std::filesystem::create_directories(root / "old");
    std::filesystem::copy_file(std::string(test::source_dir()) + "/tests/save/golden/world_before_workshop.dat",
                               root / "old" / "world.dat");
    SimState back;
    ASSERT_TRUE(sim::load_world(back, "old", false));
    EXPECT_TRUE(back.workshop_projects.projects.empty());
    EXPECT_EQ(back.workshop_projects.symmetry, Symmetry::AllSides);
    EXPECT_TRUE(back.exhibits.empty());
    // The seed shows that the rest of the old record is still read correctly around the missing
    // list.
    EXPECT_EQ(back.biomes.seed, 42u);

    // The old world must also be writable: a project is added, the save goes over the old record,
    // and a second load has to bring the project back.
    ws::add(back.workshop_projects, {WorkshopTarget::Block{block::STONE}}, 0, {1, 2, 3});
    PlayerRecord player;
    ASSERT_TRUE(sim::save_world(back, {&player}, "old", std::nullopt));
    SimState again;
    ASSERT_TRUE(sim::load_world(again, "old", false));
    EXPECT_EQ(again.workshop_projects.projects, back.workshop_projects.projects);
}

TEST(WorkshopRecord, DamagedRecordsFailTheRead) {
    WorkshopProjects l;
    ws::add(l, {WorkshopTarget::Block{block::STONE}}, 0, {1, 2, 3});
    l.projects[0].paint.v = WorkshopPaint::Faces{AuthoredFaces::blank()};
    Writer w;
    l.encode(w);
    {
        // The undamaged record must decode first. Otherwise the failures below could come from the
        // encoding and not from the damage.
        Reader r(w.bytes);
        EXPECT_EQ(WorkshopProjects::decode(r).projects, l.projects);
        EXPECT_TRUE(r.ok());
    }
    // A 3-byte face: never used as a full image.
    WorkshopProjects short_face = l;
    // The encoder writes the short face as it stands, so refusing it is left to the decoder, which
    // hands back an empty list and marks the reader as failed.
    std::get<WorkshopPaint::Faces>(short_face.projects[0].paint.v).faces.faces[1].resize(3);
    Writer s;
    short_face.encode(s);
    Reader r(s.bytes);
    EXPECT_TRUE(WorkshopProjects::decode(r).projects.empty());
    EXPECT_FALSE(r.ok());
    // A state past Pinned.
    std::vector<std::uint8_t> bad = w.bytes;
    // The sum is 35, the offset of the first project's state byte, built from the sizes of what is
    // written before it. A change to the layout ahead of that byte has to be followed here, or the
    // test damages some other field.
    bad[8 + 4 + 4 + 2 + 4 + 12 + 1] = 3;
    Reader rb(bad);
    // The decoded list is dropped on purpose: only the reader's own flag tells whether the state
    // was accepted.
    WorkshopProjects::decode(rb);
    EXPECT_FALSE(rb.ok());
}
