// The player's look: the skin wardrobe kept for the run, its file, and the
// "Your look" panel carried out against it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "textures/skin_wardrobe.hpp"
#include "ui/skin_panel.hpp"

namespace morvatel {

struct GameState;

struct SkinLook {
    SkinWardrobe wardrobe = SkinWardrobe::starting();
    menu::SkinPanelState panel;
    std::filesystem::path path = std::filesystem::path("profile") / "skins.blob";
    bool loaded = false;
    // The file on disk failed to load; it is moved aside, never written over.
    bool file_unreadable = false;
};

namespace skin_look {

struct Outcome {
    bool save = false;         // the wardrobe changed
    bool worn_changed = false; // the worn pixels may differ: redraw the avatar
};

// The wardrobe side of one panel action; `now` in whole Unix seconds.
Outcome carry_out(SkinWardrobe& wardrobe, menu::SkinPanelState& panel, const menu::SkinPanelAction& action,
                  std::uint64_t now);

// Reads the wardrobe once per run; a later entry keeps what is in memory.
void load_once(GameState& gs);
void persist(GameState& gs);
// The worn skin onto the own figure and arm.
void apply_worn(GameState& gs);
void open_panel(GameState& gs);
void run_panel(GameState& gs);

}  // namespace skin_look

}  // namespace morvatel
