// Facts about the held item: how far up the crafting tree it is, and what a trader pays.
#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "items/item_info.hpp"
#include "sim/state/player_record.hpp"

namespace morvatel::commands::detail {
namespace {

// A material without a case here falls to the default and reads as tier 0, so a newly added
// material stays at 0 until it is listed. Flour gives 1, Dough 2 and Cookie 3.
std::uint8_t material_tier(MaterialId m) {
    using enum MaterialId;
    switch (m) {
    case Bonemeal: case IronIngot: case CookedBeef: case CookedPorkchop: case CookedChicken: case CookedMutton:
    case Arrow: case Bread: case BakedCorn: case BakedPotato: case BakedCarrot: case SeasonedLog:
    case KilnDriedLog: case PapyrusSheet: case CopperIngot: case TinIngot: case Bucket: case MilkBucket:
    case Flour: case Cream: case Bowl: case CookedRabbit: case HoneyBottle: case VirurareArrow:
    case SaltCuredBeef: case SaltCuredPorkchop: case SaltCuredMutton: case SaltCuredChicken:
    case SaltCuredRabbit: case SaltCuredVirurareMeat: case RubberBall: case BlueDye: case RedDye:
    case YellowDye: case Rope: case Fertiliser: case Sparkler: case Flare: case MagnesiumFirestarter:
    case BlackDye: case WhiteDye: case OrangeDye: case GreenDye: case PurpleDye: case PinkDye: case LimeDye:
    case LightBlueDye: case GreyDye: case LightGreyDye: case BrownDye: case CyanDye: case MagentaDye:
    case Lead: case Cloth: case Canvas: case WoodCart: case BlackPowder: case Compost: case CookedFish:
    case WaterBucket: case LavaBucket: case RecallWhistle: case CatTreat: case ReachClaw:
        return 1;
    case BronzeIngot: case Sugar: case Dough: case Butter: case Cheese: case PurpleBanner: case SeasonedBread:
    case SeasonedBakedPotato: case SeasonedBakedCarrot: case SeasonedBakedCorn: case SeasonedCookedBeef:
    case SeasonedCookedPorkchop: case SeasonedCookedMutton: case SeasonedCookedChicken:
    case SeasonedCookedRabbit: case CopperCable: case BountyBoardItem: case TipJarItem: case RepairBenchItem:
    case PlotMarkerItem: case MarketBellItem: case AuctionBlockItem: case BazaarBlockItem: case IronCart:
        return 2;
    case SweetBread: case Cookie: case Pancakes: case BeetrootSoup: case DiamondCart:
        return 3;
    case PumpkinPie: case BerryPie: case Stew: case VirurareOmelette: case VirurareCustard:
        return 4;
    case Zedaru: case Cake: case LoadedBakedPotato: case RoyalPavlova:
        return 5;
    default:
        return 0;
    }
}

// The pointer leads into the player's own inventory slot, so it is good only until that slot is
// changed or emptied. An empty slot and a slot number of 9 or more both give nullptr, and the
// number is tested before it is used as an index.
const Item* held_item(const PlayerRecord& p) {
    if (p.hotbar_slot >= 9) return nullptr;
    const auto& slot = p.inventory.slots[p.hotbar_slot];
    return slot ? &slot->item : nullptr;
}

}  // namespace

// Blocks are always 0, tools and plans always 2, while materials and armour are looked up further.
// A BronzeIngot goes through material_tier and gives 2; diamond armour is settled by the inner
// switch and gives 4.
std::uint8_t complexity_tier(const Item& item) {
    switch (item.kind()) {
    case ItemKind::Block: return 0;
    case ItemKind::Tool:
    case ItemKind::Plan: return 2;
    // This relies on kind() agreeing with what the variant holds, because std::get throws when
    // another alternative is active.
    case ItemKind::Material: return material_tier(std::get<MaterialId>(item.value));
    case ItemKind::Armour:
        switch (item.as_armour()->material) {
        case ArmourMaterial::Leather:
        case ArmourMaterial::Rubber: return 2;
        case ArmourMaterial::Iron:
        case ArmourMaterial::Chainmail: return 3;
        case ArmourMaterial::Diamond: return 4;
        case ArmourMaterial::Zedaru: return 5;
        }
    }
    // Neither switch has a default, so an item kind or armour material without a case drops
    // through to here and counts as tier 0.
    return 0;
}

// A missing player is a failure, but an empty hand is a success that prints a hint. Arguments are
// ignored, and the command only reads the record, which is why it ends in Unchanged.
CommandResult run_complexitytier(CommandContext& ctx, std::span<const std::string>) {
    const PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player slot");
    const Item* item = held_item(*p);
    if (!item) {
        ctx.success("Hold an item to see its complexity tier.");
        return result::Unchanged{};
    }
    const BlockRegistry blocks;
    ctx.success(fmt::format("{}: complexity tier {}", item_name(*item, blocks), complexity_tier(*item)));
    return result::Unchanged{};
}

// Follows the same steps as run_complexitytier, with the same split between a missing player and
// an empty hand.
CommandResult run_tradevalue(CommandContext& ctx, std::span<const std::string>) {
    const PlayerRecord* p = ctx.player();
    if (!p) return ctx.fail("no player slot");
    const Item* item = held_item(*p);
    if (!item) {
        ctx.success("Hold an item to see its trade value.");
        return result::Unchanged{};
    }
    const BlockRegistry blocks;
    const std::string name = item_name(*item, blocks);
    // The test is for whether a value is present, not for its size. An item without one is still a
    // successful answer, reported as not tradeable.
    if (auto value = trade_value(*item)) ctx.success(fmt::format("{}: trade value {}", name, *value));
    else ctx.success(fmt::format("{}: not tradeable", name));
    return result::Unchanged{};
}

}  // namespace morvatel::commands::detail
