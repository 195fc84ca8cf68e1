// The crafting panel of one local player: the grid, its result, the stack on
// the cursor and every click, drag, fill and close rule. Drawing lives in the UI.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "items/crafting.hpp"
#include "items/crafting_catalogue.hpp"
#include "items/inventory.hpp"

namespace morvatel {

struct PadWornArmour {
    std::uint8_t slot = 0;
    bool operator==(const PadWornArmour&) const = default;
};
struct PadGridCell {
    std::uint8_t row = 0, col = 0;
    bool operator==(const PadGridCell&) const = default;
};
struct PadResultSlot {
    bool operator==(const PadResultSlot&) const = default;
};
struct PadInventorySlot {
    std::uint8_t index = 0;
    bool operator==(const PadInventorySlot&) const = default;
};
using PadFocus = std::variant<PadWornArmour, PadGridCell, PadResultSlot, PadInventorySlot>;

inline constexpr std::uint8_t DRAG_GATHER = 0;
inline constexpr std::uint8_t DRAG_DISTRIBUTE = 1;
inline constexpr std::uint8_t DRAG_NONE = 2;

struct CraftingUi {
    std::optional<PadFocus> pad_focus;
    std::string search;
    std::vector<std::uint32_t> guide_trail;
    std::optional<std::vector<std::uint32_t>> uses_filter;
    std::array<Slot, 9> grid{};
    Slot result;
    Slot held;
    std::set<std::uint32_t> drag_visited;
    std::uint32_t book_category = 0;
    std::uint32_t book_row = 0;
    bool open = false;
    bool table_mode = false;
    bool book_open = false;
    bool book_focus_search = false;
    std::uint8_t drag_mode = DRAG_NONE;

    // Opening with the bag hands it back what a full bag left in the grid, as
    // far as it now has room.
    void open_player_crafting(Inventory* bag = nullptr) { open_with(false, bag); }
    void open_table_crafting(Inventory* bag = nullptr) { open_with(true, bag); }
    // Always closes: the grid and the held stack go back to the inventory, and
    // what it cannot take stays in the closed grid (the held stack with it where
    // a cell has room), where saves and the next opening find it. Returns how
    // many items stayed.
    std::uint32_t close(Inventory& inv);
    // Puts a stack into the grid (the held stack when no cell has room): what a
    // full bag could not take. Returns what neither had room for.
    [[nodiscard]] Slot keep(ItemStack stack);
    // How many items the grid and the held stack hold.
    std::uint32_t items_kept() const;
    // Closes, and hands back what the inventory could not take, for the caller
    // to drop, rather than leaving it in the closed grid.
    std::vector<ItemStack> close_handing_back(Inventory& inv);
    void update_result();
    // Refused (false, nothing spent) when there is no result or the whole
    // result cannot be kept between the held stack and the inventory.
    bool click_result(Inventory& inv);
    bool click_grid_slot(std::size_t row, std::size_t col, Inventory& inv, bool secondary);
    bool click_inventory_slot(std::size_t index, std::array<Slot, INVENTORY_SLOTS>& slots, bool secondary);
    bool drag_gather_from_grid(std::size_t row, std::size_t col);
    bool drag_distribute_into_grid(std::size_t row, std::size_t col);
    bool drag_gather_from_inventory(std::size_t index, std::array<Slot, INVENTORY_SLOTS>& slots);
    bool drag_distribute_into_inventory(std::size_t index, Inventory& inv);
    bool autofill_from_example(const crafting::Grid& example, Inventory& inv);
    // Fills the grid after a card's example, taking any member of a class
    // (any plank, any log) where the card allows it.
    bool autofill_from_card(const crafting_catalogue::RecipeCard& card, Inventory& inv);
    // The book opened from the panel: search focused, no uses list.
    void open_recipe_book();
    // The book opened on the cards that use an item.
    void open_uses(std::vector<std::uint32_t> cards);
    // A drag is over once no pointer button is down.
    void end_drag();

    static bool cell_usable(std::size_t row, std::size_t col, bool table_mode) {
        return table_mode || (row < 2 && col < 2);
    }

private:
    // The grid and the held stack back into the inventory; false (and the
    // result brought up to date) when something did not fit.
    bool stow_all(Inventory& inv);
    void open_with(bool table, Inventory* bag);
};

// What a panel reports for one frame; carried out after every panel is drawn.
struct ClickTarget {
    enum class Kind : std::uint8_t {
        Nothing, GridCell, ResultCell, InventoryCell, InventoryDrag, GridDrag, ArmourCell, OpenRecipeBook,
        FillFromBag, HideGuide, GuideIngredient, GuideBack, Sort, ToggleLock, Trash, ShowUses, OpenExplorer,
    };
    Kind kind = Kind::Nothing;
    bool secondary = false;  // the button, or for drags the mode (true: distribute)
    std::uint32_t a = 0, b = 0;
};

// Helmet, chestplate, leggings, boots.
using WornArmour = std::array<std::optional<ArmourItem>, 4>;

// What carrying out one click left for the frame to say or count.
struct ClickOutcome {
    std::optional<ItemStack> crafted;  // the result that was taken
    std::string status;                // a notice line, empty for none
};

ClickOutcome apply_click(CraftingUi& ui, Inventory& inv, WornArmour& worn, const ClickTarget& t);

// The gamepad cursor after one d-pad press (0 up, 1 down, 2 left, 3 right).
PadFocus pad_move(const PadFocus& at, std::uint8_t direction, bool table_mode);

// The buttons of one pad pressed this frame, as the panel reads them.
struct PadPresses {
    bool up = false, down = false, left = false, right = false;
    bool a = false, x = false, y = false, lb = false, rb = false;
};

// Gamepad control of an open panel and its book: moves the cursor or the
// book's selection; returns the clicks to queue ahead of the panels'.
std::vector<ClickTarget> pad_control(CraftingUi& ui, const PadPresses& p);

enum class CraftToggle : std::uint8_t { Opened, TooSmall, Closed, ClosedKeeping };
inline constexpr std::uint32_t MIN_CRAFTING_VIEW_WIDTH = 600;

// The inventory key: opens the two-by-two grid when the view is wide enough,
// or closes an open panel; ClosedKeeping when what the bag could not take stays
// in the grid.
CraftToggle toggle_player_crafting(CraftingUi& ui, Inventory& inv, std::uint32_t view_width);

}  // namespace morvatel
