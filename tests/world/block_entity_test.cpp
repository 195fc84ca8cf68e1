/*
 * Checks the records a world keeps for blocks and block faces, first in memory and then in their
 * encoded form. The World cases insert, replace, read and remove records by position. The coding
 * cases write a value with encode_to_bytes or Writer, read it with decode_wire and compare.
 * Several rejection cases change one byte at a fixed offset, so a change in field order or width
 * moves what they hit and they must be adjusted with it.
 */
#include <gtest/gtest.h>

#include <string>

#include "world/block_entity.hpp"
#include "world/rig_display.hpp"
#include "world/world.hpp"
#include "world/world_records.hpp"

namespace morvatel {
namespace {

// Shared by the cases below, so that records of different kinds compete for one position.
constexpr BlockPos P{3, 40, -7};

PlanData named_plan(std::string name) {
    PlanData p;
    p.name = std::move(name);
    return p;
}

ItemStack coal(std::uint8_t n) { return {Item::material(MaterialId::Coal), n}; }

// A position holds one record at a time: P goes from furnace to chest to sign to campfire, and
// after a change the previous kind must read as null.
TEST(BlockEntities, InsertReplacesWhateverWasThere) {
    World w;
    w.insert_furnace(P, FurnaceData{.burn_ticks = 9});
    ASSERT_NE(w.furnace_at(P), nullptr);
    w.insert_chest(P, ChestData::for_tier(ChestTier::Iron));
    EXPECT_EQ(w.furnace_at(P), nullptr);
    ASSERT_NE(w.chest_at(P), nullptr);
    EXPECT_EQ(w.chest_at(P)->slots.size(), 45u);
    EXPECT_EQ(w.sign_at(P), nullptr) << "a read of another kind gives nothing";

    SignData sign;
    sign.set_text("hello");
    w.insert_sign(P, sign);
    // Finds a sign at P, not a campfire, so it puts a default campfire in its place. The returned
    // reference is to the stored record, which is why the fuel written through it is seen by the
    // second call.
    CampfireData& fire = w.campfire_at_mut_or_default(P);
    EXPECT_EQ(fire, CampfireData{});
    EXPECT_EQ(w.sign_at(P), nullptr);
    fire.fuel_ticks = 40;
    EXPECT_EQ(w.campfire_at_mut_or_default(P).fuel_ticks, 40u) << "an existing campfire is kept";

    w.block_entity_mut<CampfireData>(P)->ember_ticks = 3;
    EXPECT_EQ(w.campfire_at(P)->ember_ticks, 3u);
    // Asking for another kind gives null here; unlike the call ending in or_default, it does not
    // create one.
    EXPECT_EQ(w.block_entity_mut<ChestData>(P), nullptr);

    w.remove_block_entity(P);
    // Removing from a position that is already empty must do nothing.
    w.remove_block_entity(P);
    EXPECT_TRUE(w.block_entities.empty());
}

// All kinds live in one container, and each iterator picks out its own. The slot sum of 27 + 72 =
// 99 shows that both chest tiers were visited and the furnace and plan were not.
TEST(BlockEntities, IteratorsYieldOneKind) {
    World w;
    w.insert_chest({0, 1, 0}, ChestData::for_tier(ChestTier::Basic));
    w.insert_chest({5, 1, 0}, ChestData::for_tier(ChestTier::Zedaru));
    w.insert_furnace({1, 1, 0}, FurnaceData{});
    w.insert_latent_print({2, 1, 0}, named_plan("hut"));
    std::size_t slots = 0, chests = 0;
    for (auto [pos, chest] : w.iter_chests()) {
        ++chests;
        slots += chest.slots.size();
    }
    EXPECT_EQ(chests, 2u);
    EXPECT_EQ(slots, 27u + 72u);
    for (auto [pos, plan] : w.iter_latent_prints()) EXPECT_EQ(plan.name, "hut");
    EXPECT_EQ(std::ranges::distance(w.iter_signs()), 0);

    // Sits at the position of a chest, because face attachments are stored apart from block
    // entities and clear has to empty both.
    w.set_face_attachment({0, 1, 0}, FACE_TOP, FaceAttachment::blank_paper());
    w.clear();
    EXPECT_TRUE(w.block_entities.empty());
    EXPECT_TRUE(w.face_attachments.empty());
}

// The limit counts characters, not bytes: 120 euro signs take 360 bytes and are kept whole, while
// 121 take 363 and lose exactly the last three.
TEST(SignText, KeepsAtMost120Characters) {
    struct Case {
        const char* name;
        std::string text;
        std::string kept;
    };
    std::string euro = "\xE2\x82\xAC";  // three bytes, one character
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const Case cases[] = {
        {"short", "Welcome", "Welcome"},
        {"121 ascii", repeat("a", 121), repeat("a", 120)},
        {"120 multi-byte", repeat(euro, 120), repeat(euro, 120)},
        {"121 multi-byte", repeat(euro, 121), repeat(euro, 120)},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        // Starts with a text so that the empty case shows the old one being overwritten.
        SignData s{"old"};
        s.set_text(c.text);
        EXPECT_EQ(s.text, c.kept) << c.name;
    }
    // A stored text past the limit is cut on reading.
    Writer w;
    // A sign is encoded as just its text, so a bare string can be read as one. This gets 500
    // characters past set_text; reading shortens them to 120 instead of refusing the record.
    w.str(repeat("b", 500));
    auto back = decode_wire<SignData>(w.bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, repeat("b", 120));
}

// Slots 0 and 5 work and 6 is out of range, where setting, reading and removing must all have no
// effect.
TEST(FaceAttachments, Slots) {
    World w;
    w.set_face_attachment(P, 6, FaceAttachment::overlay(1));
    EXPECT_TRUE(w.face_attachments.empty()) << "slot 6 changes nothing";
    EXPECT_EQ(w.face_attachment_at(P, 6), nullptr);
    EXPECT_FALSE(w.remove_face_attachment(P, 6));

    w.set_face_attachment(P, 0, FaceAttachment::blueprint(named_plan("tower")));
    w.set_face_attachment(P, 5, FaceAttachment::overlay(19));
    ASSERT_NE(w.face_attachment_at(P, 5), nullptr);
    EXPECT_EQ(*w.face_attachment_at(P, 5), FaceAttachment::overlay(19));

    // Removal hands the attachment to the caller.
    auto top = w.remove_face_attachment(P, 0);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind(), FaceAttachmentKind::Blueprint);
    // The size counts positions, not slots: slots 0 and 5 share one entry, which stays until the
    // second is taken.
    EXPECT_EQ(w.face_attachments.size(), 1u);
    EXPECT_TRUE(w.remove_face_attachment(P, 5));
    EXPECT_TRUE(w.face_attachments.empty()) << "the last slot taken removes the entry";
    for (std::size_t s = 0; s < FACE_SLOTS; ++s) EXPECT_EQ(w.face_attachment_at(P, s), nullptr);

