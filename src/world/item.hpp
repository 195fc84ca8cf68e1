// Items and stacks: everything a player can hold, drop, store or craft, with
// the plan record a plan item carries. Plain values, copied deep.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/binary.hpp"
#include "common/error.hpp"
#include "common/read_text.hpp"

namespace morvatel {

// ---- Tools and armour -------------------------------------------------------

enum class ToolType : std::uint8_t {
    Pickaxe, Axe, Sword, Shovel, Bow, Hoe,
    FlintAndSteel, Shears, FishingRod, Slingshot, Eraser, DraftingStamp,
};
constexpr std::uint32_t variant_count(ToolType) { return 12; }

// Ordered by tier: comparisons of tiers compare these values.
enum class ToolMaterial : std::uint8_t { Wood, Stone, Iron, Diamond, Zedaru };
constexpr std::uint32_t variant_count(ToolMaterial) { return 5; }

enum class ArmourSlot : std::uint8_t { Helmet, Chestplate, Leggings, Boots };
constexpr std::uint32_t variant_count(ArmourSlot) { return 4; }

enum class ArmourMaterial : std::uint8_t { Leather, Iron, Diamond, Zedaru, Chainmail, Rubber };
constexpr std::uint32_t variant_count(ArmourMaterial) { return 6; }

struct Tool {
    ToolType tool_type = ToolType::Pickaxe;
    ToolMaterial material = ToolMaterial::Wood;
    std::uint16_t durability = 0;  // uses left; used up at 0

    static std::uint16_t max_durability(ToolType type, ToolMaterial material);
    bool operator==(const Tool&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&Tool::tool_type, CheckedEnum<ToolType>>{}, Via<&Tool::material, CheckedEnum<ToolMaterial>>{},
        &Tool::durability};
};

struct ArmourItem {
    ArmourSlot slot = ArmourSlot::Helmet;
    ArmourMaterial material = ArmourMaterial::Leather;
    std::uint16_t durability = 0;

