// The "Your look" window of the pause menu: the saved skins as cards, the
// worn one marked, and the actions on the selected one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvatel {
class GuiIntegration;
}

namespace morvatel::menu {

struct SkinStatusIdle {};
struct SkinStatusPicking {};
struct SkinStatusSaved {};
struct SkinStatusMessage {
    std::string text;
};
using SkinPanelStatus = std::variant<SkinStatusIdle, SkinStatusPicking, SkinStatusSaved, SkinStatusMessage>;

// How long an account-services notice stays at the top of the panel.
inline constexpr std::uint64_t SKIN_NOTICE_SECONDS = 7;

// The account window's messages by code; 6 is the panel's own and never stored.
inline constexpr std::uint8_t MC_IMPORT_SWITCHED_OFF = 6;
const char* mc_error_message(std::uint8_t code);

struct SkinPanelState {
    std::string rename_text;
    std::string mc_name;
    // News from the account services, in green at the top; it fades on its own.
    std::optional<std::string> notice;
    SkinPanelStatus status;
    std::optional<std::uint32_t> selected;
    std::optional<std::uint32_t> renaming;
    bool open = false;
    bool picking = false;  // a picture dialog is pending
    bool mc_open = false;
    bool mc_busy = false;
    std::optional<std::uint8_t> mc_error;
    std::uint64_t notice_time = 0;  // whole Unix seconds
};

struct WardrobeCell {
    std::string name;
    std::optional<std::string> mc_handle;
    void* thumbnail = nullptr;  // the portrait; none draws a plain card
    std::uint32_t id = 0;
    bool equipped = false;
};

namespace skin_action {
struct None {};
struct Close {};
struct Wear { std::uint32_t id; };
struct Select { std::uint32_t id; };
struct Paint { std::uint32_t id; };
struct NewBlank {};
struct NewFromColour { std::uint32_t colour; };
struct ChoosePng {};
struct Duplicate { std::uint32_t id; };
struct Delete { std::uint32_t id; };
struct StartRename { std::uint32_t id; };
struct CommitRename { std::string text; std::uint32_t id; };
struct Export { std::uint32_t id; };
struct OpenMcImport {};
struct McImportGrab { std::string name; };
struct CloseMcImport {};
struct RePull { std::uint32_t id; };
struct ClearMcError {};
}  // namespace skin_action

// One per frame; when several controls are used at once the last drawn wins.
using SkinPanelAction =
    std::variant<skin_action::None, skin_action::Close, skin_action::Wear, skin_action::Select, skin_action::Paint, skin_action::NewBlank,
                 skin_action::NewFromColour, skin_action::ChoosePng, skin_action::Duplicate, skin_action::Delete,
                 skin_action::StartRename, skin_action::CommitRename, skin_action::Export, skin_action::OpenMcImport,
                 skin_action::McImportGrab, skin_action::CloseMcImport, skin_action::RePull, skin_action::ClearMcError>;

// The colour buttons' names, by index 1 to 5.
inline constexpr const char* SKIN_COLOUR_NAMES[] = {"Red", "Green", "Blue", "Yellow", "Pink"};

// Changes nothing but `rename_text` and `mc_name`; everything else is handed back.
SkinPanelAction draw_skin_panel(GuiIntegration& gui, SkinPanelState& state, const std::vector<WardrobeCell>& cards);
// The note shown after an export; true when it is to close.
bool draw_skin_export_help(GuiIntegration& gui);
// "morvatel-<name>.png" with the name lower-cased and cut down to letters,
// digits and single dashes.
std::string export_skin_filename(std::string_view name);

}  // namespace morvatel::menu
