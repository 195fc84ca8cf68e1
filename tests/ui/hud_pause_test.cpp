/*
 * Checks the HUD and the pause menu at two levels. Most tests call the pure functions directly:
 * layout, icon fills, counts, clock text, and the pause items, where a click changes the
 * PauseInputs and the next list is built from them. The notice and hotbar tests instead draw real
 * ImGui frames and then read the draw data back, looking for a window by name and for known vertex
 * colours or texture ids. Those frames need begin_frame, the drawing call and ImGui::Render in
 * that order, and the helpers that read the draw data do the Render themselves.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>

#include "app/game_state.hpp"
#include "app/interaction.hpp"
#include "app/menu_flow.hpp"
#include "app/play_frame.hpp"
#include "items/item_info.hpp"
#include "render/gl_context.hpp"
#include "render/screenshot.hpp"
#include "ui/gui_integration.hpp"
#include "items/item_info.hpp"
#include "ui/hud_ui.hpp"
#include "ui/pause_menu.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;
using namespace morvatel::hud_ui;

TEST(HudGeometry, HotbarAndRowsOnA1280By720Viewport) {
    // Nine slots of 48 with eight gaps of 4 make 464, and (1280 - 464) / 2 puts the left edge at
    // 408. The rows stack upwards from the hotbar's top at 656: hearts at 630, then hunger one row
    // of 20 and a gap of 6 higher, at 604.
    HudLayout l = hud_layout({0, 0, 1280, 720}, 1.0f, 20, 20);
    EXPECT_FLOAT_EQ(l.hotbar.x, 408);
    EXPECT_FLOAT_EQ(l.hotbar.y, 656);
    EXPECT_FLOAT_EQ(l.hotbar.w, 464);
    EXPECT_FLOAT_EQ(l.hearts.w, 227);
    EXPECT_FLOAT_EQ(l.hearts.y, 656 - 6 - 20);
    EXPECT_FLOAT_EQ(l.hunger.y, 656 - 52);
    EXPECT_FLOAT_EQ(l.name_y, 720 - 16 - 124);
}

TEST(HudGeometry, ScaleAndPixelsPerPoint) {
    // The scale steps at a width of 720 points; 719 still gets the small HUD.
    EXPECT_FLOAT_EQ(hud_layout({0, 0, 719, 400}, 1.0f, 20, 20).scale, 0.75f);
    EXPECT_FLOAT_EQ(hud_layout({0, 0, 720, 400}, 1.0f, 20, 20).scale, 1.0f);
    // Below one pixel per point the viewport is taken as points.
    EXPECT_FLOAT_EQ(hud_layout({0, 0, 1280, 720}, 0.5f, 20, 20).hotbar.x, 408);
    // Here 2560 pixels at two per point are 1280 points, so the result matches the plain 1280
    // case. Dividing by 0.5 in the case above would instead have given 2560 points and an x of
    // 1048.
    HudLayout hi = hud_layout({0, 0, 2560, 1440}, 2.0f, 20, 20);
    EXPECT_FLOAT_EQ(hi.hotbar.x, 408);
    // The second player of a side-by-side split gets its own half.
    HudLayout right = hud_layout({640, 0, 640, 720}, 1.0f, 20, 20);
    // The half is 640 wide, under the 720 limit, so slots shrink to 36 and gaps to 3. The bar is
    // then 348 wide and centred on 960, the middle of the right half, which puts x at 786.
    EXPECT_FLOAT_EQ(right.scale, 0.75f);
    EXPECT_FLOAT_EQ(right.hotbar.x, 960 - (9 * 36 + 8 * 3) / 2.0f);
}

TEST(HudVitals, HeartAndFoodSquares) {
    // One icon stands for two points and an odd point still needs an icon, so 19 gives 10.
    EXPECT_EQ(icon_count(0), 0);
    EXPECT_EQ(icon_count(20), 10);
    EXPECT_EQ(icon_count(19), 10);
    // Icon i covers the points from 2i to 2i + 2. With 3.5 health icon 0 is full, and icon 1 has
    // 1.5 of its two points and shows half. Less than one whole point shows nothing, hence Empty
    // for 0.9.
    EXPECT_EQ(heart_fill(3.5f, 0), Fill::Full);
    EXPECT_EQ(heart_fill(3.5f, 1), Fill::Half);
    EXPECT_EQ(heart_fill(3.5f, 2), Fill::Empty);
    EXPECT_EQ(heart_fill(0.9f, 0), Fill::Empty);
    EXPECT_EQ(food_fill(1, 0), Fill::Half);
    EXPECT_EQ(food_fill(1, 1), Fill::Empty);
    EXPECT_EQ(food_fill(20, 9), Fill::Full);
}

TEST(HudVitals, DurabilityBarsAndBadges) {
    // An unused tool has no fraction at all rather than 1.0, so no bar is drawn for it. Callers
    // must test the optional before reading it.
    auto full = Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron);
    EXPECT_FALSE(durability_fraction(full));
    // The last argument is the durability left, not the wear: 1 gives a fraction just above zero.
    auto worn = Item::tool(ToolType::Pickaxe, ToolMaterial::Iron, 1);
    ASSERT_TRUE(durability_fraction(worn));
    EXPECT_GT(*durability_fraction(worn), 0.0f);
    EXPECT_LT(*durability_fraction(worn), 0.01f);
    EXPECT_FALSE(durability_fraction(Item::block(block::STONE)));
    // Shears and Shovel both begin with "Sh", so the shovel takes a letter of its own to keep the
    // badges apart.
    EXPECT_EQ(badge_letters(Item::tool_new(ToolType::Shears, ToolMaterial::Iron)), "Sh");
    EXPECT_EQ(badge_letters(Item::tool_new(ToolType::Shovel, ToolMaterial::Wood)), "V");
    EXPECT_EQ(badge_letters(Item::material(MaterialId::Arrow)), "");
}

TEST(HudVitals, CountsAndHeldName) {
    Inventory inv;
    BlockRegistry blocks;
    EXPECT_EQ(held_item_name(inv, 0, blocks), "Empty");
    inv.slots[0] = ItemStack{Item::block(block::STONE), 3};
    EXPECT_EQ(held_item_name(inv, 0, blocks), "Stone");
    inv.slots[1] = ItemStack{Item::material(MaterialId::Bonemeal), 3};
    EXPECT_EQ(held_item_name(inv, 1, blocks), "Bone Meal");
    EXPECT_EQ(held_item_name(inv, 9, blocks), "Empty");
    VitalCounts v = vital_counts(inv);
    // With no arrows the count is absent rather than a zero.
    EXPECT_FALSE(v.arrows);
    inv.slots[5] = ItemStack{Item::material(MaterialId::Arrow), 40};
    inv.slots[6] = ItemStack{Item::material(MaterialId::VirurareArrow), 30};
    // Slots 0 to 30 are now taken and 5 are reported free, so the inventory has 36 slots. The loop
    // skips filled slots to keep the 70 arrows, which are the sum of both arrow kinds.
    for (std::size_t i = 1; i < 31; ++i)
        if (!inv.slots[i]) inv.slots[i] = ItemStack{Item::block(block::STONE), 1};
    v = vital_counts(inv);
    EXPECT_EQ(v.arrows, "➤ 70");
    EXPECT_EQ(v.free, "❖ 5 free");
    EXPECT_EQ(v.free_colour, (std::array<std::uint8_t, 3>{200, 200, 205}));
    // One more stack leaves 4 free, and the colour turns from grey to amber; 5 free is the last
    // grey value.
    inv.slots[31] = ItemStack{Item::block(block::STONE), 1};
    EXPECT_EQ(vital_counts(inv).free_colour, (std::array<std::uint8_t, 3>{230, 180, 70}));
}

namespace {

using namespace morvatel::menu;

// Keeps the order of the menu and drops every other kind of item, so a test can compare the whole
// button list at once.
std::vector<std::string> buttons(const PauseInputs& in) {
    std::vector<std::string> out;
    for (const auto& i : pause_items(in))
        if (i.kind == PauseItem::Button) out.push_back(i.text);
    return out;
}

// Returns the first item whose text matches exactly, and throws when there is none, so
// EXPECT_THROW and EXPECT_NO_THROW serve as checks for absence and presence. The reference points
// into the given vector: keep that vector alive, or use the result within the same expression when
// passing a temporary.
const PauseItem& find(const std::vector<PauseItem>& items, std::string_view text) {
    for (const auto& i : items)
        if (i.text == text) return i;
    throw std::runtime_error("no item " + std::string(text));
}

}  // namespace

TEST(PauseMenu, SplitScreenLeaveEntries) {
    PauseInputs in;
    auto single = buttons(in);
    EXPECT_EQ(std::count(single.begin(), single.end(), "Player 1: Leave"), 0);
    in.player_count = 3;
    auto items = pause_items(in);
    // Three players give two leave entries. The code is 99 plus the number in the label, so
    // "Player 2: Leave" carries 101.
    EXPECT_EQ(find(items, "Player 1: Leave").code, 100);
    EXPECT_EQ(find(items, "Player 2: Leave").code, 101);
    EXPECT_THROW(find(items, "Player 3: Leave"), std::runtime_error);
    EXPECT_NO_THROW(find(items, "Split-Screen"));
}

TEST(PauseMenu, ChallengeLayout) {
    PauseInputs in;
    in.challenge = true;
    EXPECT_EQ(buttons(in), (std::vector<std::string>{"Resume", "↻ Try Again", "← Leave"}));
    // In a challenge the question replaces the whole button list, with nothing left beside it.
    in.confirm_quit = true;
    EXPECT_EQ(buttons(in), (std::vector<std::string>{"Yes, Quit", "Go Back"}));
}

TEST(PauseMenu, QuitAndCreativeConfirmations) {
    PauseInputs in;
    auto items = pause_items(in);
    // The first click only sets a flag in the inputs and returns None. The question appears once
    // the items are built again from those inputs, which is why the list is rebuilt below.
    EXPECT_EQ(click_pause_item(find(items, "Quit Without Saving"), in), pause_code::None);
    EXPECT_TRUE(in.confirm_quit);
    auto confirm = pause_items(in);
    // The difficulty row stays above the confirmation.
    EXPECT_NO_THROW(find(confirm, "Hard"));
    EXPECT_THROW(find(confirm, "Resume"), std::runtime_error);
    EXPECT_EQ(click_pause_item(find(confirm, "Yes, Quit"), in), pause_code::QuitWithoutSaving);
    // The same confirmation list can be clicked again, because a click changes the inputs and not
    // the items.
    click_pause_item(find(confirm, "Go Back"), in);
    EXPECT_FALSE(in.confirm_quit);

    // Switching mode takes two clicks as well, and the second is found only in a list built after
    // the first. The temporary list lives until the full expression ends, so the reference from
    // find stays valid during the click.
    EXPECT_EQ(click_pause_item(find(pause_items(in), "Switch to Creative"), in), pause_code::None);
    EXPECT_EQ(click_pause_item(find(pause_items(in), "Yes, Switch to Creative"), in), pause_code::SwitchToCreative);
    PauseInputs creative;
    creative.creative = true;
    EXPECT_THROW(find(pause_items(creative), "Switch to Creative"), std::runtime_error);
}

// On someone else's server the world's own choices are not offered: they
// would change nothing there.
TEST(PauseMenu, AJoinedServerOffersOnlyWhatWorksThere) {
    PauseInputs in;
    in.joined = true;
    EXPECT_EQ(buttons(in), (std::vector<std::string>{"Resume", "Leave Server", "Graphics", "Your look"}));
    // Leaving a server reports the same code as saving and quitting a local world, so the caller
    // has to tell the two apart itself.
    EXPECT_EQ(click_pause_item(find(pause_items(in), "Leave Server"), in), pause_code::SaveAndQuit);
    in.player_count = 2;
    EXPECT_NO_THROW(find(pause_items(in), "Player 1: Leave"));
}

TEST(PauseMenu, DifficultyAndStash) {
    PauseInputs in;
    // Normal is already the setting, so choosing it reports no change; Hard does, and the new
    // value is written into the inputs.
    EXPECT_EQ(click_pause_item(find(pause_items(in), "Normal"), in), pause_code::None);
    EXPECT_EQ(click_pause_item(find(pause_items(in), "Hard"), in), pause_code::DifficultyChanged);
    EXPECT_EQ(in.difficulty, "hard");
    auto items = pause_items(in);
    // The label spells out the current state, so this text matches only while the stash is off.
    // Turning it on also renames both save buttons.
    EXPECT_EQ(click_pause_item(find(items, "📦 Stash: OFF — only on this computer (tap for on)"), in),
              pause_code::StashToggled);
    EXPECT_TRUE(in.stash);
    EXPECT_NO_THROW(find(pause_items(in), "Save, Stash & Quit"));
    EXPECT_NO_THROW(find(pause_items(in), "Save & Stash"));
}

TEST(HudDebug, ClockAndLines) {
    // A day is 24000 ticks, 1000 to the hour, and minutes are cut off rather than rounded. Tick
    // 1016 is 0.96 minutes past one and reads 01:00, 1017 is 1.02 and reads 01:01. Tick 24000
    // wraps to midnight.
    const std::pair<std::uint32_t, const char*> times[] = {
        {0, "00:00"}, {6000, "06:00"}, {6500, "06:30"}, {13500, "13:30"}, {23999, "23:59"}, {24000, "00:00"},
        {1016, "01:00"}, {1017, "01:01"},
    };
    for (auto [t, want] : times) EXPECT_EQ(clock_text(t), want) << t;
    DebugInputs in;
    in.position = {1.26f, 64.0f, -3.96f};
    in.time_of_day = 6500;
    in.flying = true;
    in.probe.biome = "Plains";
    // Coordinates are rounded to one decimal, so -3.96 reads -4.0. Comparing the whole list also
    // fixes the order and shows that inputs left at their defaults add no line.
    EXPECT_EQ(debug_lines(in), (std::vector<std::string>{"Mode: FLY", "XYZ: 1.3 / 64.0 / -4.0", "Time: 06:30",
                                                         "Facing: N (0°)", "Biome: Plains"}));
}

namespace {

// The notice as the GUI drew it in the frame just ended: the bounds of its
// box, the glyphs written in the notice's green and their horizontal extent.
struct DrawnNotice {
    bool found = false;
    // The bounds start inside out, so the first matching vertex sets both ends.
    ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
    float text_min_x = 1e9f, text_max_x = -1e9f;
    std::size_t glyphs = 0;
};

// Ends the current frame, so a caller must not call ImGui::Render itself. The result is copied out
// because ImGui's draw data lasts only until the next frame begins.
DrawnNotice render_and_find_notice() {
    ImGui::Render();
    DrawnNotice out;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; i < dd->CmdListsCount; ++i) {
        const ImDrawList* dl = dd->CmdLists[i];
        // The null test comes first, since a string_view must not be built from a null pointer.
        if (!dl->_OwnerName || std::string_view(dl->_OwnerName) != "##notice") continue;
        out.found = true;
        std::size_t green = 0;
        for (const ImDrawVert& v : dl->VtxBuffer) {
            if (v.col == IM_COL32(100, 220, 100, 255)) {
                ++green;
                out.text_min_x = std::min(out.text_min_x, v.pos.x);
                out.text_max_x = std::max(out.text_max_x, v.pos.x);
            }
            // Only the solid fill has this exact colour. The anti-aliased fringe fades to zero
            // alpha and is left out of the bounds.
            if (v.col != IM_COL32(20, 24, 32, 220)) continue;
            out.min = ImVec2(std::min(out.min.x, v.pos.x), std::min(out.min.y, v.pos.y));
            out.max = ImVec2(std::max(out.max.x, v.pos.x), std::max(out.max.y, v.pos.y));
        }
        // ImGui draws each glyph as a quad of four vertices.
        out.glyphs = green / 4;
    }
    return out;
}

// Counts characters the way the draw list does: UTF-8 continuation bytes are skipped, so the three
// bytes of a long dash count once, and spaces are left out because they draw no quad.
std::size_t visible_glyphs(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80 && c != ' ') ++n;
    return n;
}

}  // namespace

TEST(HudNotice, BoxSitsAboveTheBottomCentreUnclamped) {
    Rect r = notice_rect(1280, 720);
    EXPECT_FLOAT_EQ(r.x, 520);
    EXPECT_FLOAT_EQ(r.y, 550);
    EXPECT_FLOAT_EQ(r.w, 240);
    EXPECT_FLOAT_EQ(r.h, 36);
    // The box is 240 wide about the centre, so 300 gives 150 - 120 = 30, and a 200 wide view lets
    // it run 20 past the left edge.
    EXPECT_FLOAT_EQ(notice_rect(300, 720).x, 30);
    EXPECT_FLOAT_EQ(notice_rect(200, 100).x, -20);
    // A long text widens the box about the same centre; a short one does not.
    EXPECT_FLOAT_EQ(notice_rect(1280, 720, 100).w, 240);
    Rect wide = notice_rect(1280, 720, 600);
    // The text gets 12 on each side, so 600 becomes 624. For 100 the sum is 124, below the usual
    // 240, which then holds.
    EXPECT_FLOAT_EQ(wide.w, 624);
    EXPECT_FLOAT_EQ(wide.x + wide.w / 2, 640);
}

// A refusal raised by the use action shows on the HUD of the next frame, and
// is gone once its time is up.
TEST(HudNotice, InteractionNoticeIsDrawnUntilItExpires) {
    auto gs = GameState::create(nullptr);
    for (std::int32_t cx = -1; cx <= 0; ++cx)
        for (std::int32_t cz = -1; cz <= 0; ++cz) gs->sim.world.mark_column_loaded(cx, cz);
    for (int x = -4; x < 12; ++x)
        for (int z = -8; z < 8; ++z) gs->sim.world.set_block(x, 62, z, block::STONE);
    gs->sim.world.set_block(3, 64, -2, block::STONE);  // looked at
    gs->sim.world.set_block(3, 65, -1, block::STONE);  // no headroom for a door
    // The feet rest on top of the floor at y 63, and the view runs towards negative z to the block
    // at (3, 64, -2). The door would go into the cell in front of it, whose upper half is the
    // stone at (3, 65, -1).
    gs->players.slots[0].position = {3.5f, 63.0f, 1.5f};
    gs->players.slots[0].inventory.slots[0] = ItemStack{Item::block(block::OAK_DOOR), 2};
    // A fresh GUI shows nothing in its first frame.
    gs->gui->begin_frame(1280, 720, 1.0 / 60);
    draw_hud(*gs);
    ImGui::Render();
    PlayWorld pw = play_frame::world_of(*gs);
    PlayerIntent use;
    use.cursor_captured = true;
    use.secondary_held = true;
    interaction::run_slot(pw, 0, use, 0.002f);
    ASSERT_TRUE(gs->hud.play.toast) << "the door placement was not refused";
    // A copy, because the notice is replaced further down while this text is still needed for
    // comparison.
    const std::string text = gs->hud.play.toast->text;
    EXPECT_EQ(text, "No room for the door — needs 2 blocks of height.");

    gs->gui->begin_frame(1280, 720, 1.0 / 60);
    draw_hud(*gs);
    DrawnNotice n = render_and_find_notice();
    ASSERT_TRUE(n.found);
    // Anti-aliasing draws the solid fill half a pixel inside the box. This
    // text is wider than the usual box, which grows about its centre to hold it.
    EXPECT_NEAR((n.min.x + n.max.x) / 2, 640, 0.5);
    EXPECT_NEAR(n.min.y, 550, 0.5);
    EXPECT_NEAR(n.max.y, 586, 0.5);
    EXPECT_LT(n.min.x, 520);
    EXPECT_GT(n.text_min_x, n.min.x);
    EXPECT_LT(n.text_max_x, n.max.x);
    EXPECT_EQ(n.glyphs, visible_glyphs(text));

    // A second notice replaces the first at once, in the usual box.
    gs->hud.play.show("Your Iron Pickaxe broke!", 3.0);
    gs->gui->begin_frame(1280, 720, 1.0 / 60);
    draw_hud(*gs);
    n = render_and_find_notice();
    EXPECT_EQ(n.glyphs, visible_glyphs("Your Iron Pickaxe broke!"));
    EXPECT_NEAR(n.min.x, 520, 0.5);
    EXPECT_NEAR(n.max.x, 760, 0.5);

    // The end time is copied before the notice can be removed. draw_notice takes the current time
    // as an argument, so expiry is tested without waiting: one millisecond before the end it still
    // shows, at the end itself it is gone.
    auto until = gs->hud.play.toast->until;
    gs->gui->begin_frame(1280, 720, 1.0 / 60);
    draw_notice(*gs, until - std::chrono::milliseconds(1));
    EXPECT_TRUE(render_and_find_notice().found) << "still inside its time";
    gs->gui->begin_frame(1280, 720, 1.0 / 60);
    draw_notice(*gs, until);
    EXPECT_FALSE(render_and_find_notice().found);
    EXPECT_FALSE(gs->hud.play.toast) << "an expired notice is removed";
}

TEST(HudHotbar, BlockIconLayer) {
    BlockRegistry blocks;
    const std::uint32_t stone_top = blocks.tex_top(block::STONE);
    EXPECT_EQ(block_icon_layer(block::STONE, blocks, 506), stone_top);
    EXPECT_EQ(block_icon_layer(block::GRASS, blocks, 506), blocks.tex_top(block::GRASS));
    EXPECT_EQ(block_icon_layer(60000, blocks, 506), blocks.tex_top(0)) << "an unknown id takes the first block";
    // The last argument is the number of layers available. A layer equal to that count is already
    // out of range, so the block gets no icon.
    EXPECT_EQ(block_icon_layer(block::STONE, blocks, stone_top), std::nullopt);
    EXPECT_EQ(block_icon_layer(block::STONE, blocks, 0), std::nullopt);
}

namespace {

// The GUI textures the hotbar's draw list samples in the frame just ended.
std::set<void*> hotbar_textures() {
    ImGui::Render();
    std::set<void*> out;
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; i < dd->CmdListsCount; ++i) {
        const ImDrawList* dl = dd->CmdLists[i];
        if (!dl->_OwnerName || std::string_view(dl->_OwnerName) != "##hotbar_0") continue;
        for (const ImDrawCmd& c : dl->CmdBuffer)
            if (c.ElemCount > 0) out.insert(c.TextureId);
    }
    return out;
}

}  // namespace

// A block in the hotbar shows its own top texture and a tool its material's picture, not a grey swatch.
TEST(HudHotbar, BlocksDrawTheirTopLayerAsIcons) {
    auto gl = GlContext::create_headless();
    ASSERT_TRUE(gl.has_value()) << gl.error();
    (*gl)->make_current();
    // Declared after the context and therefore destroyed before it, so the context still exists
    // while the GUI is torn down.
    GuiIntegration gui(nullptr, nullptr, 1280, 720);
    ASSERT_TRUE(gui.attach_painter());
    BlockRegistry blocks;
    Inventory inv;
    inv.slots[0] = ItemStack{Item::block(block::STONE), 3};
    inv.slots[1] = ItemStack{Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron), 1};
    HudInputs in;
    in.viewport = {0, 0, 1280, 720};
    in.inventory = &inv;
    in.blocks = &blocks;
    auto frame = [&] {
        gui.begin_frame(1280, 720, 1.0 / 60);
        draw_hud(gui, in);
        return hotbar_textures();
    };
    frame();  // areas size themselves in their first frame
    // A baseline from before the upload, showing that the stone texture found later really comes
    // from the block layers.
    const std::set<void*> without_icons = frame();
    EXPECT_FALSE(without_icons.empty());

    auto layers = flat_block_layers(blocks);
    layers[7].resize(3);  // a malformed layer gets no texture
    gui.upload_block_textures(layers);
    // The malformed layer keeps its place with a null icon, so the layers after it still match
    // their numbers. An index past the end gives null too.
    ASSERT_EQ(gui.block_icon_count(), layers.size());
    EXPECT_EQ(gui.block_icon(7), nullptr);
    EXPECT_EQ(gui.block_icon(static_cast<std::uint32_t>(layers.size())), nullptr);
    void* stone = gui.block_icon(blocks.tex_top(block::STONE));
    ASSERT_NE(stone, nullptr);
    EXPECT_FALSE(without_icons.contains(stone));
    std::set<void*> with_icons = frame();
    EXPECT_TRUE(with_icons.contains(stone));
    const auto pick = item_picture_layer(inv.slots[1]->item, blocks);
    ASSERT_TRUE(pick);
    EXPECT_TRUE(with_icons.contains(gui.block_icon(*pick))) << "the pickaxe pictured by its material";
    // Nothing else is drawn: each slot shows its own item's picture only.
    for (std::uint32_t l = 0; l < layers.size(); ++l) {
        if (l != blocks.tex_top(block::STONE) && l != *pick && gui.block_icon(l)) {
            EXPECT_FALSE(with_icons.contains(gui.block_icon(l))) << l;
        }
    }
}
