#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "world/block_ids.hpp"
#include "world/plan_registry.hpp"
#include "world/world.hpp"

using namespace morvatel;

namespace {

PlanData plan_named(std::string name, std::uint8_t w, std::uint8_t d) {
    return PlanData::from_imported(std::move(name), w, d, 1, {{0, 0, 0, block::STONE}});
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
    EXPECT_EQ(r.entries.back().plan, again);
    EXPECT_EQ(r.find_by_plan_name("imported"), &r.entries.back());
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
    EXPECT_EQ(r.sample_plan_for_slot({}, 8, 8, 0)->plan.name, "small0");  // seed 0: the first candidate
    // 0x9E3779B97F4A7C15 is odd, so seed 1 picks index 1 of 2.
    EXPECT_EQ(r.sample_plan_for_slot({}, 8, 8, 1)->plan.name, "small1");
    for (std::uint64_t seed : {0ull, 7ull, ~0ull})
        EXPECT_EQ(r.sample_plan_for_slot(PlanCategory::workshop(1), 10, 10, seed)->plan.name, "farm");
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
    EXPECT_EQ(link.plan_hash, plan::content_hash(p));
    // Lineage and origin do not enter the identity; a cell does.
    auto q = p;
    q.derivation_chain.clear();
    q.authored_in = "survival";
    q.develop_state = DevelopState::latent_with(3);
    EXPECT_EQ(plan::content_hash(q), link.plan_hash);
    q.cells[0].block_id = block::STONE;
    EXPECT_NE(plan::content_hash(q), link.plan_hash);

    // The identity is the digest of the normalised copy's binary form.
    PlanData n = q;
    n.derivation_chain.clear();
    n.authored_in.clear();
    n.develop_state = DevelopState::developed();
    Writer w;
    n.encode(w);
    std::array<std::uint8_t, 32> want{};
    unsigned int len = 0;
    EVP_Digest(w.bytes.data(), w.bytes.size(), want.data(), &len, EVP_sha256(), nullptr);
    EXPECT_EQ(plan::content_hash(q), want);
}

TEST(ArchitectPlaqueRecord, BinaryFormAndItsErrors) {
    ArchitectPlaqueData none{{}, "survival", BuilderCredit{"Villager #3v0", std::nullopt, "local-player-1"}};
    Writer w;
    none.encode(w);
    // chain count, authored_in, presence 1, then name, village presence 0, patron.
    std::vector<std::uint8_t> want;
    auto u64 = [&](std::uint64_t n) {
        for (int i = 0; i < 8; ++i) want.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    };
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
    EXPECT_EQ(ArchitectPlaqueData::decode(r), none);
    EXPECT_TRUE(r.ok());

    auto bad = w.bytes;
    bad[8 + 8 + 8] = 2;  // the builder's presence byte
    Reader rb(bad);
    ArchitectPlaqueData::decode(rb);
    EXPECT_FALSE(rb.ok());
    Reader rt(std::span(w.bytes).first(w.bytes.size() - 3));
    ArchitectPlaqueData::decode(rt);
    EXPECT_FALSE(rt.ok());
}

TEST(HideoutRecord, FortyTwoOrFiftyBytes) {
    HideoutData h{{100, 70, -50}, 0, -1, 2, 5, true, 24000, std::nullopt, 9};
    for (auto emptied : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{48000}}) {
        h.emptied_at = emptied;
        Writer w;
        h.encode(w);
        EXPECT_EQ(w.bytes.size(), emptied ? 50u : 42u);
        Reader r(w.bytes);
        EXPECT_EQ(HideoutData::decode(r), h);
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
    EXPECT_EQ(w.plans.entries.size(), 1u);
    EXPECT_TRUE(w.architect_plaques.empty());
    EXPECT_TRUE(w.procgen_plaques.empty());
    EXPECT_TRUE(w.hideouts.empty());
}