    w.set_face_attachment(P, 2, FaceAttachment::blank_paper());
    FaceSlots all = w.remove_face_attachments_at(P);
    EXPECT_TRUE(all[2]);
    EXPECT_TRUE(w.face_attachments.empty());
    // A position without attachments gives a full set of empty slots, so callers need no special
    // case.
    FaceSlots none = w.remove_face_attachments_at(P);
    for (const auto& s : none) EXPECT_FALSE(s);
}

// Rotation counts eighths and wraps after 7: from 3 it goes 4, 5, 6, 7, 0, 1, 2 and back to 3.
TEST(ItemFrame, EightTurnsComeFullCircle) {
    ItemFrameData frame;
    frame.turn();
    EXPECT_EQ(frame.rotation, 0) << "an empty frame does not turn";
    frame.item = coal(1);
    frame.rotation = 3;
    for (int i = 0; i < 8; ++i) frame.turn();
    EXPECT_EQ(frame.rotation, 3);
}

// A facing is encoded as a 32-bit index. 5 is the last one accepted and 6 must fail to decode
// instead of becoming an invalid enum value.
TEST(FacingRecord, IndexBounds) {
    auto read = [](std::uint32_t index) {
        Writer w;
        w.u32(index);
        return decode_wire<Facing>(w.bytes);
    };
    ASSERT_TRUE(read(5));
    EXPECT_EQ(*read(5), Facing::East);
    EXPECT_FALSE(read(6));
}

// Encodes, decodes and compares, then drops the last byte and requires decoding to fail, so a
// record cut short is not taken for a whole one. One-byte records skip the second step. An ASSERT
// that fails here ends only this helper, so the caller goes on to its next record; name tells
// which one failed.
template <class T>
void expect_round_trip(const T& value, const char* name) {
    auto bytes = encode_to_bytes(value);
    auto back = decode_wire<T>(bytes);
    ASSERT_TRUE(back) << name << ": " << back.error();
    EXPECT_EQ(*back, value) << name;
    if (bytes.size() > 1) {
        bytes.pop_back();
        EXPECT_FALSE(decode_wire<T>(bytes)) << name << " truncated";
    }
}

PlanData small_plan() {
    PlanData p;
    p.name = "arch";
    p.width = 2;
    p.depth = 1;
    p.height = 2;
    p.cells = {{0, 0, 0, 1}, {1, 1, 0, 4}};
    return p;
}

TEST(BlockEntityRecords, RoundTrip) {
    CampfireData fire;
    fire.fuel_ticks = 600;
    fire.slots[2] = {MaterialId::RawBeef, 150};
    fire.raid_warning = true;
    FurnaceData furnace{coal(3), std::nullopt, ItemStack{Item::material(MaterialId::IronIngot), 7}, 5, 200, 4799, true};
    // Different numbers within a record, here 3, 900, 12, 77 and 8, make two swapped fields show
    // up as a mismatch.
    VendorData vendor{TradeOwner::npub("npub1xyz"), VendorMode::Bulk, coal(64), std::nullopt, 3, 900, 12, 77, 8};
    TipJarData jar{TradeOwner::local(2), 100, 5, 250};
    AuctionData auction{TradeOwner::local(0), coal(1), 10, 25, 3, 25, 12000, true, false, 0};
    GraveData grave{std::vector<Slot>(36), 18000};
    grave.slots[9] = coal(12);
    // Holds a complete furnace, so a record nested in another is coded as well.
    PowerDeviceData gen{PowerDeviceKind::SteamGenerator, Facing::North, true, 0, furnace, GateOp::Xor, false};
    DispenserData disp{ChestData::for_tier(ChestTier::Basic), true};
    disp.contents.slots[4] = coal(2);
    ItemFrameData frame{coal(1), 6};
    WorkstationState composter{coal(1), std::nullopt, std::nullopt, 42};

    expect_round_trip(fire, "campfire");
    expect_round_trip(furnace, "furnace");
    expect_round_trip(vendor, "vendor");
    expect_round_trip(VendorData{}, "new vendor");
    expect_round_trip(jar, "tip jar");
    expect_round_trip(auction, "auction");
    expect_round_trip(grave, "grave");
    expect_round_trip(HiveData{1, 2}, "hive");
    expect_round_trip(gen, "power device");
    expect_round_trip(disp, "dispenser");
    expect_round_trip(DispenserData{}, "new dispenser");
    expect_round_trip(SignData{"Keep out"}, "sign");
    expect_round_trip(frame, "item frame");
    expect_round_trip(composter, "composter");

    // Every kind also round-trips inside the tagged union.
    const BlockEntityData all[] = {
        {fire}, {furnace}, {vendor}, {HiveData{0, 5}}, {ChestData::for_tier(ChestTier::Copper)}, {jar}, {auction},
        {LatentPrint{small_plan()}}, {grave}, {gen}, {disp}, {SignData{"x"}}, {frame}, {composter},
    };
    for (std::size_t i = 0; i < std::size(all); ++i) {
        // The place in the array must equal the kind's number, so a new kind belongs at the index
        // of its enum value.
        EXPECT_EQ(static_cast<std::size_t>(all[i].kind()), i);
        expect_round_trip(all[i], "block entity");
    }

    expect_round_trip(FaceAttachment::overlay(283), "overlay");
    expect_round_trip(FaceAttachment::blank_paper(), "blank paper");
    expect_round_trip(FaceAttachment::blueprint(small_plan()), "blueprint");

    // One part leaves out the optional three floats and one has them; the second display in the
    // list keeps its defaults.
    RiggedModel rig{SkeletonKind::Bird, "sparrow", {{0, 1, std::nullopt}, {3, 19, std::array<float, 3>{0.1f, 0.2f, 0.3f}}}};
    expect_round_trip(std::vector<RigDisplay>{{{1.5f, 64.0f, -2.0f}, 1.25f, rig}, {}}, "rig displays");
}

TEST(BlockEntityRecords, FixedSizesAndRejectedTags) {
    // Fixed sizes guard the stored layout: the auction sum is 56 bytes and the campfire sum 33,
    // and a field added or widened breaks them.
    EXPECT_EQ(encode_to_bytes(PowerDeviceData{}).size(), 19u);
    EXPECT_EQ(encode_to_bytes(AuctionData{}).size(), 4u + 8u + 1u + 43u);
    EXPECT_EQ(encode_to_bytes(CampfireData{}).size(), 4u + 4 * 5u + 4u + 4u + 1u);

    // tag is passed only for its type, which selects the record to decode; its value is not used.
    auto reject = [](std::vector<std::uint8_t> bytes, auto tag) {
        using T = decltype(tag);
        return !decode_wire<T>(bytes).has_value();
    };
    // Tip jar owner tag 2; owner variant 2; vendor mode 6; power kind 13; kind 14 of the union.
    EXPECT_TRUE(reject({2, 0, 0, 0, 0}, TipJarData{}));
    // With an owner present, byte 0 says so and byte 1 is the owner's variant. Changing only byte
    // 1 leaves the first check satisfied and reaches the second.
    auto jar = encode_to_bytes(TipJarData{TradeOwner::local(1), 0, 0, 0});
    jar[1] = 2;
    EXPECT_TRUE(reject(jar, TipJarData{}));
    auto vendor = encode_to_bytes(VendorData{std::nullopt, VendorMode::Sell});
    vendor[2] = 6;
    EXPECT_TRUE(reject(vendor, VendorData{}));
    auto device = encode_to_bytes(PowerDeviceData{});
    device[0] = 13;
    EXPECT_TRUE(reject(device, PowerDeviceData{}));
    // The first byte of the union is the kind. The fourteen kinds take 0 to 13, so 14 is the first
    // number without a meaning.
    auto entity = encode_to_bytes(BlockEntityData{SignData{"a"}});
    entity[0] = 14;
    EXPECT_TRUE(reject(entity, BlockEntityData{}));
    // Byte 0 marks the missing item and byte 1 is the rotation. Unlike the tags above, an
    // excessive rotation is not refused but reduced to its low three bits: 255 becomes 7.
    auto rotated = encode_to_bytes(ItemFrameData{std::nullopt, 7});
    rotated[1] = 0xff;
    auto frame = decode_wire<ItemFrameData>(rotated);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->rotation, 7) << "only eighths exist";

