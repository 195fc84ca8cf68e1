/*
 * Lays out and paints one player's core HUD, and also the death screen, the notices and the layer
 * that dims a view. hud_layout turns a pixel viewport into positions in points, small functions
 * without GUI calls decide what each icon, badge or count shows, and draw_hud combines both into a
 * set of small ImGui windows. Nothing is remembered here between frames: the game's state comes in
 * through the arguments, and a press of Respawn goes back as the return value. The drawing
 * functions need a GUI pass in progress.
 */
#include "ui/hud_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "common/hash.hpp"
#include "ui/gui_integration.hpp"
#include "ui/item_slot.hpp"
#include "ui/ui_kit.hpp"
#include "world/block.hpp"

namespace morvatel::hud_ui {

// Each icon stands for 2 points, and a remainder gets an icon of its own: 20 and 19 both give 10.
// A maximum of 0 or less gives no icons.
int icon_count(float max_value) { return max_value <= 0 ? 0 : static_cast<int>(std::ceil(max_value / 2.0f)); }

HudLayout hud_layout(const Viewport& vp, float pixels_per_point, float max_health, std::uint8_t max_food) {
    HudLayout l;
    float p = std::max(pixels_per_point, 1.0f);
    l.left = static_cast<float>(vp.x) / p;
    l.top = static_cast<float>(vp.y) / p;
    l.width = static_cast<float>(vp.width) / p;
    l.height = static_cast<float>(vp.height) / p;
    float s = l.width < 720.0f ? 0.75f : 1.0f;
    l.scale = s;
    float c = l.left + l.width / 2, b = l.top + l.height, r = l.left + l.width;
    l.centre_x = c;
    l.slot = 48 * s;
    l.slot_gap = 4 * s;
    float bar_w = 9 * l.slot + 8 * l.slot_gap;
    l.hotbar = {c - bar_w / 2, b - 16 - l.slot, bar_w, l.slot};
    l.icon = 20 * s;
    l.icon_gap = 3 * s;
    // 23 is the 20-point icon plus the 3-point gap that draw_icon_row steps by, less the gap after
    // the last icon: ten icons take 227 points at scale 1. It must follow l.icon and l.icon_gap,
    // or the rows lose their centring.
    auto row_w = [&](int n) { return n > 0 ? static_cast<float>(n) * 23 * s - 3 * s : 0.0f; };
    float hw = row_w(icon_count(max_health)), fw = row_w(icon_count(max_food));
    // Rows stack upwards from the hotbar. In a view 720 high at scale 1 the hotbar starts at 656,
    // the hearts at 630 and the hunger row at 604. The 16-point bottom margin is not scaled.
    l.hearts = {c - hw / 2, b - 16 - l.slot - 6 * s - l.icon, hw, l.icon};
    l.hunger = {c - fw / 2, b - 16 - l.slot - 2 * (6 * s + l.icon), fw, l.icon};
    l.counts_right = r - 12;
    l.counts_top = b - 16 - l.slot - 6;
    // Clears a row of ten hearts, whose right end lies 113.5 * s from the centre.
    l.armour_x = c + 120 * s;
    l.armour_y = b - 16 - l.slot - 6 * s - l.icon;
    l.name_y = b - 16 - 124 * s;
    return l;
}

Fill heart_fill(float health, int index) {
    // Each index covers 2 points. Health 15 gives seven full hearts and a half one at index 7 (15
    // - 14 = 1); with 14.5 the remainder of 0.5 is below 1 and that heart stays empty.
    float v = std::clamp(health - 2.0f * static_cast<float>(index), 0.0f, 2.0f);
    if (v >= 2.0f) return Fill::Full;
    if (v >= 1.0f) return Fill::Half;
    return Fill::Empty;
}

Fill food_fill(std::uint8_t food, int index) {
    // Widened to int because the difference goes negative for icons past the food level: food 5
    // gives 1 at index 2, a half, and -1 at index 3, empty.
    int v = static_cast<int>(food) - 2 * index;
    if (v >= 2) return Fill::Full;
    if (v == 1) return Fill::Half;
    return Fill::Empty;
}

std::optional<float> durability_fraction(const Item& item) {
    const Tool* t = item.as_tool();
    if (!t) return std::nullopt;
    std::uint16_t max = Tool::max_durability(t->tool_type, t->material);
    // No fraction for a tool without a maximum, which would divide by zero, or for an unworn one,
    // so a returned value is below 1: 30 of 120 gives 0.25.
    if (max == 0 || t->durability >= max) return std::nullopt;
    return static_cast<float>(t->durability) / static_cast<float>(max);
}

std::string badge_letters(const Item& item) {
    static constexpr const char* TOOL[] = {"P", "A", "S", "V", "B", "H", "F", "Sh", "Fr", "Sl", "Er", "Ds"};
    // The table is indexed by the number of the tool type, so its order has to follow that enum.
    // The modulo keeps the index inside the 12 entries; a thirteenth type would show the first
    // entry again.
    if (const Tool* t = item.as_tool()) return TOOL[static_cast<std::size_t>(t->tool_type) % 12];
    if (item.is_plan()) return "P";
    if (item.is_armour()) return "A";
    return {};
}

std::optional<std::uint32_t> block_icon_layer(std::uint16_t block, const BlockRegistry& blocks, std::size_t icon_count) {
    std::uint32_t layer = blocks.tex_top(block);
    if (layer >= icon_count) return std::nullopt;
    return layer;
}

std::string item_name(const Item& item, const BlockRegistry& blocks) { return morvatel::item_name(item, blocks); }

std::string held_item_name(const Inventory& inv, std::size_t selected, const BlockRegistry& blocks) {
    // The range test comes first because it guards the slot access. Only the nine hotbar slots can
    // be held; a higher index and an empty slot both read Empty.
    if (selected >= 9 || !inv.slots[selected]) return "Empty";
    return morvatel::item_name(inv.slots[selected]->item, blocks);
}

VitalCounts vital_counts(const Inventory& inv) {
    std::uint32_t arrows = 0, virurare = 0;
    for (const Slot& s : inv.slots) {
        if (!s) continue;
        auto m = s->item.material_id();
        // Each kind is capped at 65535 before the two are added, so the total shown can reach
        // 131070.
        if (m == MaterialId::Arrow) arrows = std::min<std::uint32_t>(65535, arrows + s->count);
        else if (m == MaterialId::VirurareArrow) virurare = std::min<std::uint32_t>(65535, virurare + s->count);
    }
    VitalCounts v;
    if (arrows + virurare != 0) v.arrows = fmt::format("➤ {}", arrows + virurare);
    std::size_t free = inv.free_slot_count();
    v.free = fmt::format("❖ {} free", free);
    v.free_colour = free == 0 ? std::array<std::uint8_t, 3>{220, 70, 70}
                    : free <= 4 ? std::array<std::uint8_t, 3>{230, 180, 70}
                                : std::array<std::uint8_t, 3>{200, 200, 205};
    return v;
}

DebugInputs debug_inputs(const HudInputs& in) {
    // Filled by position, so the order must match the fields of DebugInputs.
    return {in.flying, in.creative, in.position, in.time_of_day, in.target, in.stats, in.probe};
}

namespace {

// NoInputs lets the pointer through to whatever is behind the HUD. The notices and the debug
// column start from this set and drop one flag each.
constexpr ImGuiWindowFlags AREA = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                  ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysAutoResize |
                                  ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

// The player index in the ID gives each split-screen view its own window. Callers must call
// ImGui::End whatever this returns.
bool begin_area(const char* name, std::size_t player, float x, float y) {
    ImGui::SetNextWindowPos(ImVec2(x, y));
    std::string id = fmt::format("##{}_{}", name, player);
    return ImGui::Begin(id.c_str(), nullptr, AREA);
}

// Draws the background of every icon, then lets fill_of decide from the index what goes on top; a
// half covers the left side.
void draw_icon_row(ImDrawList* dl, const Rect& row, int n, float icon, float gap, ImU32 bg, auto fill_of, ImU32 full,
                   ImU32 half) {
    for (int i = 0; i < n; ++i) {
        float x = row.x + static_cast<float>(i) * (icon + gap);
        ImVec2 a(x, row.y), b(x + icon, row.y + icon);
        dl->AddRectFilled(a, b, bg, 2);
        Fill f = fill_of(i);
        if (f == Fill::Full) dl->AddRectFilled(a, b, full, 2);
        else if (f == Fill::Half) dl->AddRectFilled(a, ImVec2(x + icon / 2, row.y + icon), half, 2);
    }
}

}  // namespace

void draw_hud(GuiIntegration& gui, const HudInputs& in) {
    ui::set_gui(&gui);
    HudLayout l = hud_layout(in.viewport, ImGui::GetIO().DisplayFramebufferScale.x, in.max_health, in.max_food);
    // Areas sit exactly where the layout puts them.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));

    if (begin_area("hotbar", in.player, l.hotbar.x, l.hotbar.y)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Draw-list shapes do not count as window content, so the Dummy gives the auto-sized
        // window the hotbar's size.
        ImGui::Dummy(ImVec2(l.hotbar.w, l.hotbar.h));
        for (std::size_t i = 0; i < 9; ++i) {
            float x = l.hotbar.x + static_cast<float>(i) * (l.slot + l.slot_gap), y = l.hotbar.y;
            ImVec2 a(x, y), b(x + l.slot, y + l.slot);
            bool sel = i == in.selected;
            dl->AddRectFilled(a, b, sel ? IM_COL32(40, 50, 65, 230) : IM_COL32(20, 20, 28, 200), 3);
            float w = sel ? 2.0f : 1.0f;
            // Pulled in by half the line width so the border stays inside the slot: 1 point for
            // the selected slot, 0.5 for the rest.
            dl->AddRect(ImVec2(a.x + w / 2, a.y + w / 2), ImVec2(b.x - w / 2, b.y - w / 2),
                        sel ? IM_COL32(120, 170, 255, 255) : IM_COL32(60, 60, 80, 150), 3, 0, w);
            if (!in.inventory) continue;
            const Slot& s = in.inventory->slots[i];
            if (!s) continue;
            ImVec2 ia(a.x + 4, a.y + 4), ib(b.x - 4, b.y - 4);
            if (in.blocks) item_slot::paint_icon(dl, ia, ib, *s, *in.blocks, &gui, 14);
            item_slot::paint_wear(dl, a, ImVec2(b.x, b.y + 3), s->item);
        }
    }
    ImGui::End();

    // Creative play hides hearts, hunger and the counts; armour and the item name are outside this
    // block and stay.
    if (!in.creative) {
        if (begin_area("hearts", in.player, l.hearts.x, l.hearts.y)) {
            ImGui::Dummy(ImVec2(std::max(1.0f, l.hearts.w), l.icon));
            draw_icon_row(ImGui::GetWindowDrawList(), l.hearts, icon_count(in.max_health), l.icon, l.icon_gap,
                          IM_COL32(50, 40, 40, 200), [&](int i) { return heart_fill(in.health, i); },
                          IM_COL32(220, 30, 30, 255), IM_COL32(160, 20, 20, 255));
        }
        ImGui::End();
        if (begin_area("hunger", in.player, l.hunger.x, l.hunger.y)) {
            ImGui::Dummy(ImVec2(std::max(1.0f, l.hunger.w), l.icon));
            draw_icon_row(ImGui::GetWindowDrawList(), l.hunger, icon_count(in.max_food), l.icon, l.icon_gap,
                          IM_COL32(45, 35, 25, 200), [&](int i) { return food_fill(in.food, i); },
                          IM_COL32(180, 130, 60, 255), IM_COL32(140, 100, 45, 255));
        }
        ImGui::End();
        if (in.inventory) {
            VitalCounts v = vital_counts(*in.inventory);
            // The block is right-aligned, so the width of the wider line has to be known before
            // the window is placed.
            float w = std::max(ui::text_width(v.free, 13 * l.scale), v.arrows ? ui::text_width(*v.arrows, 13 * l.scale) : 0);
            if (begin_area("vital_counts", in.player, l.counts_right - w - 16, l.counts_top - 40)) {
                if (v.arrows) ui::text(*v.arrows, 13 * l.scale, {230, 230, 235});
                ui::text(v.free, 13 * l.scale, {v.free_colour[0], v.free_colour[1], v.free_colour[2]});
            }
            ImGui::End();
        }
    }
    if (in.armour > 0) {
        ImGui::SetNextWindowPos(ImVec2(l.armour_x, l.armour_y));
        std::string id = fmt::format("##armour_readout_{}", in.player);
        // The tooltip flag puts the readout in ImGui's tooltip layer, above the ordinary windows.
        ImGui::Begin(id.c_str(), nullptr, AREA | ImGuiWindowFlags_Tooltip);
        ui::text(fmt::format("🛡 {}", in.armour), 14 * l.scale, {180, 180, 200}, true);
        ImGui::End();
    }
    if (in.inventory && in.blocks) {
        std::string name = held_item_name(*in.inventory, in.selected, *in.blocks);
        if (!name.empty()) {
            // Centred by estimate, at 8 points per byte of the name: Stone starts 20 points left
            // of the centre.
            if (begin_area("block_name", in.player, l.centre_x - 4.0f * static_cast<float>(name.size()), l.name_y))
                ui::text(name, 14, {220, 220, 220, 200});
            ImGui::End();
        }
    }
    if (in.show_debug) {
        // A framed column: inner margin 6, dark fill, small radius.
        ImGui::SetNextWindowPos(ImVec2(l.left + 8, l.top + 8));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 160 / 255.f));
        std::string id = fmt::format("##debug_{}", in.player);
        // NoBackground is taken out here, since the dark fill pushed above would not show with it.
        if (ImGui::Begin(id.c_str(), nullptr, AREA & ~ImGuiWindowFlags_NoBackground))
            for (const std::string& line : debug_lines(debug_inputs(in))) {
                ImGui::PushFont(gui.font(FontFace::Mono, 12));
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(200 / 255.f, 200 / 255.f, 200 / 255.f, 1));
                ImGui::TextUnformatted(line.c_str());
                ImGui::PopStyleColor();
                ImGui::PopFont();
                ui::note_text(line);
            }
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
    }
    // Closes the zero padding pushed before the hotbar. A return added in between would leave
    // ImGui's style stack unbalanced.
    ImGui::PopStyleVar();
}

