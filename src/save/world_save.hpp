// The world record in world.dat: seven head fields that every save has, then 44
// tail fields that older or damaged files may lack. Records of other parts of the
// game are embedded whole in their own binary form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "world/exhibit.hpp"
#include "save/workshop_projects.hpp"

#include "common/binary.hpp"
#include "common/error.hpp"
#include "common/read_text.hpp"
#include "entities/cart.hpp"
#include "entities/companion.hpp"
#include "entities/horse_ai.hpp"
#include "entities/mob.hpp"
#include "entities/tameable.hpp"
#include "entities/virurare.hpp"
#include "entities/wolf.hpp"
#include "world/block_entity.hpp"
#include "world/drying_rack.hpp"
#include "world/hideout_record.hpp"
#include "world/item.hpp"
#include "world/plan_registry.hpp"
#include "world/rig_display.hpp"
#include "world/world_records.hpp"

namespace morvatel {

// Counts the bytes a Writer would produce: the size pass of encoding, so the
// output buffer is allocated once.
class Sizer {
public:
    std::size_t size = 0;

    void u8(std::uint8_t) { size += 1; }
    void u16(std::uint16_t) { size += 2; }
    void u32(std::uint32_t) { size += 4; }
    void u64(std::uint64_t) { size += 8; }
    void i8(std::int8_t) { size += 1; }
    void i16(std::int16_t) { size += 2; }
    void i32(std::int32_t) { size += 4; }
    void i64(std::int64_t) { size += 8; }
    void f32(float) { size += 4; }
    void f64(double) { size += 8; }
    void boolean(bool) { size += 1; }
    void len(std::size_t) { size += 8; }
    void variant(std::uint32_t) { size += 4; }
    void raw(std::span<const std::uint8_t> data) { size += data.size(); }
    void str(std::string_view s) { size += 8 + s.size(); }
    void blob(std::span<const std::uint8_t> data) { size += 8 + data.size(); }