    bool operator==(const ArmourItem&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&ArmourItem::slot, CheckedEnum<ArmourSlot>>{}, Via<&ArmourItem::material, CheckedEnum<ArmourMaterial>>{},
        &ArmourItem::durability};
};

std::uint16_t armour_max_durability(ArmourSlot slot, ArmourMaterial material);

namespace armour {
// The 21 obtainable pieces in the explorer's order.
const std::vector<std::pair<ArmourSlot, ArmourMaterial>>& all_armour_combos();
}  // namespace armour

// ---- Materials --------------------------------------------------------------

enum class MaterialId : std::uint8_t {
    Stick, Leather, Feather, Wool, Bone, RawBeef, RawPorkchop, RawChicken, RawMutton, String,
    Bonemeal, Coal, RawIron, Diamond, IronIngot, CookedBeef, CookedPorkchop, CookedChicken,
    CookedMutton, Arrow, Zedaru, WheatSeeds, Wheat, Bread, Carrot, Potato, Flint, CornSeeds, Corn,
    BakedCorn, BakedPotato, BakedCarrot, GreenLog, SeasonedLog, KilnDriedLog, PapyrusReed,
    PapyrusSheet, Copper, Tin, Sulphur, Amethyst, CopperIngot, TinIngot, BronzeIngot, Sugar, Bucket,
    MilkBucket, Egg, Flour, Dough, Cream, Butter, Cheese, SweetBread, Cake, PumpkinPie, BerryPie,
    Cookie, Pancakes, LoadedBakedPotato, Stew, BeetrootSoup, Bowl, PumpkinFood, SugarBeet,
    SugarBeetSeeds, Beetroot, BeetrootSeeds, Berries, OakSapling, BirchSapling, SpruceSapling,
    JungleSapling, AcaciaSapling, DarkOakSapling, Honeycomb, Honey, InkSac, GlowBerry, RawRabbit,
    CookedRabbit, RabbitHide, HoneyBottle, BeeStinger, VirurareFeather, VirurareEgg,
    RawVirurareMeat, RoyalPavlova, VirurareOmelette, VirurareCustard, VirurareArrow, PurpleBanner,
    BrigandChieftainTrophy, Salt, SaltCuredBeef, SaltCuredPorkchop, SaltCuredMutton,
    SaltCuredChicken, SaltCuredRabbit, SaltCuredVirurareMeat, SeasonedBread, SeasonedBakedPotato,
    SeasonedBakedCarrot, SeasonedBakedCorn, SeasonedCookedBeef, SeasonedCookedPorkchop,
    SeasonedCookedMutton, SeasonedCookedChicken, SeasonedCookedRabbit, Rubber, RubberSapling,
    RubberBall, CopperCable, BountyBoardItem, TipJarItem, RepairBenchItem, PlotMarkerItem,
    MarketBellItem, AuctionBlockItem, BazaarBlockItem, BlueDye, RedDye, YellowDye, Cotton,
    HempFibre, Rope, Magnesium, Fertiliser, Sparkler, Flare, MagnesiumFirestarter, BlackDye,
    WhiteDye, OrangeDye, GreenDye, PurpleDye, PinkDye, LimeDye, LightBlueDye, GreyDye,
    LightGreyDye, CottonSeeds, HempSeeds, BrownDye, CyanDye, MagentaDye, Lead, Cloth, Canvas,
    CornflowerSeeds, FieldPoppySeeds, ButtercupSeeds, Bellows, WoodCart, IronCart, DiamondCart,
    Saltpetre, BlackPowder, Compost, RawFish, CookedFish, SharkTooth, GlowInk, WaterBucket,
    LavaBucket, RecallWhistle, CatTreat, CrabClaw, ReachClaw,
};
inline constexpr std::uint32_t MATERIAL_COUNT = 169;
constexpr std::uint32_t variant_count(MaterialId) { return MATERIAL_COUNT; }

// The variant name, which is also the JSON form ("Stick", "ReachClaw").
std::string_view material_name(MaterialId m);
// Exact name lookup.
std::optional<MaterialId> material_from_name(std::string_view name);
// JSON text of a material: a string, or {"Name": null}.
std::string material_to_json(MaterialId m);
Result<MaterialId> material_from_json(std::string_view json_text);

// Optional material: u8 0, or u8 1 and the index.
void write_opt_material(Writer& w, const std::optional<MaterialId>& m);
std::optional<MaterialId> read_opt_material(Reader& r);

// The block a material item places, if any (seasoned logs place oak logs).
std::optional<std::uint16_t> material_as_placeable_block(MaterialId m);

// ---- Plans -------------------------------------------------------------------

enum class PlanLicense : std::uint8_t { AllRightsReserved, CC0, CCBYSA, CCBYND };
constexpr std::uint32_t variant_count(PlanLicense) { return 4; }

enum class PlanKind : std::uint8_t { Building, Art };
constexpr std::uint32_t variant_count(PlanKind) { return 2; }

struct CapturedCell {
    std::uint8_t rx = 0, ry = 0, rz = 0;
    std::uint16_t block_id = 0;
    bool operator==(const CapturedCell&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &CapturedCell::rx, &CapturedCell::ry, &CapturedCell::rz, &CapturedCell::block_id};
};

struct DerivationLink {
    std::string author_npub;
    std::string plan_name;
    PlanLicense license = PlanLicense::CCBYSA;
    std::uint64_t captured_at = 0;
    std::array<std::uint8_t, 32> plan_hash{};
    bool operator==(const DerivationLink&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&DerivationLink::author_npub, Utf8Text>{}, Via<&DerivationLink::plan_name, Utf8Text>{},
        Via<&DerivationLink::license, CheckedEnum<PlanLicense>>{}, &DerivationLink::captured_at,
        &DerivationLink::plan_hash};
};

// Developed, or a latent print with the exposure collected so far.
struct DevelopState {
    bool latent = false;
    std::uint16_t exposure_ticks = 0;
    bool operator==(const DevelopState&) const = default;
    static DevelopState developed() { return {}; }
    static DevelopState latent_with(std::uint16_t ticks) { return {true, ticks}; }
};

// Stored as a two-way tag; only a latent print carries its exposure.
struct DevelopRule {
    template <class W>
    static void put(W& w, const DevelopState& d) {
        w.variant(d.latent ? 1 : 0);
        if (d.latent) w.u16(d.exposure_ticks);
    }
    static DevelopState get(Reader& r) {
        if (read_variant_index(r, 2) == 1) return DevelopState::latent_with(r.u16());
        return DevelopState::developed();
    }
    static constexpr std::size_t MIN_SIZE = 4;
};

struct PlanData {
    std::uint8_t version = 1;
    std::string name;
    std::string author_npub;
    PlanLicense license = PlanLicense::CCBYSA;
    std::vector<DerivationLink> derivation_chain;
    bool is_master = true;
    std::uint8_t width = 0;
    std::uint8_t depth = 0;
    std::uint8_t height = 0;
    std::vector<CapturedCell> cells;
    std::string authored_in = "survival";
    DevelopState develop_state;
    PlanKind kind = PlanKind::Building;

