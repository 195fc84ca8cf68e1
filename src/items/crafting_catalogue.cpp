/*
 * Builds the recipe book: a fixed list of cards, each pairing an output with its ingredients, a
 * sample 3×3 grid and a tab, plus the lookups that search it. The first call to catalogue() runs
 * build(), which turns loops over materials, dyes and wood species, together with two text tables,
 * into cards; a name that cannot be resolved ends the program there. The list never changes
 * afterwards, so a card's position serves as its identity: lowered_titles(), uses_index() and
 * recipe_index_for_output() all speak in those positions. Crafting checks and hints take a card
 * and apply each ingredient's rule, so a class such as any plank is judged by ingredient_matches()
 * and not by the item the card shows.
 */
#include "items/crafting_catalogue.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "world/block.hpp"

namespace morvatel::crafting_catalogue {

namespace catalogue_detail {

using Cat = RecipeCategory;
using M = MaterialId;

// Constructed on first use and then shared by every name lookup here. Block ids stored in the
// cards come from this registry, so comparing them with the ids of items held in the game only
// works while both number their blocks alike.
const BlockRegistry& block_table() {
    static const BlockRegistry registry;
    return registry;
}

// Card text is part of the program, so a mistake in it stops the run instead of being reported to
// a caller. Being noreturn, it lets named() and output_of() end on this call without returning a
// value.
[[noreturn]] void bad_card(std::string_view what, std::string_view token) {
    // A string_view need not end in a null byte, so the length is passed as the precision of %.*s;
    // a plain %s could read past the token.
    std::fprintf(stderr, "recipe cards: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(token.size()), token.data());
    std::abort();
}

// Materials are capitalised; blocks are bare names in "rivoder:" or carry
// their own namespace.
Item named(std::string_view token) {
    // The empty check must come first because token[0] is read next. The cast to unsigned char
    // keeps isupper defined for bytes that a signed char would hold as negative.
    if (!token.empty() && std::isupper(static_cast<unsigned char>(token[0]))) {
        if (auto m = material_from_name(token)) return Item::material(*m);
        bad_card("unknown material", token);
    }
    // "coal_block" has no colon and becomes "rivoder:coal_block", while "electricity:cable" is
    // looked up as written. A capitalised token never gets this far: it has either returned a
    // material or aborted above.
    std::string name = token.find(':') == std::string_view::npos ? "rivoder:" + std::string(token) : std::string(token);
    if (auto id = block_table().id_of(name)) return Item::block(*id);
    bad_card("unknown block", token);
}

// Reduces a full item to the little that a grid cell keeps. An item with neither a block id nor a
// material id becomes an empty cell.
crafting::CraftSlot slot_of(const Item& item) {
    if (auto id = item.block_id()) return crafting::CraftSlot::block(*id);
    if (auto m = item.material_id()) return crafting::CraftSlot::material(*m);
    return {};
}

// Digits in the grid name ingredients by position (1-based).
crafting::Grid grid_of(std::string_view cells, const std::vector<RecipeIngredient>& ings) {
    // Starts with nine empty cells, so a '.' only has to advance the position. With planks as
    // ingredient 1 and sticks as 2, "121/121/..." fills cells 0 to 5 with plank, stick, plank,
    // plank, stick, plank and leaves 6 to 8 empty.
    crafting::Grid g{};
    std::size_t i = 0;
    for (char c : cells) {
        // Slashes and spaces are there for the reader only and take up no cell, so the grid is
        // checked for nine cells in total, not for three in each row.
        if (c == ' ' || c == '/') continue;
        // Has to run before the write to g[i], since a tenth cell would land outside the array.
        if (i >= 9) bad_card("grid too long", cells);
        if (c != '.') {
            // '1' maps to index 0. A character below '1', such as '0', gives a negative difference
            // that wraps to a huge size_t, so the single upper bound check below rejects it as
            // well.
            auto k = static_cast<std::size_t>(c - '1');
            if (k >= ings.size()) bad_card("grid names a missing ingredient", cells);
            g[i] = slot_of(ings[k].item);
        }
        ++i;
    }
    if (i != 9) bad_card("grid too short", cells);
    return g;
}

// "9 Coal; 1 oak_log~log": count, item, and an optional class after '~'.
std::vector<RecipeIngredient> ingredients_of(std::string_view text) {
    // The order of the parts matters, because grid digits refer to it: in "3 Wool; 3 oak_planks",
    // wool is 1 and planks are 2. Counts are not compared with the grid, so a change to one must
    // be carried over to the other by hand.
    std::vector<RecipeIngredient> out;
    // The braces are needed: with round brackets this line would declare a function instead of a
    // stream.
    std::istringstream in{std::string(text)};
    std::string part;
    while (std::getline(in, part, ';')) {
        std::istringstream p(part);
        unsigned n = 0;
        std::string token;
        // Extraction with >> skips leading blanks, so the space after each ';' does no harm. An
        // item name cannot contain a space, since reading stops at the first one.
        p >> n >> token;
        IngredientRule rule = IngredientRule::Exact;
        // "1 oak_log~log" splits into the item oak_log and the class "log". The class is copied
        // out before the token is cut, because the cut discards it, and the cut has to come before
        // named(), which would not know the name with its suffix. The item before the '~' is still
        // needed: it fills the sample grid and keys the uses index.
        if (auto tilde = token.find('~'); tilde != std::string::npos) {
            std::string cls = token.substr(tilde + 1);
            token.resize(tilde);
            rule = cls == "log" ? IngredientRule::AnyLog : cls == "plank" ? IngredientRule::AnyPlank
                   : cls == "paper" ? IngredientRule::AnyPaper : (bad_card("unknown class", cls), IngredientRule::Exact);
        }
        out.push_back({named(token), rule, static_cast<std::uint8_t>(n)});
    }
    return out;
}

// Tool outputs are written as "tool:type:material" because named() yields only blocks and
// materials. The prefix test looks for "tool:" alone, so namespaced blocks such as
// "electricity:lamp" pass on to named(). A tool is returned with a count of 1 whatever count is
// passed in.
ItemStack output_of(std::string_view token, unsigned count) {
    // "tool:Shears:Iron"
    if (token.starts_with("tool:")) {
        // Lists just the tools that have a text row of their own. Swords, pickaxes and the other
        // kinds made in several materials come from push_tool_cards(), and naming one of them in a
        // row would abort.
        static constexpr std::pair<std::string_view, ToolType> TYPES[] = {
            {"FlintAndSteel", ToolType::FlintAndSteel}, {"Shears", ToolType::Shears},
            {"FishingRod", ToolType::FishingRod},       {"Slingshot", ToolType::Slingshot},
            {"Eraser", ToolType::Eraser},               {"DraftingStamp", ToolType::DraftingStamp},
        };
        // For "tool:Shears:Iron" this leaves "Shears:Iron"; the part before the colon picks the
        // type and the ending picks the material.
        std::string_view rest = token.substr(5);
        std::string_view type = rest.substr(0, rest.find(':'));
        // Only Iron is told apart and every other ending gives Wood, so a tool row in a third
        // material needs a new case here.
        ToolMaterial mat = rest.ends_with("Iron") ? ToolMaterial::Iron : ToolMaterial::Wood;
        for (auto [name, t] : TYPES)
            if (name == type) return {Item::tool_new(t, mat), 1};
        bad_card("unknown tool", token);
    }
    return {named(token), static_cast<std::uint8_t>(count)};
}

// A card in written form, which push_row() parses. The output and ingredients use the naming of
// named(), with "tool:" allowed in the output and a '~' class in the ingredients. The title is
// also what DESCRIPTIONS is matched against.
struct Row {
    const char* title;
    unsigned count;
    const char* output;
    const char* ingredients;
    const char* grid;
    Cat tab;
};

// Storage blocks and their unpacking, salting, seasoning, magnesium and dye mixes.
constexpr Row TABLE_A[] = {
    {"Coal Block", 1, "coal_block", "9 Coal", "111/111/111", Cat::Building},
    {"9× Coal (unpack)", 9, "Coal", "1 coal_block", "1../.../...", Cat::Materials},
    {"Iron Block", 1, "iron_block", "9 RawIron", "111/111/111", Cat::Building},
    {"9× Iron (unpack)", 9, "RawIron", "1 iron_block", "1../.../...", Cat::Materials},
    {"Diamond Block", 1, "diamond_block", "9 Diamond", "111/111/111", Cat::Building},
    {"9× Diamond (unpack)", 9, "Diamond", "1 diamond_block", "1../.../...", Cat::Materials},
    {"Zedaru Block", 1, "zedaru_block", "9 Zedaru", "111/111/111", Cat::Building},
    {"9× Zedaru (unpack)", 9, "Zedaru", "1 zedaru_block", "1../.../...", Cat::Materials},
    {"Bone Block", 1, "bone_block", "9 Bone", "111/111/111", Cat::Building},
    {"9× Bone (unpack)", 9, "Bone", "1 bone_block", "1../.../...", Cat::Materials},
    {"Hay Bale", 1, "hay_bale", "9 Wheat", "111/111/111", Cat::Building},
    {"9× Hay Bale (unpack)", 9, "Wheat", "1 hay_bale", "1../.../...", Cat::Materials},
    {"Salt Block", 1, "salt_block", "9 Salt", "111/111/111", Cat::Building},
    {"9× Salt (unpack)", 9, "Salt", "1 salt_block", "1../.../...", Cat::Materials},
    {"Amethyst Block", 1, "amethyst_block", "4 Amethyst", "11./11./...", Cat::Building},
    {"4× Amethyst (unpack)", 4, "Amethyst", "1 amethyst_block", "1../.../...", Cat::Materials},
    {"Salt-Cured Beef", 1, "SaltCuredBeef", "1 Salt; 1 RawBeef", "12./.../...", Cat::Food},
    {"Salt-Cured Porkchop", 1, "SaltCuredPorkchop", "1 Salt; 1 RawPorkchop", "12./.../...", Cat::Food},
    {"Salt-Cured Mutton", 1, "SaltCuredMutton", "1 Salt; 1 RawMutton", "12./.../...", Cat::Food},
    {"Salt-Cured Chicken", 1, "SaltCuredChicken", "1 Salt; 1 RawChicken", "12./.../...", Cat::Food},
    {"Salt-Cured Rabbit", 1, "SaltCuredRabbit", "1 Salt; 1 RawRabbit", "12./.../...", Cat::Food},
    {"Salt-Cured Virurare Meat", 1, "SaltCuredVirurareMeat", "1 Salt; 1 RawVirurareMeat", "12./.../...", Cat::Food},
    {"Seasoned Bread", 1, "SeasonedBread", "1 Salt; 1 Bread", "12./.../...", Cat::Food},
    {"Seasoned Baked Potato", 1, "SeasonedBakedPotato", "1 Salt; 1 BakedPotato", "12./.../...", Cat::Food},
    {"Seasoned Baked Carrot", 1, "SeasonedBakedCarrot", "1 Salt; 1 BakedCarrot", "12./.../...", Cat::Food},
    {"Seasoned Baked Corn", 1, "SeasonedBakedCorn", "1 Salt; 1 BakedCorn", "12./.../...", Cat::Food},
    {"Seasoned Cooked Beef", 1, "SeasonedCookedBeef", "1 Salt; 1 CookedBeef", "12./.../...", Cat::Food},
    {"Seasoned Cooked Porkchop", 1, "SeasonedCookedPorkchop", "1 Salt; 1 CookedPorkchop", "12./.../...", Cat::Food},
    {"Seasoned Cooked Mutton", 1, "SeasonedCookedMutton", "1 Salt; 1 CookedMutton", "12./.../...", Cat::Food},
    {"Seasoned Cooked Chicken", 1, "SeasonedCookedChicken", "1 Salt; 1 CookedChicken", "12./.../...", Cat::Food},
    {"Seasoned Cooked Rabbit", 1, "SeasonedCookedRabbit", "1 Salt; 1 CookedRabbit", "12./.../...", Cat::Food},
    {"Fertiliser", 1, "Fertiliser", "1 Magnesium; 1 Sulphur", "12./.../...", Cat::Materials},
    {"Sparkler", 1, "Sparkler", "1 Magnesium; 1 Stick", "12./.../...", Cat::Materials},
    {"Flare", 1, "Flare", "1 Magnesium; 1 PapyrusSheet", "12./.../...", Cat::Materials},
    {"Magnesium Firestarter", 1, "MagnesiumFirestarter", "1 Magnesium; 1 IronIngot", "12./.../...", Cat::Materials},
    {"Orange Dye (mix)", 2, "OrangeDye", "1 RedDye; 1 YellowDye", "12./.../...", Cat::Materials},
    {"Green Dye (mix)", 2, "GreenDye", "1 YellowDye; 1 BlueDye", "12./.../...", Cat::Materials},
    {"Purple Dye (mix)", 2, "PurpleDye", "1 BlueDye; 1 RedDye", "12./.../...", Cat::Materials},
    {"Pink Dye (mix)", 2, "PinkDye", "1 RedDye; 1 WhiteDye", "12./.../...", Cat::Materials},
    {"Lime Dye (mix)", 2, "LimeDye", "1 GreenDye; 1 WhiteDye", "12./.../...", Cat::Materials},
    {"Light Blue Dye (mix)", 2, "LightBlueDye", "1 BlueDye; 1 WhiteDye", "12./.../...", Cat::Materials},
    {"Grey Dye (mix)", 2, "GreyDye", "1 WhiteDye; 1 BlackDye", "12./.../...", Cat::Materials},
    {"Light Grey Dye (mix)", 2, "LightGreyDye", "1 GreyDye; 1 WhiteDye", "12./.../...", Cat::Materials},
    {"Cyan Dye (mix)", 2, "CyanDye", "1 GreenDye; 1 BlueDye", "12./.../...", Cat::Materials},
    {"Magenta Dye (mix)", 2, "MagentaDye", "1 PurpleDye; 1 PinkDye", "12./.../...", Cat::Materials},
    {"Brown Dye (mix)", 2, "BrownDye", "1 RedDye; 1 YellowDye; 1 BlueDye", "123/.../...", Cat::Materials},
};

// The literal cards, basics first, mechanisms and building shapes last.
constexpr Row TABLE_B[] = {
    {"Oak Planks", 4, "oak_planks", "1 oak_log~log", "1../.../...", Cat::Building},
    {"Sticks", 4, "Stick", "2 oak_planks", "1../1../...", Cat::Materials},
    {"Crafting Table", 1, "crafting_table", "4 oak_planks", "11./11./...", Cat::Stations},
    {"Glass", 4, "glass", "4 sand", "11./11./...", Cat::Building},
    {"Torch", 4, "torch", "1 Coal; 1 Stick", "1../2../...", Cat::Building},
    {"Arrow", 4, "Arrow", "1 Stick; 1 Feather", "1../2../...", Cat::Combat},
    {"Recall Whistle", 1, "RecallWhistle", "1 Bone; 1 String", "1../2../...", Cat::Tools},
    {"Cat Treat", 2, "CatTreat", "1 RawFish; 1 Wheat", "1../2../...", Cat::Materials},
    {"Furnace", 1, "furnace", "8 cobblestone", "111/1.1/111", Cat::Stations},
    {"Chest", 1, "chest", "8 oak_planks~plank", "111/1.1/111", Cat::Stations},
    {"Copper Chest", 1, "copper_chest", "8 CopperIngot; 1 chest", "111/121/111", Cat::Stations},
    {"Iron Chest", 1, "iron_chest", "8 IronIngot; 1 chest", "111/121/111", Cat::Stations},
    {"Diamond Chest", 1, "diamond_chest", "8 Diamond; 1 chest", "111/121/111", Cat::Stations},
    {"Zedaru Chest", 1, "zedaru_chest", "8 Zedaru; 1 chest", "111/121/111", Cat::Stations},
    {"Bread", 1, "Bread", "3 Wheat", "111/.../...", Cat::Food},
    {"Bone Meal", 3, "Bonemeal", "1 Bone", "1../.../...", Cat::Materials},
    {"Blue Dye", 1, "BlueDye", "1 cornflower", "1../.../...", Cat::Materials},
    {"Red Dye", 1, "RedDye", "1 field_poppy", "1../.../...", Cat::Materials},
    {"Yellow Dye", 1, "YellowDye", "1 buttercup", "1../.../...", Cat::Materials},
    {"Black Dye", 1, "BlackDye", "1 InkSac", "1../.../...", Cat::Materials},
    {"White Dye", 1, "WhiteDye", "1 Bonemeal", "1../.../...", Cat::Materials},
    {"String (from Cotton)", 2, "String", "1 Cotton", "1../.../...", Cat::Materials},
    {"Rubber Balls", 4, "RubberBall", "1 Rubber", "1../.../...", Cat::Materials},
    {"Purple Banner (Virurare)", 1, "PurpleBanner", "1 Wool; 1 VirurareFeather", "1../2../...", Cat::Decoration},
    {"Flint and Steel", 1, "tool:FlintAndSteel:Iron", "1 Flint; 1 IronIngot", "1../2../...", Cat::Tools},
    {"Bronze Ingot", 1, "BronzeIngot", "1 CopperIngot; 1 TinIngot", "1../2../...", Cat::Materials},
    {"Salt Lick", 1, "salt_lick", "1 salt_block; 1 cobblestone", "1../2../...", Cat::Building},
    {"Eraser", 1, "tool:Eraser:Wood", "1 Rubber; 1 Stick", "1../2../...", Cat::Tools},
    {"Drafting Stamp", 1, "tool:DraftingStamp:Wood", "1 IronIngot; 1 blueprint_paper", "1../2../...", Cat::Tools},
    {"Shears", 1, "tool:Shears:Iron", "2 IronIngot", "1../1../...", Cat::Tools},
    {"Drying Rack", 1, "drying_rack", "4 Stick", "11./11./...", Cat::Stations},
    {"Drafting Table", 1, "drafting_table", "1 PapyrusSheet~paper; 3 oak_planks", "12./22./...", Cat::Stations},
    {"Cloth", 1, "Cloth", "4 Cotton", "11./11./...", Cat::Materials},
    {"Canvas", 1, "Canvas", "4 HempFibre", "11./11./...", Cat::Materials},
    {"Bed", 1, "bed", "3 Wool; 3 oak_planks", "111/222/...", Cat::Building},
    {"Pet Bed", 1, "pet_bed", "2 Wool; 3 oak_planks", "1.1/222/...", Cat::Building},
    {"Tent", 1, "tent", "3 Canvas; 2 Stick", "111/2.2/...", Cat::Building},
    {"Fence Post", 3, "fence_post", "4 oak_planks; 2 Stick", "121/121/...", Cat::Building},
    {"Wood Cart", 1, "WoodCart", "5 oak_planks~plank", "1.1/111/...", Cat::Transport},
    {"Vendor Block", 1, "vendor_block", "8 oak_planks; 1 IronIngot", "111/121/111", Cat::Stations},
    {"Bazaar Block", 1, "BazaarBlockItem", "8 oak_planks; 1 Diamond", "111/121/111", Cat::Stations},
    {"Bounty Board", 1, "BountyBoardItem", "8 oak_planks~plank; 1 PapyrusSheet", "111/121/111", Cat::Stations},
    {"Iron Cart", 1, "IronCart", "8 IronIngot; 1 WoodCart", "111/121/111", Cat::Transport},
    {"Diamond Cart", 1, "DiamondCart", "8 Diamond; 1 IronCart", "111/121/111", Cat::Transport},
    {"Track", 16, "track", "6 IronIngot; 1 Stick", "1.1/121/1.1", Cat::Transport},
    {"Auction Block", 1, "AuctionBlockItem", "4 IronIngot; 5 oak_planks", "121/222/121", Cat::Stations},
    {"Plot Marker", 1, "PlotMarkerItem", "4 IronIngot; 1 oak_planks", "1.1/.2./1.1", Cat::Stations},
    {"Repair Bench", 1, "RepairBenchItem", "3 IronIngot; 4 stone", "111/.2./222", Cat::Stations},
    {"Tip Jar", 1, "TipJarItem", "7 oak_planks~plank; 2 IronIngot", "121/121/111", Cat::Stations},
    {"Salt Lamp", 1, "salt_lamp", "4 Salt; 1 Stick", ".1./121/.1.", Cat::Building},
    {"Slingshot", 1, "tool:Slingshot:Wood", "3 Stick; 1 Rubber", "1.1/.2./.1.", Cat::Combat},
    {"Papyrus Sheet", 3, "PapyrusSheet", "3 PapyrusReed", "111/.../...", Cat::Materials},
    {"Copper Cable", 2, "CopperCable", "2 CopperIngot; 1 Rubber", "121/.../...", Cat::Materials},
    {"Cable", 3, "electricity:cable", "2 Rubber; 1 CopperIngot", "121/.../...", Cat::Building},
    {"Electric Lamp", 1, "electricity:lamp", "2 glass; 1 CopperIngot", "121/.../...", Cat::Building},
    {"Logic Gate", 1, "electricity:logic_gate", "2 IronIngot; 1 CopperCable", "121/.../...", Cat::Stations},
    {"Mirror", 1, "electricity:mirror", "2 IronIngot; 1 glass", "121/.../...", Cat::Building},
    {"Beam Sensor", 1, "electricity:beam_sensor", "1 glass; 1 CopperIngot; 1 IronIngot", "123/.../...", Cat::Stations},
    {"Motion Sensor", 1, "electricity:motion_sensor", "2 CopperIngot; 1 glass", "121/.../...", Cat::Stations},
    {"Plunger Detonator", 1, "electricity:plunger_detonator", "1 IronIngot; 1 CopperCable; 1 oak_planks", "123/.../...",
     Cat::Stations},
    {"Button", 1, "electricity:button", "1 stone", "1../.../...", Cat::Building},
    {"Pressure Plate", 1, "electricity:pressure_plate", "2 stone", "11./.../...", Cat::Building},
    {"Lever", 1, "electricity:lever", "1 Stick; 1 cobblestone", "1../2../...", Cat::Building},
    {"Hand Crank", 1, "electricity:hand_crank", "1 Stick; 1 CopperIngot; 1 oak_planks", "1../2../3..", Cat::Stations},
    {"Battery", 1, "electricity:battery", "2 CopperIngot; 1 Coal", "1../2../1..", Cat::Stations},
    {"Dispenser", 1, "electricity:dispenser", "7 cobblestone; 1 Arrow; 1 electricity:cable", "111/121/131",
     Cat::Stations},
    {"Dropper", 1, "electricity:dropper", "7 cobblestone; 1 electricity:cable", "111/1.1/121", Cat::Stations},
    {"Steam Generator", 1, "electricity:steam_generator", "8 IronIngot; 1 CopperIngot", "111/121/111", Cat::Stations},
    {"Virurare Omelette", 1, "VirurareOmelette", "1 VirurareEgg; 1 Flour; 1 Wheat", "123/.../...", Cat::Food},
    {"Black Powder", 3, "BlackPowder", "1 Sulphur; 1 Coal; 1 Saltpetre", "123/.../...", Cat::Materials},
    {"Blasting Keg", 1, "blasting_keg", "8 oak_planks~plank; 1 BlackPowder", "111/121/111", Cat::Combat},
    {"Village Bell", 1, "village_bell", "1 IronIngot; 1 Stick; 1 oak_planks", "1../2../3..", Cat::Stations},
    {"Market Bell", 1, "MarketBellItem", "2 IronIngot; 1 oak_planks", "1../1../2..", Cat::Stations},
    {"Virurare Arrow", 6, "VirurareArrow", "1 Stick; 1 Flint; 1 VirurareFeather", "1../2../3..", Cat::Combat},
    {"Trophy Wall", 1, "trophy_wall", "1 BrigandChieftainTrophy; 2 oak_planks", "1../2../2..", Cat::Decoration},
    {"Rope", 1, "Rope", "3 HempFibre", "1../1../1..", Cat::Materials},
    {"Lead", 1, "Lead", "1 Rope; 2 String", "1../2../2..", Cat::Materials},
    {"Blueprint Paper", 3, "blueprint_paper", "1 PapyrusSheet; 1 IronIngot; 1 Salt", "1../2../3..", Cat::Materials},
    {"Reach Claw", 1, "ReachClaw", "1 CrabClaw; 2 Stick", "1../2../2..", Cat::Tools},
    {"Fishing Rod", 1, "tool:FishingRod:Wood", "3 Stick; 2 String", "..1/.12/1.2", Cat::Tools},
    {"Campfire", 1, "campfire_unlit", "6 Stick; 3 GreenLog~log", "111/222/111", Cat::Stations},
    {"Sticky Piston", 1, "sticky_piston", "1 Rubber; 1 piston", "1../2../...", Cat::Stations},
    {"Oak Fence Gate", 1, "oak_fence_gate", "4 Stick; 2 oak_planks", "121/121/...", Cat::Building},
    {"Oak Trapdoor", 2, "oak_trapdoor", "6 oak_planks", "111/111/...", Cat::Building},
    {"Glass Pane", 16, "glass_pane", "6 glass", "111/111/...", Cat::Building},
    {"Iron Bars", 16, "iron_bars", "6 IronIngot", "111/111/...", Cat::Building},
    {"Stone Stairs", 4, "stone_stairs", "6 stone", "1../11./111", Cat::Building},
    {"Hopper", 1, "hopper", "5 IronIngot; 1 chest", "1.1/121/.1.", Cat::Stations},
    {"Piston", 1, "piston", "3 oak_planks; 4 cobblestone; 1 IronIngot; 1 electricity:cable", "111/232/242",
     Cat::Stations},
    {"Oak Door", 3, "oak_door", "6 oak_planks", "11./11./11.", Cat::Building},
    {"Oak Sign", 3, "oak_sign", "6 oak_planks; 1 Stick", "111/111/.2.", Cat::Decoration},
    {"Item Frame", 1, "item_frame", "8 Stick; 1 Leather", "111/121/111", Cat::Decoration},
    {"Cobblestone Wall", 6, "cobblestone_wall", "6 cobblestone", "111/111/...", Cat::Building},
    {"Stone Slab", 6, "stone_slab", "3 stone", "111/.../...", Cat::Building},
};

// Matched to cards by exact title at the end of build(). Renaming a card without changing its
// entry here leaves the card without a description, and nothing reports it.
constexpr std::pair<std::string_view, std::string_view> DESCRIPTIONS[] = {
    {"Recall Whistle", "Right-click to call your pets and mounts to you."},
    {"Cat Treat", "Always tames a cat on the first try."},
    {"Bone Meal", "Right-click crops to make them grow."},
    {"Salt Lick", "Place it — nearby animals heal faster and drop a bit more."},
    {"Shears", "Right-click a sheep for wool."},
    {"Lead", "Right-click an animal to walk it on a lead."},
    {"Reach Claw", "Reach 2 blocks further while held."},
};

// The word goes into titles and the key into block names: for light blue they give "Light Blue
// Banner" and "banner_light_blue".
struct Dye {
    M dye;
    std::string_view word, key;
};
// The order here is the order of the dyed cards and of the wallpapers. A new entry adds six cards,
// and blocks for its banner, sail, bunting, paper lantern, kite and wallpaper must already be
// registered, or building the catalogue aborts.
constexpr Dye DYES[] = {
    {M::WhiteDye, "White", "white"},          {M::BlackDye, "Black", "black"},
    {M::RedDye, "Red", "red"},                {M::BlueDye, "Blue", "blue"},
    {M::YellowDye, "Yellow", "yellow"},       {M::OrangeDye, "Orange", "orange"},
    {M::GreenDye, "Green", "green"},          {M::PurpleDye, "Purple", "purple"},
    {M::PinkDye, "Pink", "pink"},             {M::LimeDye, "Lime", "lime"},
    {M::LightBlueDye, "Light Blue", "light_blue"}, {M::GreyDye, "Grey", "grey"},
    {M::LightGreyDye, "Light Grey", "light_grey"}, {M::BrownDye, "Brown", "brown"},
    {M::CyanDye, "Cyan", "cyan"},             {M::MagentaDye, "Magenta", "magenta"},
};

// Oak is absent because its planks and fence post have rows in TABLE_B; adding it here would give
// oak a second planks card. Each key must have registered _log, _planks and _fence_post blocks.
constexpr std::pair<std::string_view, std::string_view> SPECIES[] = {
    {"Birch", "birch"}, {"Spruce", "spruce"}, {"Jungle", "jungle"}, {"Acacia", "acacia"}, {"Dark Oak", "dark_oak"},
};

// For ingredients built in code instead of parsed from a row. The count is narrowed to eight bits,
// so it has to stay at 255 or below.
RecipeIngredient exact(Item item, unsigned n) { return {std::move(item), IngredientRule::Exact, static_cast<std::uint8_t>(n)}; }

void push_row(std::vector<RecipeCard>& out, const Row& r) {
    auto ings = ingredients_of(r.ingredients);
    // Must be finished before the ingredients are moved into the card, because the digits are
    // resolved by reading that vector. Inside the call to card() the order in which arguments are
    // evaluated is not fixed, hence the separate variable; the other builders keep the same order.
    auto grid = grid_of(r.grid, ings);
    out.push_back(card(r.title, output_of(r.output, r.count), std::move(ings), grid, r.tab));
}

// Six kinds in five materials make 30 cards, grouped by kind, so all the swords come before the
// first shovel.
void push_tool_cards(std::vector<RecipeCard>& out) {
    constexpr std::pair<ToolType, std::string_view> KINDS[] = {
        {ToolType::Sword, "Sword"}, {ToolType::Shovel, "Shovel"}, {ToolType::Pickaxe, "Pickaxe"},
        {ToolType::Axe, "Axe"},     {ToolType::Hoe, "Hoe"},       {ToolType::Bow, "Bow"},
    };
    // The third field is the name of the head item, which is a block for wood and stone and a
    // material for the rest; named() tells them apart by the capital letter.
    constexpr std::tuple<ToolMaterial, std::string_view, std::string_view> MATS[] = {
        {ToolMaterial::Wood, "Wooden", "oak_planks"}, {ToolMaterial::Stone, "Stone", "cobblestone"},
        {ToolMaterial::Iron, "Iron", "IronIngot"},    {ToolMaterial::Diamond, "Diamond", "Diamond"},
        {ToolMaterial::Zedaru, "Zedaru", "Zedaru"},
    };
    const Item stick = Item::material(M::Stick), string = Item::material(M::String);
    for (auto [kind, kind_word] : KINDS)
        for (auto [mat, mat_word, head] : MATS) {
            Item h = named(head);
            std::vector<RecipeIngredient> ings;
            const char* grid = "";
            Cat tab = Cat::Tools;
            // Counts and grid are set together in each case and must agree. The axe, for instance,
            // asks for 3 heads and 2 sticks, and "11./12./.2." holds three 1s and two 2s.
            switch (kind) {
                case ToolType::Sword: ings = {exact(h, 2), exact(stick, 1)}; grid = "1../1../2.."; tab = Cat::Combat; break;
                case ToolType::Shovel: ings = {exact(h, 1), exact(stick, 2)}; grid = "1../2../2.."; break;
                case ToolType::Pickaxe: ings = {exact(h, 3), exact(stick, 2)}; grid = "111/.2./.2."; break;
                case ToolType::Axe: ings = {exact(h, 3), exact(stick, 2)}; grid = "11./12./.2."; break;
                case ToolType::Hoe: ings = {exact(h, 2), exact(stick, 2)}; grid = "11./.2./.2."; break;
                default:
                    // Only bows reach this branch, and their base is always three sticks and three
                    // strings. A further kind added to KINDS without a case of its own would be
                    // given the bow recipe too.
                    ings = {exact(stick, 3), exact(string, 3)};
                    tab = Cat::Combat;
                    if (mat == ToolMaterial::Wood) {
                        grid = ".12/1.2/.12";
                    } else {
                        // Bows other than the wooden one take a single head in the centre cell,
                        // which the wooden grid leaves empty. It has to be appended last to become
                        // ingredient 3, the digit used in the middle row "132"; without it
                        // grid_of() would abort.
                        ings.push_back(exact(h, 1));
                        grid = ".12/132/.12";
                    }
                    break;
            }
            auto g = grid_of(grid, ings);
            out.push_back(card(fmt::format("{} {}", mat_word, kind_word), {Item::tool_new(kind, mat), 1},
                               std::move(ings), g, tab));
        }
}

// Four slots in four materials give 16 cards, and the rubber boots make 17.
void push_armour_cards(std::vector<RecipeCard>& out) {
    constexpr std::pair<ArmourSlot, std::string_view> SLOTS[] = {
        {ArmourSlot::Helmet, "Helmet"}, {ArmourSlot::Chestplate, "Chestplate"},
        {ArmourSlot::Leggings, "Leggings"}, {ArmourSlot::Boots, "Boots"},
    };
    auto push = [&](ArmourSlot slot, std::string_view slot_word, ArmourMaterial mat, std::string_view word, M plate) {
        static constexpr std::pair<unsigned, const char*> SHAPES[] = {
            {5, "111/1.1/..."}, {8, "1.1/111/111"}, {7, "111/1.1/1.1"}, {4, "1.1/1.1/..."}};
        // Indexed by the slot's numeric value, so the shapes must stay in the order helmet,
        // chestplate, leggings, boots, with values from 0 to 3. Each number is the count of filled
        // cells: "111/1.1/..." holds 3 + 2 = 5 plates.
        auto [n, grid] = SHAPES[static_cast<std::size_t>(slot)];
        std::vector<RecipeIngredient> ings{exact(Item::material(plate), n)};
        auto g = grid_of(grid, ings);
        // The durability given to the output is looked up for this very slot and material, so the
        // card shows the piece as newly made.
        out.push_back(card(fmt::format("{} {}", word, slot_word),
                           {Item::armour(slot, mat, armour_max_durability(slot, mat)), 1}, std::move(ings), g,
                           Cat::Combat));
    };
    constexpr std::tuple<ArmourMaterial, std::string_view, M> MATS[] = {
        {ArmourMaterial::Leather, "Leather", M::Leather}, {ArmourMaterial::Iron, "Iron", M::IronIngot},
        {ArmourMaterial::Diamond, "Diamond", M::Diamond}, {ArmourMaterial::Zedaru, "Zedaru", M::Zedaru},
    };
    for (auto [slot, slot_word] : SLOTS)
        for (auto [mat, word, plate] : MATS) push(slot, slot_word, mat, word, plate);
    // Stands outside the loops because rubber is used for boots alone; a row in MATS would produce
    // a whole rubber set.
    push(ArmourSlot::Boots, "Boots", ArmourMaterial::Rubber, "Rubber", M::Rubber);
}

// Makes five cards for each of the 16 dyes, 80 in all, with the cards of one dye next to each
// other.
void push_dyed_cards(std::vector<RecipeCard>& out) {
    const Item cloth = Item::material(M::Cloth), canvas = Item::material(M::Canvas), stick = Item::material(M::Stick),
               string = Item::material(M::String), paper = Item::material(M::PapyrusSheet);
    for (const Dye& d : DYES) {
        Item dye = Item::material(d.dye);
        // Title and block name are both put together from the current dye: the suffix "Paper
        // Lantern" and the family "paper_lantern" give "Red Paper Lantern" and "paper_lantern_red"
        // for red. The block must exist under exactly that name.
        auto push = [&](std::string_view suffix, std::string_view family, unsigned count,
                        std::vector<RecipeIngredient> ings, const char* grid) {
            auto g = grid_of(grid, ings);
            out.push_back(card(fmt::format("{} {}", d.word, suffix),
                               {named(fmt::format("{}_{}", family, d.key)), static_cast<std::uint8_t>(count)},
                               std::move(ings), g, Cat::Decoration));
        };
        // The position of the dye in each list decides its digit, so reordering a list changes the
        // recipe shown. In a banner the dye is 1 and sits on top; in a kite it is 3 and sits at
        // the right.
        push("Banner", "banner", 1, {exact(dye, 1), exact(cloth, 1), exact(stick, 1)}, "1../2../3..");
        push("Sail", "sail", 1, {exact(dye, 1), exact(canvas, 1), exact(stick, 1)}, "1../2../3..");
        // Two dyes on either side of one string yield four buntings, the only output above one
        // among these five.
        push("Bunting", "bunting", 4, {exact(dye, 2), exact(string, 1)}, "121/.../...");
        push("Paper Lantern", "paper_lantern", 1, {exact(paper, 1), exact(stick, 1), exact(dye, 1)}, "123/.../...");
        push("Kite", "kite", 1, {exact(cloth, 1), exact(string, 1), exact(dye, 1)}, "123/.../...");
    }
}

// The order of the steps fixes every card's index and the order in which the catalogue is walked.
// Nothing called from here may use catalogue() or a lookup built on it, because the list is still
// being initialised at this point.
std::vector<RecipeCard> build() {
    std::vector<RecipeCard> out;
    // The exact total: 30 tools, 17 armour, 80 dyed, 5 planks, 46 rows of TABLE_A, 16 wallpapers,
    // 94 rows of TABLE_B and 5 fence posts. It merely avoids reallocation, so a stale number costs
    // speed and not correctness.
    out.reserve(293);
    push_tool_cards(out);
    push_armour_cards(out);
    push_dyed_cards(out);
    for (auto [word, key] : SPECIES) {
        // These take their own log exactly, unlike the oak row in TABLE_B, which accepts the whole
        // log class.
        std::vector<RecipeIngredient> ings{exact(named(fmt::format("{}_log", key)), 1)};
        auto g = grid_of("1../.../...", ings);
        out.push_back(card(fmt::format("{} Planks", word), {named(fmt::format("{}_planks", key)), 4}, std::move(ings),
                           g, Cat::Building));
    }
    for (const Row& r : TABLE_A) push_row(out, r);
    // One sheet of papyrus and one dye give three wallpapers. This group sits between the two
    // tables, so moving it would shift the index of each card in TABLE_B.
    for (const Dye& d : DYES) {
        std::vector<RecipeIngredient> ings{exact(Item::material(M::PapyrusSheet), 1), exact(Item::material(d.dye), 1)};
        auto g = grid_of("12./.../...", ings);
        out.push_back(card(fmt::format("{} Wallpaper", d.word), {named(fmt::format("wallpaper_{}", d.key)), 3},
                           std::move(ings), g, Cat::Decoration));
    }
    for (const Row& r : TABLE_B) push_row(out, r);
    for (auto [word, key] : SPECIES) {
        std::vector<RecipeIngredient> ings{exact(named(fmt::format("{}_planks", key)), 4),
                                           exact(Item::material(M::Stick), 2)};
        auto g = grid_of("121/121/...", ings);
        out.push_back(card(fmt::format("{} Fence Post", word), {named(fmt::format("{}_fence_post", key)), 3},
                           std::move(ings), g, Cat::Building));
    }
    // Runs last so that cards from any source can receive a text, whether looped or read from a
    // table. A card whose title has no entry keeps the empty description set by card().
    for (auto& c : out)
        for (auto [title, text] : DESCRIPTIONS)
            if (c.title == title) c.description = text;
    return out;
}

// Kind in the top half, identity below; durability and plan contents do not count.
std::uint64_t key_of(const Item& item) {
    // Keeps equal numbers of different kinds apart: block 5 packs to 5, while material 5 packs to
    // 4294967296 + 5 = 4294967301.
    auto pack = [](std::uint64_t kind, std::uint64_t id) { return (kind << 32) | id; };
    if (auto id = item.block_id(); id && item.is_block()) return pack(0, *id);
    if (auto m = item.material_id(); m && item.is_material()) return pack(1, static_cast<std::uint64_t>(*m));
    // The type fills the low 16 bits and the material the bits above them, so type 2 in material 3
    // gives 3 × 65536 + 2 = 196610 below the kind. Wear is left out, which gives a used tool the
    // key of a new one.
    if (auto* t = item.as_tool())
        return pack(2, static_cast<std::uint64_t>(t->tool_type) + static_cast<std::uint64_t>(t->material) * 65536);
    if (auto* a = item.as_armour())
        return pack(3, static_cast<std::uint64_t>(a->slot) + static_cast<std::uint64_t>(a->material) * 65536);
    // Whatever is none of the four kinds above shares this single key, so one plan cannot be told
    // from another by it.
    return pack(4, 0);
}

// Maps an item's key to the indices of the cards that list it, built on the first call from the
// finished catalogue. Cards are visited in order, so each list of indices is ascending.
const std::map<std::uint64_t, std::vector<std::uint32_t>>& uses_index() {
    static const auto index = [] {
        std::map<std::uint64_t, std::vector<std::uint32_t>> out;
        const auto& cards = catalogue();
        for (std::uint32_t i = 0; i < cards.size(); ++i) {
            // Started afresh for each card, so a card naming the same item in two ingredients
            // would still be filed under it once.
            std::set<std::uint64_t> seen;
            // Filing goes by the item written on the card and does not consult its rule, so the
            // Chest, which takes any plank, is filed under oak planks.
            for (const auto& ing : cards[i].ingredients)
                if (seen.insert(key_of(ing.item)).second) out[key_of(ing.item)].push_back(i);
        }
        return out;
    }();
    return index;
}

// Decides what counts as a plank for the AnyPlank rule. Rubber planks are included although they
// have no entry in SPECIES.
bool is_plank(std::uint16_t id) {
    // The names are resolved once and only ids are compared afterwards. Reading block_id() without
    // a check works because named() returns a block for a lower-case name or aborts. A new plank
    // needs the array size, the name list and the loop bound changed together.
    static const std::array<std::uint16_t, 7> ids = [] {
        std::array<std::uint16_t, 7> out{};
        const char* names[] = {"oak", "birch", "spruce", "jungle", "acacia", "dark_oak", "rubber"};
        for (std::size_t i = 0; i < 7; ++i) out[i] = *named(fmt::format("{}_planks", names[i])).block_id();
        return out;
    }();
    for (auto p : ids)
        if (p == id) return true;
    return false;
}

}  // namespace catalogue_detail

// The labels are picked by the numeric value of the category, so they must follow the order of the
// enum. The modulo wraps an out-of-range value round to some label instead of reading past the
// array.
std::string_view category_label(RecipeCategory c) {
    static constexpr std::array<std::string_view, CATEGORY_COUNT> LABELS = {
        "Tools", "Combat", "Building", "Decoration", "Food", "Materials", "Stations", "Transport"};
    return LABELS[static_cast<std::size_t>(c) % CATEGORY_COUNT];
}

// The one place where cards are put together. It moves the ingredients and output in, copies the
// title and leaves the description empty for build() to fill. The sample grid is stored as given,
// with no check that it agrees with the ingredients or with the matcher.
RecipeCard card(std::string_view title, ItemStack output, std::vector<RecipeIngredient> ingredients,
                const crafting::Grid& example, RecipeCategory category) {
    return RecipeCard{std::string(title), std::move(ingredients), std::move(output), std::nullopt, example, category};
}

const std::vector<RecipeCard>& catalogue() {
    // Built once, on the first call, and constant from then on. That is why references to cards
    // and indices into the list stay valid for the rest of the run.
    static const std::vector<RecipeCard> cards = catalogue_detail::build();
    return cards;
}

// Entry i belongs to card i of catalogue(), so a position found by searching here can be used
// there directly. The titles are lowered once, sparing a search from doing it each time.
const std::vector<std::string>& lowered_titles() {
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> out;
        for (const auto& c : catalogue()) {
            std::string t = c.title;
            // Titles such as "9× Coal (unpack)" contain bytes beyond ASCII, which a signed char
            // holds as negative numbers; tolower is undefined for those, hence the cast to
            // unsigned char.
            for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            out.push_back(std::move(t));
        }
        return out;
    }();
    return titles;
}

// Scans from the front and returns the first card that makes the item, so if two cards had the
// same output the earlier one would win.
std::optional<std::size_t> recipe_index_for_output(const Item& item) {
    // Armour and plans are turned away before the search, so a helmet yields nothing even though
    // the catalogue has helmet cards.
    if (item.is_armour() || item.is_plan()) return std::nullopt;
    const auto& cards = catalogue();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const Item& out = cards[i].output.item;
        // This test also protects the tool branch: once the kinds agree, out.as_tool() can be
        // dereferenced whenever the item itself is a tool.
        if (out.kind() != item.kind()) continue;
        if (auto* t = item.as_tool()) {
            // Type and material alone decide, so a worn iron pickaxe still finds the Iron Pickaxe
            // card. Comparing whole items would bring the remaining tool state into it.
            if (out.as_tool()->tool_type == t->tool_type && out.as_tool()->material == t->material) return i;
        } else if (out == item) {
            return i;
        }
    }
    return std::nullopt;
}

