/*
 * Matches a crafting grid against a recipe table written as text. The first call to recipes()
 * parses the table once into Recipe values, resolving names to block and material ids. After that,
 * match_recipe finds the smallest box around the filled cells and compares recipes of exactly that
 * size, so a pattern works wherever it fits in the 3 by 3 grid. When no table recipe fits,
 * match_family has the last word. A mistake in the table ends the program during that first parse.
 */
#include "items/crafting.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "world/block.hpp"

namespace morvatel::crafting {

namespace {

// Recipes as text, one grid each: cells row by row, rows split by
// "/", a dot for an empty cell; block names without "rivoder:", materials by
// their names (capitalised); planks* and log* are the two ingredient classes.
struct RecipeText {
    // Tokens are split at white space, so the slash between rows needs a space on both sides.
    const char* cells;
    const char* result;
    std::uint8_t count;
    // Only the exact texts "mirror" and "any order" have an effect; parse ignores other wording.
    const char* notes = "";
};

// Matching walks these rows from the top and takes the first fit, so of two rows that accept the
// same grid the upper one decides. The size headings are height by width. A row marked "any order"
// must be a single line of two or three plain names, because its matching reads just those exact
// cells and knows nothing of dots or ingredient classes.
constexpr RecipeText RECIPE_TEXTS[] = {
    // 1x1
    {"Bone", "Bonemeal", 3},
    {"Cotton", "String", 2},
    {"Rubber", "RubberBall", 4},
    {"acacia_log", "acacia_planks", 4},
    {"amethyst_block", "Amethyst", 4},
    {"birch_log", "birch_planks", 4},
    {"bone_block", "Bone", 9},
    {"coal_block", "Coal", 9},
    {"dark_oak_log", "dark_oak_planks", 4},
    {"diamond_block", "Diamond", 9},
    {"hay_bale", "Wheat", 9},
    {"iron_block", "RawIron", 9},
    {"jungle_log", "jungle_planks", 4},
    {"log*", "oak_planks", 4},
    {"zedaru_block", "Zedaru", 9},
    {"spruce_log", "spruce_planks", 4},
    {"stone", "electricity:button", 1},
    {"salt_block", "Salt", 9},
    // 1x2
    {"Magnesium IronIngot", "MagnesiumFirestarter", 1, "any order"},
    {"Magnesium PapyrusSheet", "Flare", 1, "any order"},
    {"Magnesium Sulphur", "Fertiliser", 1, "any order"},
    {"Stick Magnesium", "Sparkler", 1, "any order"},
    {"stone stone", "electricity:pressure_plate", 1},
    // 1x3
    {"Coal Saltpetre Sulphur", "BlackPowder", 3, "any order"},
    {"CopperIngot Rubber CopperIngot", "CopperCable", 2},
    {"CopperIngot glass CopperIngot", "electricity:motion_sensor", 1},
    {"IronIngot CopperCable IronIngot", "electricity:logic_gate", 1},
    {"IronIngot CopperCable oak_planks", "electricity:plunger_detonator", 1},
    {"IronIngot glass IronIngot", "electricity:mirror", 1},
    {"VirurareEgg Flour Wheat", "VirurareOmelette", 1},
    {"PapyrusReed PapyrusReed PapyrusReed", "PapyrusSheet", 3},
    {"Rubber CopperIngot Rubber", "electricity:cable", 3},
    {"Wheat Wheat Wheat", "Bread", 1},
    {"glass CopperIngot IronIngot", "electricity:beam_sensor", 1},
    {"glass CopperIngot glass", "electricity:lamp", 1},
    {"stone stone stone", "stone_slab", 6},
    // 2x1
    {"Bone / String", "RecallWhistle", 1},
    {"Coal / Stick", "torch", 4},
    {"CopperIngot / TinIngot", "BronzeIngot", 1},
    {"RawFish / Wheat", "CatTreat", 2},
    {"Rubber / piston", "sticky_piston", 1},
    {"Stick / Feather", "Arrow", 4},
    {"Stick / cobblestone", "electricity:lever", 1},
    {"Wool / VirurareFeather", "PurpleBanner", 1},
    {"oak_planks / oak_planks", "Stick", 4},
    {"salt_block / cobblestone", "salt_lick", 1},
    // 2x2
    {"Amethyst Amethyst / Amethyst Amethyst", "amethyst_block", 1},
    {"Cotton Cotton / Cotton Cotton", "Cloth", 1},
    {"HempFibre HempFibre / HempFibre HempFibre", "Canvas", 1},
    {"PapyrusSheet oak_planks / oak_planks oak_planks", "drafting_table", 1},
    {"Stick Stick / Stick Stick", "drying_rack", 1},
    {"oak_planks oak_planks / oak_planks oak_planks", "crafting_table", 1},
    {"sand sand / sand sand", "glass", 4},
    // 2x3
    {"Canvas Canvas Canvas / Stick . Stick", "tent", 1},
    {"IronIngot IronIngot IronIngot / IronIngot IronIngot IronIngot", "iron_bars", 16},
    {"Stick oak_planks Stick / Stick oak_planks Stick", "oak_fence_gate", 1},
    {"Wool . Wool / oak_planks oak_planks oak_planks", "pet_bed", 1},
    {"Wool Wool Wool / oak_planks oak_planks oak_planks", "bed", 1},
    {"cobblestone cobblestone cobblestone / cobblestone cobblestone cobblestone", "cobblestone_wall", 6},
    {"glass glass glass / glass glass glass", "glass_pane", 16},
    {"oak_planks oak_planks oak_planks / oak_planks oak_planks oak_planks", "oak_trapdoor", 2},
    {"planks* . planks* / planks* planks* planks*", "WoodCart", 1},
    // 3x1
    {"BrigandChieftainTrophy / oak_planks / oak_planks", "trophy_wall", 1},
    {"CopperIngot / Coal / CopperIngot", "electricity:battery", 1},
    {"CrabClaw / Stick / Stick", "ReachClaw", 1},
    {"HempFibre / HempFibre / HempFibre", "Rope", 1},
    {"IronIngot / IronIngot / oak_planks", "MarketBellItem", 1},
    {"IronIngot / Stick / oak_planks", "village_bell", 1},
    {"PapyrusSheet / IronIngot / Salt", "blueprint_paper", 3},
    {"Rope / String / String", "Lead", 1},
    {"Stick / CopperIngot / oak_planks", "electricity:hand_crank", 1},
    {"Stick / Flint / VirurareFeather", "VirurareArrow", 6},
    // 3x2
    {"oak_planks oak_planks / oak_planks oak_planks / oak_planks oak_planks", "oak_door", 3},
    // 3x3
    {". Salt . / Salt Stick Salt / . Salt .", "salt_lamp", 1},
    {"Bone Bone Bone / Bone Bone Bone / Bone Bone Bone", "bone_block", 1},
    {"Coal Coal Coal / Coal Coal Coal / Coal Coal Coal", "coal_block", 1},
    {"CopperIngot CopperIngot CopperIngot / CopperIngot chest CopperIngot / CopperIngot CopperIngot CopperIngot",
     "copper_chest", 1},
    {"Diamond Diamond Diamond / Diamond Diamond Diamond / Diamond Diamond Diamond", "diamond_block", 1},
    {"Diamond Diamond Diamond / Diamond IronCart Diamond / Diamond Diamond Diamond", "DiamondCart", 1},
    {"Diamond Diamond Diamond / Diamond chest Diamond / Diamond Diamond Diamond", "diamond_chest", 1},
    {"IronIngot . IronIngot / . oak_planks . / IronIngot . IronIngot", "PlotMarkerItem", 1},
    {"IronIngot . IronIngot / IronIngot Stick IronIngot / IronIngot . IronIngot", "track", 16},
    {"IronIngot . IronIngot / IronIngot chest IronIngot / . IronIngot .", "hopper", 1},
    {"IronIngot IronIngot IronIngot / . stone . / stone stone stone", "RepairBenchItem", 1},
    {"IronIngot IronIngot IronIngot / IronIngot CopperIngot IronIngot / IronIngot IronIngot IronIngot",
     "electricity:steam_generator", 1},
    {"IronIngot IronIngot IronIngot / IronIngot WoodCart IronIngot / IronIngot IronIngot IronIngot", "IronCart", 1},
    {"IronIngot IronIngot IronIngot / IronIngot chest IronIngot / IronIngot IronIngot IronIngot", "iron_chest", 1},
    {"IronIngot oak_planks IronIngot / oak_planks oak_planks oak_planks / IronIngot oak_planks IronIngot",
     "AuctionBlockItem", 1},
    {"RawIron RawIron RawIron / RawIron RawIron RawIron / RawIron RawIron RawIron", "iron_block", 1},
    {"Salt Salt Salt / Salt Salt Salt / Salt Salt Salt", "salt_block", 1},
    {"Zedaru Zedaru Zedaru / Zedaru Zedaru Zedaru / Zedaru Zedaru Zedaru", "zedaru_block", 1},
    {"Zedaru Zedaru Zedaru / Zedaru chest Zedaru / Zedaru Zedaru Zedaru", "zedaru_chest", 1},
    {"Stick Stick Stick / Stick Leather Stick / Stick Stick Stick", "item_frame", 1},
    {"Stick Stick Stick / log* log* log* / Stick Stick Stick", "campfire_unlit", 1},
    {"Wheat Wheat Wheat / Wheat Wheat Wheat / Wheat Wheat Wheat", "hay_bale", 1},
    {"cobblestone cobblestone cobblestone / cobblestone . cobblestone / cobblestone cobblestone cobblestone",
     "furnace", 1},
    {"cobblestone cobblestone cobblestone / cobblestone . cobblestone / cobblestone electricity:cable cobblestone",
     "electricity:dropper", 1},
    {"cobblestone cobblestone cobblestone / cobblestone Arrow cobblestone / cobblestone electricity:cable cobblestone",
     "electricity:dispenser", 1},
    {"oak_planks oak_planks oak_planks / cobblestone IronIngot cobblestone / cobblestone electricity:cable cobblestone",
     "piston", 1},
    {"oak_planks oak_planks oak_planks / oak_planks Diamond oak_planks / oak_planks oak_planks oak_planks",
     "BazaarBlockItem", 1},
    {"oak_planks oak_planks oak_planks / oak_planks IronIngot oak_planks / oak_planks oak_planks oak_planks",
     "vendor_block", 1},
    {"planks* IronIngot planks* / planks* IronIngot planks* / planks* planks* planks*", "TipJarItem", 1},
    {"planks* planks* planks* / planks* . planks* / planks* planks* planks*", "chest", 1},
    {"planks* planks* planks* / planks* BlackPowder planks* / planks* planks* planks*", "blasting_keg", 1},
    {"planks* planks* planks* / planks* PapyrusSheet planks* / planks* planks* planks*", "BountyBoardItem", 1},
    {"stone . . / stone stone . / stone stone stone", "stone_stairs", 4, "mirror"},
    {"oak_planks oak_planks oak_planks / oak_planks oak_planks oak_planks / . Stick .", "oak_sign", 3},
};

// A wrong name or shape is a mistake in the table itself, so the process stops instead of running
// with a recipe missing. The lengths are passed to printf because a string_view need not end in a
// zero byte. Being noreturn, it also lets named end without a return value.
[[noreturn]] void bad_table(std::string_view what, std::string_view token) {
    std::fprintf(stderr, "recipe table: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(token.size()), token.data());
    std::abort();
}

// Built on first use and kept for the rest of the run. Recipe ids come from this default registry
// and are compared directly with the ids in the grid, so both must follow the same numbering.
const BlockRegistry& blocks() {
    static const BlockRegistry registry;
    return registry;
}

// The first letter decides the kind: "Coal" is looked up as a material, while "coal_block" becomes
// "rivoder:coal_block". A name that already has a colon, such as "electricity:lamp", is used
// unchanged. The result has a valid id, since an unknown name does not return.
CraftSlot named(std::string_view token) {
    if (!token.empty() && token[0] >= 'A' && token[0] <= 'Z') {
        if (auto m = material_from_name(token)) return CraftSlot::material(*m);
        bad_table("unknown material", token);
    }
    std::string name = token.find(':') == std::string_view::npos ? "rivoder:" + std::string(token) : std::string(token);
    if (auto id = blocks().id_of(name)) return CraftSlot::block(*id);
    bad_table("unknown block", token);
}

// Keeps the id and drops the kind, so it must be given block names only; a material's number would
// pass for a block's.
std::vector<std::uint16_t> ids_of(std::initializer_list<const char*> names) {
    std::vector<std::uint16_t> out;
    for (const char* n : names) out.push_back(named(n).id);
    return out;
}

// The blocks that planks* accepts. A new kind of planks has to be added here before chests and the
// other class recipes take it.
const std::vector<std::uint16_t>& planks_ids() {
    static const auto ids = ids_of({"oak_planks", "birch_planks", "spruce_planks", "jungle_planks", "acacia_planks",
                                    "dark_oak_planks", "rubber_planks"});
    return ids;
}

std::uint16_t oak_log_id() {
    static const std::uint16_t id = named("oak_log").id;
    return id;
}

// Reads one table row into a Recipe. "Coal / Stick" gives two rows of one token, so height 2,
// width 1, Coal in cell 0 and Stick in cell 1.
Recipe parse(const RecipeText& t) {
    Recipe r;
    // Starts with one row because a slash opens the next one; a pattern without a slash is a
    // single line.
    std::vector<std::vector<std::string>> rows(1);
    std::istringstream in(t.cells);
    std::string tok;
    while (in >> tok) {
        if (tok == "/") rows.emplace_back();
        else rows.back().push_back(tok);
    }
    r.height = static_cast<std::uint8_t>(rows.size());
    r.width = static_cast<std::uint8_t>(rows[0].size());
    // Has to come before the loop, which writes into the fixed array of cells.
    if (r.height > 3 || r.width > 3) bad_table("box too large", t.cells);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        // The first row sets the width, and an uneven row would shift the cells after it, so gaps
        // must be written as dots.
        if (rows[y].size() != r.width) bad_table("ragged rows", t.cells);
        for (std::size_t x = 0; x < r.width; ++x) {
            const std::string& c = rows[y][x];
            // Cells are packed by the recipe's own width, not by 3: in a pattern two wide, row 1
            // starts at index 2. matches_in_box reads them with the same formula.
            Ingredient& ing = r.cells[y * r.width + x];
            if (c == ".") ing.kind = Ingredient::Kind::Empty;
            else if (c == "planks*") ing.kind = Ingredient::Kind::AnyPlanks;
            else if (c == "log*") ing.kind = Ingredient::Kind::AnyLog;
            else ing = {Ingredient::Kind::Exact, named(c)};
        }
    }
    // named returns a kind and a number; the kind decides whether that number becomes a block or a
    // material item.
    CraftSlot out = named(t.result);
    Item item = out.kind == CraftSlot::Kind::Block ? Item::block(out.id)
                                                   : Item::material(static_cast<MaterialId>(out.id));
    r.result = ItemStack{std::move(item), t.count};
    std::string_view notes = t.notes;
    r.mirror = notes == "mirror";
    r.any_order = notes == "any order";
    return r;
}

// Expects the bounding box of this same grid. The size test comes first, and the cell reads below
// rely on it to stay inside both arrays.
bool matches_in_box(const Recipe& r, const Grid& g, const Box& b) {
    if (b.height != r.height || b.width != r.width) return false;
    // The grid is always three cells wide, unlike the recipe: with the box at top 1 and left 1,
    // cell (0, 1) is grid index 1 * 3 + 1 + 1 = 5.
    auto cell = [&](int y, int x) { return g[static_cast<std::size_t>((b.top + y) * 3 + b.left + x)]; };
    if (r.any_order) {
        if (r.width == 3)
            return row_matches_set(Row{cell(0, 0), cell(0, 1), cell(0, 2)},
                                   Row{r.cells[0].exact, r.cells[1].exact, r.cells[2].exact});
        // An any-order recipe that is not three wide is taken as a pair lying side by side. Two
        // ingredients placed one above the other have a box of height 2 and were already turned
        // away by the size test.
        return pair_matches_unordered({r.cells[0].exact, r.cells[1].exact}, cell(0, 0), cell(0, 1));
    }
    auto shaped = [&](bool mirrored) {
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                // Mirroring flips columns only: at width 3, grid column 0 is checked against
                // recipe column 2. This lets stairs be laid out rising to the left or to the
                // right.
                int rx = mirrored ? r.width - 1 - x : x;
                if (!r.cells[static_cast<std::size_t>(y * r.width + rx)].accepts(cell(y, x))) return false;
            }
        return true;
    };
    return shaped(false) || (r.mirror && shaped(true));
}

}  // namespace