    bool operator==(const PlanData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &PlanData::version, Via<&PlanData::name, Utf8Text>{}, Via<&PlanData::author_npub, Utf8Text>{},
        Via<&PlanData::license, CheckedEnum<PlanLicense>>{}, &PlanData::derivation_chain, &PlanData::is_master,
        &PlanData::width, &PlanData::depth, &PlanData::height, &PlanData::cells,
        Via<&PlanData::authored_in, Utf8Text>{}, Via<&PlanData::develop_state, DevelopRule>{},
        Via<&PlanData::kind, CheckedEnum<PlanKind>>{}};
    // A plan for cells that came from outside a capture (schematics, the
    // guide's hut): all rights reserved, made in creative, with its identity
    // link. Defined with the plan registry.
    static PlanData from_imported(std::string name, std::uint8_t width, std::uint8_t depth, std::uint8_t height,
                                  std::vector<CapturedCell> cells);
    // The fixed nine-stone test plan that /give plan hands out.
    static PlanData debug_3x3_stone();
};

// ---- Items --------------------------------------------------------------------

enum class ItemKind : std::uint8_t { Block, Tool, Material, Plan, Armour };
constexpr std::uint32_t variant_count(ItemKind) { return 5; }

struct BlockItem {
    std::uint16_t id = 0;
    bool operator==(const BlockItem&) const = default;
    static constexpr auto FIELDS = std::tuple{&BlockItem::id};
};

// A plan owned by its item; copying the item copies the plan.
class PlanBox {
public:
    PlanBox() : p_(std::make_unique<PlanData>()) {}
    explicit PlanBox(PlanData plan) : p_(std::make_unique<PlanData>(std::move(plan))) {}
    PlanBox(const PlanBox& o) : p_(std::make_unique<PlanData>(*o.p_)) {}
    PlanBox(PlanBox&&) noexcept = default;
    PlanBox& operator=(const PlanBox& o) {
        if (this != &o) p_ = std::make_unique<PlanData>(*o.p_);
        return *this;
    }
    PlanBox& operator=(PlanBox&&) noexcept = default;

    // A moved-from box is refilled on access so it never dangles.
    PlanData& get() {
        if (!p_) p_ = std::make_unique<PlanData>();
        return *p_;
    }
    const PlanData& get() const {
        static const PlanData empty{};
        return p_ ? *p_ : empty;
    }
    bool operator==(const PlanBox& o) const { return get() == o.get(); }

private:
    std::unique_ptr<PlanData> p_;
};

// A boxed plan is stored as the plan itself.
struct PlanBoxRule {
    template <class W>
    static void put(W& w, const PlanBox& box) {
        w.put(box.get());
    }
    static PlanBox get(Reader& r) { return PlanBox(r.get<PlanData>()); }
    static constexpr std::size_t MIN_SIZE = binary_detail::min_size<PlanData>();
};

struct Item {
    using Value = std::variant<BlockItem, Tool, MaterialId, PlanBox, ArmourItem>;
    Value value;

    static Item block(std::uint16_t id) { return Item{BlockItem{id}}; }
    static Item material(MaterialId m) { return Item{m}; }
    static Item tool(ToolType t, ToolMaterial m, std::uint16_t durability) { return Item{Tool{t, m, durability}}; }
    static Item tool_new(ToolType t, ToolMaterial m) { return tool(t, m, Tool::max_durability(t, m)); }
    static Item plan(PlanData p) { return Item{PlanBox(std::move(p))}; }
    static Item armour(ArmourSlot s, ArmourMaterial m, std::uint16_t durability) {
        return Item{ArmourItem{s, m, durability}};
    }