    template <class T>
    void put(const T& v);
};

template <class T>
void Sizer::put(const T& v) {
    binary_detail::put_value(*this, v);
}

// Text of the error that fails a load on data this build cannot keep.
inline constexpr std::string_view NOT_SUPPORTED = "is not supported by this build";

template <std::size_t N>
struct FieldName {
    char text[N]{};
    constexpr FieldName(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// A list whose element record is not part of this build yet. It is written
// empty, and a file that holds entries fails to load rather than dropping them.
template <FieldName Name>
struct PendingList {
    bool operator==(const PendingList&) const = default;
    template <class W>
    void encode(W& w) const {
        w.len(0);
    }
    static PendingList decode(Reader& r) {
        std::uint64_t n = r.u64();
        if (r.ok() && n != 0) r.set_error(fmt::format("field {} {}", Name.view(), NOT_SUPPORTED));
        return {};
    }
};

bool is_not_supported_error(std::string_view error);

template <class T>
struct is_record_list : std::false_type {};
template <class E, class A>
struct is_record_list<std::vector<E, A>> : std::bool_constant<!std::is_arithmetic_v<E>> {};

// A list in the world record. The count is checked against the bytes left and
// never reserved past 1 MiB, so a damaged count cannot claim memory before its
// elements are read; lists of lists read the same way all the way down.
template <class T>
struct SavedList {
    static constexpr std::size_t RESERVE_CAP_BYTES = 1 << 20;
    template <class W>
    static void put(W& w, const std::vector<T>& list) {
        w.put(list);
    }
    static std::vector<T> get(Reader& r) {
        std::size_t n = r.len(binary_detail::min_size<T>());
        std::vector<T> out;
        if (!r.ok()) return out;
        out.reserve(std::min(n, RESERVE_CAP_BYTES / sizeof(T) + 1));
        for (std::size_t i = 0; i < n && r.ok(); ++i) {
            if constexpr (is_record_list<T>::value)
                out.push_back(SavedList<typename T::value_type>::get(r));
            else
                out.push_back(r.get<T>());
        }
        if (!r.ok()) out.clear();
        return out;
    }
};

// One field of the world record: lists of records read as SavedList.
template <class T>
T read_saved(Reader& r) {
    if constexpr (is_record_list<T>::value)
        return SavedList<typename T::value_type>::get(r);
    else
        return r.get<T>();
}

// --- player records -----------------------------------------------------------

// Materials, tools and armour this build does not know (a newer build's, or
// damage): the slot holding one is dropped when the record is restored, rather
// than the whole record failing to read.
inline constexpr MaterialId UNKNOWN_MATERIAL = static_cast<MaterialId>(0xFF);
inline constexpr ToolType UNKNOWN_TOOL = static_cast<ToolType>(0xFF);
inline constexpr ArmourMaterial UNKNOWN_ARMOUR = static_cast<ArmourMaterial>(0xFF);
static_assert(MATERIAL_COUNT < 0xFF && variant_count(ToolType{}) < 0xFF && variant_count(ArmourMaterial{}) < 0xFF);

inline bool is_known(const Tool& t) { return t.tool_type != UNKNOWN_TOOL; }
inline bool is_known(const ArmourItem& a) { return a.material != UNKNOWN_ARMOUR; }

struct MaterialRule {
    static constexpr std::size_t MIN_SIZE = 4;
    template <class W>
    static void put(W& w, MaterialId m) {
        w.put(m);
    }
    static MaterialId get(Reader& r) {
        const std::uint32_t v = r.u32();
        return v < MATERIAL_COUNT ? static_cast<MaterialId>(v) : UNKNOWN_MATERIAL;
    }
};

// Tools and armour, in the same bytes as their own fields: two kinds, then
// the durability. Either kind unknown makes the whole item unknown.
template <class T>
struct KnownItemRule {
    static constexpr std::size_t MIN_SIZE = 10;
    template <class W>
    static void put(W& w, const T& v) {
        w.put(v);
    }
    static T get(Reader& r);
};

template <class A, class B>
std::optional<std::pair<A, B>> known_kinds(Reader& r, std::uint16_t& durability) {
    const std::uint32_t a = r.u32(), b = r.u32();
    durability = r.u16();
    if (a >= variant_count(A{}) || b >= variant_count(B{})) return std::nullopt;
    return std::pair{static_cast<A>(a), static_cast<B>(b)};
}

template <>
inline Tool KnownItemRule<Tool>::get(Reader& r) {
    Tool t;
    if (auto kinds = known_kinds<ToolType, ToolMaterial>(r, t.durability)) std::tie(t.tool_type, t.material) = *kinds;
    else t.tool_type = UNKNOWN_TOOL;
    return t;
}

template <>
inline ArmourItem KnownItemRule<ArmourItem>::get(Reader& r) {
    ArmourItem a;
    if (auto kinds = known_kinds<ArmourSlot, ArmourMaterial>(r, a.durability)) std::tie(a.slot, a.material) = *kinds;
    else a.material = UNKNOWN_ARMOUR;
    return a;
}

// One inventory slot; the count is kept only where it can differ from 1.
struct SavedSlot {
    struct Block {
        std::uint16_t block_id = 0;
        std::uint8_t count = 0;
        bool operator==(const Block&) const = default;
        static constexpr auto FIELDS = std::tuple{&Block::block_id, &Block::count};
    };
    struct Material {
        MaterialId material_id = MaterialId::Stick;
        std::uint8_t count = 0;
        bool operator==(const Material&) const = default;
        static constexpr auto FIELDS = std::tuple{Via<&Material::material_id, MaterialRule>{}, &Material::count};
    };
    using Value = std::variant<std::monostate, Block, Tool, Material, PlanBox, ArmourItem>;
    Value value;

    static SavedSlot empty() { return {}; }
    static SavedSlot block(std::uint16_t id, std::uint8_t count) { return {Block{id, count}}; }
    bool is_empty() const { return value.index() == 0; }

    bool operator==(const SavedSlot&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&SavedSlot::value, VariantRule<Value, PlainIndex, NoBytes, AsIs<Block>, KnownItemRule<Tool>, AsIs<Material>,
                                           PlanBoxRule, KnownItemRule<ArmourItem>>>{}};
};

// Armour worn in one of the four armour slots.
struct SavedArmourPiece {
    ArmourItem piece;
    bool operator==(const SavedArmourPiece&) const = default;
    static constexpr auto FIELDS = std::tuple{Via<&SavedArmourPiece::piece, KnownItemRule<ArmourItem>>{}};
};

// The species part of a saved pet. Companion and Steed are earlier forms that
// are still read; writers produce the other five.
struct SavedTamedPetData {
    struct Companion {
        MobType kind = MobType::Cow;
        OwnershipData data;
        bool operator==(const Companion&) const = default;
        static constexpr auto FIELDS = std::tuple{&Companion::kind, &Companion::data};
    };
    struct Authored {
        MobType kind = MobType::Cow;
        bool operator==(const Authored&) const = default;
        static constexpr auto FIELDS = std::tuple{&Authored::kind};
    };
    struct Steed {
        MobType kind = MobType::Horse;
        HorseData data;
        bool operator==(const Steed&) const = default;
        static constexpr auto FIELDS = std::tuple{&Steed::kind, &Steed::data};
    };
    struct Companion2 {
        MobType kind = MobType::Cat;
        OwnershipData data;
        CompanionState state = CompanionState::Follow;
        bool operator==(const Companion2&) const = default;
        static constexpr auto FIELDS = std::tuple{&Companion2::kind, &Companion2::data, &Companion2::state};
    };
    struct Steed2 {
        MobType kind = MobType::Horse;
        HorseData data;
        std::optional<ChestData> pack;
        bool operator==(const Steed2&) const = default;
        static constexpr auto FIELDS = std::tuple{&Steed2::kind, &Steed2::data, &Steed2::pack};
    };
    using Value = std::variant<WolfData, VirurareData, Companion, Authored, Steed, Companion2, Steed2>;
    Value value;

    bool operator==(const SavedTamedPetData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&SavedTamedPetData::value,
            VariantRule<Value, PlainIndex, AsIs<WolfData>, AsIs<VirurareData>, AsIs<Companion>, AsIs<Authored>,
                        AsIs<Steed>, AsIs<Companion2>, AsIs<Steed2>>>{}};
};

struct SavedTamedPet {
    float x = 0, y = 0, z = 0;
    SavedTamedPetData data;

    bool operator==(const SavedTamedPet&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &SavedTamedPet::x, &SavedTamedPet::y, &SavedTamedPet::z, &SavedTamedPet::data};
};

// A block entity's record after its block position.
template <class T>
struct SavedAt {
    std::int32_t x = 0, y = 0, z = 0;
    T data;

    bool operator==(const SavedAt&) const = default;
    static constexpr auto FIELDS = std::tuple{&SavedAt::x, &SavedAt::y, &SavedAt::z, &SavedAt::data};
};

using SavedCampfire = SavedAt<CampfireData>;
using SavedFurnace = SavedAt<FurnaceData>;
using SavedDryingRack = SavedAt<DryingRackData>;
using SavedVendor = SavedAt<VendorData>;
using SavedHive = SavedAt<HiveData>;
using SavedChest = SavedAt<ChestData>;
using SavedTipJar = SavedAt<TipJarData>;
using SavedAuction = SavedAt<AuctionData>;
using SavedLatentPrint = SavedAt<PlanData>;
using SavedGrave = SavedAt<GraveData>;
using SavedPowerDevice = SavedAt<PowerDeviceData>;
using SavedDispenser = SavedAt<DispenserData>;
using SavedSign = SavedAt<SignData>;
using SavedItemFrame = SavedAt<ItemFrameData>;
using SavedComposter = SavedAt<WorkstationState>;

struct SavedReputation {
    GridCell village;
    std::int16_t reputation = 0;
    bool operator==(const SavedReputation&) const = default;
    static constexpr auto FIELDS = std::tuple{&SavedReputation::village, &SavedReputation::reputation};
};

struct PlayerSaveData {
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0;
    float health = 20;
    std::uint64_t hotbar_slot = 0;
    std::vector<SavedSlot> inventory;
    std::optional<std::array<float, 3>> spawn_pos;
    std::uint8_t hunger = 20;
    std::vector<SavedReputation> reputation;
    std::vector<SavedTamedPet> tamed_pets;  // always written empty
    std::array<std::optional<SavedArmourPiece>, 4> armour_slots{};
    std::vector<std::pair<MobType, std::uint32_t>> kill_counter;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bounties_claimed;

    bool operator==(const PlayerSaveData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &PlayerSaveData::x, &PlayerSaveData::y, &PlayerSaveData::z, &PlayerSaveData::yaw, &PlayerSaveData::pitch,
        &PlayerSaveData::health, &PlayerSaveData::hotbar_slot,
        Via<&PlayerSaveData::inventory, SavedList<SavedSlot>>{}, &PlayerSaveData::spawn_pos,
        &PlayerSaveData::hunger, Via<&PlayerSaveData::reputation, SavedList<SavedReputation>>{},
        Via<&PlayerSaveData::tamed_pets, SavedList<SavedTamedPet>>{}, &PlayerSaveData::armour_slots,
        Via<&PlayerSaveData::kill_counter, SavedList<std::pair<MobType, std::uint32_t>>>{},
        Via<&PlayerSaveData::bounties_claimed, SavedList<std::pair<std::uint32_t, std::uint32_t>>>{}};
};

// --- block-entity and world records ----------------------------------------------

struct SavedFaceOverlay {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint8_t face = 0;
    std::uint16_t block = 0;
    bool operator==(const SavedFaceOverlay&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &SavedFaceOverlay::x, &SavedFaceOverlay::y, &SavedFaceOverlay::z, &SavedFaceOverlay::face,
        &SavedFaceOverlay::block};
};

struct SavedFaceBlueprint {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint8_t face = 0;
    PlanData plan;
    bool operator==(const SavedFaceBlueprint&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &SavedFaceBlueprint::x, &SavedFaceBlueprint::y, &SavedFaceBlueprint::z, &SavedFaceBlueprint::face,
        &SavedFaceBlueprint::plan};
};

struct SavedFaceBlankPaper {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint8_t face = 0;
    bool operator==(const SavedFaceBlankPaper&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &SavedFaceBlankPaper::x, &SavedFaceBlankPaper::y, &SavedFaceBlankPaper::z, &SavedFaceBlankPaper::face};
};

struct SavedVillageAnchor {
    std::int32_t grid_x = 0, grid_z = 0;
    std::array<std::int32_t, 3> anchor{};
    bool operator==(const SavedVillageAnchor&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &SavedVillageAnchor::grid_x, &SavedVillageAnchor::grid_z, &SavedVillageAnchor::anchor};
};

struct SavedConstructionAnchor {
    std::int32_t x = 0, y = 0, z = 0;
    ConstructionAnchorData data;
    bool operator==(const SavedConstructionAnchor&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &SavedConstructionAnchor::x, &SavedConstructionAnchor::y, &SavedConstructionAnchor::z,
        &SavedConstructionAnchor::data};
};

struct SavedArchitectPlaque {
    std::int32_t x = 0, y = 0, z = 0;
    ArchitectPlaqueData chain;
    bool operator==(const SavedArchitectPlaque&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &SavedArchitectPlaque::x, &SavedArchitectPlaque::y, &SavedArchitectPlaque::z, &SavedArchitectPlaque::chain};
};

struct SavedHideout {
    std::int32_t grid_x = 0, grid_z = 0;
    HideoutData data;
    bool operator==(const SavedHideout&) const = default;
    static constexpr auto FIELDS = std::tuple{&SavedHideout::grid_x, &SavedHideout::grid_z, &SavedHideout::data};
};

using SavedBounty = ActiveBounty;
using GridPair = std::pair<std::int32_t, std::int32_t>;

struct SavedLeaderboardEntry {
    GridPair village;
    std::uint64_t player = 0;
    std::uint32_t kills = 0;
    bool operator==(const SavedLeaderboardEntry&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &SavedLeaderboardEntry::village, &SavedLeaderboardEntry::player, &SavedLeaderboardEntry::kills};
};

struct SavedMetaByte {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint8_t meta = 0;
    bool operator==(const SavedMetaByte&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &SavedMetaByte::x, &SavedMetaByte::y, &SavedMetaByte::z, &SavedMetaByte::meta};
};

// A stored cart is exactly its live record: no position or id precedes it.
using SavedCart = CartData;

// The keeper of a saved steed whose owner number is too large for the steed
// record's byte: which entry of the pet list, and the whole number.
struct SavedSteedKeeper {
    std::uint32_t pet = 0;
    std::uint64_t owner = 0;
    bool operator==(const SavedSteedKeeper&) const = default;
    static constexpr auto FIELDS = std::tuple{&SavedSteedKeeper::pet, &SavedSteedKeeper::owner};
};
// The keepers the pet list's steed records cannot hold, in list order.
std::vector<SavedSteedKeeper> wide_steed_keepers(const std::vector<SavedTamedPet>& pets);

// --- the record -----------------------------------------------------------------

struct WorldSave {
    // The head: the seed and the first player, as the oldest readers expect.
    std::uint32_t seed = 0;
    float player_x = 0, player_y = 0, player_z = 0;
    float player_health = 20;
    std::uint64_t hotbar_slot = 0;
    std::vector<SavedSlot> inventory;

    // The tail, in stored order. Every local player, the first repeating the head.
    std::vector<PlayerSaveData> players;
    // Block entities and world records by position or village cell.
    std::vector<SavedCampfire> campfires;
    std::vector<SavedFurnace> furnaces;
    std::vector<SavedVendor> vendors;
    std::vector<SavedDryingRack> drying_racks;
    std::vector<SavedHive> hives;
    std::vector<SavedChest> chests;
    std::vector<SavedTipJar> tip_jars;
    std::vector<PlotData> plots;
    std::vector<MarketHubData> market_hubs;
    std::vector<SavedAuction> auctions;
    std::vector<SavedLatentPrint> latent_prints;
    std::vector<SavedConstructionAnchor> construction_anchors;
    std::vector<SavedArchitectPlaque> architect_plaques;
    // Villages and their raids.
    std::vector<SavedVillageAnchor> village_anchors;
    std::vector<GridPair> populated_villages;  // cells whose first villagers were spawned
    std::vector<std::array<std::int32_t, 3>> bells;
    std::vector<std::pair<GridPair, std::uint64_t>> treasuries;  // sats per village cell
    std::vector<Raid> raids;
    RaidScheduler raid_scheduler{0, 0};
    std::vector<SavedLeaderboardEntry> raid_leaderboard;
    std::vector<SavedHideout> hideouts;
    // The bounty board.
    std::vector<SavedBounty> bounties;
    std::uint32_t next_bounty_id = 0;
    std::uint64_t bounty_refresh_tick = 0;
    // Attachments on block faces.
    std::vector<SavedFaceOverlay> face_overlays;
    std::vector<SavedFaceBlueprint> face_blueprints;
    std::vector<SavedFaceBlankPaper> face_blank_papers;
    WorkshopProjects workshop_projects;
    std::vector<SavedCart> carts;
    std::vector<SavedGrave> graves;
    std::vector<Waypoint> waypoints;
    std::vector<SavedMetaByte> block_meta;
    std::vector<SavedPowerDevice> power_devices;
    std::vector<SavedSign> signs;
    std::vector<SavedItemFrame> item_frames;
    std::vector<std::uint32_t> locked_slots;  // of the first player's inventory, ascending
    std::vector<HostileAct> hostile_acts;
    std::vector<RigDisplay> rig_displays;
    std::vector<Exhibit> exhibits;
    std::vector<SavedComposter> composters;
    std::vector<SavedTamedPet> tamed_pets;  // pets and authored mobs of every player
    TavrikState tavrik;                     // the guide character
    std::vector<SavedDispenser> dispensers;
    // Each player's in-game sats, in the order of `players`.
    std::vector<std::uint64_t> sats_tallies;
    std::vector<std::pair<std::string, std::uint64_t>> architect_tips;  // by architect key
    // Written from tamed_pets; a reader folds it back into them and leaves it empty.
    std::vector<SavedSteedKeeper> steed_keepers;
    // Sats held for owners who were away when their block went.
    std::vector<std::pair<TradeOwner, std::uint64_t>> kept_sats;

    bool operator==(const WorldSave&) const = default;

    // The head, in stored order; every record has it whole.
    static constexpr auto HEAD = std::tuple{
        &WorldSave::seed, &WorldSave::player_x, &WorldSave::player_y, &WorldSave::player_z,
        &WorldSave::player_health, &WorldSave::hotbar_slot, Via<&WorldSave::inventory, SavedList<SavedSlot>>{}};

    // Calls fn(index, name, field) for the 48 tail fields in stored order.
    template <class Self, class Fn>
    static void for_each_tail(Self& s, Fn&& fn);

    template <class W>
    void encode(W& w) const;
};

template <class Self, class Fn>
void WorldSave::for_each_tail(Self& s, Fn&& fn) {
    fn(1, "players", s.players);
    fn(2, "campfires", s.campfires);
    fn(3, "furnaces", s.furnaces);
    fn(4, "vendors", s.vendors);
    fn(5, "drying_racks", s.drying_racks);
    fn(6, "hives", s.hives);
    fn(7, "chests", s.chests);
    fn(8, "tip_jars", s.tip_jars);
    fn(9, "plots", s.plots);
    fn(10, "market_hubs", s.market_hubs);
    fn(11, "auctions", s.auctions);
    fn(12, "latent_prints", s.latent_prints);
    fn(13, "construction_anchors", s.construction_anchors);
    fn(14, "architect_plaques", s.architect_plaques);
    fn(15, "village_anchors", s.village_anchors);
    fn(16, "populated_villages", s.populated_villages);
    fn(17, "bells", s.bells);
    fn(18, "treasuries", s.treasuries);
    fn(19, "raids", s.raids);
    fn(20, "raid_scheduler", s.raid_scheduler);
    fn(21, "raid_leaderboard", s.raid_leaderboard);
    fn(22, "hideouts", s.hideouts);
    fn(23, "bounties", s.bounties);
    fn(24, "next_bounty_id", s.next_bounty_id);
    fn(25, "bounty_refresh_tick", s.bounty_refresh_tick);
    fn(26, "face_overlays", s.face_overlays);
    fn(27, "face_blueprints", s.face_blueprints);
    fn(28, "face_blank_papers", s.face_blank_papers);
    fn(29, "workshop_projects", s.workshop_projects);
    fn(30, "carts", s.carts);
    fn(31, "graves", s.graves);
    fn(32, "waypoints", s.waypoints);
    fn(33, "block_meta", s.block_meta);
    fn(34, "power_devices", s.power_devices);
    fn(35, "signs", s.signs);
    fn(36, "item_frames", s.item_frames);
    fn(37, "locked_slots", s.locked_slots);
    fn(38, "hostile_acts", s.hostile_acts);
    fn(39, "rig_displays", s.rig_displays);
    fn(40, "exhibits", s.exhibits);
    fn(41, "composters", s.composters);
    fn(42, "tamed_pets", s.tamed_pets);
    fn(43, "tavrik", s.tavrik);
    fn(44, "dispensers", s.dispensers);
    fn(45, "sats_tallies", s.sats_tallies);
    fn(46, "architect_tips", s.architect_tips);
    fn(47, "steed_keepers", s.steed_keepers);
    fn(48, "kept_sats", s.kept_sats);
}

template <class W>
void WorldSave::encode(W& w) const {
    std::apply([&](auto... m) { (binary_detail::put_field(w, *this, m), ...); }, HEAD);
    for_each_tail(*this, [&](int, const char*, const auto& field) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::vector<SavedSteedKeeper>>)
            w.put(wide_steed_keepers(tamed_pets));
        else
            w.put(field);
    });
}

// The exact encoded length, from the size pass.
std::size_t encoded_size(const WorldSave& save);
// Sized once, then filled; fails only if the two passes disagree.
Result<std::vector<std::uint8_t>> encode_world_save(const WorldSave& save);

// The head and tail reader. A record may end after any tail field; errors in
// the first 29 tail fields fail the read. At the first error in a later field
// that field and every one after it take their defaults, and `damage` names it.
// Bytes after the last field are left unread, and `damage` counts them.
Result<WorldSave> deserialize_world_save_tolerant(std::span<const std::uint8_t> bytes, std::string* damage = nullptr);

// --- the older record form ---------------------------------------------------------

struct LegacySavedSlot {
    std::uint16_t block_id = 0;
    std::uint8_t count = 0;
    static constexpr auto FIELDS = std::tuple{&LegacySavedSlot::block_id, &LegacySavedSlot::count};
};

struct LegacyPlayerSaveData {
    float x = 0, y = 0, z = 0, yaw = 0, pitch = 0, health = 0;
    std::uint64_t hotbar_slot = 0;
    std::vector<LegacySavedSlot> inventory;
    static constexpr auto FIELDS = std::tuple{
        &LegacyPlayerSaveData::x,   &LegacyPlayerSaveData::y,      &LegacyPlayerSaveData::z,
        &LegacyPlayerSaveData::yaw, &LegacyPlayerSaveData::pitch,  &LegacyPlayerSaveData::health,
        &LegacyPlayerSaveData::hotbar_slot, &LegacyPlayerSaveData::inventory};
};

struct LegacyWorldSave {
    std::uint32_t seed = 0;
    float player_x = 0, player_y = 0, player_z = 0, player_health = 0;
    std::uint64_t hotbar_slot = 0;
    std::vector<LegacySavedSlot> inventory;
    std::vector<LegacyPlayerSaveData> players;  // a record that stops after its inventory has none

    static constexpr auto HEAD = std::tuple{
        &LegacyWorldSave::seed,          &LegacyWorldSave::player_x,    &LegacyWorldSave::player_y,
        &LegacyWorldSave::player_z,      &LegacyWorldSave::player_health, &LegacyWorldSave::hotbar_slot,
        &LegacyWorldSave::inventory};

    // Accepted only when it spans the whole buffer (a record that stops after
    // its inventory has no players); anything left over means it is not one.
    static Result<LegacyWorldSave> read(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> encode() const;
    WorldSave upgrade() const;
};

// Current form, short records and the legacy form. `damage` is set when a late
// tail field was damaged and dropped, or bytes follow the record (a warning is
// logged naming it unless `quiet`).
Result<WorldSave> read_world_save(std::span<const std::uint8_t> bytes, std::string* damage = nullptr,
                                  bool quiet = false);

// What of a world starts afresh when its record loads with `damage` (as
// read_world_save sets it), in a player's words: "graves, waypoints and ...".
// Empty when nothing does.
std::string parts_starting_afresh(std::string_view damage);

}  // namespace morvatel
