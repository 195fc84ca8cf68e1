/*
 * Derives an item's name, colour, picture, food value and trade value from its kind and, for
 * blocks, from the registry. Functions that must answer for every kind test the kinds in turn and
 * dereference the last one unchecked, so a new kind needs its own branch ahead of that. Word,
 * colour and price tables are indexed by enum value, which ties their order to the enums.
 * Materials mostly go through explicit cases first and then rules on the text of material_name, so
 * renaming a material can change its display name, colour and texture key.
 */
#include "items/item_info.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "common/texture_keys.hpp"
#include "items/material.hpp"

namespace morvatel {
namespace {

using M = MaterialId;

// Names that take precedence over the registry's own words; item_name asks here first. The numbers
// are registry ids, so they must follow if blocks are renumbered.
std::optional<std::string_view> fixed_block_name(std::uint16_t id) {
    switch (id) {
        case 14: return "Workbench";
        case 56: return "Blueprint Paper";
        case 57: return "Foundation Stone";
        case 58: return "Mason's Mark";
        case 64: return "Market Stall";
        case 65: return "Drafting Bench";
        case 71: return "Bone Cairn";
        case 72: return "Hay Rick";
        case 73: return "Amethyst Cluster";
        case 89: return "Sugar Cane";
        default: return std::nullopt;
    }
}

// "RawBeef" -> "Raw Beef": a break before each capital that follows a
// lower-case letter or digit.
std::string split_words(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // The i > 0 test keeps name[i - 1] in range. A capital after another capital gets no
        // break, so "ABCd" stays whole, and a digit never starts a new word by itself.
        if (i > 0 && std::isupper(c)) {
            auto p = static_cast<unsigned char>(name[i - 1]);
            if (std::islower(p) || std::isdigit(p)) out += ' ';
        }
        out += static_cast<char>(c);
    }
    return out;
}

// Indexed by the numeric value of ToolMaterial with no bounds check, so a new material needs a
// word at the matching position. The colour table in item_color relies on the same order.
std::string_view tool_material_word(ToolMaterial m) {
    static constexpr std::array<std::string_view, 5> WORDS = {"Wooden", "Stone", "Iron", "Diamond", "Zedaru"};
    return WORDS[static_cast<std::size_t>(m)];
}

// The order differs from the tool materials: Leather is 0 and Iron 1. The armour tables in
// item_color and trade_value use this order too, so all three have to change together.
std::string_view armour_material_word(ArmourMaterial m) {
    static constexpr std::array<std::string_view, 6> WORDS = {"Leather", "Iron",      "Diamond",
                                                              "Zedaru",  "Chainmail", "Rubber"};
    return WORDS[static_cast<std::size_t>(m)];
}

std::string_view armour_slot_word(ArmourSlot s) {
    static constexpr std::array<std::string_view, 4> WORDS = {"Helmet", "Chestplate", "Leggings", "Boots"};
    return WORDS[static_cast<std::size_t>(s)];
}

// Types returned from the switch are named without their material; the rest become material plus
// type, such as "Iron Pickaxe". TYPES has six entries, so a tool type numbered 6 or higher must be
// handled in the switch or the index runs past the array.
std::string tool_name(const Tool& t) {
    switch (t.tool_type) {
        case ToolType::FlintAndSteel: return "Flint and Steel";
        case ToolType::Shears: return "Shears";
        case ToolType::FishingRod: return "Fishing Rod";
        case ToolType::Slingshot: return "Slingshot";
        case ToolType::Eraser: return "Eraser";
        case ToolType::DraftingStamp: return "Drafting Stamp";
        default: break;
    }
    // Only the wooden bow drops its material; a bow of iron would fall through and read "Iron
    // Bow".
    if (t.tool_type == ToolType::Bow && t.material == ToolMaterial::Wood) return "Bow";
    static constexpr std::array<std::string_view, 6> TYPES = {"Pickaxe", "Axe", "Sword", "Shovel", "Bow", "Hoe"};
    return fmt::format("{} {}", tool_material_word(t.material), TYPES[static_cast<std::size_t>(t.tool_type)]);
}

// Picks a colour in three stages: a case of its own, then the colour of the block the material
// paints, then words found in its name. The first stage to match wins, so a case here overrides
// both later ones.
Colour material_color(M m, const BlockRegistry& blocks) {
    switch (m) {
        case M::Stick: return {0.6f, 0.45f, 0.2f};
        case M::Coal: return {0.1f, 0.1f, 0.1f};
        case M::Diamond: return {0.4f, 0.95f, 0.92f};
        case M::IronIngot: return {0.78f, 0.78f, 0.8f};
        case M::Zedaru: return {0.95f, 0.55f, 0.18f};
        case M::Wheat: return {0.95f, 0.82f, 0.35f};
        case M::RawBeef: return {0.85f, 0.32f, 0.3f};
        case M::Amethyst: return {0.55f, 0.3f, 0.75f};
        case M::RedDye: return {0.82f, 0.16f, 0.14f};
        case M::BlueDye: return {0.22f, 0.34f, 0.85f};
        case M::BlackDye: return {0.12f, 0.12f, 0.14f};
        case M::WhiteDye: return {0.95f, 0.95f, 0.95f};
        case M::WaterBucket: return {0.25f, 0.45f, 0.85f};
        case M::LavaBucket: return {0.9f, 0.4f, 0.12f};
        case M::Bone: case M::Bonemeal: case M::Egg: case M::Sugar: case M::Salt: case M::Flour:
        case M::Cotton: case M::Cream: case M::Cloth: case M::MilkBucket:
            return {0.92f, 0.9f, 0.85f};
        case M::CopperIngot: case M::Copper: case M::CopperCable: return {0.8f, 0.48f, 0.3f};
        case M::TinIngot: case M::Tin: case M::Lead: case M::Magnesium: return {0.7f, 0.72f, 0.74f};
        case M::BronzeIngot: return {0.72f, 0.52f, 0.25f};
        case M::RawIron: return {0.7f, 0.6f, 0.55f};
        case M::Sulphur: case M::Butter: case M::Cheese: case M::Corn: case M::BakedCorn:
            return {0.95f, 0.85f, 0.3f};
        case M::Honey: case M::HoneyBottle: case M::Honeycomb: return {0.95f, 0.7f, 0.2f};
        case M::Berries: case M::BerryPie: return {0.6f, 0.12f, 0.3f};
        case M::Carrot: case M::BakedCarrot: case M::PumpkinFood: case M::PumpkinPie: return {0.95f, 0.55f, 0.15f};
        case M::InkSac: case M::BlackPowder: case M::Flint: return {0.2f, 0.2f, 0.22f};
        case M::GlowInk: case M::GlowBerry: return {0.4f, 0.95f, 0.85f};
        default: break;
    }
    // Reached only by materials without a case above. The red, blue, black and white dyes
    // therefore keep their fixed icon colours, whereas dye_skin_color always reads the painted
    // block.
    if (auto block = paint_block(m)) return blocks.get(*block).color;
    std::string_view n = material_name(m);
    // The search is case-sensitive and runs on the unsplit name, so "SaltCured" is written without
    // a hyphen or space. Test order decides between overlapping words: "RawVirurareMeat" contains
    // both "Raw" and "Virurare" and takes the raw colour because that test comes first.
    auto has = [&](std::string_view w) { return n.find(w) != std::string_view::npos; };
    if (has("Sapling") || has("Seeds")) return {0.35f, 0.65f, 0.25f};
    if (has("Raw")) return {0.85f, 0.45f, 0.42f};
    if (has("Cooked") || has("Baked") || has("Seasoned") || has("Bread")) return {0.7f, 0.45f, 0.22f};
    if (has("SaltCured")) return {0.7f, 0.35f, 0.3f};
    if (has("Log") || has("Cart") || has("Bowl")) return {0.55f, 0.4f, 0.25f};
    if (has("Virurare")) return {0.55f, 0.35f, 0.7f};
    if (has("Rubber")) return {0.42f, 0.3f, 0.22f};
    return {0.65f, 0.6f, 0.5f};
}

}  // namespace