bool draw_death_screen(GuiIntegration& gui, const Viewport& vp, std::size_t player, const DeathStory& story) {
    ui::set_gui(&gui);
    float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    float cx = (static_cast<float>(vp.x) + static_cast<float>(vp.width) / 2) / p;
    float cy = (static_cast<float>(vp.y) + static_cast<float>(vp.height) / 2) / p;
    // The pivot of one half centres the box on the view whatever size the story gives it.
    ImGui::SetNextWindowPos(ImVec2(cx, cy), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(100 / 255.f, 0, 0, 180 / 255.f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(30, 30));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 6);
    std::string id = fmt::format("##death_{}", player);
    // Unlike the HUD areas, this window accepts the pointer and navigation, which the Respawn
    // button needs.
    ImGui::Begin(id.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize);
    ui::text_centred("You Died!", 36, {255, 80, 80}, true);
    ui::space(12);
    if (!story.cause.empty()) ui::text_centred(story.cause, 18, {255, 230, 230});
    if (!story.loss.empty()) {
        ui::space(6);
        ui::text_centred(story.loss, 16, {230, 210, 210});
    }
    ui::space(16);
    ui::ButtonLook look;
    look.text_size = 18;
    look.text = {255, 255, 255};
    look.fill = {120, 30, 30};
    look.min_w = 200;
    // The button sits in the middle of however wide the story made the box.
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > look.min_w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - look.min_w) / 2);
    bool clicked = ui::button("Respawn", look);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    return clicked;
}

