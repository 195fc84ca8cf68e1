// The player's look: the skin wardrobe kept for the run, its file, and the
// "Your look" panel carried out against it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/channel.hpp"
#include "models/skin_paint.hpp"
#include "net/mc_import.hpp"
#include "save/native_file_dialog.hpp"

#include "textures/skin_wardrobe.hpp"
#include "ui/skin_panel.hpp"

namespace morvatel {

struct GameState;
class WorkerPool;

// A picked file, its picture decoded off the frame.
struct PickedSkin {
    native_file_dialog::FileDialogResult result;
    // The pixels, or why they cannot be worn, when the dialog opened a file.
    std::optional<Result<std::vector<std::uint8_t>>> pixels;
};

// An account's answer, its skin decoded off the frame.
struct FetchedSkin {
    mc_import::McImportOutcome outcome;
    std::optional<Result<cosmetics::DecodedSkin>> skin;
};

// The skin the player chose to paint, waiting for the Workshop's stand.
struct SkinPaintTarget {
    std::uint32_t entry_id = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const SkinPaintTarget&) const = default;
};

// Painting a skin on the blown-up figure in the Workshop.
struct SkinPainting {
    std::optional<SkinPaintSession> session;
    std::optional<SkinPaintTarget> pending;
    bool panel_open = false;
    // Set by the panel, carried out by the next frame's paint step.
    bool undo_requested = false, redo_requested = false, pin_requested = false;
    bool stroke_active = false;
    // Leaving a world for the Workshop: the next lobby frame enters it.
    bool workshop_entry_pending = false;
};

struct SkinLook {
    SkinWardrobe wardrobe = SkinWardrobe::starting();
    menu::SkinPanelState panel;
    std::filesystem::path path = std::filesystem::path("profile") / "skins.blob";
    bool loaded = false;
    // The file on disk failed to load; it is moved aside, never written over.
    bool file_unreadable = false;
    // At most one picture to read and one export to write at a time.
    std::optional<Receiver<native_file_dialog::FileDialogResult>> picture_dialog, save_dialog;
    bool export_help = false;
    // The account import in flight; dropping it abandons the answer.
    std::optional<Receiver<mc_import::McImportOutcome>> import;
    // The card the import in flight re-checks; none for a new skin.
    std::optional<std::uint32_t> refreshing;
    // A picked picture and a fetched skin being decoded: the frame only polls.
    std::optional<Receiver<PickedSkin>> picture_decode;
    std::optional<Receiver<FetchedSkin>> import_decode;
    WorkerPool* pool = nullptr;  // the picture pool when null; tests pass one of their own
    SkinPainting paint;
};

namespace skin_look {

struct Outcome {
    bool save = false;         // the wardrobe changed
    bool worn_changed = false; // the worn pixels may differ: redraw the avatar
    bool choose_png = false;   // open the picture dialog
    bool drop_picture_dialog = false;
    std::optional<std::uint32_t> export_id;
    std::optional<std::uint32_t> forget_thumbnail;
    std::optional<SkinPaintTarget> paint;  // leave for the painter with this skin
    std::optional<std::string> import_name;  // bring in this account's skin
    std::optional<std::uint32_t> refresh;     // re-check this card's account
    bool drop_import = false;
};

// The name check of the account window: 1 to 16 ASCII letters, digits or "_"
// once white space is trimmed.
bool valid_account_name(std::string_view name);
// The hash a card's portrait is kept under: FNV-1a of the pixels, 0 taken as 1;
// 0 for a skin without pixels.
std::uint64_t skin_stamp(const SkinEntry& entry);

// The wardrobe side of one panel action; `now` in whole Unix seconds.
Outcome carry_out(SkinWardrobe& wardrobe, menu::SkinPanelState& panel, const menu::SkinPanelAction& action,
                  std::uint64_t now);

// Reads the wardrobe once per run; a later entry keeps what is in memory.
void load_once(GameState& gs);
void persist(SkinLook& look);
// The worn skin onto the own figure and arm.
void apply_worn(GameState& gs);
void open_panel(SkinLook& look);
void run_panel(GameState& gs);
// The decoding halves, run by a worker: a 64×64 picture for an upload, any
// size a skin comes in for an account's answer.
PickedSkin read_picture(native_file_dialog::FileDialogResult result);
FetchedSkin read_skin(mc_import::McImportOutcome outcome);
// A picked picture becomes a worn "Uploaded skin"; refusals go to the status line.
void take_picture(SkinLook& look, const PickedSkin& picked, std::uint64_t now, Outcome& out);
// Starts bringing in an account's skin; while one runs, another is not started.
// Switched-off services ask nobody and say so in the account window.
void start_import(SkinLook& look, std::string name, const mc_import::AccountServices& services);
// Re-checks an imported card by the account id it keeps; the answer updates
// that card. Like a new import, one at a time, and never while switched off.
void start_refresh(SkinLook& look, std::uint32_t id, const mc_import::AccountServices& services, std::uint64_t now);
// Clears the top notice once it has been shown long enough.
void age_notice(menu::SkinPanelState& panel, std::uint64_t now);
// The running import's answer once it has come; a worker gone silent counts as unreachable.
std::optional<mc_import::McImportOutcome> poll_import(SkinLook& look);
// A fetched skin becomes a worn wardrobe card, or the re-checked card's new
// look; a failure shows in the account window (new) or the notice (re-check).
void take_import(SkinLook& look, const FetchedSkin& fetched, std::uint64_t now, Outcome& out);
// Carries out one action against the whole game: dialogs, thumbnails, saves.
void act_on(GameState& gs, const menu::SkinPanelAction& action);

}  // namespace skin_look

}  // namespace morvatel
