/*
 * Pins the binary format of items, slots, plans and chests, the JSON names of materials, and the
 * basic item rules. Values are written little-endian through a Writer and read back through a
 * Reader, which records a failure instead of returning it. A read that yields nullopt therefore
 * needs ok() or error() to tell an empty value from bad input. The exact bytes matter because
 * stored data depends on them.
 */
#include <gtest/gtest.h>

#include "world/item.hpp"

namespace morvatel {
namespace {

std::vector<std::uint8_t> bytes_of(const Slot& s) {
    Writer w;
    write_slot(w, s);
    return w.bytes;
}

// A stack is a 4-byte kind index, the fields of that kind and a 1-byte count. A block has a 2-byte
// id; a tool has a 4-byte type, a 4-byte material and a 2-byte durability, where 131 is 0x83.
TEST(ItemCodec, GoldenBytes) {
    using B = std::vector<std::uint8_t>;
    EXPECT_EQ(encode_to_bytes(ItemStack{Item::block(9), 12}), (B{0, 0, 0, 0, 9, 0, 12}));
    EXPECT_EQ(encode_to_bytes(ItemStack{Item::tool(ToolType::Pickaxe, ToolMaterial::Stone, 131), 1}),
              (B{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x83, 0, 1}));
    EXPECT_EQ(encode_to_bytes(ItemStack{Item::material(MaterialId::Coal), 5}), (B{2, 0, 0, 0, 11, 0, 0, 0, 5}));

    Writer w;
    write_slots(w, std::vector<Slot>(36));
    // The list starts with an 8-byte length, then an empty slot takes a single 0 byte: 8 + 36 =
    // 44.
    B empty(44, 0);
    empty[0] = 36;
    EXPECT_EQ(w.bytes, empty);
}

TEST(ItemCodec, RoundTripsEveryKind) {
    PlanData plan;
    plan.name = "Hut";
    plan.width = 2;
    plan.cells = {{0, 0, 0, 1}, {1, 0, 0, 9}};
    plan.derivation_chain.push_back({"", "Hut", PlanLicense::CC0, 0, {}});
    // 65535 is the largest exposure that fits the 16-bit field.
    plan.develop_state = DevelopState::latent_with(65535);
    std::vector<Slot> slots = {
        ItemStack{Item::block(315), 64},
        ItemStack{Item::material(MaterialId::ReachClaw), 3},
        std::nullopt,
        ItemStack{Item::plan(plan), 1},
        ItemStack{Item::armour(ArmourSlot::Boots, ArmourMaterial::Rubber, 53), 1},
    };
    Writer w;
    write_slots(w, slots);
    Reader r(w.bytes);
    EXPECT_EQ(read_slots(r), slots);
    EXPECT_TRUE(r.ok());
    // Leftover bytes would mean that the reader and the writer disagree on the length of some
    // field.
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ItemCodec, PlanFollowsIndexWithoutLength) {
    PlanData plan;
    plan.name = "P";
    auto bytes = encode_to_bytes(Item::plan(plan));
    auto plan_bytes = encode_to_bytes(plan);
    // The 4 bytes are the kind index; the plan follows directly, with no size in front of it.
    ASSERT_EQ(bytes.size(), 4 + plan_bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end()), plan_bytes);
    // A latent plan is two bytes longer.
    plan.develop_state = DevelopState::latent_with(7);
    EXPECT_EQ(encode_to_bytes(plan).size(), plan_bytes.size() + 2);
}

// Each index is one past its last valid value. Apart from the first, the cases also lack the count
// byte, so the expected range message shows that the index is checked before the input runs out.
TEST(ItemCodec, RefusesOutOfRangeIndexes) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string range;
    };
    const Case cases[] = {
        {{2, 0, 0, 0, 169, 0, 0, 0, 1}, "0 <= i < 169"},
        {{5, 0, 0, 0}, "0 <= i < 5"},
        {{1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 1, 0}, "0 <= i < 12"},
        {{1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0}, "0 <= i < 5"},
        {{4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0}, "0 <= i < 4"},
        {{4, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 1, 0}, "0 <= i < 6"},
    };
    for (const auto& c : cases) {
        auto got = decode_file<ItemStack>(c.bytes);
        ASSERT_FALSE(got.has_value());
        EXPECT_NE(got.error().find(c.range), std::string::npos) << got.error();
    }
    // An optional material is a presence byte followed by a 4-byte index when present.
    std::vector<std::uint8_t> opt = {1, 169, 0, 0, 0};
    Reader ro(opt);
    // nullopt is also what a stored empty value gives, so the error text on the next line is the
    // real check.
    EXPECT_EQ(read_opt_material(ro), std::nullopt);
    EXPECT_NE(ro.error().find("0 <= i < 169"), std::string::npos);
    Writer wo;
    write_opt_material(wo, MaterialId::Salt);
    write_opt_material(wo, std::nullopt);
    EXPECT_EQ(wo.bytes, (std::vector<std::uint8_t>{1, 93, 0, 0, 0, 0}));

    // 168 is the highest valid material index, the other side of the limit tested above.
    auto claw = decode_file<ItemStack>(std::vector<std::uint8_t>{2, 0, 0, 0, 168, 0, 0, 0, 1});
    ASSERT_TRUE(claw.has_value());
    EXPECT_EQ(claw->item.material_id(), MaterialId::ReachClaw);
}

