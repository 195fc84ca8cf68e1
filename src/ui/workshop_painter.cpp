/*
 * Keeps the state of a six-face pixel painter and draws its full-screen panel. Opening copies
 * texture layers into the faces; after that the panel is drawn once per frame, and clicks on
 * swatches and canvases write straight into the same state. Pin and Cancel are returned, not
 * carried out, so the caller has to take the paint with to_paint and then close. Faces are RGBA
 * bytes stored row by row, four per pixel, and their index matches FACE_NAMES throughout.
 */
#include "ui/workshop_painter.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "models/entity_model.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "world/block.hpp"

namespace morvatel::workshop_painter {

// Gives each face its full 1024 bytes (16 × 16 × 4) at once, because paint_pixel writes in place
// and refuses a face that is too short.
Faces blank_faces() {
    Faces out;
    for (Face& f : out) f.assign(FACE_BYTES, 0);
    return out;
}

}  // namespace morvatel::workshop_painter

namespace morvatel {

using namespace workshop_painter;

// A block leaves the two low bytes zero, so block 7 packs to 0x00070000. A mob of enum value 2
// with part 3 packs to 0x00020301.
std::uint32_t PainterTarget::pack() const {
    if (const auto* b = std::get_if<Block>(&v)) return static_cast<std::uint32_t>(b->block_id) << 16;
    const auto& m = std::get<MobPart>(v);
    return 1u | (static_cast<std::uint32_t>(m.part) << 8) | (static_cast<std::uint32_t>(m.mob) << 16);
}

// The mob number is range-checked before the cast to MobType. The block id and the part are passed
// through unchecked, since open_for copes with both: an unknown block reads as row 0 and a part
// past the model gives blank faces.
std::optional<PainterTarget> PainterTarget::unpack(std::uint32_t bits) {
    const std::uint32_t kind = bits & 0xff, part = (bits >> 8) & 0xff, id = bits >> 16;
    if (kind == 0) return PainterTarget{Block{static_cast<std::uint16_t>(id)}};
    if (kind == 1 && id < MOB_TYPE_COUNT)
        return PainterTarget{MobPart{static_cast<MobType>(id), static_cast<std::uint8_t>(part)}};
    return std::nullopt;
}

void WorkshopPainterUi::open_for(PainterTarget t, const std::vector<std::vector<std::uint8_t>>& textures,
                                 const BlockRegistry& blocks) {
    // The size test matters as much as the index test: later code takes a face to hold FACE_BYTES,
    // so a layer of another size is replaced, not copied.
    auto layer = [&](std::uint32_t i) {
        if (i < textures.size() && textures[i].size() == FACE_BYTES) return textures[i];
        return Face(FACE_BYTES, 0);
    };
    // Blanking first means a mob part past the end of the model shows empty faces instead of the
    // paint left from the previous target.
    faces = blank_faces();
    if (const auto* b = std::get_if<PainterTarget::Block>(&t.v)) {
        const BlockDef& row = blocks.get(b->block_id);
        faces[0] = layer(row.tex_top);
        faces[1] = layer(row.tex_bottom);
        // A block has one side texture, yet each of the four sides gets its own copy and can then
        // be painted differently.
        for (std::size_t k = 2; k < 6; ++k) faces[k] = layer(row.tex_side);
    } else {
        const auto& m = std::get<PainterTarget::MobPart>(t.v);
        const auto parts = mob_model(m.mob);
        if (m.part < parts.size())
            for (std::size_t k = 0; k < 6; ++k) faces[k] = layer(parts[m.part].face_layers[k]);
    }
    target = t;
    open = true;
}

// Works on a copy of the faces, so the painter can go on after the call. With no target, as after
// close, there is nothing to return.
std::optional<std::pair<WorkshopTarget, WorkshopPaint>> WorkshopPainterUi::to_paint() const {
    if (!target) return std::nullopt;
    AuthoredFaces authored;
    authored.faces = faces;
    if (const auto* b = std::get_if<PainterTarget::Block>(&target->v))
        return std::pair{WorkshopTarget{WorkshopTarget::Block{b->block_id}},
                         WorkshopPaint{WorkshopPaint::Faces{std::move(authored)}}};
    // Mob paint is a list of parts, and this list carries the single part that was open.
    const auto& m = std::get<PainterTarget::MobPart>(target->v);
    WorkshopPaint::Mob parts;
    parts.parts.emplace_back(m.part, std::move(authored));
    return std::pair{WorkshopTarget{WorkshopTarget::Mob{m.mob}}, WorkshopPaint{std::move(parts)}};
}

// Drops the target and the paint, so to_paint has to be called before this. The selected colour
// survives for the next opening.
void WorkshopPainterUi::close() {
    open = false;
    target.reset();
    faces = blank_faces();
}

void WorkshopPainterUi::paint_pixel(std::size_t face, std::int32_t column, std::int32_t row) {
    if (face >= faces.size() || column < 0 || row < 0 || column >= static_cast<std::int32_t>(FACE_SIDE) ||
        row >= static_cast<std::int32_t>(FACE_SIDE))
        return;
    // Column 3, row 2 gives (2 × 16 + 3) × 4 = 140, so bytes 140 to 143 are replaced. Negative
    // values were turned away above, before these casts could wrap them.
    const std::size_t at = (static_cast<std::size_t>(row) * FACE_SIDE + static_cast<std::size_t>(column)) * 4;
    Face& f = faces[face];
    if (f.size() < at + 4) return;
    // The colour is a public field, so an index past the palette is clamped to the last entry.
    const auto& c = PALETTE[std::min<std::uint32_t>(colour, 15)];
    std::copy(c.begin(), c.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
}

namespace workshop_painter {
namespace {

constexpr float SWATCH = 26, SWATCH_GAP = 4;
// CANVAS must stay FACE_SIDE × PIXEL (16 × 12 = 192) for the pointer arithmetic in face_cell to
// reach the whole face.
constexpr float CANVAS = 192, PIXEL = 12, CELL_GAP = 10;
constexpr ui::Rgb TITLE{255, 224, 178};
constexpr ui::Rgb FACE_LABEL{150, 150, 160};

ImU32 rgba(const std::array<std::uint8_t, 4>& c) { return IM_COL32(c[0], c[1], c[2], c[3]); }

// Rows are centred on a 1/32-point grid so they do not shimmer between frames.
void centre_row(float row_width) {
    // A row wider than the space left starts at the left edge instead of being pushed off it.
    const float spare = std::max(0.0f, ImGui::GetContentRegionAvail().x - row_width);
    // With 521.3 points spare, half is 260.65; times 32 that rounds to 8341, giving an offset of
    // 260.65625.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::round(spare / 2 * 32) / 32);
}

void palette_row(WorkshopPainterUi& ui) {
    centre_row(480);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < PALETTE.size(); ++i) {
        if (i) ImGui::SameLine(0, SWATCH_GAP);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton(fmt::format("##swatch{}", i).c_str(), ImVec2(SWATCH, SWATCH)))
            ui.colour = static_cast<std::uint32_t>(i);
        const ImVec2 q(p.x + SWATCH, p.y + SWATCH);
        dl->AddRectFilled(p, q, rgba(PALETTE[i]), 3);
        // Tested after the click is handled, so a newly picked swatch is outlined in the same
        // frame.
        if (ui.colour == i) dl->AddRect(p, q, IM_COL32(255, 255, 255, 255), 3, 0, 3);
    }
}

// The group makes label and canvas one item, which lets the caller put the next cell beside it
// with SameLine.
void face_cell(WorkshopPainterUi& ui, std::size_t face) {
    ImGui::BeginGroup();
    ui::text(FACE_NAMES[face], 12, FACE_LABEL);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The button holds the mouse while pressed; the hover flag below still lets a drag that began
    // on one canvas paint on another.
    ImGui::InvisibleButton(fmt::format("##canvas{}", face).c_str(), ImVec2(CANVAS, CANVAS));
    // A press or a drag paints whatever pixel is under the pointer this frame.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && ImGui::IsMouseDown(0)) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        const float x = m.x - p.x, y = m.y - p.y;
        // A pointer 40 points across and 25 down falls on column 3, row 2.
        if (x >= 0 && y >= 0 && x < CANVAS && y < CANVAS)
            ui.paint_pixel(face, static_cast<std::int32_t>(std::floor(x / PIXEL)),
                           static_cast<std::int32_t>(std::floor(y / PIXEL)));
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + CANVAS, p.y + CANVAS), IM_COL32(44, 44, 56, 255));
    const Face& f = ui.faces[face];
    for (std::size_t r = 0; r < FACE_SIDE; ++r)
        for (std::size_t c = 0; c < FACE_SIDE; ++c) {
            const std::size_t at = (r * FACE_SIDE + c) * 4;
            // Fully transparent pixels are left out so the dark ground shows through.
            if (f.size() < at + 4 || f[at + 3] == 0) continue;
            const ImVec2 a(p.x + static_cast<float>(c) * PIXEL, p.y + static_cast<float>(r) * PIXEL);
            dl->AddRectFilled(a, ImVec2(a.x + PIXEL, a.y + PIXEL), IM_COL32(f[at], f[at + 1], f[at + 2], f[at + 3]));
        }
    dl->AddRect(p, ImVec2(p.x + CANVAS, p.y + CANVAS), IM_COL32(80, 80, 96, 255), 0, 0, 1);
    ImGui::EndGroup();
}

