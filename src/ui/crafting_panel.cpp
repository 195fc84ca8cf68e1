/*
 * Draws one player's crafting screen with ImGui and reduces whatever the mouse did to a single
 * ClickTarget for the caller to act on. Each widget is laid out, painted and tested in one pass,
 * and every hit writes to the same local result, so a later widget overrides an earlier one.
 * Inventory and armour are only read, and drag state is what carries over between frames. draw has
 * to set the shared picture source before a cell paints an icon. The placement guide hangs from
 * the result cell's position, and the held stack is painted last, above both windows.
 */
#include "ui/crafting_panel.hpp"

#include <SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "items/crafting_catalogue.hpp"
#include "items/item_info.hpp"
#include "ui/gui_integration.hpp"
#include "ui/item_slot.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::crafting_panel {
namespace {

using K = ClickTarget::Kind;

// Layout sizes are in ImGui's logical units, not framebuffer pixels. A row of nine slots takes 9 *
// (48 + 4) = 468 of the 600-wide window, which is the room left for larger slots.
constexpr float SLOT = 48;
constexpr float GAP = 4;
// A cell and its gap make 33, and three of them less the last gap make 96. The guide in draw has
// both 33 and 96 written out as numbers, so changing either constant means changing those too.
constexpr float GUIDE_CELL = 30;
constexpr float GUIDE_GAP = 3;

// Rounds to the nearest 1/32, which a float holds exactly at screen-sized values, so adding the
// result to a cursor position brings in no rounding error. For example 10.02 * 32 is 320.64,
// rounds to 321 and comes back as 10.03125.
float snap(float v) { return std::round(v * 32.0f) / 32.0f; }

// IM_COL32 shifts the parts into place without clamping, so each must lie in 0 to 255 or it spills
// into its neighbour.
ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// The bridge whose textures picture the items of the panel being drawn.
const GuiIntegration* g_pictures = nullptr;

// Reads g_pictures, so it may only run after draw has set it for the current panel.
void paint_icon(ImDrawList* dl, ImVec2 lo, ImVec2 hi, const ItemStack& s, const BlockRegistry& blocks) {
    item_slot::paint_icon(dl, lo, hi, s, blocks, g_pictures);
}

// What one slot saw this frame. The corners are in screen coordinates and are kept so that draw
// can hang the lock mark, the gamepad anchor and the guide on the cell.
struct SlotResponse {
    bool hovered = false, primary = false, secondary = false, drag_started = false;
    ImVec2 lo, hi;
};

// Lays down an invisible button and paints the cell over the same rectangle, so the hit area
// always matches the picture. The id must be unique within the window, since ImGui tracks the
// pressed item by it. With drag_sense false the cell can be clicked but never starts a drag, as
// for the result cell.
SlotResponse item_slot(std::string_view id, const Slot& s, const BlockRegistry& blocks, bool accent, bool focused,
                       bool drag_sense) {
    SlotResponse r;
    // Taken before the button is submitted, because that moves the cursor on.
    r.lo = ImGui::GetCursorScreenPos();
    r.hi = ImVec2(r.lo.x + SLOT, r.lo.y + SLOT);
    ImGui::InvisibleButton(std::string(id).c_str(), ImVec2(SLOT, SLOT),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // During a drag the cell where the press began stays ImGui's active item, which normally stops
    // other items from counting as hovered. Without this flag drag_report would never see the
    // cells the pointer passes over.
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // IsItemClicked answers on the press, not the release, so a click is reported some frames
    // before a drag that grows out of the same press.
    r.primary = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    r.secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    // Only the cell that took the press is active, so the drag belongs to it even if the pointer
    // has already left. Moves under 4 units stay a plain click. Once passed, the test holds on
    // every frame until release, which is why drag_report also checks the mode.
    r.drag_started = drag_sense && ImGui::IsItemActive() &&
                     (ImGui::IsMouseDragging(ImGuiMouseButton_Left, 4) || ImGui::IsMouseDragging(ImGuiMouseButton_Right, 4));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.lo, r.hi, r.hovered || focused ? rgb(40, 45, 60) : rgb(24, 24, 32), 3);
    // Gamepad focus outranks the accent, so a focused result cell shows yellow even while a recipe
    // matches.
    if (focused) dl->AddRect(r.lo, r.hi, rgb(255, 210, 80), 3, 0, 2);
    else if (accent) dl->AddRect(r.lo, r.hi, rgb(100, 200, 80), 3, 0, 1);
    else dl->AddRect(r.lo, r.hi, rgb(58, 58, 74), 3, 0, 1);
    if (s) {
        paint_icon(dl, ImVec2(r.lo.x + 4, r.lo.y + 4), ImVec2(r.hi.x - 4, r.hi.y - 4), *s, blocks);
        item_slot::paint_wear(dl, r.lo, r.hi, s->item);
        // Passed through "%s" because SetTooltip takes a format string, and a per cent sign in a
        // name would be read as a conversion.
        if (r.hovered) ImGui::SetTooltip("%s", item_slot::hover_name(*s, blocks).c_str());
    }
    return r;
}

// Drag rules shared by the grid and the bag: a started drag fixes its mode;
// each cell reports once per drag.
bool drag_report(CraftingUi& ui, const SlotResponse& r, std::uint32_t key, bool secondary_down) {
    // drag_started stays true for the rest of the drag, so the mode test is what makes this branch
    // run once. The starting cell counts as visited and is reported at once.
    if (r.drag_started && ui.drag_mode == DRAG_NONE) {
        // The button is looked at only here. With both buttons down the drag distributes, and
        // letting one go later does not change the mode.
        ui.drag_mode = secondary_down ? DRAG_DISTRIBUTE : DRAG_GATHER;
        ui.drag_visited.clear();
        ui.drag_visited.insert(key);
        return true;
    }
    // insert().second is true only for a key not seen before. Starting on slot 9, moving to 10 and
    // back to 9 reports 9, then 10, then nothing.
    if (r.hovered && ui.drag_mode != DRAG_NONE) return ui.drag_visited.insert(key).second;
    return false;
}

// Both tables are indexed by the armour cell number, the same index that picks worn[i] in draw, so
// all three orders must agree.
constexpr std::string_view SLOT_LETTERS[] = {"H", "C", "L", "B"};
constexpr std::string_view SLOT_WORDS[] = {"Helmet", "Chestplate", "Leggings", "Boots"};

// There is no default case, so a material without its own colour ends up white. The letter that
// armour_cell paints on top is white too and would not show.
ImU32 armour_colour(ArmourMaterial m) {
    switch (m) {
    case ArmourMaterial::Leather: return rgb(140, 89, 45);
    case ArmourMaterial::Iron: return rgb(191, 191, 198);
    case ArmourMaterial::Diamond: return rgb(102, 234, 229);
    case ArmourMaterial::Zedaru: return rgb(242, 140, 45);
    case ArmourMaterial::Chainmail: return rgb(140, 140, 153);
    case ArmourMaterial::Rubber: return rgb(107, 76, 56);
    }
    return rgb(255, 255, 255);
}

// Draws one worn piece or an empty place and hands back its top left corner for the gamepad
// anchor. Unlike item_slot it uses the button's own result, so a click counts when the left button
// is released over the cell, and the right button does nothing.
bool armour_cell(std::size_t player, std::size_t index, const std::optional<ArmourItem>& piece, bool focused,
                 const BlockRegistry& blocks, ImVec2& lo_out) {
    ImVec2 lo = ImGui::GetCursorScreenPos(), hi(lo.x + SLOT, lo.y + SLOT);
    lo_out = lo;
    bool clicked = ImGui::InvisibleButton(fmt::format("armour{}_{}", player, index).c_str(), ImVec2(SLOT, SLOT));
    bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(lo, hi, hovered || focused ? rgb(40, 45, 60) : rgb(24, 24, 32), 3);
    dl->AddRect(lo, hi, focused ? rgb(255, 210, 80) : rgb(110, 90, 60), 3, 0, focused ? 2.0f : 1.0f);
    std::string_view letter = SLOT_LETTERS[index];
    if (!piece) {
        // The letter is a string_view, so begin and end are both passed instead of relying on a
        // terminator. The measured size centres it in the cell.
        ImVec2 size = ImGui::GetFont()->CalcTextSizeA(18, 1e9f, 0, letter.data(), letter.data() + letter.size());
        dl->AddText(nullptr, 18, ImVec2(lo.x + (SLOT - size.x) / 2, lo.y + (SLOT - size.y) / 2), rgb(90, 90, 100),
                    letter.data(), letter.data() + letter.size());
        if (hovered) ImGui::SetTooltip("Empty %s", std::string(SLOT_WORDS[index]).c_str());
        return clicked;
    }
    ImVec2 il(lo.x + 4, lo.y + 4), ih(hi.x - 4, hi.y - 4);
    dl->AddRectFilled(il, ih, armour_colour(piece->material), 2);
    dl->AddText(nullptr, 11, ImVec2(il.x + 2, il.y + 2), rgb(255, 255, 255), letter.data(), letter.data() + letter.size());
    auto max = armour_max_durability(piece->slot, piece->material);
    // An undamaged piece gets no bar, and max > 0 keeps the division below away from zero.
    if (piece->durability < max && max > 0) {
        ImVec2 bl(lo.x + 2, hi.y - 5 - 3), br(hi.x - 2, hi.y - 5);
        dl->AddRectFilled(bl, br, rgb(200, 50, 50), 1);
        // The green part covers this share of the red bar, which is 48 - 4 = 44 wide. A durability
        // of 60 out of 240 gives 0.25, so 11 units of green.
        float f = static_cast<float>(piece->durability) / static_cast<float>(max);
        dl->AddRectFilled(bl, ImVec2(bl.x + (br.x - bl.x) * f, br.y), rgb(50, 200, 50), 1);
    }
    if (hovered) ImGui::SetTooltip("%s", item_name(Item{*piece}, blocks).c_str());
    return clicked;
}

}  // namespace

