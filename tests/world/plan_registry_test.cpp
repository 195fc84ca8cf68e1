/*
 * Checks how building plans are stored, picked, hashed and loaded, along with the binary records
 * for plaques and hideouts. The early tests fill a registry by hand through plan_named and query
 * it; the later ones load the bundled plans or JSON texts built by document, while
 * RegistryWarnings listens to the registry's logger. A plan's content hash links the parts:
 * loading and importing store it in the derivation chain, and the tests recompute it. The logger
 * is shared between tests, so each listener has to detach itself when its scope ends.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <tuple>

#include <fmt/format.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "common/log.hpp"
#include "world/block_ids.hpp"
#include "world/plan_json.hpp"
#include "world/plan_registry.hpp"
#include "world/world.hpp"

using namespace morvatel;

namespace {

// The plan holds a single stone cell whatever w and d say, because sampling goes by the declared
// footprint and not by the cells. The height is fixed at 1.
PlanData plan_named(std::string name, std::uint8_t w, std::uint8_t d) {
    auto p = PlanData::from_imported(std::move(name), w, d, 1, {{0, 0, 0, block::STONE}});
    p.license = PlanLicense::CCBYSA;  // villages take only freely licensed plans
    return p;
}

}  // namespace

TEST(PlanRegistry, AddReplacesByNameAndMovesItLast) {
    PlanRegistry r;
    r.add(plan_named("a", 3, 3), {});
    r.add(plan_named("imported", 3, 3), {});
    r.add(plan_named("b", 3, 3), {});
    auto again = plan_named("imported", 5, 5);
    r.add(again, PlanCategory::workshop(1));
    ASSERT_EQ(r.entries.size(), 3u);
    // The replacement is removed from its old place and appended, so the order becomes a, b,
    // imported. That order matters beyond display, since sampling turns a seed into an index among
    // the candidates.
    EXPECT_EQ(r.entries.back().plan, again);
    // The lookup returns a pointer into entries, not a copy. Because add can remove and append
    // entries, fetch the pointer again after an add.
    EXPECT_EQ(r.find_by_plan_name("imported"), &r.entries.back());
    // Names match byte for byte: neither letter case nor a trailing space is forgiven.
    EXPECT_EQ(r.find_by_plan_name("Imported"), nullptr);
    EXPECT_EQ(r.find_by_plan_name("imported "), nullptr);
}

TEST(PlanRegistry, SamplingFiltersByCategoryAndSizeThenPicksBySeed) {
    PlanRegistry r;
    r.add(plan_named("small0", 5, 5), {});
    r.add(plan_named("wide", 9, 5), {});  // too wide for 8
    r.add(plan_named("farm", 8, 8), PlanCategory::workshop(1));
    r.add(plan_named("small1", 8, 8), {});
    r.add(plan_named("cook", 8, 8), PlanCategory::workshop(3));
    // An 8 by 8 slot admits plans up to and including its own size, so the candidates are small0
    // at index 0 and small1 at index 1. The 9 wide plan and both workshops drop out before the
    // seed is applied.
    EXPECT_EQ(r.sample_plan_for_slot({}, 8, 8, 0)->plan.name, "small0");  // seed 0: the first candidate
    // 0x9E3779B97F4A7C15 is odd, so seed 1 picks index 1 of 2.
    EXPECT_EQ(r.sample_plan_for_slot({}, 8, 8, 1)->plan.name, "small1");
    // With one candidate left any seed must give it, including the largest 64-bit value, where the
    // seed's multiplication wraps around.
    for (std::uint64_t seed : {0ull, 7ull, ~0ull})
        EXPECT_EQ(r.sample_plan_for_slot(PlanCategory::workshop(1), 10, 10, seed)->plan.name, "farm");
    // These three find no candidate for different reasons: no plan for that workshop, no plan of
    // that kind even with the largest slot, and small houses that are all bigger than 4 by 4. The
    // answer is a null pointer, which callers have to test before use.
    EXPECT_EQ(r.sample_plan_for_slot(PlanCategory::workshop(7), 10, 10, 3), nullptr);
    EXPECT_EQ(r.sample_plan_for_slot({PlanCategory::Kind::Storage}, 255, 255, 3), nullptr);
    EXPECT_EQ(r.sample_plan_for_slot({}, 4, 4, 3), nullptr);
}

TEST(PlanIdentity, ImportedPlansCarryTheirIdentityLink) {
    auto p = PlanData::from_imported("hut", 5, 5, 4, {{1, 0, 1, block::BED}});
    EXPECT_EQ(p.license, PlanLicense::AllRightsReserved);
    EXPECT_EQ(p.authored_in, "creative");
    ASSERT_EQ(p.derivation_chain.size(), 1u);
    const auto& link = p.derivation_chain[0];
    EXPECT_EQ(link.plan_name, "hut");
    EXPECT_EQ(link.author_npub, "");
    EXPECT_EQ(link.license, PlanLicense::AllRightsReserved);
    // The hash can be stored inside the plan it describes because the chain is left out of the
    // hashed form; otherwise adding the link would change the value it records.
    EXPECT_EQ(link.plan_hash, plan::content_hash(p));
    // Lineage and origin do not enter the identity; a cell does.
    auto q = p;
    q.derivation_chain.clear();
    q.authored_in = "survival";
    q.develop_state = DevelopState::latent_with(3);
    EXPECT_EQ(plan::content_hash(q), link.plan_hash);
    // The cell was a bed, so this changes the block and nothing else about the plan.
    q.cells[0].block_id = block::STONE;
    EXPECT_NE(plan::content_hash(q), link.plan_hash);

    // The identity is the digest of the normalised copy's binary form.
    PlanData n = q;
    n.derivation_chain.clear();
    n.authored_in.clear();
    n.develop_state = DevelopState::developed();
    Writer w;
    w.put(n);
    std::array<std::uint8_t, 32> want{};
    unsigned int len = 0;
    EVP_Digest(w.bytes.data(), w.bytes.size(), want.data(), &len, EVP_sha256(), nullptr);
    EXPECT_EQ(plan::content_hash(q), want);
}

TEST(ArchitectPlaqueRecord, BinaryFormAndItsErrors) {
    ArchitectPlaqueData none{{}, "survival", BuilderCredit{"Villager #3v0", std::nullopt, "local-player-1"}};
    Writer w;
    w.put(none);
    // chain count, authored_in, presence 1, then name, village presence 0, patron.
    std::vector<std::uint8_t> want;
    // Numbers are written as eight bytes, lowest first, so a length of 8 becomes 08 followed by
    // seven zero bytes.
    auto u64 = [&](std::uint64_t n) {
        for (int i = 0; i < 8; ++i) want.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    };
    // Strings carry their byte length as such a number, followed by the bytes without a
    // terminator.
    auto str = [&](std::string_view s) {
        u64(s.size());
        want.insert(want.end(), s.begin(), s.end());
    };
    u64(0);
    str("survival");
    want.push_back(1);
    str("Villager #3v0");
    want.push_back(0);
    str("local-player-1");
    EXPECT_EQ(w.bytes, want);
    Reader r(w.bytes);
    EXPECT_EQ(r.get<ArchitectPlaqueData>(), none);
    EXPECT_TRUE(r.ok());

    auto bad = w.bytes;
    // The offset adds the chain count, the length of authored_in and the eight letters of
    // "survival", which makes 24. A presence byte may be 0 or 1, so 2 must fail the read.
    bad[8 + 8 + 8] = 2;  // the builder's presence byte
    Reader rb(bad);
    rb.get<ArchitectPlaqueData>();
    EXPECT_FALSE(rb.ok());
    // Cutting three bytes leaves 11 of the 14 that the patron string announces. The reader reports
    // this through ok(), so the value returned by get means nothing until that has been checked.
    Reader rt(std::span(w.bytes).first(w.bytes.size() - 3));
    rt.get<ArchitectPlaqueData>();
    EXPECT_FALSE(rt.ok());
}

TEST(HideoutRecord, FortyTwoOrFiftyBytes) {
    HideoutData h{{100, 70, -50}, 0, -1, 2, 5, true, 24000, std::nullopt, 9};
    // The loop covers both states of the optional time. Its presence byte is written either way,
    // so the two sizes differ by exactly the eight bytes of the number.
    for (auto emptied : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{48000}}) {
        h.emptied_at = emptied;
        Writer w;
        w.put(h);
        EXPECT_EQ(w.bytes.size(), emptied ? 50u : 42u);
        Reader r(w.bytes);
        EXPECT_EQ(r.get<HideoutData>(), h);
        EXPECT_TRUE(r.ok());
    }
}

TEST(WorldLists, ClearEmptiesPlaquesAndHideoutsButKeepsPlans) {
    World w;
    EXPECT_TRUE(w.plans.entries.empty() && w.architect_plaques.empty() && w.hideouts.empty());
    w.plans.add(plan_named("kept", 3, 3), {});
    w.architect_plaques[{1, 2, 3}] = {};
    w.procgen_plaques.insert({1, 2, 3});
    w.hideouts[{0, 0}] = {};
    w.clear();
    // clear() drops what belongs to the world's contents, while the plan registry survives, so
    // plans need not be loaded again before the world is refilled.
    EXPECT_EQ(w.plans.entries.size(), 1u);
    EXPECT_TRUE(w.architect_plaques.empty());
    EXPECT_TRUE(w.procgen_plaques.empty());
    EXPECT_TRUE(w.hideouts.empty());
}

namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    // The zero padding keeps two digits per byte; without it 0x0a would shrink to "a" and shift
    // the prefixes and suffixes compared below.
    for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

// Hashes the bytes as they stand, unlike plan::content_hash, which first resets the fields outside
// the identity. The array is exactly the 32 bytes that SHA-256 produces.
std::array<std::uint8_t, 32> sha256(const std::vector<std::uint8_t>& bytes) {
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

// Warnings of the registry's logger while alive.
struct RegistryWarnings {
    std::shared_ptr<spdlog::logger> logger = log::get("morvatel_engine::plan_registry");
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    RegistryWarnings() { logger->sinks().push_back(sink); }
    // Removes this listener's own sink by pointer and leaves other sinks attached. Without this,
    // sinks would pile up on the shared logger from one test to the next.
    ~RegistryWarnings() { std::erase(logger->sinks(), sink); }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        // The raw payload carries no timestamp or level, so tests can compare the start of the
        // text. It is copied into strings because the buffered messages last no longer than this
        // loop.
        for (const auto& m : sink->last_raw()) out.emplace_back(m.payload.data(), m.payload.size());
        return out;
    }
};

// The category is inserted as raw JSON, so the caller supplies the quotes, an object or null,
// while name and license are quoted here. Doubled braces come out as single ones. The plan is one
// cell in a 1 by 1 by 1 box with an empty derivation chain.
std::string document(std::string_view license, std::string_view category_json, std::string_view name = "Shed") {
    return fmt::format(R"({{"category": {}, "plan": {{"version": 1, "name": "{}", "author_npub": "", "license": "{}",
        "derivation_chain": [], "is_master": true, "width": 1, "depth": 1, "height": 1,
        "cells": [{{"rx": 0, "ry": 0, "rz": 0, "block_id": 15}}]}}}})",
                       category_json, name, license);
}

}  // namespace

TEST(PlanIdentity, TestPlanHasItsFixedBytesAndIdentity) {
    PlanData p = PlanData::debug_3x3_stone();
    Writer w;
    w.put(p);
    // Pins the exact binary form. A change in field order, width or default shows up here as a new
    // size or digest, which would also mean that data written earlier no longer reads back the
    // same.
    ASSERT_EQ(w.bytes.size(), 198u);
    std::string digest = hex(sha256(w.bytes));
    EXPECT_TRUE(digest.starts_with("f6a4d751") && digest.ends_with("dcd7")) << digest;
    // This differs from the digest above because the chain, the origin and the develop state are
    // normalised before hashing.
    std::string id = hex(plan::content_hash(p));
    EXPECT_TRUE(id.starts_with("84b26830") && id.ends_with("3658")) << id;
    Reader r(w.bytes);
    EXPECT_EQ(r.get<PlanData>(), p);
    ASSERT_EQ(p.derivation_chain.size(), 1u);
    // The multiplication sign in the name takes two bytes in UTF-8, so the name is 14 bytes long
    // for 13 characters.
    EXPECT_EQ(p.derivation_chain[0], (DerivationLink{"", "Test Plan 3×3", PlanLicense::CCBYSA, 0, plan::content_hash(p)}));
    // Columns of x first: the build lays the x = 0 row before moving on.
    EXPECT_EQ(p.cells[1], (CapturedCell{0, 0, 1, block::STONE}));
    EXPECT_EQ(p.cells[3], (CapturedCell{1, 0, 0, block::STONE}));
}

TEST(PlanRegistry, BuiltInPlansLoadAsTheirTable) {
    using K = PlanCategory::Kind;
    struct Want {
        const char* name;
        PlanCategory category;
        PlanLicense license;
        std::uint8_t w, d, h;
        std::size_t cells;
        std::map<std::uint16_t, std::size_t> blocks;
    };
    const PlanLicense SA = PlanLicense::CCBYSA, CC0 = PlanLicense::CC0;
    using namespace block;
    // The rows stand in load order and are compared by index. A seed selects by position among the
    // candidates, so reordering the bundled plans would change what a village gets from the same
    // seed. Block counts include repeated cells and add up to the cell total, for instance 78 + 2
    // + 1 + 1 = 82 for the first row.
    const Want table[] = {
        {"Oak Cottage", {K::SmallHouse}, SA, 5, 5, 4, 82, {{OAK_PLANKS, 78}, {GLASS, 2}, {BED, 1}, {TORCH, 1}}},
        {"Cobblestone Hut", {K::SmallHouse}, SA, 5, 5, 4, 82, {{OAK_PLANKS, 50}, {COBBLESTONE, 30}, {BED, 1}, {TORCH, 1}}},
        {"Cosy Cabin", {K::SmallHouse}, SA, 6, 5, 4, 96, {{OAK_PLANKS, 86}, {OAK_LOG, 8}, {BED, 1}, {TORCH, 1}}},
        {"Stone Hut", {K::SmallHouse}, SA, 5, 5, 4, 82, {{STONE, 55}, {COBBLESTONE, 25}, {BED, 1}, {TORCH, 1}}},
        {"Compact Lodge", {K::SmallHouse}, CC0, 4, 4, 4, 56, {{OAK_PLANKS, 54}, {BED, 1}, {TORCH, 1}}},
        {"Tent Hut", {K::SmallHouse}, SA, 5, 4, 4, 68, {{OAK_PLANKS, 40}, {OAK_LOG, 26}, {BED, 1}, {TORCH, 1}}},
        {"Oak Manor", {K::LargeHouse}, SA, 7, 7, 6, 245, {{OAK_PLANKS, 225}, {OAK_LOG, 16}, {BED, 2}, {TORCH, 2}}},
        {"Stone Hall", {K::LargeHouse}, SA, 9, 7, 5, 211,
         {{STONE, 82}, {OAK_PLANKS, 63}, {COBBLESTONE, 63}, {BED, 2}, {TORCH, 1}}},
        {"Multi-Room Cabin", {K::LargeHouse}, SA, 8, 8, 5, 229, {{OAK_PLANKS, 213}, {OAK_LOG, 12}, {BED, 2}, {TORCH, 2}}},
        {"Townhouse", {K::LargeHouse}, CC0, 7, 9, 6, 303, {{OAK_PLANKS, 236}, {COBBLESTONE, 63}, {BED, 2}, {TORCH, 2}}},
        {"Farmer's Shed", PlanCategory::workshop(1), SA, 8, 8, 4, 187, {{OAK_PLANKS, 182}, {TILLED_SOIL, 4}, {TORCH, 1}}},
        {"Cookhouse", PlanCategory::workshop(3), SA, 8, 8, 4, 184,
         {{OAK_PLANKS, 128}, {COBBLESTONE, 54}, {CAMPFIRE, 1}, {TORCH, 1}}},
        {"Carpenter's Workshop", PlanCategory::workshop(5), SA, 8, 8, 4, 186,
         {{OAK_PLANKS, 182}, {OAK_LOG, 2}, {CRAFTING_TABLE, 1}, {TORCH, 1}}},
        {"Forge", PlanCategory::workshop(2), SA, 8, 8, 4, 186, {{OAK_PLANKS, 128}, {COBBLESTONE, 56}, {FURNACE, 1}, {TORCH, 1}}},
        {"Reading Room", PlanCategory::workshop(4), SA, 8, 8, 4, 189, {{OAK_PLANKS, 184}, {OAK_LOG, 4}, {TORCH, 1}}},
        {"Town Hall", {K::TownHall}, SA, 14, 14, 6, 602,
         {{COBBLESTONE, 197}, {OAK_PLANKS, 196}, {STONE, 188}, {OAK_LOG, 16}, {TORCH, 4}, {VILLAGE_BELL, 1}}},
        {"Village Fountain", {K::Decoration}, SA, 4, 4, 2, 32, {{COBBLESTONE, 28}, {WATER, 4}}},
        {"Village Well", {K::Decoration}, CC0, 3, 3, 3, 14, {{COBBLESTONE, 12}, {WATER, 1}, {OAK_PLANKS, 1}}},
    };
    RegistryWarnings warnings;
    PlanRegistry r = PlanRegistry::load_bundled();
    // The bundled plans must load without a single message, so a plan dropped for its licence or a
    // parse error fails here before the sizes are compared.
    EXPECT_TRUE(warnings.lines().empty());
    // A fatal check, because the loop below indexes entries by the table's length.
    ASSERT_EQ(r.entries.size(), std::size(table));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const Want& want = table[i];
        const PlanData& p = r.entries[i].plan;
        SCOPED_TRACE(want.name);
        EXPECT_EQ(p.name, want.name);
        EXPECT_TRUE(r.entries[i].category == want.category);
        EXPECT_EQ(p.license, want.license);
        EXPECT_EQ(std::tuple(p.width, p.depth, p.height), std::tuple(want.w, want.d, want.h));
        EXPECT_EQ(p.cells.size(), want.cells);
        EXPECT_EQ(p.authored_in, "creative");
        std::map<std::uint16_t, std::size_t> blocks;
        std::map<std::tuple<int, int, int>, std::uint16_t> at;
        std::size_t repeats = 0;
        for (const CapturedCell& c : p.cells) {
            ++blocks[c.block_id];
            // Cell coordinates are relative to the plan and must lie inside its declared box, as
            // slots are chosen by that box.
            EXPECT_TRUE(c.rx < p.width && c.ry < p.height && c.rz < p.depth);
            // emplace leaves the first entry in place when the position is taken, so a repeat is
            // compared with the block listed first.
            auto [it, fresh] = at.emplace(std::tuple(c.rx, c.ry, c.rz), c.block_id);
            if (!fresh) {
                ++repeats;
                // A position may be listed twice provided both cells name the same block, so the
                // order of placement cannot alter the result. Repeats are accepted at heights 3
                // and 5.
                EXPECT_EQ(it->second, c.block_id);
                EXPECT_TRUE(c.ry == 3 || c.ry == 5);
            }
        }
        EXPECT_EQ(blocks, want.blocks);
        // Pins the number of repeated cells: 245 cells with 25 repeats leave Oak Manor 220
        // distinct positions, and 303 with 29 leave Townhouse 274. The other plans must have none.
        EXPECT_EQ(repeats, want.name == std::string("Oak Manor") ? 25u : want.name == std::string("Townhouse") ? 29u : 0u);
        ASSERT_EQ(p.derivation_chain.size(), 1u);
        // Exactly one link is expected, equal to the one computed from the loaded plan.
        EXPECT_EQ(p.derivation_chain[0], plan::identity_link(p));
    }
}

TEST(PlanRegistry, DocumentsThatCannotServeVillagesAreLeftOutWithAWarning) {
    struct Case {
        std::string doc;
        std::string warning;  // empty: loads
    };
    const std::string bad_plan = R"({"plan": {"version": 1}})";
    // A document fails in one of two ways. A licence that is not eligible is reported under the
    // plan's name, while text that cannot be parsed is reported under the document's key, 'doc'.
    // Parse failures cover a workshop without a trade, an unknown trade, missing plan fields, a
    // duplicate key and trailing text.
    const Case cases[] = {
        {document("CCBYSA", R"("SmallHouse")"), ""},
        {document("CCBYSA", "null"), ""},
        {document("CC0", R"({"Workshop": "Farmer"})"), ""},
        {document("CCBYND", R"("SmallHouse")"), "PlanRegistry: dropping 'Shed' — licence Ccbynd not eligible for procgen"},
        {document("AllRightsReserved", R"("SmallHouse")"),
         "PlanRegistry: dropping 'Shed' — licence AllRightsReserved not eligible for procgen"},
        {document("CCBYSA", R"("Workshop")"), "PlanRegistry: failed to parse bundled 'doc': "},
        {document("CCBYSA", R"({"Workshop": "Juggler"})"), "PlanRegistry: failed to parse bundled 'doc': "},
        {bad_plan, "PlanRegistry: failed to parse bundled 'doc': "},
        {R"({"plan": 1, "plan": 2})", "PlanRegistry: failed to parse bundled 'doc': "},
        {document("CCBYSA", "null") + " x", "PlanRegistry: failed to parse bundled 'doc': "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        RegistryWarnings warnings;
        const std::pair<std::string_view, std::string_view> docs[] = {{"doc", c.doc}};
        PlanRegistry r = PlanRegistry::load_documents(docs);
        auto lines = warnings.lines();
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty());
            ASSERT_EQ(r.entries.size(), 1u);
            // The document's chain is empty, so the single link found here was added by the
            // loader.
            EXPECT_EQ(r.entries[0].plan.derivation_chain.size(), 1u);
        } else {
            EXPECT_TRUE(r.entries.empty());
            // One bad document gives one message and an empty registry; the load itself still
            // returns normally.
            ASSERT_EQ(lines.size(), 1u);
            // Compared as a prefix, because parse failures continue with the parser's own wording,
            // which is not pinned.
            EXPECT_TRUE(lines[0].starts_with(c.warning)) << lines[0];
        }
    }
    // Without a category the cells decide: one bed is a small house.
    const std::string uncategorised = document("CCBYSA", "null");
    const std::pair<std::string_view, std::string_view> docs[] = {{"doc", uncategorised}};
    auto r = PlanRegistry::load_documents(docs);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_TRUE(r.entries[0].category == PlanCategory{});
}

TEST(PlanRegistry, CategoryIsInferredFromMarkerBlocksThenBeds) {
    using K = PlanCategory::Kind;
    // Builds n cells and overwrites the first ones with the given ids, so the total remains n.
    // There must be no more ids than cells. The cells share one position, since inference looks at
    // block ids and the count.
    auto cells = [](std::size_t n, std::initializer_list<std::uint16_t> extra) {
        std::vector<CapturedCell> out(n, CapturedCell{0, 0, 0, block::OAK_PLANKS});
        std::size_t i = 0;
        for (std::uint16_t id : extra) out[i++].block_id = id;
        return out;
    };
    struct Case {
        std::vector<CapturedCell> cells;
        PlanCategory want;
    };
    // With a bed, 60 cells still make a small house and 61 a large one. A marker block beats a
    // bed, and a furnace or drafting table beats a crafting table. Lit and unlit variants count as
    // markers too, and a plan with neither marker nor bed is a decoration.
    const Case cases[] = {
        {cells(60, {block::BED}), {K::SmallHouse}},
        {cells(61, {block::BED}), {K::LargeHouse}},
        {cells(10, {block::BED, block::MILL}), PlanCategory::workshop(7)},
        {cells(10, {block::CRAFTING_TABLE, block::FURNACE_LIT}), PlanCategory::workshop(2)},
        {cells(10, {block::CRAFTING_TABLE, block::DRAFTING_TABLE}), PlanCategory::workshop(6)},
        {cells(10, {block::CAMPFIRE_UNLIT}), PlanCategory::workshop(3)},
        {{}, {K::Decoration}},
    };
    for (const Case& c : cases) EXPECT_TRUE(plan_registry::infer_category(c.cells) == c.want) << c.cells.size();
    PlanRegistry r = PlanRegistry::load_bundled();
    auto of = [&](const char* name) { return plan_registry::infer_category(r.find_by_plan_name(name)->plan.cells); };
    // Inference can disagree with the category a document states. Oak Cottage has 82 cells and one
    // bed, which infers a large house, yet the table above lists it as small: the stated category
    // wins, and inference fills in when it is null.
    EXPECT_TRUE(of("Oak Cottage") == PlanCategory{K::LargeHouse});
    EXPECT_TRUE(of("Compact Lodge") == PlanCategory{K::SmallHouse});
    // A torch, logs and planks are no markers, so this workshop can be recognised only by its
    // stated category. The same goes for the town hall, whose bell is not a marker.
    EXPECT_TRUE(of("Reading Room") == PlanCategory{K::Decoration});
    EXPECT_TRUE(of("Town Hall") == PlanCategory{K::Decoration});
}

TEST(PlanRegistry, VillagesSampleOnlyFreelyLicensedPlans) {
    PlanRegistry r = PlanRegistry::load_bundled();
    std::vector<std::string> before;
    // Names are copied rather than pointers kept, because the add below may move the entries.
    for (std::uint64_t seed = 0; seed < 12; ++seed) before.push_back(r.sample_plan_for_slot({}, 8, 8, seed)->plan.name);
    // The hut would fit the slot and the category, but an import starts as AllRightsReserved. If
    // it were counted, the six bundled small houses would become seven candidates and the seeds
    // would map to different plans.
    r.add(PlanData::from_imported("imported hut", 5, 5, 1, {{0, 0, 0, block::BED}}), {});
    for (std::uint64_t seed = 0; seed < 12; ++seed)
        EXPECT_EQ(r.sample_plan_for_slot({}, 8, 8, seed)->plan.name, before[seed]);
}
