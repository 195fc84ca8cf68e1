// The payloads of block entities whose behaviour belongs to other modules
// (furnaces, campfires, composters, vendors, tip jars, auctions, graves,
// hives, power devices, dispensers). The world stores, copies and destroys
// them; each carries the binary form its owner fixed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/binary.hpp"
#include "common/geom.hpp"
#include "world/item.hpp"

namespace morvatel {

// ---- Furnace ------------------------------------------------------------------

struct FurnaceData {
    // This record has two holders, the furnace block entity and the burner inside PowerDeviceData,
    // so changing its fields alters the binary form of both.
    Slot input{};
    Slot fuel{};
    Slot output{};
    std::uint32_t cook_progress = 0;
    std::uint32_t cook_time = 0;   // 0: not yet set
    std::uint32_t burn_ticks = 0;  // left from the last fuel item
    bool lit = false;

    bool operator==(const FurnaceData&) const = default;
    // The tuple's order is the order of the binary form. A member left out of it would still count
    // in operator== but would not be carried.
    static constexpr auto FIELDS = std::tuple{
        Via<&FurnaceData::input, SlotRule>{}, Via<&FurnaceData::fuel, SlotRule>{},
        Via<&FurnaceData::output, SlotRule>{}, &FurnaceData::cook_progress, &FurnaceData::cook_time,
        &FurnaceData::burn_ticks, &FurnaceData::lit};
};

// ---- Campfire -----------------------------------------------------------------

struct CookSlot {
    // Empty means nothing lies in this slot; progress has no meaning of its own then.
    std::optional<MaterialId> material{};  // raw food lying on the fire
    std::uint32_t progress = 0;          // at most 200
    bool operator==(const CookSlot&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&CookSlot::material, OptionalRule<CheckedEnum<MaterialId>>>{}, &CookSlot::progress};
};

struct CampfireData {
    std::uint32_t fuel_ticks = 0;
    // Each of the four slots keeps its own progress, while the fuel is shared by the whole fire.
    std::array<CookSlot, 4> slots{};
    std::uint32_t smoke_ticks = 0;
    std::uint32_t ember_ticks = 0;
    bool raid_warning = false;

    bool operator==(const CampfireData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &CampfireData::fuel_ticks, &CampfireData::slots, &CampfireData::smoke_ticks, &CampfireData::ember_ticks,
        &CampfireData::raid_warning};
};

// ---- Composter ----------------------------------------------------------------

struct WorkstationState {
    // BlockEntityData finds a payload by its type, and std::get_if needs that type to occur once
    // in the variant. A second workstation kind therefore needs a struct of its own, not another
    // use of this one.
    Slot input{};
    Slot secondary{};  // composters leave it empty
    Slot output{};
    std::uint64_t progress = 0;

    bool operator==(const WorkstationState&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&WorkstationState::input, SlotRule>{}, Via<&WorkstationState::secondary, SlotRule>{},
        Via<&WorkstationState::output, SlotRule>{}, &WorkstationState::progress};
};

// ---- Trade blocks -------------------------------------------------------------

// Owner of a vendor, tip jar or auction: a local player slot, or a key in text.
struct TradeOwner {
    using Value = std::variant<std::uint64_t, std::string>;
    // The alternative's index is part of the binary form: 0 for a slot, 1 for a key. A
    // default-made owner holds the first alternative with value 0, which reads as local slot 0 and
    // not as "nobody"; holders that need "nobody" wrap the owner in an optional.
    Value value;
    static TradeOwner local(std::uint64_t slot) { return {slot}; }
    static TradeOwner npub(std::string key) { return {std::move(key)}; }
    bool operator==(const TradeOwner&) const = default;
    // One rule per alternative, in the order of Value; the two lists have to change together.
    static constexpr auto FIELDS = std::tuple{
        Via<&TradeOwner::value, VariantRule<Value, CheckedIndex, AsIs<std::uint64_t>, Utf8Text>>{}};
};
using VendorOwner = TradeOwner;
using TipJarOwner = TradeOwner;
using AuctionOwner = TradeOwner;

enum class VendorMode : std::uint8_t { Sell, Buy, Barter, SellPlanMaster, SellPlanLicence, Bulk };
// Has to grow with the enum: the enumerators run from 0 to 5, so the count is 6.
constexpr std::uint32_t variant_count(VendorMode) { return 6; }

// The largest u32, 4294967295. Test for it before doing arithmetic on a licence count, since
// adding 1 wraps it to 0.
inline constexpr std::uint32_t UNLIMITED_LICENCES = 0xffffffffu;

struct VendorData {
    std::optional<VendorOwner> owner{};
    // Empty is a state apart from Sell, which is enumerator 0.
    std::optional<VendorMode> mode{};
    Slot goods{};
    Slot barter_request{};
    // Price and stock are both 32-bit, so a product of them has to be widened before multiplying:
    // 100000 times 100000 is 10000000000, which does not fit.
    std::uint32_t price = 0;  // sats per unit
    std::uint32_t stock = 0;
    std::uint64_t escrow = 0;
    std::uint64_t last_sale_tick = 0;
    std::uint32_t bundle_size = 0;  // 0 counts as 1

