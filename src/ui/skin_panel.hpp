// The "Your look" window of the pause menu: the saved skins as cards, the
// worn one marked, and the actions on the selected one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::menu {

struct SkinStatusIdle {};
struct SkinStatusSaved {};
struct SkinStatusMessage {
    std::string text;
};
using SkinPanelStatus = std::variant<SkinStatusIdle, SkinStatusSaved, SkinStatusMessage>;

struct SkinPanelState {
    std::string rename_text;
    SkinPanelStatus status;
    std::optional<std::uint32_t> selected;
    std::optional<std::uint32_t> renaming;
    bool open = false;
};

struct WardrobeCell {
    std::string name;
    std::uint32_t id = 0;
    bool equipped = false;
};

namespace skin_action {
struct None {};
struct Close {};
struct Wear { std::uint32_t id; };
struct Select { std::uint32_t id; };
struct NewFromColour { std::uint32_t colour; };
struct Duplicate { std::uint32_t id; };
struct Delete { std::uint32_t id; };
struct StartRename { std::uint32_t id; };
struct CommitRename { std::string text; std::uint32_t id; };
}  // namespace skin_action

// One per frame; when several controls are used at once the last drawn wins.
using SkinPanelAction =
    std::variant<skin_action::None, skin_action::Close, skin_action::Wear, skin_action::Select,
                 skin_action::NewFromColour, skin_action::Duplicate, skin_action::Delete, skin_action::StartRename,
                 skin_action::CommitRename>;

// The colour buttons' names, by index 1 to 5.
inline constexpr const char* SKIN_COLOUR_NAMES[] = {"Red", "Green", "Blue", "Yellow", "Pink"};

// Changes nothing but `rename_text`; everything else is handed back.
SkinPanelAction draw_skin_panel(GuiIntegration& gui, SkinPanelState& state, const std::vector<WardrobeCell>& cards);

}  // namespace morvatel::menu
