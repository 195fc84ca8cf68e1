// The in-game HUD of one player: hotbar, hearts, hunger, counts, armour, the
// held item's name, and the death screen. Geometry and contents are plain
// functions so they can be checked without a GPU.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "items/inventory.hpp"
#include "ui/debug_overlay.hpp"

namespace morvatel {
class BlockRegistry;
class GuiIntegration;
}

namespace morvatel::hud_ui {

// A player's viewport in physical pixels.
struct Viewport {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct HudLayout {
    float scale = 1.0f;
    float left = 0, top = 0, width = 0, height = 0;
    Rect hotbar;
    float slot = 48, slot_gap = 4;
    Rect hearts, hunger;
    float icon = 20, icon_gap = 3;
    // Anchor points (top-left unless noted).
    float counts_right = 0, counts_top = 0;
    float armour_x = 0, armour_y = 0;
    float name_y = 0, centre_x = 0;
};

HudLayout hud_layout(const Viewport& vp, float pixels_per_point, float max_health, std::uint8_t max_food);

enum class Fill : std::uint8_t { Empty, Half, Full };
Fill heart_fill(float health, int index);
Fill food_fill(std::uint8_t food, int index);
int icon_count(float max_value);

// Green share of a worn tool's bar; none for a full tool or a non-tool.
std::optional<float> durability_fraction(const Item& item);
std::string badge_letters(const Item& item);
// The texture layer a block shows as its hotbar icon: its top layer (an
// unknown id takes the registry's first block); none when the GUI holds no
// texture for that layer.
std::optional<std::uint32_t> block_icon_layer(std::uint16_t block, const BlockRegistry& blocks, std::size_t icon_count);
std::string item_name(const Item& item, const BlockRegistry& blocks);
std::string held_item_name(const Inventory& inv, std::size_t selected, const BlockRegistry& blocks);

struct VitalCounts {
    std::optional<std::string> arrows;
    std::string free;
    std::array<std::uint8_t, 3> free_colour{};
};
VitalCounts vital_counts(const Inventory& inv);

struct HudInputs {
    Viewport viewport;
    std::size_t player = 0;
    const Inventory* inventory = nullptr;
    std::size_t selected = 0;
    const BlockRegistry* blocks = nullptr;
    float health = 20, max_health = 20;
    std::uint8_t food = 20, max_food = 20;
    std::uint8_t armour = 0;
    bool creative = false;
    bool show_debug = false;
    std::array<float, 3> position{};
    std::uint32_t time_of_day = 0;
    bool flying = false;
    std::optional<BlockPos> target;
    FrameStats stats;
    DebugProbe probe;
};

// What the debug overlay of these inputs shows.
DebugInputs debug_inputs(const HudInputs& in);

void draw_hud(GuiIntegration& gui, const HudInputs& in);
// What the death screen tells the player: how they died and what became of
// the things they carried.
struct DeathStory {
    std::string cause;
    std::string loss;
};
// True in the frame "Respawn" is clicked.
bool draw_death_screen(GuiIntegration& gui, const Viewport& vp, std::size_t player, const DeathStory& story);
// The notice box in a window of the given size in points: above the bottom
// centre, never clamped to the window. A text wider than the usual box widens
// it on both sides, so a long notice never runs off its background.
Rect notice_rect(float window_width, float window_height, float text_width = 0.0f);
// The game's one-line notice, over everything and ignoring input.
void draw_notice(GuiIntegration& gui, const std::string& text);
// One split-screen player's own notice, in that player's view.
void draw_player_notice(GuiIntegration& gui, const Viewport& vp, std::size_t player, const std::string& text);

// A viewport in GUI points, and the black layer (alpha 180) that dims the
// world behind a block panel over that viewport only.
struct ViewArea {
    float x, y, w, h;
};
ViewArea view_area(const Viewport& vp);
void dim_view(const ViewArea& a, const std::string& layer);

}  // namespace morvatel::hud_ui