// Hands back a copy of the indices, or an empty list if no card names the item. Ingredients are
// always built as blocks or materials, so asking about a tool, a piece of armour or a plan finds
// nothing.
std::vector<std::uint32_t> recipes_using(const Item& item) {
    const auto& index = catalogue_detail::uses_index();
    auto it = index.find(catalogue_detail::key_of(item));
    return it == index.end() ? std::vector<std::uint32_t>{} : it->second;
}

// Judges one item against one ingredient and ignores quantity, which can_craft() adds up. For the
// class rules the item written on the card plays no part; only the rule counts.
bool ingredient_matches(const RecipeIngredient& ing, const Item& item) {
    switch (ing.rule) {
        case IngredientRule::AnyLog:
            // Of the blocks, just oak_log passes; birch_log and its like have planks cards of
            // their own. Of the materials, the green, seasoned and kiln-dried logs pass.
            if (item.is_block()) {
                static const std::uint16_t oak_log = *catalogue_detail::named("oak_log").block_id();
                return *item.block_id() == oak_log;
            }
            if (auto m = item.material_id(); m && item.is_material())
                return *m == MaterialId::GreenLog || *m == MaterialId::SeasonedLog || *m == MaterialId::KilnDriedLog;
            return false;
        case IngredientRule::AnyPlank:
            return item.is_block() && catalogue_detail::is_plank(*item.block_id());
        case IngredientRule::AnyPaper:
            // Papyrus sheets are the sole member of this class at present, so the rule accepts the
            // same items as an exact sheet would and differs only in its hint, "Any Paper".
            return item.is_material() && *item.material_id() == MaterialId::PapyrusSheet;
        case IngredientRule::Exact:
            // Ids are compared only when both sides are of the same kind, since a block and a
            // material may share a number. Any other kind of item falls through to false.
            if (item.is_block() && ing.item.is_block()) return *item.block_id() == *ing.item.block_id();
            if (item.is_material() && ing.item.is_material()) return *item.material_id() == *ing.item.material_id();
            return false;
    }
    return false;
}

