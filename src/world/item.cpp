/*
 * Holds the rules for items: durabilities, material names and their JSON form, stack limits, and
 * how slots and chests are written and read. An item is a variant whose index is its ItemKind, and
 * the accessors return nothing for the wrong kind. Reading goes from chest to slots to stack, with
 * checks at each level. Failures are kept in the Reader, so callers must look at its ok state: an
 * empty slot or list can mean no content or a failed read. Several tables are indexed by enum
 * value and must change together with the enums.
 */
#include "world/item.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "common/text.hpp"
#include "common/read_text.hpp"

namespace morvatel {

namespace {

// Indexed by MaterialId, so the order must match the enum exactly. A name out of place would still
// compile, but give wrong names and wrong JSON lookups. Names missing at the end would become
// empty views, because MATERIAL_COUNT fixes the array size.
constexpr std::array<std::string_view, MATERIAL_COUNT> MATERIAL_NAMES = {
    "Stick", "Leather", "Feather", "Wool", "Bone", "RawBeef", "RawPorkchop", "RawChicken", "RawMutton",
    "String", "Bonemeal", "Coal", "RawIron", "Diamond", "IronIngot", "CookedBeef", "CookedPorkchop",
    "CookedChicken", "CookedMutton", "Arrow", "Zedaru", "WheatSeeds", "Wheat", "Bread", "Carrot",
    "Potato", "Flint", "CornSeeds", "Corn", "BakedCorn", "BakedPotato", "BakedCarrot", "GreenLog",
    "SeasonedLog", "KilnDriedLog", "PapyrusReed", "PapyrusSheet", "Copper", "Tin", "Sulphur",
    "Amethyst", "CopperIngot", "TinIngot", "BronzeIngot", "Sugar", "Bucket", "MilkBucket", "Egg",
    "Flour", "Dough", "Cream", "Butter", "Cheese", "SweetBread", "Cake", "PumpkinPie", "BerryPie",
    "Cookie", "Pancakes", "LoadedBakedPotato", "Stew", "BeetrootSoup", "Bowl", "PumpkinFood",
    "SugarBeet", "SugarBeetSeeds", "Beetroot", "BeetrootSeeds", "Berries", "OakSapling",
    "BirchSapling", "SpruceSapling", "JungleSapling", "AcaciaSapling", "DarkOakSapling", "Honeycomb",
    "Honey", "InkSac", "GlowBerry", "RawRabbit", "CookedRabbit", "RabbitHide", "HoneyBottle",
    "BeeStinger", "VirurareFeather", "VirurareEgg", "RawVirurareMeat", "RoyalPavlova",
    "VirurareOmelette", "VirurareCustard", "VirurareArrow", "PurpleBanner", "BrigandChieftainTrophy",
    "Salt", "SaltCuredBeef", "SaltCuredPorkchop", "SaltCuredMutton", "SaltCuredChicken",
    "SaltCuredRabbit", "SaltCuredVirurareMeat", "SeasonedBread", "SeasonedBakedPotato",
    "SeasonedBakedCarrot", "SeasonedBakedCorn", "SeasonedCookedBeef", "SeasonedCookedPorkchop",
    "SeasonedCookedMutton", "SeasonedCookedChicken", "SeasonedCookedRabbit", "Rubber", "RubberSapling",
    "RubberBall", "CopperCable", "BountyBoardItem", "TipJarItem", "RepairBenchItem", "PlotMarkerItem",
    "MarketBellItem", "AuctionBlockItem", "BazaarBlockItem", "BlueDye", "RedDye", "YellowDye",
    "Cotton", "HempFibre", "Rope", "Magnesium", "Fertiliser", "Sparkler", "Flare",
    "MagnesiumFirestarter", "BlackDye", "WhiteDye", "OrangeDye", "GreenDye", "PurpleDye", "PinkDye",
    "LimeDye", "LightBlueDye", "GreyDye", "LightGreyDye", "CottonSeeds", "HempSeeds", "BrownDye",
    "CyanDye", "MagentaDye", "Lead", "Cloth", "Canvas", "CornflowerSeeds", "FieldPoppySeeds",
    "ButtercupSeeds", "Bellows", "WoodCart", "IronCart", "DiamondCart", "Saltpetre", "BlackPowder",
    "Compost", "RawFish", "CookedFish", "SharkTooth", "GlowInk", "WaterBucket", "LavaBucket",
    "RecallWhistle", "CatTreat", "CrabClaw", "ReachClaw",
};

template <class E>
E read_enum(Reader& r) {
    // The E{} value only selects the variant_count overload that gives the number of variants.
    return static_cast<E>(read_variant_index(r, variant_count(E{})));
}

// Upper-cases the first character of a piece. Registry names are ASCII; the
// Latin-1 letters and the sharp s (which becomes two letters) are covered too.
std::string capitalise(std::string_view piece) {
    if (piece.empty()) return {};
    auto b0 = static_cast<unsigned char>(piece[0]);
    if (b0 < 0x80) {
        std::string out(piece);
        if (b0 >= 'a' && b0 <= 'z') out[0] = static_cast<char>(b0 - 32);
        return out;
    }
    if ((b0 & 0xE0) == 0xC0 && piece.size() >= 2) {
        // Joins the two bytes of a UTF-8 sequence: C3 A9 gives 0xE9, which is é, and 0xE9 - 32 is
        // 0xC9, É.
        char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | (static_cast<unsigned char>(piece[1]) & 0x3F);
        std::string out;
        // Lower and upper case lie 32 apart from 0xE0 to 0xFE. The division sign 0xF7 has no case,
        // and the capital of ÿ (0xFF) lies outside Latin-1, at 0x178.
        if (c == 0xDF) out = "SS";
        else if (c == 0xFF) append_utf8(out, 0x178);
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) append_utf8(out, c - 32);
        else out.append(piece.substr(0, 2));
        out.append(piece.substr(2));
        return out;
    }
    // Sequences of three or more bytes, and a lone lead byte, pass through unchanged.
    return std::string(piece);
}

}  // namespace