// Keeps only the kind and id, so the size of a stack plays no part in matching. An item that is
// neither a block nor a material reads as an empty cell.
CraftSlot CraftSlot::of(const Slot& stack) {
    if (!stack) return empty();
    if (auto id = stack->item.block_id()) return block(*id);
    if (auto m = stack->item.material_id()) return material(*m);
    return empty();
}

bool Ingredient::accepts(CraftSlot c) const {
    switch (kind) {
        // A dot demands an empty cell: filling the middle of the chest pattern with something else
        // stops it from being a chest.
        case Kind::Empty: return c.is_empty();
        case Kind::Exact: return c == exact;
        case Kind::AnyPlanks: {
            // Blocks and materials share the id field, so the kind must be checked before the
            // numbers are compared.
            if (c.kind != CraftSlot::Kind::Block) return false;
            for (auto id : planks_ids())
                if (c.id == id) return true;
            return false;
        }
        case Kind::AnyLog:
            // Among log blocks only oak belongs to the class. Birch, spruce, jungle, acacia and
            // dark oak have table rows of their own, so a birch log gives birch planks, while a
            // campfire needs oak or one of the three log materials.
            if (c.kind == CraftSlot::Kind::Block) return c.id == oak_log_id();
            if (c.kind == CraftSlot::Kind::Material) {
                auto m = static_cast<MaterialId>(c.id);
                return m == MaterialId::GreenLog || m == MaterialId::SeasonedLog || m == MaterialId::KilnDriedLog;
            }
            return false;
    }
    return false;
}