    ItemKind kind() const { return static_cast<ItemKind>(value.index()); }
    bool is_block() const { return kind() == ItemKind::Block; }
    bool is_material() const { return kind() == ItemKind::Material; }
    bool is_tool() const { return kind() == ItemKind::Tool; }
    bool is_plan() const { return kind() == ItemKind::Plan; }
    bool is_armour() const { return kind() == ItemKind::Armour; }

    std::optional<std::uint16_t> block_id() const;
    std::optional<MaterialId> material_id() const;
    const Tool* as_tool() const { return std::get_if<Tool>(&value); }
    Tool* as_tool() { return std::get_if<Tool>(&value); }
    const ArmourItem* as_armour() const { return std::get_if<ArmourItem>(&value); }
    ArmourItem* as_armour() { return std::get_if<ArmourItem>(&value); }
    const PlanData* as_plan() const;
    PlanData* as_plan();

    // Most items one slot may hold.
    std::uint8_t stack_limit() const;
    // Only blocks of one id and materials of one kind merge.
    bool stacks_with(const Item& other) const;

    bool operator==(const Item&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&Item::value, VariantRule<Value, CheckedIndex, AsIs<BlockItem>, AsIs<Tool>, CheckedEnum<MaterialId>,
                                      PlanBoxRule, AsIs<ArmourItem>>>{}};
};

struct ItemStack {
    Item item;
    std::uint8_t count = 1;

    bool operator==(const ItemStack&) const = default;
    static constexpr auto FIELDS = std::tuple{&ItemStack::item, &ItemStack::count};
    // Count taken as stored (at most 255), except that items that never stack
    // read as one.
    void after_read(Reader& r);
};

// One slot of an inventory, chest, cart, grave or grid; never a stack of count 0.
using Slot = std::optional<ItemStack>;

// Slot readers: a stored count of 0 reads as an empty slot.
void write_slot(Writer& w, const Slot& s);
Slot read_slot(Reader& r);
void write_slots(Writer& w, const std::vector<Slot>& slots);
std::vector<Slot> read_slots(Reader& r);

// Slots in field lists (see common/binary.hpp).
struct SlotRule {
    template <class W>
    static void put(W& w, const Slot& s) {
        w.boolean(s.has_value());
        if (s) w.put(*s);
    }
    static Slot get(Reader& r) { return read_slot(r); }
};

struct SlotsRule {
    template <class W>
    static void put(W& w, const std::vector<Slot>& slots) {
        w.len(slots.size());
        for (const auto& s : slots) SlotRule::put(w, s);
    }
    static std::vector<Slot> get(Reader& r) { return read_slots(r); }
};

// ---- Chests -----------------------------------------------------------------

enum class ChestTier : std::uint8_t { Basic, Copper, Iron, Diamond, Zedaru };
constexpr std::uint32_t variant_count(ChestTier) { return 5; }

std::size_t chest_tier_slots(ChestTier tier);  // 27, 36, 45, 54 or 72

// A chest's contents; also a cart's hold and a pack animal's pack. The slot
// count always matches the tier: a stored record where it does not is refused.
struct ChestData {
    std::vector<Slot> slots;
    ChestTier tier = ChestTier::Basic;

    static ChestData for_tier(ChestTier tier);
    bool operator==(const ChestData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&ChestData::slots, SlotsRule>{}, Via<&ChestData::tier, CheckedEnum<ChestTier>>{}};
    void after_read(Reader& r);
};

// A rail cart's hold: a chest record that must be Basic with 27 slots.
ChestData read_cart_cargo(Reader& r);

// Encoded size of a value, by running the writer.
template <class T>
std::size_t encoded_size(const T& v) {
    Writer w;
    w.put(v);
    return w.bytes.size();
}

// Display words of a registry name ("rivoder:pet_bed" -> "Pet Bed").
std::string block_display_words(std::string_view registry_name);

}  // namespace morvatel
