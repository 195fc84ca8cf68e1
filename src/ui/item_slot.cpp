/*
 * Paints items with ImGui draw lists and turns a slot into a clickable widget. draw() submits the
 * button, paints the frame from its hover state, then layers paint_icon and paint_wear on top. The
 * painters submit no ImGui items, so other panels can call them at any position. Nothing is kept
 * between calls.
 */
#include "ui/item_slot.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "ui/gui_integration.hpp"

namespace morvatel::item_slot {

namespace {

// Clamping keeps a component outside 0 to 1 from spilling into the neighbouring packed channel.
// Fractions are cut off, so 0.5 becomes 127.
ImU32 swatch(const Item& item, const BlockRegistry& blocks) {
    auto c = item_color(item, blocks);
    auto ch = [](float v) { return static_cast<int>(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    return IM_COL32(ch(c[0]), ch(c[1]), ch(c[2]), 255);
}

}  // namespace

// CODES is indexed by the tool type's numeric value, so its order must follow that enum; a value
// past the table gives an empty view. The views point at string literals and stay valid after the
// call.
std::string_view letter_code(const Item& item) {
    if (const Tool* t = item.as_tool()) {
        static constexpr std::string_view CODES[] = {"P", "A", "S", "V", "B", "H", "F", "Sh", "Fr", "Sl", "Er", "Ds"};
        auto i = static_cast<std::size_t>(t->tool_type);
        return i < std::size(CODES) ? CODES[i] : std::string_view{};
    }
    if (item.is_plan()) return "P";
    if (item.is_armour()) return "A";
    return {};
}

std::string hover_name(const ItemStack& stack, const BlockRegistry& blocks) {
    std::string name = item_name(stack.item, blocks);
    return stack.count >= 2 ? fmt::format("{} ({})", name, stack.count) : name;
}

void paint_icon(ImDrawList* dl, ImVec2 lo, ImVec2 hi, const ItemStack& stack, const BlockRegistry& blocks,
                const GuiIntegration* gui, float count_size) {
    void* picture = nullptr;
    // The picture stays null without a GUI, without a layer, or when block_icon returns null.
    if (gui)
        if (auto layer = item_picture_layer(stack.item, blocks)) picture = gui->block_icon(*layer);
    if (picture) {
        dl->AddImage(picture, lo, hi);
    } else if (!stack.item.is_block()) {
        // A faint rim keeps a dark swatch (coal, ink) from reading as an empty slot.
        dl->AddRectFilled(lo, hi, swatch(stack.item, blocks), 2);
        dl->AddRect(lo, hi, IM_COL32(255, 255, 255, 70), 2, 0, 1);
    }
    // Tools share a picture per material, so the letter still tells them apart.
    if (auto code = letter_code(stack.item); !code.empty()) {
        // The dark copy goes first, one point down and right, so the white letter stays readable
        // on light pictures.
        ImVec2 at(lo.x + 2, lo.y + 2);
        dl->AddText(nullptr, 11, ImVec2(at.x + 1, at.y + 1), IM_COL32(20, 20, 20, 255), code.data(),
                    code.data() + code.size());
        dl->AddText(nullptr, 11, at, IM_COL32_WHITE, code.data(), code.data() + code.size());
    }
    if (stack.count >= 2) {
        std::string n = fmt::format("{}", stack.count);
        // Measured at the size it is drawn with, so the number can be set back from the bottom
        // right corner: 14 wide with hi.x at 44 starts at 30.
        ImVec2 size = ImGui::GetFont()->CalcTextSizeA(count_size, 1e9f, 0, n.c_str());
        dl->AddText(nullptr, count_size, ImVec2(hi.x + 1 - size.x, hi.y + 1 - size.y), IM_COL32(20, 20, 20, 255),
                    n.c_str());
        dl->AddText(nullptr, count_size, ImVec2(hi.x - size.x, hi.y - size.y), IM_COL32_WHITE, n.c_str());
    }
}

void paint_wear(ImDrawList* dl, ImVec2 lo, ImVec2 hi, const Item& item) {
    const Tool* t = item.as_tool();
    if (!t) return;
    const auto max = Tool::max_durability(t->tool_type, t->material);
    // A maximum of 0 would divide by zero below, and a full tool shows no bar.
    if (max == 0 || t->durability >= max) return;
    ImVec2 a(lo.x + 2, hi.y - 5 - 3), b(hi.x - 2, hi.y - 5);
    dl->AddRectFilled(a, b, IM_COL32(200, 50, 50, 255), 1);
    const float f = static_cast<float>(t->durability) / static_cast<float>(max);
    // Green covers the left share of the red bar. In a slot 48 wide the bar is 44 wide, so 30 of
    // 120 durability paints 11 green.
    dl->AddRectFilled(a, ImVec2(a.x + (b.x - a.x) * f, b.y), IM_COL32(50, 200, 50, 255), 1);
}

Response draw(std::string_view id, const Slot& slot, const BlockRegistry& blocks, const GuiIntegration* gui, float size,
              bool highlighted) {
    Response r;
    const ImVec2 lo = ImGui::GetCursorScreenPos(), hi(lo.x + size, lo.y + size);
    // Submitted before any painting because the frame colour depends on its hover state. The id
    // must be non-empty and unique within the window.
    ImGui::InvisibleButton(std::string(id).c_str(), ImVec2(size, size),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    r.hovered = ImGui::IsItemHovered();
    r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    r.secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(lo, hi, r.hovered || highlighted ? IM_COL32(40, 45, 60, 255) : IM_COL32(24, 24, 32, 255), 3);
    dl->AddRect(lo, hi, highlighted ? IM_COL32(100, 200, 80, 255) : IM_COL32(58, 58, 74, 255), 3, 0, 1);
    if (slot) {
        // Larger slots get a wider margin and larger count text: size 48 leaves a 40 square
        // picture, size 36 leaves 30.
        const float inset = size >= 40 ? 4 : 3;
        paint_icon(dl, ImVec2(lo.x + inset, lo.y + inset), ImVec2(hi.x - inset, hi.y - inset), *slot, blocks, gui,
                   size >= 40 ? 13 : 11);
        // Painted after the picture so the bar stays visible, and measured from the slot's edges
        // instead of the inset.
        paint_wear(dl, lo, hi, slot->item);
        if (r.hovered) ImGui::SetTooltip("%s", hover_name(*slot, blocks).c_str());
    }
    return r;
}

}  // namespace morvatel::item_slot