// Compares the two rows as collections, repeats included. Both hold three cells, so once each
// wanted one has found a partner nothing is left over.
bool row_matches_set(const Row& row, const Row& set) {
    std::array<bool, 3> used{};
    for (const CraftSlot& want : set) {
        bool found = false;
        for (std::size_t i = 0; i < 3 && !found; ++i) {
            // A cell can serve one want only. For a set of two Rubber and one Coal, a row of one
            // Rubber and two Coal fails at the second Rubber.
            if (!used[i] && row[i] == want) {
                used[i] = true;
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

// Both cells are tested together in each order, so the same ingredient twice does not pass for a
// pair of different ones.
bool pair_matches_unordered(const std::array<CraftSlot, 2>& pair, CraftSlot a, CraftSlot b) {
    return (a == pair[0] && b == pair[1]) || (a == pair[1] && b == pair[0]);
}

// The table is parsed on the first call, and the language makes other threads wait until that is
// done. The reference stays valid for the rest of the run.
const std::vector<Recipe>& recipes() {
    static const std::vector<Recipe> all = [] {
        std::vector<Recipe> out;
        for (const auto& t : RECIPE_TEXTS) out.push_back(parse(t));
        return out;
    }();
    return all;
}

// Tests one given recipe and does not consult match_family. An empty grid has no box and so
// matches nothing.
bool recipe_matches(const Recipe& recipe, const Grid& grid) {
    auto box = bounding_box(grid);
    return box && matches_in_box(recipe, grid, *box);
}

// The box is worked out once and shared by all comparisons. The result is a copy, so the caller
// may change it without touching the table.
std::optional<ItemStack> match_recipe(const Grid& grid) {
    auto box = bounding_box(grid);
    if (!box) return std::nullopt;
    for (const Recipe& r : recipes())
        if (matches_in_box(r, grid, *box)) return r.result;
    // Tried last, so a table recipe takes precedence over a family match for the same grid.
    return match_family(grid);
}

// Coal in cell 4 with a Stick in cell 7 gives top 1, bottom 2 and column 1 on both sides: a box
// two high and one wide, the same size as when they lie in cells 0 and 3. That is how the torch
// recipe fits in any column.
std::optional<Box> bounding_box(const Grid& g) {
    // The limits start outside the grid on the wrong sides, so the first filled cell replaces all
    // four.
    int top = 3, bottom = -1, left = 3, right = -1;
    for (int i = 0; i < 9; ++i) {
        if (g[static_cast<std::size_t>(i)].is_empty()) continue;
        top = std::min(top, i / 3);
        bottom = std::max(bottom, i / 3);
        left = std::min(left, i % 3);
        right = std::max(right, i % 3);
    }
    // bottom is still -1 only if no cell was filled; without this return the box would have a
    // negative size.
    if (bottom < 0) return std::nullopt;
    return Box{top, left, bottom - top + 1, right - left + 1};
}

}  // namespace morvatel::crafting
