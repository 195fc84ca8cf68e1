/*
 * Checks that whole crafting grids make the expected item or nothing. The grid helper turns short
 * rows of names into nine slots, match_recipe looks the arrangement up, and the result is compared
 * with a complete stack. Working grids sit next to near misses, such as a wrong plank or a swapped
 * order, so a recipe family that becomes too loose shows up as an unwanted match. Block names go
 * through one shared registry and material names through material_from_name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/crafting.hpp"
#include "world/block.hpp"

namespace morvatel::family_test {
using namespace crafting;
namespace {

using MI = MaterialId;

const BlockRegistry& reg() {
    static const BlockRegistry r;
    return r;
}
// The name must be registered, since the looked-up id is dereferenced without a check.
std::uint16_t bid(const char* name) { return *reg().id_of(std::string("rivoder:") + name); }

// Rows of tokens: "." empty, capitalised a material, else a block.
Grid grid(std::initializer_list<const char*> rows) {
    // Starts with nine empty slots, so rows and trailing cells that are left out stay empty. A
    // token lands at y * 3 + x, so at most three rows of three tokens fit. With "Stick . String"
    // as the second row, Stick lands in slot 3 and String in slot 5.
    Grid g{};
    std::size_t y = 0;
    for (const char* row : rows) {
        std::size_t x = 0;
        std::string s(row), tok;
        // Ends a token. A dot writes nothing but still moves x on, while an empty token, as a
        // doubled space would leave, does not.
        auto flush = [&] {
            if (tok.empty()) return;
            if (tok != ".")
                g[y * 3 + x] = std::isupper(static_cast<unsigned char>(tok[0])) ? CraftSlot::material(*material_from_name(tok))
                                                                                  : CraftSlot::block(bid(tok.c_str()));
            ++x;
            tok.clear();
        };
        for (char c : s) {
            if (c == ' ') flush();
            else tok += c;
        }
        // The last token of a row has no space after it, so it has to be ended here.
        flush();
        ++y;
    }
    return g;
}

// Builds the wanted tool fresh, so a match that comes out partly worn fails the comparison.
ItemStack new_tool(ToolType t, ToolMaterial m) { return {Item::tool_new(t, m), 1}; }
ItemStack mat(MI m, std::uint8_t n) { return {Item::material(m), n}; }
ItemStack blk(const char* name, std::uint8_t n) { return {Item::block(bid(name)), n}; }

// An empty want means that the grid must match no recipe at all.
struct Case {
    const char* what;
    Grid g;
    std::optional<ItemStack> want;
};

// Shapes may be moved, and some may be mirrored: the shovel works in the right column, the boots
// in the lower two rows, and the axe and hoe facing either way. Head materials are exact, though:
// oak planks and cobblestone make pickaxes where birch planks and stone make nothing.
TEST(RecipeFamilies, GridsMakeTheRightThingOrNothing) {
    // The whole grid decides, not just a part of it. Two ingots alone are shears, over a stick a
    // sword, over planks a market bell, and three ingots are nothing. A bow with an empty middle
    // is wooden, with cobblestone there it is stone. Dyes mix in a row but not in a column, and
    // flowers can stand in for dyes. Bunting needs the same dye at both ends, fence posts need one
    // kind of planks, and a kite needs cloth, string and dye in that order.
    const std::vector<Case> cases = {
        {"diamond axe", grid({"Diamond Diamond", "Diamond Stick", ". Stick"}), new_tool(ToolType::Axe, ToolMaterial::Diamond)},
        {"mirrored diamond axe", grid({"Diamond Diamond", "Stick Diamond", "Stick ."}),
         new_tool(ToolType::Axe, ToolMaterial::Diamond)},
        {"oak pickaxe", grid({"oak_planks oak_planks oak_planks", ". Stick .", ". Stick ."}),
         new_tool(ToolType::Pickaxe, ToolMaterial::Wood)},
        {"birch pickaxe heads", grid({"birch_planks birch_planks birch_planks", ". Stick .", ". Stick ."}), std::nullopt},
        {"stone pickaxe heads", grid({"stone stone stone", ". Stick .", ". Stick ."}), std::nullopt},
        {"mixed heads", grid({"cobblestone IronIngot cobblestone", ". Stick .", ". Stick ."}), std::nullopt},
        {"zedaru shovel off to the right", grid({". . Zedaru", ". . Stick", ". . Stick"}),
         new_tool(ToolType::Shovel, ToolMaterial::Zedaru)},
        {"iron sword", grid({"IronIngot", "IronIngot", "Stick"}), new_tool(ToolType::Sword, ToolMaterial::Iron)},
        {"mirrored hoe", grid({"cobblestone cobblestone", "Stick .", "Stick ."}), new_tool(ToolType::Hoe, ToolMaterial::Stone)},
        {"wooden bow", grid({". Stick String", "Stick . String", ". Stick String"}), new_tool(ToolType::Bow, ToolMaterial::Wood)},
        {"stone bow", grid({". Stick String", "Stick cobblestone String", ". Stick String"}),
         new_tool(ToolType::Bow, ToolMaterial::Stone)},
        {"planks in the bow", grid({". Stick String", "Stick oak_planks String", ". Stick String"}), std::nullopt},
        {"two ingots stacked", grid({"IronIngot", "IronIngot"}), new_tool(ToolType::Shears, ToolMaterial::Iron)},
        {"three ingots stacked", grid({"IronIngot", "IronIngot", "IronIngot"}), std::nullopt},
        {"two ingots over planks", grid({"IronIngot", "IronIngot", "oak_planks"}), mat(MI::MarketBellItem, 1)},
        {"flint and steel", grid({"Flint", "IronIngot"}), new_tool(ToolType::FlintAndSteel, ToolMaterial::Iron)},
        {"fishing rod", grid({". . Stick", ". Stick String", "Stick . String"}), new_tool(ToolType::FishingRod, ToolMaterial::Wood)},
        {"slingshot", grid({"Stick . Stick", ". Rubber .", ". Stick ."}), new_tool(ToolType::Slingshot, ToolMaterial::Wood)},
        {"eraser", grid({"Rubber", "Stick"}), new_tool(ToolType::Eraser, ToolMaterial::Wood)},
        {"drafting stamp", grid({"IronIngot", "blueprint_paper"}), new_tool(ToolType::DraftingStamp, ToolMaterial::Wood)},
        {"diamond chestplate", grid({"Diamond . Diamond", "Diamond Diamond Diamond", "Diamond Diamond Diamond"}),
         ItemStack{Item::armour(ArmourSlot::Chestplate, ArmourMaterial::Diamond, 363), 1}},
        {"rubber helmet", grid({"Rubber Rubber Rubber", "Rubber . Rubber"}),
         ItemStack{Item::armour(ArmourSlot::Helmet, ArmourMaterial::Rubber, 53), 1}},
        {"leather boots low", grid({".", "Leather . Leather", "Leather . Leather"}),
         ItemStack{Item::armour(ArmourSlot::Boots, ArmourMaterial::Leather, 36), 1}},
        {"zedaru leggings", grid({"Zedaru Zedaru Zedaru", "Zedaru . Zedaru", "Zedaru . Zedaru"}),
         ItemStack{Item::armour(ArmourSlot::Leggings, ArmourMaterial::Zedaru, 625), 1}},
        {"birch fence posts", grid({"birch_planks Stick birch_planks", "birch_planks Stick birch_planks"}),
         blk("birch_fence_post", 3)},
        {"oak fence posts", grid({"oak_planks Stick oak_planks", "oak_planks Stick oak_planks"}), blk("fence_post", 3)},
        {"mixed fence posts", grid({"oak_planks Stick birch_planks", "oak_planks Stick oak_planks"}), std::nullopt},
        {"cornflower", grid({". . .", ". cornflower"}), mat(MI::BlueDye, 1)},
        {"bone meal", grid({"Bonemeal"}), mat(MI::WhiteDye, 1)},
        {"orange either way", grid({"YellowDye RedDye"}), mat(MI::OrangeDye, 2)},
        {"flowers to purple", grid({"field_poppy cornflower"}), mat(MI::PurpleDye, 2)},
        {"mix in a column", grid({"RedDye", "YellowDye"}), std::nullopt},
        {"brown from three", grid({"YellowDye BlueDye RedDye"}), mat(MI::BrownDye, 2)},
        {"magenta from three", grid({"WhiteDye RedDye BlueDye"}), mat(MI::MagentaDye, 2)},
        {"brown wallpaper", grid({"BrownDye PapyrusSheet"}), ItemStack{Item::block(159), 3}},
        {"wallpaper reversed", grid({"PapyrusSheet WhiteDye"}), ItemStack{Item::block(145), 3}},
        {"bunting", grid({"RedDye String RedDye"}), blk("bunting_red", 4)},
        {"bunting of two dyes", grid({"WhiteDye String BlackDye"}), std::nullopt},
        {"paper lantern", grid({"PapyrusSheet Stick CyanDye"}), blk("paper_lantern_cyan", 1)},
        {"kite", grid({".", ".", "Cloth String WhiteDye"}), blk("kite_white", 1)},
        {"kite out of order", grid({"WhiteDye Cloth String"}), std::nullopt},
        {"dye cloth stick in a row", grid({"WhiteDye Cloth Stick"}), std::nullopt},
        {"banner", grid({"LimeDye", "Cloth", "Stick"}), blk("banner_lime", 1)},
        {"sail", grid({"GreyDye", "Canvas", "Stick"}), blk("sail_grey", 1)},
        {"banner of a non-dye", grid({"Coal", "Cloth", "Stick"}), std::nullopt},
        {"salted beef", grid({"RawBeef Salt"}), mat(MI::SaltCuredBeef, 1)},
        {"seasoned corn", grid({"Salt BakedCorn"}), mat(MI::SeasonedBakedCorn, 1)},
        {"salted fish", grid({"Salt RawFish"}), std::nullopt},
        {"salt over food", grid({"Salt", "RawBeef"}), std::nullopt},
    };
    // The yield is compared along with the item: mixing dyes gives 2, fence posts 3 and bunting 4.
    for (const auto& c : cases) {
        auto got = match_recipe(c.g);
        EXPECT_EQ(got, c.want) << c.what;
    }
}

// The wanted tools in the table come from tool_new, so a wrong maximum there could pass unseen.
// The literals here pin it: 2031 for a zedaru shovel and 59 for a wooden bow.
TEST(RecipeFamilies, NewToolsComeAtFullDurability) {
    auto shovel = match_recipe(grid({"Zedaru", "Stick", "Stick"}));
    auto bow = match_recipe(grid({". Stick String", "Stick . String", ". Stick String"}));
    // Both grids must have matched before the results are dereferenced.
    ASSERT_TRUE(shovel && bow);
    EXPECT_EQ(shovel->item.as_tool()->durability, 2031);
    EXPECT_EQ(bow->item.as_tool()->durability, 59);
}

}  // namespace
}  // namespace morvatel::family_test