Rect notice_rect(float window_width, float window_height, float text_width) {
    constexpr float MARGIN = 12.0f;
    // Text 300 wide gives a box of 324; text 100 wide gets the minimum of 240.
    const float w = std::max(240.0f, text_width + 2 * MARGIN);
    return {window_width * 0.5f - w / 2, window_height - 170.0f, w, 36.0f};
}

void draw_notice(GuiIntegration& gui, const std::string& raw) {
    ui::set_gui(&gui);
    // Symbols the fonts lack show as their stand-ins, not as "?".
    const std::string text = ui::displayable(raw);
    ImVec2 size = ImGui::GetIO().DisplaySize;
    ImFont* font = gui.font(FontFace::Regular, 16);
    const ImVec2 t = font->CalcTextSizeA(16, 1e9f, 0, text.c_str());
    // Measured against the whole display, so this notice is centred across all views, unlike the
    // one in draw_player_notice.
    Rect r = notice_rect(size.x, size.y, t.x);
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
    // A fixed size shows it from its first frame, where an auto-sized one waits a frame.
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (ImGui::Begin("##notice", nullptr, AREA & ~ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->PushClipRect(ImVec2(0, 0), size);
        dl->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.x + r.w, r.y + r.h), IM_COL32(20, 24, 32, 220), 8);
        dl->AddText(font, 16, ImVec2(r.x + (r.w - t.x) / 2, r.y + (r.h - t.y) / 2), IM_COL32(100, 220, 100, 255),
                    text.c_str());
        dl->PopClipRect();
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

void draw_player_notice(GuiIntegration& gui, const Viewport& vp, std::size_t player, const std::string& raw) {
    ui::set_gui(&gui);
    const std::string text = ui::displayable(raw);
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const float vx = static_cast<float>(vp.x) / p, vy = static_cast<float>(vp.y) / p;
    const float vw = static_cast<float>(vp.width) / p, vh = static_cast<float>(vp.height) / p;
    ImFont* font = gui.font(FontFace::Regular, 16);
    const ImVec2 t = font->CalcTextSizeA(16, 1e9f, 0, text.c_str());
    Rect r = notice_rect(vw, vh, t.x);
    // A short view keeps the box above its hotbar rather than off its top.
    r.y = std::max(r.y, vh * 0.5f);
    // The box was worked out for a view at the origin, so the view's offset is added last. In a
    // view 300 high, 300 - 170 = 130 is raised to 150; with the view starting at y 300 the box
    // lands at 450.
    r.x += vx;
    r.y += vy;
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const std::string id = fmt::format("##notice_{}", player);
    if (ImGui::Begin(id.c_str(), nullptr, AREA & ~ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.x + r.w, r.y + r.h), IM_COL32(20, 24, 32, 220), 8);
        dl->AddText(font, 16, ImVec2(r.x + (r.w - t.x) / 2, r.y + (r.h - t.y) / 2), IM_COL32(100, 220, 100, 255),
                    text.c_str());
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

ViewArea view_area(const Viewport& vp) {
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    return {static_cast<float>(vp.x) / p, static_cast<float>(vp.y) / p, static_cast<float>(vp.width) / p,
            static_cast<float>(vp.height) / p};
}

void dim_view(const ViewArea& a, const std::string& layer) {
    ImGui::SetNextWindowPos(ImVec2(a.x, a.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(a.w, a.h), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 180.0f / 255.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // The window has no contents; its background is the dimming. NoBringToFrontOnFocus makes ImGui
    // create it behind the windows already there, so they are not darkened. Two views dimmed in
    // one frame need different layer names, since one name is one window.
    ImGui::Begin(("##" + layer).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

}  // namespace morvatel::hud_ui
