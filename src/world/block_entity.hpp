// Block entities and face attachments, kept by block position beside the
// blocks. A position holds at most one block entity, of one of fourteen
// kinds; independently, each of its six faces may carry an attachment. The
// code that places or breaks a block inserts or removes its entity: nothing
// here follows the block id.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ranges>
#include <set>
#include <unordered_map>
#include <utility>
#include <variant>

#include "common/binary.hpp"
#include "common/geom.hpp"
#include "world/block_entity_records.hpp"
#include "world/item.hpp"
#include "world/item_frame.hpp"
#include "world/sign.hpp"

namespace morvatel {

// A plan being developed on a latent print block.
struct LatentPrint {
    PlanData plan;
    bool operator==(const LatentPrint&) const = default;
    static constexpr auto FIELDS = std::tuple{&LatentPrint::plan};
};

enum class BlockEntityKind : std::uint8_t {
    Campfire, Furnace, Vendor, Hive, Chest, TipJar, Auction, LatentPrint, Grave, PowerDevice, Dispenser, Sign,
    ItemFrame, Composter,
};
constexpr std::uint32_t variant_count(BlockEntityKind) { return 14; }

// Alternatives in kind order: the variant index is the kind.
struct BlockEntityData {
    using Value = std::variant<CampfireData, FurnaceData, VendorData, HiveData, ChestData, TipJarData, AuctionData,
                               LatentPrint, GraveData, PowerDeviceData, DispenserData, SignData, ItemFrameData,
                               WorkstationState>;
    Value value;

    BlockEntityKind kind() const { return static_cast<BlockEntityKind>(value.index()); }
    template <class T>
    const T* get_if() const { return std::get_if<T>(&value); }
    template <class T>
    T* get_if() { return std::get_if<T>(&value); }

    bool operator==(const BlockEntityData&) const = default;
    // The kind as a u32 variant index, then the payload.
    static constexpr auto FIELDS = std::tuple{Via<&BlockEntityData::value, PlainVariant<Value, CheckedIndex>>{}};
};

// ---- Face attachments ------------------------------------------------------------

struct OverlayAttachment {
    std::uint16_t block = 0;  // the face is drawn with this block's look
    bool operator==(const OverlayAttachment&) const = default;
    static constexpr auto FIELDS = std::tuple{&OverlayAttachment::block};
};
struct BlankPaperAttachment {
    bool operator==(const BlankPaperAttachment&) const = default;
    static constexpr auto FIELDS = std::tuple{};
};
struct BlueprintAttachment {
    PlanBox plan;  // owned; copying the attachment copies the plan
    bool operator==(const BlueprintAttachment&) const = default;
    static constexpr auto FIELDS = std::tuple{Via<&BlueprintAttachment::plan, PlanBoxRule>{}};
};

enum class FaceAttachmentKind : std::uint8_t { Overlay, BlankPaper, Blueprint };
constexpr std::uint32_t variant_count(FaceAttachmentKind) { return 3; }

struct FaceAttachment {
    using Value = std::variant<OverlayAttachment, BlankPaperAttachment, BlueprintAttachment>;
    Value value;

    FaceAttachmentKind kind() const { return static_cast<FaceAttachmentKind>(value.index()); }
    static FaceAttachment overlay(std::uint16_t block) { return {OverlayAttachment{block}}; }
    static FaceAttachment blank_paper() { return {BlankPaperAttachment{}}; }
    static FaceAttachment blueprint(PlanData plan) { return {BlueprintAttachment{PlanBox(std::move(plan))}}; }

    bool operator==(const FaceAttachment&) const = default;
    static constexpr auto FIELDS = std::tuple{Via<&FaceAttachment::value, PlainVariant<Value, CheckedIndex>>{}};
};

// Slots by outward normal: top, bottom, z-1, z+1, x+1, x-1. Blueprints and
// blank papers lie on the top face.
inline constexpr std::size_t FACE_SLOTS = 6;
inline constexpr std::size_t FACE_TOP = 0;
using FaceSlots = std::array<std::optional<FaceAttachment>, FACE_SLOTS>;

// ---- The world's maps ------------------------------------------------------------

struct WorldBlockEntities {
private:
    template <class T>
    const T* read(BlockPos p) const {
        auto it = block_entities.find(p);
        return it == block_entities.end() ? nullptr : it->second.get_if<T>();
    }
    template <class T>
    void put(BlockPos p, T payload) {
        block_entities.insert_or_assign(p, BlockEntityData{std::move(payload)});
    }
    template <class T>
    auto iter() const {
        return block_entities |
               std::views::filter([](const auto& e) { return std::holds_alternative<T>(e.second.value); }) |
               std::views::transform([](const auto& e) {
                   return std::pair<const BlockPos&, const T&>(e.first, std::get<T>(e.second.value));
               });
    }

public:
    std::unordered_map<BlockPos, BlockEntityData, BlockPosHash> block_entities;
    // Only positions with at least one filled slot have an entry.
    std::unordered_map<BlockPos, FaceSlots, BlockPosHash> face_attachments;
    // Where a latent print block or a laid latent sheet may lie, so that the
    // develop step never walks every entity and attachment of the world.
    // Whatever lays a latent plan down adds its position; the develop step
    // drops positions that hold none any more, so a stale entry costs one look.
    std::set<BlockPos> latent_sites;