// ---- Tools and armour -------------------------------------------------------

std::uint16_t Tool::max_durability(ToolType type, ToolMaterial material) {
    // These tools have one durability whatever their material; the rest go by tier, so an iron
    // pickaxe gets BY_TIER[2], 250.
    switch (type) {
        case ToolType::FlintAndSteel: return 65;
        case ToolType::Shears: return 238;
        case ToolType::FishingRod: return 64;
        case ToolType::Slingshot: return 64;
        case ToolType::Eraser: return 32;
        case ToolType::DraftingStamp: return 32;
        default: break;
    }
    static constexpr std::array<std::uint16_t, 5> BY_TIER = {59, 131, 250, 1561, 2031};
    return BY_TIER[static_cast<std::size_t>(material)];
}

std::uint16_t armour_max_durability(ArmourSlot slot, ArmourMaterial material) {
    // BASE follows the order of ArmourMaterial and FACTOR that of ArmourSlot. The chestplate
    // factor is 6, so BASE is the chestplate's durability and other pieces get a share of it,
    // rounded down: rubber boots have 80 * 4 / 6 = 53. The largest product, 750 * 6 = 4500, fits
    // in 16 bits.
    static constexpr std::array<std::uint16_t, 6> BASE = {55, 165, 363, 750, 165, 80};
    static constexpr std::array<std::uint16_t, 4> FACTOR = {4, 6, 5, 4};
    auto product = static_cast<std::uint16_t>(BASE[static_cast<std::size_t>(material)] *
                                              FACTOR[static_cast<std::size_t>(slot)]);
    return static_cast<std::uint16_t>(product / 6);
}

namespace armour {
const std::vector<std::pair<ArmourSlot, ArmourMaterial>>& all_armour_combos() {
    // Built on the first call and shared afterwards. Five full sets give 20 pieces, and rubber
    // adds only boots, the 21st.
    static const auto combos = [] {
        std::vector<std::pair<ArmourSlot, ArmourMaterial>> out;
        for (auto m : {ArmourMaterial::Leather, ArmourMaterial::Iron, ArmourMaterial::Chainmail,
                       ArmourMaterial::Diamond, ArmourMaterial::Zedaru})
            for (auto s : {ArmourSlot::Helmet, ArmourSlot::Chestplate, ArmourSlot::Leggings, ArmourSlot::Boots})
                out.emplace_back(s, m);
        out.emplace_back(ArmourSlot::Boots, ArmourMaterial::Rubber);
        return out;
    }();
    return combos;
}
}  // namespace armour

