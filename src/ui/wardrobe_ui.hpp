// The design wardrobe: the player's block designs, block by block, with the
// worn one marked, the stock look, renaming, deleting and the remember switch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ui/hud_ui.hpp"
#include "world/designs.hpp"


namespace morvatel {
class GuiIntegration;
class BlockRegistry;
}  // namespace morvatel

namespace morvatel::wardrobe_ui {

// Which design is being renamed; the buffer is present while a rename is open.
struct RenameState {
    std::uint32_t design = 0;
    std::uint16_t block = 0;
    std::optional<std::string> buffer;
};

namespace wardrobe_action {
struct None {};
struct Close {};
struct SelectBlock { std::uint16_t block; };
struct SetActive { std::uint32_t design; std::uint16_t block; };
struct UseOriginal { std::uint16_t block; };
struct Rename { std::string name; std::uint32_t design; std::uint16_t block; };
struct Delete { std::uint32_t design; std::uint16_t block; };
struct SetRemember { bool on; };
}  // namespace wardrobe_action

using WardrobeAction =
    std::variant<wardrobe_action::None, wardrobe_action::Close, wardrobe_action::SelectBlock,
                 wardrobe_action::SetActive, wardrobe_action::UseOriginal, wardrobe_action::Rename,
                 wardrobe_action::Delete, wardrobe_action::SetRemember>;

using BlockDesigns = std::vector<std::pair<std::uint16_t, DesignLibrary>>;

// Changes nothing but `rename`; every other choice is handed back. Escape
// pressed this frame closes, whatever else was clicked.
WardrobeAction draw_wardrobe_ui(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                const BlockDesigns& designs, const BlockRegistry& blocks,
                                std::optional<std::uint16_t> selected, bool remember, RenameState& rename);

// An 18 × 18 swatch of one colour, outlined grey.
void colour_chip(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// The swatch colour of a design: the first texel of its +X face, grey without one.
std::array<std::uint8_t, 4> design_swatch(const NamedDesign& d);

}  // namespace morvatel::wardrobe_ui