TEST(ItemCodec, StoredCountsAreSanitised) {
    // count 0 -> empty slot; over the stack limit -> kept; a tool -> one; short -> failure.
    auto zero_bytes = bytes_of(ItemStack{Item::block(1), 0});
    Reader zero(zero_bytes);
    EXPECT_EQ(read_slot(zero), std::nullopt);
    // An empty slot from a zero count is not an error, unlike the truncated stack further down.
    EXPECT_TRUE(zero.ok());

    // Carts stack to 16, but 200 must survive loading so that stored items are not lost.
    auto big_bytes = bytes_of(ItemStack{Item::material(MaterialId::WoodCart), 200});
    Reader big(big_bytes);
    EXPECT_EQ(read_slot(big)->count, 200);
    auto tool_bytes = bytes_of(ItemStack{Item::tool_new(ToolType::Axe, ToolMaterial::Iron), 9});
    Reader tool(tool_bytes);
    EXPECT_EQ(read_slot(tool)->count, 1);

    auto cut = bytes_of(ItemStack{Item::block(1), 3});
    // Removing the last byte cuts off the count.
    cut.pop_back();
    Reader r(cut);
    EXPECT_EQ(read_slot(r), std::nullopt);
    EXPECT_FALSE(r.ok());

    // A slot list that claims more slots than bytes remain is refused up front.
    std::vector<std::uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0};
    Reader h(huge);
    EXPECT_TRUE(read_slots(h).empty());
    EXPECT_FALSE(h.ok());
}

TEST(ItemCodec, PlanDecodeErrors) {
    PlanData plan;
    auto good = encode_to_bytes(plan);
    auto licence4 = good;
    // A default plan has empty strings, so one version byte and two 8-byte lengths put the licence
    // at offset 17.
    licence4[1 + 8 + 8] = 4;  // after version, name, author
    EXPECT_FALSE(decode_file<PlanData>(licence4).has_value());
    auto kind2 = good;
    // The last four bytes form an index, so this sets its low byte to 2, which is out of range.
    // The offset fits this default plan only; a latent one is two bytes longer.
    kind2[kind2.size() - 4] = 2;
    EXPECT_FALSE(decode_file<PlanData>(kind2).has_value());
    // The unchanged bytes decode, so the two failures above come from the single altered byte.
    EXPECT_TRUE(decode_file<PlanData>(good).has_value());
}

TEST(ItemCodec, ChestRecordsMustMatchTheirTier) {
    ChestData iron = ChestData::for_tier(ChestTier::Iron);
    ASSERT_EQ(iron.slots.size(), 45u);
    // Slot 44 is the last of 45, so a list cut short by one would be noticed.
    iron.slots[44] = ItemStack{Item::block(3), 7};
    EXPECT_EQ(decode_file<ChestData>(encode_to_bytes(iron)), iron);

    // 27 slots claiming the Zedaru tier (72) is refused.
    ChestData wrong{std::vector<Slot>(27), ChestTier::Zedaru};
    auto refused = decode_file<ChestData>(encode_to_bytes(wrong));
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("72"), std::string::npos);

    // Cart cargo accepts the 27-slot basic tier and refuses copper, even though the copper record
    // itself is well formed.
    auto cargo_bytes = encode_to_bytes(ChestData::for_tier(ChestTier::Basic));
    Reader ok(cargo_bytes);
    EXPECT_EQ(read_cart_cargo(ok).slots.size(), 27u);
    EXPECT_TRUE(ok.ok());
    auto copper_bytes = encode_to_bytes(ChestData::for_tier(ChestTier::Copper));
    Reader bad(copper_bytes);
    read_cart_cargo(bad);
    EXPECT_FALSE(bad.ok());
}

// The cast relies on material ids running from 0 to MATERIAL_COUNT - 1 without gaps.
TEST(MaterialJson, NamesRoundTrip) {
    for (std::uint32_t i = 0; i < MATERIAL_COUNT; ++i) {
        auto m = static_cast<MaterialId>(i);
        auto back = material_from_json(material_to_json(m));
        ASSERT_TRUE(back.has_value()) << i;
        EXPECT_EQ(*back, m);
    }
    EXPECT_EQ(material_to_json(MaterialId::BrigandChieftainTrophy), "\"BrigandChieftainTrophy\"");
    // An object with the name as its key is accepted too, but only when its value is null.
    EXPECT_EQ(material_from_json(R"({"RawBeef": null})"), MaterialId::RawBeef);
    auto bad = material_from_json("\"Stik\"");
    ASSERT_FALSE(bad.has_value());
    // The input does not contain this name, so finding it shows that the message lists known
    // materials.
    EXPECT_NE(bad.error().find("ReachClaw"), std::string::npos);
    EXPECT_FALSE(material_from_json(R"({"RawBeef": 1})").has_value());
}