// ---- Materials --------------------------------------------------------------

std::string_view material_name(MaterialId m) {
    // A value past the table gives an empty name instead of an out-of-bounds read.
    auto i = static_cast<std::size_t>(m);
    return i < MATERIAL_NAMES.size() ? MATERIAL_NAMES[i] : std::string_view{};
}

std::optional<MaterialId> material_from_name(std::string_view name) {
    for (std::size_t i = 0; i < MATERIAL_NAMES.size(); ++i)
        if (MATERIAL_NAMES[i] == name) return static_cast<MaterialId>(i);
    return std::nullopt;
}

std::string material_to_json(MaterialId m) {
    return nlohmann::json(std::string(material_name(m))).dump();
}

Result<MaterialId> material_from_json(std::string_view json_text) {
    // The false turns off parse exceptions, so bad text comes back as a discarded value, tested
    // next.
    auto j = nlohmann::json::parse(json_text, nullptr, false);
    if (j.is_discarded()) return fail("material json", "not valid JSON");
    std::string name;
    if (j.is_string()) {
        name = j.get<std::string>();
    } else if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) {
        name = j.begin().key();
    } else {
        return fail("material json", "expected a material name");
    }
    if (auto m = material_from_name(name)) return *m;
    std::string known;
    for (std::size_t i = 0; i < MATERIAL_NAMES.size(); ++i) {
        if (i) known += ", ";
        known += MATERIAL_NAMES[i];
    }
    return fail("material json", fmt::format("unknown variant `{}`, expected one of {}", name, known));
}

void write_opt_material(Writer& w, const std::optional<MaterialId>& m) {
    w.boolean(m.has_value());
    if (m) w.variant(static_cast<std::uint32_t>(*m));
}

// An absent material and a failed read both give nullopt; only r.ok() tells them apart.
std::optional<MaterialId> read_opt_material(Reader& r) {
    if (!r.boolean()) return std::nullopt;
    auto m = read_enum<MaterialId>(r);
    if (!r.ok()) return std::nullopt;
    return m;
}

std::optional<std::uint16_t> material_as_placeable_block(MaterialId m) {
    // The three log items share block 7, so the block id alone can't tell which of them was
    // placed.
    switch (m) {
        case MaterialId::GreenLog:
        case MaterialId::SeasonedLog:
        case MaterialId::KilnDriedLog: return 7;
        case MaterialId::OakSapling: return 307;
        case MaterialId::BirchSapling: return 308;
        case MaterialId::SpruceSapling: return 309;
        case MaterialId::JungleSapling: return 310;
        case MaterialId::AcaciaSapling: return 311;
        case MaterialId::DarkOakSapling: return 312;
        case MaterialId::RubberSapling: return 313;
        case MaterialId::BountyBoardItem: return 124;
        case MaterialId::TipJarItem: return 125;
        case MaterialId::RepairBenchItem: return 126;
        case MaterialId::PlotMarkerItem: return 127;
        case MaterialId::MarketBellItem: return 128;
        case MaterialId::AuctionBlockItem: return 129;
        case MaterialId::BazaarBlockItem: return 130;
        default: return std::nullopt;
    }
}

// ---- Plans -------------------------------------------------------------------

// ---- Items --------------------------------------------------------------------

std::optional<std::uint16_t> Item::block_id() const {
    if (auto* b = std::get_if<BlockItem>(&value)) return b->id;
    return std::nullopt;
}

std::optional<MaterialId> Item::material_id() const {
    if (auto* m = std::get_if<MaterialId>(&value)) return *m;
    return std::nullopt;
}

const PlanData* Item::as_plan() const {
    if (auto* p = std::get_if<PlanBox>(&value)) return &p->get();
    return nullptr;
}

PlanData* Item::as_plan() {
    if (auto* p = std::get_if<PlanBox>(&value)) return &p->get();
    return nullptr;
}