    bool operator==(const VendorData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &VendorData::owner, Via<&VendorData::mode, OptionalRule<CheckedEnum<VendorMode>>>{},
        Via<&VendorData::goods, SlotRule>{}, Via<&VendorData::barter_request, SlotRule>{}, &VendorData::price,
        &VendorData::stock, &VendorData::escrow, &VendorData::last_sale_tick, &VendorData::bundle_size};
};

struct TipJarData {
    std::optional<TipJarOwner> owner{};  // a jar without owner refuses tips
    std::uint64_t in_jar = 0;
    std::uint64_t last_tip_tick = 0;
    std::uint64_t lifetime_received = 0;

    bool operator==(const TipJarData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &TipJarData::owner, &TipJarData::in_jar, &TipJarData::last_tip_tick, &TipJarData::lifetime_received};
};

struct AuctionData {
    // Not optional, unlike the owner of a vendor or tip jar, so a default-made auction belongs to
    // local slot 0 until a real owner is set.
    AuctionOwner owner{};
    Slot offering{};
    std::uint64_t reserve = 0;
    std::uint64_t high_bid = 0;
    // The optional tells "no bidder yet" apart from bidder 0.
    std::optional<std::uint64_t> high_bidder{};
    std::uint64_t last_bid = 0;
    // While this is 0, a test such as tick >= end_tick is already true, so started has to be
    // checked first.
    std::uint64_t end_tick = 0;  // 0 before the start
    bool started = false;
    bool ended = false;
    std::uint64_t proceeds = 0;

    bool operator==(const AuctionData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        &AuctionData::owner, Via<&AuctionData::offering, SlotRule>{}, &AuctionData::reserve, &AuctionData::high_bid,
        &AuctionData::high_bidder, &AuctionData::last_bid, &AuctionData::end_tick, &AuctionData::started,
        &AuctionData::ended, &AuctionData::proceeds};
};

// ---- Grave, hive ----------------------------------------------------------------

struct GraveData {
    // The type does not fix the length: a default-made grave has an empty vector, so whoever fills
    // it supplies all the slots.
    std::vector<Slot> slots{};          // the 36 inventory slots, empty ones included
    std::uint32_t time_of_day = 0;

    bool operator==(const GraveData&) const = default;
    static constexpr auto FIELDS = std::tuple{Via<&GraveData::slots, SlotsRule>{}, &GraveData::time_of_day};
};

struct HiveData {
    // insert_hive fills this struct by position. Both members are u8, so swapping them would
    // compile and silently exchange the values.
    std::uint8_t reserved = 0;  // 0 when placed, 1 when generated; read by no rule
    std::uint8_t honey = 0;     // 0..5

    bool operator==(const HiveData&) const = default;
    static constexpr auto FIELDS = std::tuple{&HiveData::reserved, &HiveData::honey};
};

// ---- Power devices, dispensers ------------------------------------------------------

enum class PowerDeviceKind : std::uint8_t {
    // The numbers follow the order, Lever 0 to PlungerDetonator 12. Inserting a kind in the middle
    // renumbers those after it, and data already written would then name other devices.
    Lever, Button, PressurePlate, LogicGate, HandCrank, SteamGenerator, Battery, Lamp,
    BeamSensor, Mirror, MotionSensor, BlastingKeg, PlungerDetonator,
};
constexpr std::uint32_t variant_count(PowerDeviceKind) { return 13; }

enum class GateOp : std::uint8_t { And, Or, Not, Xor };
constexpr std::uint32_t variant_count(GateOp) { return 4; }

struct PowerDeviceData {
    // A default-made device is an inactive lamp, although Lamp is not the first enumerator.
    PowerDeviceKind kind = PowerDeviceKind::Lamp;
    Facing facing = Facing::Down;
    bool active = false;
    // Since the meaning depends on kind, changing the kind in place calls for resetting this as
    // well.
    std::int32_t timer = 0;  // crank run time, battery charge or keg fuse, by kind
    // Held by value: copying or comparing a device takes the whole furnace state along.
    std::optional<FurnaceData> burner{};
    GateOp gate_op = GateOp::And;
    bool aimed = false;

    bool operator==(const PowerDeviceData&) const = default;
    static constexpr auto FIELDS = std::tuple{
        Via<&PowerDeviceData::kind, CheckedEnum<PowerDeviceKind>>{},
        Via<&PowerDeviceData::facing, CheckedEnum<Facing>>{}, &PowerDeviceData::active, &PowerDeviceData::timer,
        &PowerDeviceData::burner, Via<&PowerDeviceData::gate_op, CheckedEnum<GateOp>>{}, &PowerDeviceData::aimed};
};

struct DispenserData {
    // Built through for_tier so that even a default-made dispenser has the contents of a Basic
    // chest.
    ChestData contents = ChestData::for_tier(ChestTier::Basic);
    bool was_powered = false;

    bool operator==(const DispenserData&) const = default;
    static constexpr auto FIELDS = std::tuple{&DispenserData::contents, &DispenserData::was_powered};
};

}  // namespace morvatel