TEST(ItemRules, StackLimitsAndMerging) {
    EXPECT_EQ(Item::material(MaterialId::Bellows).stack_limit(), 64);
    EXPECT_EQ(Item::material(MaterialId::WoodCart).stack_limit(), 16);
    EXPECT_EQ(Item::material(MaterialId::IronCart).stack_limit(), 16);
    EXPECT_EQ(Item::material(MaterialId::DiamondCart).stack_limit(), 16);
    EXPECT_EQ(Item::material(MaterialId::Saltpetre).stack_limit(), 64);
    EXPECT_EQ(Item::block(0).stack_limit(), 64);
    EXPECT_EQ(Item::tool_new(ToolType::Sword, ToolMaterial::Wood).stack_limit(), 1);
    EXPECT_EQ(Item::plan({}).stack_limit(), 1);

    EXPECT_TRUE(Item::block(9).stacks_with(Item::block(9)));
    EXPECT_FALSE(Item::block(9).stacks_with(Item::block(7)));
    // Coal is material 11, so equal numbers of different kinds must not merge.
    EXPECT_FALSE(Item::block(11).stacks_with(Item::material(MaterialId::Coal)));
    auto pick = Item::tool_new(ToolType::Pickaxe, ToolMaterial::Iron);
    // Even an identical tool does not stack, in line with its limit of 1.
    EXPECT_FALSE(pick.stacks_with(pick));
}

TEST(ItemRules, DurabilityAndArmour) {
    EXPECT_EQ(Tool::max_durability(ToolType::Pickaxe, ToolMaterial::Zedaru), 2031);
    EXPECT_EQ(Tool::max_durability(ToolType::Shears, ToolMaterial::Diamond), 238);
    EXPECT_EQ(armour_max_durability(ArmourSlot::Helmet, ArmourMaterial::Iron), 110);
    EXPECT_EQ(armour_max_durability(ArmourSlot::Leggings, ArmourMaterial::Chainmail), 137);
    // 750 * 6 fits in 16 bits, so no wrap for the biggest piece.
    EXPECT_EQ(armour_max_durability(ArmourSlot::Chestplate, ArmourMaterial::Zedaru), 750);

    const auto& combos = armour::all_armour_combos();
    // Five materials with four pieces each, plus the rubber boots, make 21. Pieces are grouped by
    // material, so index 8 starts the third group.
    ASSERT_EQ(combos.size(), 21u);
    EXPECT_EQ(combos.back(), std::pair(ArmourSlot::Boots, ArmourMaterial::Rubber));
    EXPECT_EQ(combos[8], std::pair(ArmourSlot::Helmet, ArmourMaterial::Chainmail));
    for (std::size_t i = 0; i + 1 < combos.size(); ++i) EXPECT_NE(combos[i].second, ArmourMaterial::Rubber);
}

TEST(ItemRules, PlaceableMaterials) {
    // Several materials can place the same block, as seasoned logs also give 7, so a block id does
    // not lead back to one material.
    EXPECT_EQ(material_as_placeable_block(MaterialId::KilnDriedLog), 7);
    EXPECT_EQ(material_as_placeable_block(MaterialId::RubberSapling), 313);
    EXPECT_EQ(material_as_placeable_block(MaterialId::BazaarBlockItem), 130);
    for (auto m : {MaterialId::Stick, MaterialId::WoodCart, MaterialId::BlueDye, MaterialId::MagentaDye})
        EXPECT_EQ(material_as_placeable_block(m), std::nullopt);
}

TEST(ItemRules, DisplayWords) {
    // Only the rivoder prefix is removed. Underscores become spaces one for one, so doubled or
    // leading ones survive as blanks. Upper-casing follows Unicode, which turns one sharp s into
    // two letters; its literal is split so that the following a is not read as part of the hex
    // escape.
    const std::pair<const char*, const char*> cases[] = {
        {"rivoder:pet_bed", "Pet Bed"},
        {"rivoder:", ""},
        {"electricity:cable_lit", "Electricity:cable Lit"},
        {"rivoder:paper_lantern_light_blue", "Paper Lantern Light Blue"},
        {"rivoder:a__b", "A  B"},
        {"rivoder:_x", " X"},
        {"rivoder:\xC3\x9F" "a", "SSa"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(block_display_words(in), want) << in;
}

}  // namespace
}  // namespace morvatel