    // Reads: the payload when the position holds that kind, else nothing.
    const CampfireData* campfire_at(BlockPos p) const { return read<CampfireData>(p); }
    const FurnaceData* furnace_at(BlockPos p) const { return read<FurnaceData>(p); }
    const VendorData* vendor_at(BlockPos p) const { return read<VendorData>(p); }
    const HiveData* hive_at(BlockPos p) const { return read<HiveData>(p); }
    const ChestData* chest_at(BlockPos p) const { return read<ChestData>(p); }
    const TipJarData* tip_jar_at(BlockPos p) const { return read<TipJarData>(p); }
    const AuctionData* auction_at(BlockPos p) const { return read<AuctionData>(p); }
    const PlanData* latent_print_at(BlockPos p) const {
        const LatentPrint* l = read<LatentPrint>(p);
        return l ? &l->plan : nullptr;
    }
    const GraveData* grave_at(BlockPos p) const { return read<GraveData>(p); }
    const PowerDeviceData* power_device_at(BlockPos p) const { return read<PowerDeviceData>(p); }
    const DispenserData* dispenser_at(BlockPos p) const { return read<DispenserData>(p); }
    const SignData* sign_at(BlockPos p) const { return read<SignData>(p); }
    const ItemFrameData* item_frame_at(BlockPos p) const { return read<ItemFrameData>(p); }
    const WorkstationState* composter_at(BlockPos p) const { return read<WorkstationState>(p); }

    // For changing a payload in place; nothing when the position holds another kind.
    template <class T>
    T* block_entity_mut(BlockPos p) {
        auto it = block_entities.find(p);
        return it == block_entities.end() ? nullptr : it->second.get_if<T>();
    }

    // Inserts replace and destroy whatever the position held.
    void insert_furnace(BlockPos p, FurnaceData d) { put(p, std::move(d)); }
    void insert_vendor(BlockPos p, VendorData d) { put(p, std::move(d)); }
    void insert_hive(BlockPos p, std::uint8_t reserved, std::uint8_t honey) { put(p, HiveData{reserved, honey}); }
    void insert_chest(BlockPos p, ChestData d) { put(p, std::move(d)); }
    void insert_tip_jar(BlockPos p, TipJarData d) { put(p, std::move(d)); }
    void insert_auction(BlockPos p, AuctionData d) { put(p, std::move(d)); }
    void insert_latent_print(BlockPos p, PlanData plan) {
        if (plan.develop_state.latent) latent_sites.insert(p);
        put(p, LatentPrint{std::move(plan)});
    }
    void insert_grave(BlockPos p, GraveData d) { put(p, std::move(d)); }
    void insert_power_device(BlockPos p, PowerDeviceData d) { put(p, std::move(d)); }
    void insert_dispenser(BlockPos p, DispenserData d) { put(p, std::move(d)); }
    void insert_sign(BlockPos p, SignData d) { put(p, std::move(d)); }
    void insert_item_frame(BlockPos p, ItemFrameData d) { put(p, std::move(d)); }
    void insert_composter(BlockPos p, WorkstationState d) { put(p, std::move(d)); }
    void insert_campfire(BlockPos p, CampfireData d) { put(p, std::move(d)); }

    // The campfire at p for writing; a default one replaces anything else there.
    CampfireData& campfire_at_mut_or_default(BlockPos p);

    void remove_block_entity(BlockPos p) {
        block_entities.erase(p);
        if (!face_attachments.contains(p)) latent_sites.erase(p);
    }

    // Face attachments; slots above 5 hold nothing and take nothing.
    const FaceAttachment* face_attachment_at(BlockPos p, std::size_t slot) const;
    void set_face_attachment(BlockPos p, std::size_t slot, FaceAttachment attachment);
    std::optional<FaceAttachment> remove_face_attachment(BlockPos p, std::size_t slot);
    FaceSlots remove_face_attachments_at(BlockPos p);

    // (position, payload) for each entry of one kind, in the map's order.
    auto iter_campfires() const { return iter<CampfireData>(); }
    auto iter_furnaces() const { return iter<FurnaceData>(); }
    auto iter_vendors() const { return iter<VendorData>(); }
    auto iter_hives() const { return iter<HiveData>(); }
    auto iter_chests() const { return iter<ChestData>(); }
    auto iter_tip_jars() const { return iter<TipJarData>(); }
    auto iter_auctions() const { return iter<AuctionData>(); }
    auto iter_latent_prints() const {
        return iter<LatentPrint>() | std::views::transform([](const auto& e) {
                   return std::pair<const BlockPos&, const PlanData&>(e.first, e.second.plan);
               });
    }
    auto iter_graves() const { return iter<GraveData>(); }
    auto iter_power_devices() const { return iter<PowerDeviceData>(); }
    auto iter_dispensers() const { return iter<DispenserData>(); }
    auto iter_signs() const { return iter<SignData>(); }
    auto iter_item_frames() const { return iter<ItemFrameData>(); }
    auto iter_composters() const { return iter<WorkstationState>(); }
    // (position, six slots) for every attachment entry.
    const auto& iter_face_attachments() const { return face_attachments; }

    void clear_block_entities() {
        block_entities.clear();
        face_attachments.clear();
        latent_sites.clear();
    }

};

}  // namespace morvatel