    // Texts must be UTF-8: a waypoint's name, a sign's text, an owner's key.
    for (std::string bad : {std::string("\xff"), std::string("\xc0\x80"), std::string("\xed\xa0\x80"), std::string("a\xe2\x82")}) {
        // The four texts are a byte that UTF-8 never uses, an overlong form of NUL, an encoded
        // surrogate, and a three-byte character without its last byte. Encoding lets them through,
        // so the refusal has to come from decoding.
        EXPECT_TRUE(reject(encode_to_bytes(Waypoint{1, bad, {1, 2, 3}, {4, 5, 6}, WaypointKind::Manual}), Waypoint{}));
        EXPECT_TRUE(reject(encode_to_bytes(BlockEntityData{SignData{bad}}), BlockEntityData{}));
        EXPECT_TRUE(reject(encode_to_bytes(TipJarData{TradeOwner::npub(bad), 0, 0, 0}), TipJarData{}));
    }
    // The counterpart: valid characters of two and three bytes must pass, so a reader that takes
    // only ASCII would fail here.
    EXPECT_FALSE(reject(encode_to_bytes(Waypoint{1, "Höhle ⛏", {1, 2, 3}, {4, 5, 6}, WaypointKind::Manual}), Waypoint{}));
}

}  // namespace
}  // namespace morvatel