// Runs the whole panel for one frame. vp is in framebuffer pixels, and player goes into the window
// and widget ids so that several players' panels can be drawn in one frame without sharing ImGui
// state. A frame without a hit returns the default ClickTarget.
ClickTarget draw(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t player, CraftingUi& ui,
                 const Inventory& inv, const WornArmour& worn, const BlockRegistry& blocks, bool creative) {
    // Comes before the ui:: calls, which are not handed the gui themselves. g_pictures is set
    // again on each call, so panels drawn one after another each use the bridge they were given.
    ui::set_gui(&gui);
    g_pictures = &gui;
    ClickTarget out;
    ImGuiIO& io = ImGui::GetIO();
    const bool any_down = ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseDown(ImGuiMouseButton_Right);
    // The drag ends only when both buttons are up. Doing this before the cells are tested keeps a
    // finished drag from marking cells under a free pointer.
    if (!any_down) ui.end_drag();
    const bool secondary_down = ImGui::IsMouseDown(ImGuiMouseButton_Right);

    // Turns framebuffer pixels into logical units: a viewport 1280 wide at scale 2 becomes 640.
    // The floor of 1 also rules out a division by zero.
    float p = std::max(io.DisplayFramebufferScale.x, 1.0f);
    const float vx = static_cast<float>(vp.x) / p, vy = static_cast<float>(vp.y) / p;
    const float vw = static_cast<float>(vp.width) / p, vh = static_cast<float>(vp.height) / p;

    // The dimmed screen behind the panel.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(vx, vy), ImVec2(vx + vw, vy + vh), rgb(0, 0, 0, 210));

    // 300 is half the window's fixed width, so the panel is centred across the viewport: vx 640
    // and vw 640 put its left edge at 660. The height of 0 below lets ImGui fit the contents.
    ImGui::SetNextWindowPos(ImVec2(vx + vw / 2 - 300, vy + 30), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(600, 0), ImGuiCond_Always);
    // Gives the rows their vertical gap, since SameLine sets only the horizontal one. The spacers
    // beside the grid subtract GAP to allow for it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(GAP, GAP));
    ImGui::Begin(fmt::format("##craft_panel_{}", player).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
    ui::text(ui.table_mode ? "Workbench" : "Crafting", 24, {220, 200, 120}, true);
    ui::space(16);

    // The top right corner of the cell with gamepad focus. It stays empty if none of the cells
    // below has focus, and then a held stack is not drawn in gamepad mode.
    std::optional<ImVec2> focus_at;
    // Kept outside the window's code because the guide is placed from it after this window has
    // ended.
    ImVec2 result_lo{};
    const std::size_t side = ui.table_mode ? 3 : 2;
    const float avail = ImGui::GetContentRegionAvail().x;

    // Crafting row: armour column, grid, arrow, result.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + snap(std::max(avail - (SLOT + GAP + 316), 0.0f) / 2));
    ImGui::BeginGroup();
    for (std::size_t i = 0; i < 4; ++i) {
        // PadFocus carries the kind of cell as well as its index, so focus on inventory slot 1
        // does not also light armour cell 1.
        bool focused = ui.pad_focus && *ui.pad_focus == PadFocus{PadWornArmour{static_cast<std::uint8_t>(i)}};
        ImVec2 lo;
        if (armour_cell(player, i, worn[i], focused, blocks, lo)) out = {K::ArmourCell, false, static_cast<std::uint32_t>(i), 0};
        if (focused) focus_at = ImVec2(lo.x + SLOT, lo.y);
    }
    ImGui::EndGroup();
    ImGui::SameLine(0, 16);
    ImGui::BeginGroup();
    for (std::size_t r = 0; r < side; ++r) {
        for (std::size_t c = 0; c < side; ++c) {
            if (c > 0) ImGui::SameLine(0, GAP);
            bool focused = ui.pad_focus &&
                           *ui.pad_focus == PadFocus{PadGridCell{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c)}};
            // The grid is stored three to a row even when only 2 by 2 is shown, so the small grid
            // uses indices 0, 1, 3 and 4.
            auto resp = item_slot(fmt::format("g{}_{}{}", player, r, c), ui.grid[r * 3 + c], blocks, false, focused, true);
            auto rr = static_cast<std::uint32_t>(r), cc = static_cast<std::uint32_t>(c);
            if (resp.primary) out = {K::GridCell, false, rr, cc};
            else if (resp.secondary) out = {K::GridCell, true, rr, cc};
            // Grid and bag share one visited set. Bag slots use keys 0 to 35, so the grid starts
            // at 100 to stay clear of them. The drag is tested after the click and replaces it if
            // both happen.
            if (drag_report(ui, resp, static_cast<std::uint32_t>(100 + r * side + c), secondary_down))
                out = {K::GridDrag, ui.drag_mode == DRAG_DISTRIBUTE, rr, cc};
            if (focused) focus_at = ImVec2(resp.hi.x, resp.lo.y);
        }
    }
    ImGui::EndGroup();
    // 156 for the workbench and 104 for the small grid. The spacers below use half of it to bring
    // the arrow and the result level with the grid's middle.
    const float grid_h = (SLOT + GAP) * static_cast<float>(side);
    ImGui::SameLine(0, 12);
    ImGui::BeginGroup();
    ui::space(snap(grid_h / 2 - 10 - GAP));
    ui::text("→", 24, {130, 130, 130});
    ImGui::EndGroup();
    ImGui::SameLine(0, 12);
    ImGui::BeginGroup();
    // For the workbench this is 78 - 24 - 4 = 50. The cell's top then comes at 54 once the item
    // spacing is added, and its middle at 78, half of 156.
    ui::space(snap(grid_h / 2 - SLOT / 2 - GAP));
    {
        bool focused = ui.pad_focus && std::holds_alternative<PadResultSlot>(*ui.pad_focus);
        // The border turns green while there is a result. Only the left button is acted on here,
        // so a right click on the result reports nothing.
        auto resp = item_slot(fmt::format("result{}", player), ui.result, blocks, ui.result.has_value(), focused, false);
        result_lo = resp.lo;
        if (resp.primary) out = {K::ResultCell};
        if (focused) focus_at = ImVec2(resp.hi.x, resp.lo.y);
    }
    ImGui::EndGroup();
    ui::space(8);
    ImGui::Separator();
    ui::space(8);

    // Draws nine slots starting at first. It captures draw's locals by reference, so its hits and
    // its focused corner land in the same out and focus_at as the rest of the panel.
    auto bag_row = [&](std::size_t first) {
        // With 584 available the offset is (584 - 468) / 2 = 58. The max keeps a narrow window
        // from pushing the row off to the left.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + snap(std::max(avail - 9 * (SLOT + GAP), 0.0f) / 2));
        for (std::size_t k = 0; k < 9; ++k) {
            std::size_t slot = first + k;
            if (k > 0) ImGui::SameLine(0, GAP);
            bool focused = ui.pad_focus && *ui.pad_focus == PadFocus{PadInventorySlot{static_cast<std::uint8_t>(slot)}};
            auto resp = item_slot(fmt::format("i{}_{}", player, slot), inv.slots[slot], blocks, false, focused, true);
            auto s32 = static_cast<std::uint32_t>(slot);
            // Alt changes a left click from taking the stack to toggling the lock. The U key
            // counts only over a filled slot that was not clicked this frame. It is passed as an
            // SDL scancode, so ImGui's key state has to be indexed by scancode, and holding it
            // down repeats the request.
            if (resp.primary) out = io.KeyAlt ? ClickTarget{K::ToggleLock, false, s32, 0} : ClickTarget{K::InventoryCell, false, s32, 0};
            else if (resp.secondary) out = {K::InventoryCell, true, s32, 0};
            else if (inv.slots[slot] && resp.hovered && ImGui::IsKeyPressed(SDL_SCANCODE_U, true)) out = {K::ShowUses, false, s32, 0};
            if (drag_report(ui, resp, s32, secondary_down)) out = {K::InventoryDrag, ui.drag_mode == DRAG_DISTRIBUTE, s32, 0};
            // Painted after item_slot so that the corner mark lies over the icon.
            if (inv.locked[slot]) {
                ImDrawList* dl = ImGui::GetWindowDrawList();
                dl->AddTriangleFilled(resp.lo, ImVec2(resp.lo.x + 12, resp.lo.y), ImVec2(resp.lo.x, resp.lo.y + 12),
                                      rgb(255, 200, 90));
            }
            if (focused) focus_at = ImVec2(resp.hi.x, resp.lo.y);
        }
    };
    ui::text("Inventory", 14, {130, 130, 130});
    ui::space(4);
    // The rows start at slots 9, 18 and 27. Slots 0 to 8 are the hotbar, stored first but drawn
    // last.
    for (std::size_t row = 0; row < 3; ++row) bag_row(9 + 9 * row);
    ui::space(8);
    ui::text("Hotbar", 14, {130, 130, 130});
    ui::space(4);
    bag_row(0);
    ui::space(8);

    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + snap(std::max(avail - 360, 0.0f) / 2));
    ui::ButtonLook sort{14, false, {200, 210, 230}, {30, 36, 48}, 1, {70, 82, 110}, 6, 110, 30, false};
    if (ui::button(fmt::format("↕ Sort##sort{}", player), sort)) out = {K::Sort};
    ImGui::SameLine(0, 8);
    // Only the text colour follows the held stack. The button reports Trash with an empty hand as
    // well.
    ui::ButtonLook trash{14, false, ui.held ? ui::Rgb{230, 150, 150} : ui::Rgb{120, 100, 100}, {44, 28, 28}, 1,
                         {90, 50, 50}, 6, 110, 30, false};
    if (ui::button(fmt::format("🗑 Trash##trash{}", player), trash)) out = {K::Trash};
    ui::space(6);
    ui::ButtonLook book{14, false, {220, 200, 120}, {48, 42, 28}, 1, {90, 78, 44}, 6, 160, 30, false};
    if (ui::button(fmt::format("📖 Recipe Book##book{}", player), book)) out = {K::OpenRecipeBook};
    if (creative) {
        // A Creative bag starts empty: every item is one click away.
        ImGui::SameLine(0, 8);
        ui::ButtonLook every{14, false, {150, 230, 170}, {26, 48, 34}, 1, {60, 110, 76}, 6, 160, 30, false};
        if (ui::button(fmt::format("All items (B)##explorer{}", player), every)) out = {K::OpenExplorer};
        ui::space(4);
        ui::text("Creative: take any item from All items (B).", 13, {150, 230, 170});
    }
    ui::space(10);
    // The presence of pad_focus is what tells gamepad play from mouse play, here and for the held
    // stack below.
    ui::text(ui.pad_focus ? "D-pad Move · A Take/Place · X Split/One · Y Recipe Book · B Close"
                          : "Click to move · Alt+click to lock · hover+U for uses · Esc to close",
             12, {90, 90, 90});
    // The guide opens a window of its own, so this one is ended and its spacing restored first.
    ImGui::End();
    ImGui::PopStyleVar();

    // The placement guide beside the result cell.
    const auto& cards = crafting_catalogue::catalogue();
    // The trail is a stack of catalogue indices whose last entry is on show. [4, 9] shows card 9
    // with a way back, and [4] shows card 4 without one. The range test drops an index that the
    // catalogue does not have.
    if (!ui.guide_trail.empty() && ui.guide_trail.back() < cards.size()) {
        const auto& card = cards[ui.guide_trail.back()];
        const bool can_go_back = ui.guide_trail.size() >= 2;
        ImGui::SetNextWindowPos(ImVec2(result_lo.x + SLOT + 20, result_lo.y - 28), ImGuiCond_Always);
        // Two colours and three style values are pushed from here on. The pops after End must
        // match those counts, or the style of everything drawn later is disturbed.
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(28 / 255.f, 30 / 255.f, 40 / 255.f, 1));
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(90 / 255.f, 78 / 255.f, 44 / 255.f, 1));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
        ImGui::Begin(fmt::format("##placement_guide_{}", player).c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize);
        // 33 * 3 + 150 = 249. The empty item below holds the self-sizing window at least this
        // wide, and the hide button is placed against the same width.
        const float content_w = (GUIDE_CELL + GUIDE_GAP) * 3 + 150;
        ImGui::Dummy(ImVec2(content_w, 0));
        // Header: back, the title line, hide.
        const float row_left = ImGui::GetCursorPosX();
        if (can_go_back) {
            ui::ButtonLook back{12, false, {220, 220, 220}, {40, 44, 60}, 0, {}, 4};
            back.focus_ring = false;
            if (ui::button(fmt::format("← Back##gback{}", player), back)) out = {K::GuideBack};
            ui::hover_text("Back to the recipe you came from");
            ImGui::SameLine(0, 6);
        }
        ui::text("How to place", 13, {220, 200, 120}, true);
        // Both the cursor position and SameLine's offset count from the window's left edge, so
        // row_left can be added directly.
        ImGui::SameLine(row_left + content_w - 24);
        ui::ButtonLook hide{13, false, {230, 200, 200}, {46, 31, 31}, 0, {}, 4};
        hide.focus_ring = false;
        if (ui::button(fmt::format("✕##ghide{}", player), hide)) out = {K::HideGuide};
        ui::hover_text("Hide this guide");
        ui::text(card.title, 12, {190, 200, 220});
        ui::space(6);
        // The pattern, an arrow, and what it makes.
        const ImVec2 area = ImGui::GetCursorScreenPos();
        // Reserves the pattern's square for the window's size. The cells are then placed by screen
        // position from area, which had to be read before this moved the cursor.
        ImGui::Dummy(ImVec2(96, 96));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t c = 0; c < 3; ++c) {
                const ImVec2 lo(area.x + 33.0f * static_cast<float>(c), area.y + 33.0f * static_cast<float>(r));
                const ImVec2 hi(lo.x + GUIDE_CELL, lo.y + GUIDE_CELL);
                dl->AddRectFilled(lo, hi, rgb(24, 24, 32), 3);
                dl->AddRect(lo, hi, rgb(58, 58, 74), 3, 0, 1);
                const auto& cell = card.example[r * 3 + c];
                Slot shown;
                // A pattern cell holds only a kind and an id, so it is wrapped as a stack of one
                // that the icon and name helpers accept. Other kinds leave it empty, and such a
                // cell gets its frame but no button.
                if (cell.kind == crafting::CraftSlot::Kind::Block) shown = ItemStack{Item::block(cell.id), 1};
                else if (cell.kind == crafting::CraftSlot::Kind::Material)
                    shown = ItemStack{Item::material(static_cast<MaterialId>(cell.id)), 1};
                if (!shown) continue;
                paint_icon(dl, ImVec2(lo.x + 3, lo.y + 3), ImVec2(hi.x - 3, hi.y - 3), *shown, blocks);
                ImGui::SetCursorScreenPos(lo);
                const bool clicked = ImGui::InvisibleButton(fmt::format("guide{}_{}", player, r * 3 + c).c_str(),
                                                            ImVec2(GUIDE_CELL, GUIDE_CELL));
                const bool hovered = ImGui::IsItemHovered();
                const std::string name = item_name(shown->item, blocks);
                // An ingredient with a card of its own opens that card.
                if (auto idx = crafting_catalogue::recipe_index_for_output(shown->item)) {
                    dl->AddRect(lo, hi, rgb(120, 170, 230), 3, 0, hovered ? 2.0f : 1.0f);
                    if (hovered) ImGui::SetTooltip("%s\n(click to see how to make it)", name.c_str());
                    // Carries the card's catalogue index, not the position in the pattern.
                    if (clicked) out = {K::GuideIngredient, false, static_cast<std::uint32_t>(*idx), 0};
                } else if (hovered) {
                    ImGui::SetTooltip("%s", name.c_str());
                }
            }
        }
        ImGui::SetCursorScreenPos(ImVec2(area.x + 96 + 6, area.y + 48 - 12));
        ui::text("→", 20, {130, 130, 130});
        // 48 is half the pattern's height, so the output starts at 48 - 15 = 33, level with the
        // middle row of cells. The arrow's measured width sets the distance from the pattern.
        ImGui::SetCursorScreenPos(ImVec2(area.x + 96 + 6 + ui::text_width("→", 20) + 6, area.y + 48 - GUIDE_CELL / 2));
        {
            const ImVec2 lo = ImGui::GetCursorScreenPos(), hi(lo.x + GUIDE_CELL, lo.y + GUIDE_CELL);
            const bool clicked = ImGui::InvisibleButton(fmt::format("guide_out{}", player).c_str(),
                                                        ImVec2(GUIDE_CELL, GUIDE_CELL));
            paint_icon(dl, lo, hi, card.output, blocks);
            const std::string name = item_name(card.output.item, blocks);
            // Asks about the last item submitted, which must still be the invisible button, so no
            // widget may be added in between.
            if (ImGui::IsItemHovered()) {
                if (can_go_back) ImGui::SetTooltip("%s\n(click to go back)", name.c_str());
                else ImGui::SetTooltip("%s", name.c_str());
            }
            if (clicked && can_go_back) out = {K::GuideBack};
        }
        // The arrow and the output were placed by absolute position, so the cursor is brought back
        // below the pattern before normal layout goes on.
        ImGui::SetCursorScreenPos(ImVec2(area.x, area.y + 96));
        ui::space(8);
        ui::ButtonLook fill{12, false, {184, 232, 184}, {45, 70, 45}, 0, {}, 5};
        fill.focus_ring = false;
        if (ui::button(fmt::format("⛏ Fill from bag##fill{}", player), fill)) out = {K::FillFromBag};
        ui::hover_text("Lay these items into the grid from your inventory");
        ImGui::End();
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor(2);
    }

    // The held stack at the pointer, or beside the gamepad cursor.
    if (ui.held) {
        // Gamepad focus rules out the mouse position altogether. Without an anchor, from a focus
        // outside the drawn cells or an invalid mouse position, nothing is painted.
        std::optional<ImVec2> anchor;
        if (ui.pad_focus) {
            if (focus_at) anchor = ImVec2(focus_at->x + 10, focus_at->y + 6);
        } else if (ImGui::IsMousePosValid()) {
            anchor = io.MousePos;
        }
        if (anchor) {
            // The foreground list lies above every window, so the stack also shows over the guide.
            ImDrawList* fg = ImGui::GetForegroundDrawList();
            const float half = 38.4f / 2;
            ImVec2 lo(anchor->x - half, anchor->y - half), hi(anchor->x + half, anchor->y + half);
            paint_icon(fg, lo, hi, *ui.held, blocks);
            std::string name = item_name(ui.held->item, blocks);
            std::string label = ui.held->count >= 2 ? fmt::format("{} ({})", name, ui.held->count) : name;
            ImVec2 size = ImGui::GetFont()->CalcTextSizeA(13, 1e9f, 0, label.c_str());
            ImVec2 t(hi.x + 8, lo.y);
            // Uses the measured label size plus a margin, and is drawn before the text so that it
            // ends up behind it.
            fg->AddRectFilled(ImVec2(t.x - 4, t.y - 2), ImVec2(t.x + size.x + 4, t.y + size.y + 2), rgb(3, 3, 3, 200));
            fg->AddText(nullptr, 13, t, rgb(255, 255, 255), label.c_str());
        }
    }
    return out;
}

}  // namespace morvatel::crafting_panel
