// Painting a skin on the Workshop's stand: the waiting skin blows the figure
// up, the crosshair paints the texel under it, and pinning wears the result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/game_state.hpp"
#include "app/skin_paint_frame.hpp"
#include "app/workshop_frame.hpp"
#include "items/item_info.hpp"
#include "models/skin_layout.hpp"
#include "models/support/texel_on_quad.hpp"
#include "sim/plans/workshop.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;

std::size_t at(std::int32_t x, std::int32_t y) { return (static_cast<std::size_t>(y) * 64 + x) * 4; }

std::vector<std::array<std::int32_t, 2>> changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::vector<std::array<std::int32_t, 2>> out;
    for (std::int32_t y = 0; y < 64; ++y)
        for (std::int32_t x = 0; x < 64; ++x)
            if (!std::equal(a.begin() + at(x, y), a.begin() + at(x, y) + 4, b.begin() + at(x, y))) out.push_back({x, y});
    return out;
}

// A headless Workshop with the player in front of the stand, eye level with
// the blown-up figure's face, a red dye in hand and a wardrobe in a temp folder.
struct Painter : ::testing::Test {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    fs::path root = fs::temp_directory_path() / ("morvatel-skin-paint-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::uint32_t entry = 0;

    void SetUp() override {
        gs->sim.world.is_workshop = true;
        gs->players.skins.path = root / "profile" / "skins.blob";
        entry = gs->players.skins.wardrobe.add_from_rgba("Mine", texture_gen::default_skin_rgba(), 5);
        PlayerSlot& s = gs->players.slots[0];
        // The middle of the face of the figure blown up four times is 86.3
        // high; the figure faces +z.
        s.position = {0.5f, 86.3f - EYE_HEIGHT, 4.0f};
        s.yaw = 0;
        s.pitch = 0;
        s.inventory.set_slot(0, ItemStack{Item::material(MaterialId::RedDye), 1});
        s.hotbar_slot = 0;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string toast() const { return gs->hud.play.toast ? gs->hud.play.toast->text : ""; }
    SkinPaintSession& session() { return *gs->players.skins.paint.session; }
    void frame(PlayerIntent in = {}) {
        in.cursor_captured = true;
        skin_paint_frame::step(*gs, in);
    }
    void press(bool PlayerIntent::*key) {
        PlayerIntent in;
        in.*key = true;
        frame(in);
    }
    void paint_frame() {
        PlayerIntent in;
        in.primary_held = true;
        frame(in);
    }
    void start() {
        gs->players.skins.paint.pending = SkinPaintTarget{entry, texture_gen::default_skin_rgba()};
        frame();
    }
};

TEST_F(Painter, TheWaitingSkinBlowsUpTheStandAndIsPainted) {
    // Nothing waits: the stand stays as it is.
    frame();
    EXPECT_TRUE(gs->sim.workshop_projects.projects.empty());
    start();
    ASSERT_EQ(gs->sim.workshop_projects.projects.size(), 1u);
    ASSERT_TRUE(gs->players.skins.paint.session);
    EXPECT_FALSE(gs->players.skins.paint.pending);
    EXPECT_EQ(session().entry_id, entry);
    EXPECT_EQ(session().pixels, texture_gen::default_skin_rgba());
    EXPECT_EQ(session().project_id, gs->sim.workshop_projects.projects[0].id);
}

TEST_F(Painter, TheCrosshairPaintsTheFaceTexelUnderIt) {
    start();
    const auto before = session().pixels;
    paint_frame();
    const auto hits = changed(before, session().pixels);
    ASSERT_EQ(hits.size(), 1u);
    // The middle of the face, on the head's front in the skin.
    EXPECT_GE(hits[0][0], 11);
    EXPECT_LE(hits[0][0], 12);
    EXPECT_GE(hits[0][1], 11);
    EXPECT_LE(hits[0][1], 12);
    const auto red = *dye_skin_color(MaterialId::RedDye, gs->sim.registry);
    EXPECT_TRUE(std::equal(red.begin(), red.end(), session().pixels.begin() + at(hits[0][0], hits[0][1])));

    // The figure is drawn the same way round: what the player sees of its
    // head is the face (or the clothes over it).
    std::size_t front = 0;
    for (const Vertex& v : skin_paint_frame::stand_vertices(*gs)) {
        if (v.position[1] < 85.5f || v.position[2] < -2.6f) continue;
        ++front;
        const float u = v.uv[0] * 64, w = v.uv[1] * 64;
        const bool face = u >= 8 && u <= 16 && w >= 8 && w <= 16;
        const bool clothes = u >= 40 && u <= 48 && w >= 8 && w <= 16;
        EXPECT_TRUE(face || clothes) << u << ", " << w;
    }
    EXPECT_GT(front, 0u);
}

// Every texel the stand draws, aimed at from outside the face it lies on with
// the player's own eye and look, is the texel the brush lands on: body and
// clothes, limbs together and apart.
TEST_F(Painter, EveryTexelOfTheStandFigureIsPaintedWhereItIsDrawn) {
    using P3 = std::array<float, 3>;
    start();
    for (bool clothes : {false, true})
        for (float spread : {0.0f, 1.0f}) {
            SCOPED_TRACE(::testing::Message() << "clothes " << clothes << " spread " << spread);
            session().clothes = clothes;
            session().limb_spread = spread;
            const std::vector<Vertex> v = skin_paint_frame::stand_vertices(*gs);
            // Each part's body box, then its clothes box when they are shown.
            const std::size_t per_part = clothes ? 72 : 36, layer_at = clothes ? 36 : 0;
            ASSERT_EQ(v.size(), 6 * per_part);
            std::size_t checked = 0;
            for (std::size_t part = 0; part < 6; ++part)
                for (std::size_t face = 0; face < 6; ++face) {
                    const auto rect = *face_rect_px(part, face, clothes);
                    const std::size_t q = part * per_part + layer_at + face * 6;
                    const Vertex &a = v[q], &b = v[q + 1], &c = v[q + 2];
                    const P3 n = a.normal;
                    for (std::int32_t ty = rect[1]; ty < rect[3]; ++ty)
                        for (std::int32_t tx = rect[0]; tx < rect[2]; ++tx) {
                            const P3 p = testing::texel_centre_on_quad(a, b, c, tx, ty);
                            // An eye 8 blocks out along the face, looking straight at it.
                            PlayerSlot& s = gs->players.slots[0];
                            s.position = {p[0] + n[0] * 8, p[1] + n[1] * 8 - EYE_HEIGHT, p[2] + n[2] * 8};
                            s.yaw = std::atan2(n[0], n[2]);
                            s.pitch = std::asin(std::clamp(-n[1], -1.0f, 1.0f));
                            const auto hit = skin_paint_frame::aimed_hit(*gs);
                            ASSERT_TRUE(hit) << part << "/" << face << " " << tx << "," << ty;
                            // Another part may stand in front of a hidden face.
                            if (hit->part != part) continue;
                            ++checked;
                            EXPECT_EQ(hit->face, face);
                            EXPECT_EQ(texel_for(hit->part, hit->face, clothes, hit->u, hit->v),
                                      (std::array<std::int32_t, 2>{tx, ty}))
                                << "part " << part << " face " << face;
                        }
                }
            EXPECT_GT(checked, 1000u) << "most of the skin is in sight from outside";
        }
}

TEST_F(Painter, StrokesUndoRedoAndTheirNotices) {
    start();
    const auto blank = session().pixels;
    paint_frame();
    paint_frame();  // one drag is one step
    frame();
    EXPECT_EQ(session().undo.size(), 1u);
    const auto painted = session().pixels;
    press(&PlayerIntent::key_z);
    EXPECT_EQ(toast(), "Undid last paint. (X redoes)");
    EXPECT_EQ(session().pixels, blank);
    press(&PlayerIntent::key_z);
    EXPECT_EQ(toast(), "Nothing to undo.");
    press(&PlayerIntent::key_x);
    EXPECT_EQ(toast(), "Redid paint.");
    EXPECT_EQ(session().pixels, painted);
    press(&PlayerIntent::key_x);
    EXPECT_EQ(toast(), "Nothing to redo.");
}

TEST_F(Painter, ToolKeysAndTheirNotices) {
    start();
    struct Case {
        bool PlayerIntent::*key;
        std::string toast;
    };
    const Case cases[] = {
        {&PlayerIntent::key_r, "Limbs apart — you can paint the insides now."},
        {&PlayerIntent::key_r, "Limbs back together."},
        {&PlayerIntent::cycle_mirror, "Mirror: on (paints both sides)"},
        {&PlayerIntent::cycle_mirror, "Mirror: off"},
        {&PlayerIntent::key_v, "Clothes on — painting the layer over the body."},
        {&PlayerIntent::key_v, "Clothes off — painting the body."},
    };
    for (const Case& c : cases) {
        press(c.key);
        EXPECT_EQ(toast(), c.toast);
    }
    press(&PlayerIntent::key_tab);
    EXPECT_TRUE(gs->players.skins.paint.panel_open);
    press(&PlayerIntent::key_o);
    EXPECT_FALSE(gs->players.skins.paint.panel_open);
    // Limbs spread over twelve frames.
    press(&PlayerIntent::key_r);
    for (int i = 0; i < 11; ++i) frame();
    EXPECT_FLOAT_EQ(session().limb_spread, 1.0f);
}

TEST_F(Painter, PinningWearsThePaintingAndSavesIt) {
    start();
    paint_frame();
    const auto painted = session().pixels;
    // The panel's Pin acts in the next step.
    gs->players.skins.paint.pin_requested = true;
    frame();
    EXPECT_EQ(toast(), "Pinned — you're wearing your painted skin.");
    EXPECT_FALSE(gs->players.skins.paint.session);
    EXPECT_EQ(gs->players.skins.wardrobe.equipped, entry);
    EXPECT_EQ(*gs->players.skins.wardrobe.find(entry)->rgba, painted);
    EXPECT_EQ(gs->sim.workshop_projects.projects[0].blow_up->phase, BlowUpPhase::Shrinking);
    auto saved = skin_wardrobe_store::load_from_path(gs->players.skins.path);
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ((*saved)->equipped, entry);
}

TEST_F(Painter, APaintingWhoseSkinWasDeletedBecomesANewWornSkin) {
    start();
    paint_frame();
    const auto painted = session().pixels;
    ASSERT_TRUE(gs->players.skins.wardrobe.remove(entry));
    press(&PlayerIntent::key_p);
    EXPECT_EQ(toast(), "Pinned — you're wearing your painted skin.");
    const SkinEntry* worn = gs->players.skins.wardrobe.find(gs->players.skins.wardrobe.equipped);
    ASSERT_TRUE(worn && worn->rgba);
    EXPECT_NE(worn->id, entry);
    EXPECT_EQ(*worn->rgba, painted);
}

TEST_F(Painter, ASessionWithoutItsBlowUpCloses) {
    start();
    gs->sim.workshop_projects.projects.clear();
    skin_paint_frame::drop_stale(*gs);
    EXPECT_FALSE(gs->players.skins.paint.session);
    // Pinning with nothing painted says so.
    EXPECT_TRUE(workshop::find(gs->sim.workshop_projects, 0) == nullptr);
    skin_paint_frame::pin(*gs, 0);
    EXPECT_EQ(toast(), "Nothing painted yet — blow up your avatar and paint first.");
}

}  // namespace
}  // namespace morvatel