// The cases cover names that splitting alone would get wrong: "TipJarItem" would come out as "Tip
// Jar Item", and "KilnDriedLog" would lack its hyphen. Other materials need no entry as long as
// their name splits into the wanted words.
std::string material_display_name(MaterialId m) {
    switch (m) {
        case M::Bonemeal: return "Bone Meal";
        case M::BakedCorn: return "Corn on the Cob";
        case M::KilnDriedLog: return "Kiln-Dried Log";
        case M::PumpkinFood: return "Pumpkin";
        case M::HoneyBottle: return "Honey Jar";
        case M::SeasonedBakedCorn: return "Seasoned Corn on the Cob";
        case M::BountyBoardItem: return "Bounty Board";
        case M::TipJarItem: return "Tip Jar";
        case M::RepairBenchItem: return "Repair Bench";
        case M::PlotMarkerItem: return "Plot Marker";
        case M::MarketBellItem: return "Market Bell";
        case M::AuctionBlockItem: return "Auction Block";
        case M::BazaarBlockItem: return "Bazaar";
        default: break;
    }
    std::string_view n = material_name(m);
    constexpr std::string_view SALT = "SaltCured";
    // The prefix is cut off before splitting, since split_words would turn it into "Salt Cured".
    // "SaltCuredBeef" leaves "Beef" and becomes "Salt-Cured Beef".
    if (n.starts_with(SALT)) return "Salt-Cured " + split_words(n.substr(SALT.size()));
    return split_words(n);
}

