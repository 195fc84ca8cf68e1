/*
 * Turns the studio's state into plain rows, draws them as an ImGui window and collects the clicks
 * into a response. The rows keep the order of the skeleton's parts, so a row's index also names
 * its part in the answer. The response starts empty each frame and is filled just in the frame of
 * a click or key press.
 */
#include "ui/rig_studio_ui.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "models/rigged_model.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "world/block.hpp"
#include "world/item.hpp"

namespace morvatel::rig_studio_ui {

namespace {

constexpr ui::Rgb STRONG{255, 255, 255};
constexpr ui::Rgb WEAK{160, 160, 170};
constexpr ui::Rgb BODY{230, 230, 230};
constexpr ui::Rgb WORN{255, 210, 120};

// The blue fill marks the current skeleton; other buttons use the default.
ui::ButtonLook look(bool selected = false) {
    ui::ButtonLook l;
    l.text_size = 13;
    l.text = {230, 230, 230};
    l.fill = selected ? ui::Rgb{70, 110, 170} : ui::Rgb{52, 56, 76};
    l.radius = 4;
    l.focus_ring = false;
    return l;
}

}  // namespace

// Block id 0 means that nothing is assigned and shows as a dash. The held block is the same for
// every row, so either all rows can be set or none can.
StudioView view_of(const RigStudioState& state, const BlockRegistry& blocks, const std::optional<std::string>& held) {
    StudioView v;
    const auto parts = skeleton::parts(state.skeleton);
    // Stops at the shorter of the two lists, so a state with fewer blocks than parts is never read
    // past its end.
    for (std::size_t i = 0; i < parts.size() && i < state.blocks.size(); ++i) {
        const std::uint16_t b = state.blocks[i];
        v.rows.push_back({std::string(parts[i].name), b == 0 ? std::string("\u2014") : item_name(Item::block(b), blocks),
                          held ? fmt::format("Set: {}", *held) : std::string("Set (hold a block)"), held.has_value()});
    }
    v.can_spawn = state.any_part_set();
    return v;
}

RigStudioResponse show_rig_studio(GuiIntegration& gui, const RigStudioState& state, const BlockRegistry& blocks,
                                  const std::optional<std::string>& held_block_name) {
    ui::set_gui(&gui);
    RigStudioResponse out;
    const StudioView view = view_of(state, blocks, held_block_name);
    bool open = true;
    // Applies on first appearance only, so the window stays where the player drags it.
    ImGui::SetNextWindowPos(ImVec2(60, 60), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Rig Studio", &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ui::text("Build an animated creature", 16, STRONG, true);
        ui::text("Pick a skeleton, assign a block to each part, then Spawn. Press Y to close.", 11, WEAK);
        ui::space(8);
        ui::text("Skeleton:", 13, BODY);
        for (std::size_t k = 0; k < SKELETON_KIND_COUNT; ++k) {
            const auto kind = static_cast<SkeletonKind>(k);
            ImGui::SameLine();
            // A click on the skeleton already in use reports nothing, so the caller sees
            // new_skeleton only for a real change.
            if (ui::button(fmt::format("{}##rig_kind{}", skeleton::kind_name(kind), k), look(kind == state.skeleton)) &&
                kind != state.skeleton)
                out.new_skeleton = kind;
        }
        ui::space(8);
        constexpr float BLOCK_AT = 110, SET_AT = 300;
        for (std::size_t i = 0; i < view.rows.size(); ++i) {
            const PartRow& row = view.rows[i];
            // Every row's button has the same label and id suffix; the pushed index is what keeps
            // them apart.
            ImGui::PushID(static_cast<int>(i));
            // Lowers the text to line up with the button further along the row.
            ImGui::AlignTextToFramePadding();
            ui::text(row.part, 13, BODY);
            ImGui::SameLine(BLOCK_AT);
            ui::text(row.block, 13, WORN);
            ImGui::SameLine(SET_AT);
            if (ui::button(fmt::format("{}##rig_set", row.set_label), look(), row.can_set)) out.assign_part = i;
            ImGui::PopID();
        }
        ui::space(10);
        if (ui::button("\U0001F43E Spawn rig##rig_spawn", look(), view.can_spawn)) out.spawn = true;
        ImGui::SameLine();
        if (ui::button("Close##rig_close", look())) out.close = true;
        if (!view.can_spawn) ui::text("Assign at least one part to spawn.", 11, WEAK);
    }
    ImGui::End();
    // Stands outside the Begin block so that closing works even when the content is skipped. The
    // false argument ignores key repeat, so a held Escape counts once.
    if (!open || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) out.close = true;
    return out;
}

}  // namespace morvatel::rig_studio_ui