// Tells whether the inventory holds enough of every ingredient, without removing anything. Each
// ingredient is counted on its own and no stack is set aside, so two ingredients of one card must
// not accept the same item, or a single stack would satisfy both.
bool can_craft(const Inventory& inv, const RecipeCard& card) {
    for (const auto& ing : card.ingredients) {
        unsigned have = 0;
        // Adds up all matching stacks, so the 3 wheat for Bread may lie as 2 in one slot and 1 in
        // another, and different planks count together under AnyPlank. The test of s comes first
        // because an empty slot has no item to read.
        for (const Slot& s : inv.slots)
            if (s && ingredient_matches(ing, s->item)) have += s->count;
        if (have < ing.count) return false;
    }
    return true;
}

// Gives one line per ingredient, in card order. A class rule shows the class instead of the item
// on the card, so the Chest reads "8× Any Plank" and does not suggest that oak is required.
std::vector<std::string> ingredient_hint(const RecipeCard& card) {
    std::vector<std::string> out;
    for (const auto& ing : card.ingredients) {
        std::string name;
        switch (ing.rule) {
            case IngredientRule::AnyLog: name = "Any Log"; break;
            case IngredientRule::AnyPlank: name = "Any Plank"; break;
            case IngredientRule::AnyPaper: name = "Any Paper"; break;
            case IngredientRule::Exact: name = item_name(ing.item, catalogue_detail::block_table()); break;
        }
        out.push_back(fmt::format("{}× {}", unsigned{ing.count}, name));
    }
    return out;
}

std::string ingredient_hint_text(const RecipeCard& card) {
    std::string out;
    for (const auto& part : ingredient_hint(card)) {
        // The separator goes in front of each part but the first, which leaves none at either end;
        // a card without ingredients gives an empty string.
        if (!out.empty()) out += " · ";
        out += part;
    }
    return out;
}

}  // namespace morvatel::crafting_catalogue