std::string item_name(const Item& item, const BlockRegistry& blocks) {
    if (auto id = item.block_id()) {
        if (auto fixed = fixed_block_name(*id)) return std::string(*fixed);
        return block_display_words(blocks.get(*id).name);
    }
    if (const Tool* t = item.as_tool()) return tool_name(*t);
    if (auto m = item.material_id()) return material_display_name(*m);
    // A plan carries its own name, which is returned unchanged.
    if (const PlanData* p = item.as_plan()) return p->name;
    // Armour is the one kind left here, hence no null check.
    const ArmourItem* a = item.as_armour();
    return fmt::format("{} {}", armour_material_word(a->material), armour_slot_word(a->slot));
}

namespace {

// Puts an underscore before every capital but a leading one, so "RawBeef" gives "raw_beef". Unlike
// split_words it also separates neighbouring capitals. The result becomes part of a texture key,
// so changing the rule changes which pictures are found.
std::string snake_case(std::string_view camel) {
    std::string out;
    for (char c : camel) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (!out.empty()) out += '_';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Tools are pictured by material alone, so an iron axe and an iron shovel share one layer. Armour
// and plans reach the end and get none, so callers need something else to show for them, such as
// item_color.
std::optional<std::uint32_t> item_picture_layer(const Item& item, const BlockRegistry& blocks) {
    if (auto id = item.block_id()) return blocks.tex_top(*id);
    if (const Tool* t = item.as_tool()) {
        static constexpr std::string_view TOOLS[] = {"item/tool_wood", "item/tool_stone", "item/tool_iron",
                                                     "item/tool_diamond", "item/zedaru"};
        auto m = static_cast<std::size_t>(t->material);
        // A material beyond the table falls back to entry 2, the iron picture, instead of reading
        // past the end.
        return texture_layer_of(TOOLS[m < std::size(TOOLS) ? m : 2]);
    }
    if (auto m = item.material_id()) return texture_layer_of("item/" + snake_case(material_name(*m)));
    return std::nullopt;
}

Colour item_color(const Item& item, const BlockRegistry& blocks) {
    if (auto id = item.block_id()) return blocks.get(*id).color;
    if (const Tool* t = item.as_tool()) {
        // Ordered as in tool_material_word; the tool's type plays no part in the colour.
        static constexpr std::array<Colour, 5> BY = {{{0.6f, 0.45f, 0.25f},
                                                      {0.5f, 0.5f, 0.5f},
                                                      {0.8f, 0.8f, 0.8f},
                                                      {0.3f, 0.9f, 0.9f},
                                                      {0.95f, 0.55f, 0.18f}}};
        return BY[static_cast<std::size_t>(t->material)];
    }
    if (const ArmourItem* a = item.as_armour()) {
        // Ordered as in armour_material_word, from Leather to Rubber; the slot plays no part.
        static constexpr std::array<Colour, 6> BY = {{{0.55f, 0.35f, 0.18f},
                                                      {0.75f, 0.75f, 0.78f},
                                                      {0.4f, 0.92f, 0.9f},
                                                      {0.95f, 0.55f, 0.18f},
                                                      {0.55f, 0.55f, 0.6f},
                                                      {0.42f, 0.3f, 0.22f}}};
        return BY[static_cast<std::size_t>(a->material)];
    }
    if (const PlanData* p = item.as_plan()) {
        // A plan that is no longer latent has the final blue whatever its exposure. A latent one
        // steps from pale green towards blue every 450 ticks: 449 is still the first colour, 450
        // the second, and 1350 or more the last. That last shade still differs from the final
        // blue, so the two states can be told apart.
        if (!p->develop_state.latent) return {0.16f, 0.32f, 0.62f};
        auto e = p->develop_state.exposure_ticks;
        if (e < 450) return {0.78f, 0.82f, 0.55f};
        if (e < 900) return {0.55f, 0.65f, 0.58f};
        if (e < 1350) return {0.38f, 0.5f, 0.62f};
        return {0.24f, 0.4f, 0.62f};
    }
    // Only materials get this far, so the optional is dereferenced without a test.
    return material_color(*item.material_id(), blocks);
}

// Items that are not materials, and materials not listed, give nullopt rather than zero, so a new
// food has to be added here to count as one. Preparation raises the value: beef gives 3 raw, 4
// salt-cured, 5 cooked and 6 when cooked and seasoned.
std::optional<float> food_value(const Item& item) {
    auto m = item.material_id();
    if (!m) return std::nullopt;
    switch (*m) {
        case M::Potato: case M::Egg: case M::SugarBeet: case M::RawVirurareMeat: return 1.f;
        case M::RawChicken: case M::RawMutton: case M::Corn: case M::Cookie: case M::PumpkinFood:
        case M::Beetroot: case M::Berries: case M::SaltCuredVirurareMeat: case M::RawFish:
            return 2.f;
        case M::RawBeef: case M::RawPorkchop: case M::Carrot: case M::Cream: case M::RawRabbit:
        case M::SaltCuredMutton: case M::SaltCuredChicken: case M::SaltCuredRabbit:
            return 3.f;
        case M::CookedChicken: case M::CookedMutton: case M::BakedCarrot: case M::Butter:
        case M::SaltCuredBeef: case M::SaltCuredPorkchop:
            return 4.f;
        case M::CookedBeef: case M::CookedPorkchop: case M::Bread: case M::BakedCorn: case M::BakedPotato:
        case M::CookedRabbit: case M::SeasonedBakedCarrot: case M::SeasonedCookedMutton:
        case M::SeasonedCookedChicken:
            return 5.f;
        case M::MilkBucket: case M::Cheese: case M::HoneyBottle: case M::SeasonedBread:
        case M::SeasonedBakedPotato: case M::SeasonedBakedCorn: case M::SeasonedCookedBeef:
        case M::SeasonedCookedPorkchop: case M::SeasonedCookedRabbit: case M::CookedFish:
            return 6.f;
        case M::SweetBread: case M::Pancakes: return 7.f;
        case M::PumpkinPie: case M::BerryPie: case M::BeetrootSoup: return 8.f;
        case M::LoadedBakedPotato: case M::Stew: case M::VirurareCustard: return 10.f;
        case M::Cake: case M::VirurareOmelette: return 12.f;
        case M::RoyalPavlova: return 14.f;
        default: return std::nullopt;
    }
}

std::optional<std::uint64_t> trade_value(const Item& item) {
    if (auto id = item.block_id()) {
        // Ids 0 and 6 are the only items without a trade value; every other block is worth 1.
        if (*id == 0 || *id == 6) return std::nullopt;
        return 1;
    }
    // A flat price: neither a tool's material and wear nor a plan's contents change it.
    if (item.is_tool() || item.is_plan()) return 8;
    if (const ArmourItem* a = item.as_armour()) {
        // Indexed in the order of armour_material_word, so Iron and Chainmail both give 18 and
        // Zedaru gives 90. The price is per piece, the same for boots as for a chestplate.
        static constexpr std::array<std::uint64_t, 6> BY = {8, 18, 40, 90, 18, 8};
        return BY[static_cast<std::size_t>(a->material)];
    }
    auto m = *item.material_id();
    // Dyes are settled before the switch, so giving one its own case below would have no effect.
    if (dye_colour_index(m)) return 3;
    switch (m) {
        case M::Zedaru: case M::Cake: case M::LoadedBakedPotato: case M::RoyalPavlova: return 90;
        case M::PumpkinPie: case M::BerryPie: case M::Stew: case M::VirurareOmelette: case M::VirurareCustard:
            return 40;
        case M::SweetBread: case M::Cookie: case M::Pancakes: case M::BeetrootSoup: case M::DiamondCart: return 18;
        case M::BronzeIngot: case M::Sugar: case M::Dough: case M::Butter: case M::Cheese: case M::PurpleBanner:
        case M::SeasonedBread: case M::SeasonedBakedPotato: case M::SeasonedBakedCarrot: case M::SeasonedBakedCorn:
        case M::SeasonedCookedBeef: case M::SeasonedCookedPorkchop: case M::SeasonedCookedMutton:
        case M::SeasonedCookedChicken: case M::SeasonedCookedRabbit: case M::CopperCable: case M::BountyBoardItem:
        case M::TipJarItem: case M::RepairBenchItem: case M::PlotMarkerItem: case M::MarketBellItem:
        case M::AuctionBlockItem: case M::BazaarBlockItem: case M::IronCart:
            return 8;
        case M::Bonemeal: case M::IronIngot: case M::CookedBeef: case M::CookedPorkchop: case M::CookedChicken:
        case M::CookedMutton: case M::Arrow: case M::Bread: case M::BakedCorn: case M::BakedPotato:
        case M::BakedCarrot: case M::SeasonedLog: case M::KilnDriedLog: case M::PapyrusSheet: case M::CopperIngot:
        case M::TinIngot: case M::Bucket: case M::MilkBucket: case M::Flour: case M::Cream: case M::Bowl:
        case M::CookedRabbit: case M::HoneyBottle: case M::VirurareArrow: case M::SaltCuredBeef:
        case M::SaltCuredPorkchop: case M::SaltCuredMutton: case M::SaltCuredChicken: case M::SaltCuredRabbit:
        case M::SaltCuredVirurareMeat: case M::RubberBall: case M::Rope: case M::Fertiliser: case M::Sparkler:
        case M::Flare: case M::MagnesiumFirestarter: case M::Lead: case M::Cloth: case M::Canvas: case M::WoodCart:
        case M::BlackPowder: case M::Compost: case M::CookedFish: case M::WaterBucket: case M::LavaBucket:
        case M::RecallWhistle: case M::CatTreat: case M::ReachClaw:
            return 3;
        // Unlike in food_value, an unlisted material still has a value: a Stick, for instance,
        // gives 1.
        default: return 1;
    }
}

// Takes the colour from the registry entry of the block the dye paints, so recolouring that block
// recolours the dye as well. Opacity is always 255.
std::optional<std::array<std::uint8_t, 4>> dye_skin_color(MaterialId m, const BlockRegistry& blocks) {
    auto block = paint_block(m);
    if (!block) return std::nullopt;
    const Colour& c = blocks.get(*block).color;
    // Rounds to the nearest step, so 0.5 gives 127.5 and then 128. Clamping has to come before the
    // narrowing cast: 1.2 gives 306, which is held at 255 but would otherwise wrap to 50. The
    // limits are long because lround returns long and std::clamp needs one common type.
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.f), 0L, 255L)); };
    return std::array<std::uint8_t, 4>{byte(c[0]), byte(c[1]), byte(c[2]), 255};
}

}  // namespace morvatel
