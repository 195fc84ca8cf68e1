// The face painter: a block's six faces, or one part of a mob's model,
// repainted pixel by pixel from a sixteen-colour palette and pinned as the
// design every such block or part wears.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "entities/mob.hpp"
#include "save/workshop_projects.hpp"

namespace morvatel {
class BlockRegistry;
class GuiIntegration;
}  // namespace morvatel

namespace morvatel::workshop_painter {

using Face = std::vector<std::uint8_t>;
using Faces = std::array<Face, 6>;

inline constexpr std::size_t FACE_SIDE = 16;
inline constexpr std::size_t FACE_BYTES = FACE_SIDE * FACE_SIDE * 4;
// Face order: +Y, −Y, −Z, +Z, +X, −X.
inline constexpr std::array<std::string_view, 6> FACE_NAMES = {"Top", "Bottom", "North", "South", "East", "West"};

inline constexpr std::array<std::array<std::uint8_t, 4>, 16> PALETTE = {{
    {20, 20, 24, 255},    {120, 120, 130, 255}, {235, 235, 240, 255}, {196, 64, 54, 255},
    {224, 122, 40, 255},  {240, 206, 70, 255},  {120, 184, 64, 255},  {54, 132, 70, 255},
    {64, 168, 176, 255},  {60, 110, 200, 255},  {40, 60, 140, 255},   {128, 80, 190, 255},
    {200, 110, 180, 255}, {150, 96, 60, 255},   {230, 170, 140, 255}, {248, 168, 196, 255},
}};

enum class Action : std::uint8_t { None = 0, Pin = 1, Cancel = 2 };

// Six fully transparent faces.
Faces blank_faces();

}  // namespace morvatel::workshop_painter

namespace morvatel {

struct PainterTarget {
    struct Block {
        std::uint16_t block_id;
        bool operator==(const Block&) const = default;
    };
    struct MobPart {
        MobType mob;
        std::uint8_t part;
        bool operator==(const MobPart&) const = default;
    };
    std::variant<Block, MobPart> v;
    bool operator==(const PainterTarget&) const = default;

    // Bits 0–7 the kind (0 block, 1 mob part), 8–15 the part, 16–31 the block or mob kind.
    std::uint32_t pack() const;
    // None for an unknown kind or mob.
    static std::optional<PainterTarget> unpack(std::uint32_t bits);
};

struct WorkshopPainterUi {
    workshop_painter::Faces faces = workshop_painter::blank_faces();
    std::uint32_t colour = 3;
    std::optional<PainterTarget> target;
    bool open = false;

    // `textures` is indexed by texture layer; a layer that is missing or not
    // a full 16 × 16 image gives a blank face. The selected colour is kept.
    void open_for(PainterTarget t, const std::vector<std::vector<std::uint8_t>>& textures,
                  const BlockRegistry& blocks);
    std::optional<std::pair<WorkshopTarget, WorkshopPaint>> to_paint() const;
    void close();
    // Sets one pixel to the selected palette colour; out of range changes nothing.
    void paint_pixel(std::size_t face, std::int32_t column, std::int32_t row);
};

namespace workshop_painter {

// One frame of the full-screen panel, `width` × `height` points; clicks on
// swatches and canvases change `ui` at once, the buttons are handed back.
Action draw_workshop_painter(GuiIntegration& gui, WorkshopPainterUi& ui, float width, float height);

}  // namespace workshop_painter

}  // namespace morvatel