ui::ButtonLook action_button(ui::Rgb fill, float min_w) {
    ui::ButtonLook l;
    l.text_size = 15;
    l.text = {235, 235, 235};
    l.fill = fill;
    l.min_w = min_w;
    l.min_h = 38;
    l.focus_ring = false;
    return l;
}

}  // namespace

Action draw_workshop_painter(GuiIntegration& gui, WorkshopPainterUi& ui, float width, float height) {
    ui::set_gui(&gui);
    Action out = Action::None;
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0);
    // Zero spacing leaves the explicit gaps and dummies as the sole distances between items; it is
    // popped after End.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    if (ImGui::Begin("##workshop_painter", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(width, height), IM_COL32(0, 0, 0, 220));
        ImGui::Dummy(ImVec2(0, 20));
        std::string title = "The Workshop";
        if (ui.target) {
            if (std::holds_alternative<PainterTarget::Block>(ui.target->v)) title = "The Workshop — repaint this block";
            else title = fmt::format("The Workshop — repaint mob part {}",
                                     std::get<PainterTarget::MobPart>(ui.target->v).part);
        }
        centre_row(ui::text_width(title, 22));
        ui::text(title, 22, TITLE);
        ImGui::Dummy(ImVec2(0, 10));
        palette_row(ui);
        ImGui::Dummy(ImVec2(0, 14));
        for (std::size_t row = 0; row < 2; ++row) {
            centre_row(630);
            for (std::size_t k = 0; k < 3; ++k) {
                if (k) ImGui::SameLine(0, CELL_GAP);
                // The first row shows Top, Bottom and North, the second South, East and West.
                face_cell(ui, row * 3 + k);
            }
            ImGui::Dummy(ImVec2(0, CELL_GAP));
        }
        ImGui::Dummy(ImVec2(0, 8));
        centre_row(320);
        if (ui::button("📌 Pin — apply to every one##painter_pin", action_button({54, 132, 70}, 220))) out = Action::Pin;
        ImGui::SameLine(0, 8);
        if (ui::button("Cancel##painter_cancel", action_button({70, 50, 50}, 90))) out = Action::Cancel;
    }
    // ImGui needs End even when Begin returned false, so it stands outside the if.
    ImGui::End();
    ImGui::PopStyleVar();
    return out;
}

}  // namespace workshop_painter

}  // namespace morvatel