std::uint8_t Item::stack_limit() const {
    switch (kind()) {
        case ItemKind::Block: return 64;
        case ItemKind::Material: {
            auto m = *material_id();
            if (m == MaterialId::WoodCart || m == MaterialId::IronCart || m == MaterialId::DiamondCart) return 16;
            return 64;
        }
        default: return 1;
    }
}

// Compares kind and id only; whether the counts fit within stack_limit is not looked at. Tools,
// armour and plans don't merge even when equal.
bool Item::stacks_with(const Item& other) const {
    if (is_block() && other.is_block()) return *block_id() == *other.block_id();
    if (is_material() && other.is_material()) return *material_id() == *other.material_id();
    return false;
}

// The minimum only lowers a count, so a stored 0 stays 0 and read_slot can still turn it into an
// empty slot.
void ItemStack::after_read(Reader&) {
    // Vendor goods, furnace fuel and dispenser slots legitimately hold up to
    // 255 of a stackable item, so each record bounds its own counts; only
    // items that never stack are read as one.
    if (item.stack_limit() == 1) count = std::min<std::uint8_t>(count, 1);
}

void write_slot(Writer& w, const Slot& s) {
    w.boolean(s.has_value());
    if (s) w.put(*s);
}

Slot read_slot(Reader& r) {
    if (!r.boolean()) return std::nullopt;
    ItemStack s = r.get<ItemStack>();
    // A Slot must not hold a stack of count 0, so such a record becomes an empty slot; the reader
    // stays ok in that case.
    if (!r.ok() || s.count == 0) return std::nullopt;
    return s;
}

void write_slots(Writer& w, const std::vector<Slot>& slots) {
    w.len(slots.size());
    for (const auto& s : slots) write_slot(w, s);
}

std::vector<Slot> read_slots(Reader& r) {
    std::size_t n = r.len(1);
    std::vector<Slot> out;
    // Stops at the first failure, so a large stored count can't go on adding slots after a read
    // has failed.
    for (std::size_t i = 0; i < n && r.ok(); ++i) out.push_back(read_slot(r));
    if (!r.ok()) out.clear();
    return out;
}

std::size_t chest_tier_slots(ChestTier tier) {
    static constexpr std::array<std::size_t, 5> SLOTS = {27, 36, 45, 54, 72};
    // The remainder keeps an out-of-range tier inside the table: 5 would wrap to 27 slots.
    return SLOTS[static_cast<std::size_t>(tier) % SLOTS.size()];
}

ChestData ChestData::for_tier(ChestTier tier) { return ChestData{std::vector<Slot>(chest_tier_slots(tier)), tier}; }

// Slots come before the tier in FIELDS, so their number can only be checked once both are read. An
// Iron chest, for example, must hold exactly 45.
void ChestData::after_read(Reader& r) {
    if (r.ok() && slots.size() != chest_tier_slots(tier))
        r.set_error(fmt::format("decode: chest holds {} slots, its tier needs {}", slots.size(), chest_tier_slots(tier)));
}

ChestData read_cart_cargo(Reader& r) {
    ChestData c = r.get<ChestData>();
    // The slot count has already been matched to the tier by ChestData::after_read, so requiring
    // Basic also fixes it at 27.
    if (r.ok() && c.tier != ChestTier::Basic) r.set_error("decode: cart cargo is not a 27-slot chest record");
    // On failure the caller still gets a full-sized empty hold, not a half-read one.
    if (!r.ok()) return ChestData::for_tier(ChestTier::Basic);
    return c;
}

std::string block_display_words(std::string_view registry_name) {
    constexpr std::string_view PREFIX = "rivoder:";
    std::string_view rest = registry_name;
    if (rest.starts_with(PREFIX)) rest.remove_prefix(PREFIX.size());
    if (rest.empty()) return {};
    std::string out;
    std::size_t start = 0;
    // Each pass takes the piece between start and the next underscore. For pet_bed, cut is 3 and
    // gives Pet, then start is 4 and the last piece gives Bed. Empty pieces still add their space,
    // so a__b comes out with two spaces between A and B.
    while (true) {
        std::size_t cut = rest.find('_', start);
        std::string_view piece = rest.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
        if (start != 0) out += ' ';
        out += capitalise(piece);
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return out;
}

}  // namespace morvatel
