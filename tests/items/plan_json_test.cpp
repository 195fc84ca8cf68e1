/*
 * Checks the JSON reader for building plans. Nearly all texts start from one small valid plan in
 * which with() swaps a single piece, so a failure points at that piece. plan_from_json_text gives
 * back either a plan or an error text, and the refusals look for a telling word in that error. The
 * full form is also sent through the binary encoding and back.
 */
#include <gtest/gtest.h>

#include "world/plan_json.hpp"

namespace morvatel {
namespace {

const char* const MINIMAL = R"({"version": 1, "name": "Hut", "author_npub": "", "license": "CCBYSA",
  "derivation_chain": [], "is_master": true, "width": 2, "depth": 1, "height": 1,
  "cells": [{"rx": 0, "ry": 0, "rz": 0, "block_id": 9}, {"rx": 1, "ry": 0, "rz": 0, "block_id": 7}]})";

// The piece to replace must occur in MINIMAL: otherwise find returns npos and replace throws
// std::out_of_range. Only its first occurrence is swapped.
std::string with(std::string_view from, std::string_view to) {
    std::string s = MINIMAL;
    s.replace(s.find(from), from.size(), to);
    return s;
}

TEST(PlanJson, DefaultsAndFullForm) {
    auto p = plan_from_json_text(MINIMAL);
    ASSERT_TRUE(p) << p.error();
    // MINIMAL leaves out authored_in, develop_state and kind, so these three checks pin the
    // defaults.
    EXPECT_EQ(p->authored_in, "survival");
    EXPECT_EQ(p->develop_state, DevelopState::developed());
    EXPECT_EQ(p->kind, PlanKind::Building);
    EXPECT_EQ(p->cells.size(), 2u);
    EXPECT_EQ(p->cells[1].block_id, 7);

    std::string hash = "[";
    for (int i = 0; i < 32; ++i) hash += std::to_string(i) + (i < 31 ? "," : "]");
    // The license is an object with a null value here and a plain string in MINIMAL; both forms
    // are read. The extra member category is ignored, and 65535 is the largest count that fits in
    // 16 bits.
    auto full = plan_from_json_text(with(R"("derivation_chain": [])",
                                         R"("derivation_chain": [{"author_npub": "", "plan_name": "Hut",
        "license": {"CC0": null}, "captured_at": 0, "plan_hash": )" + hash + R"(}],
        "develop_state": {"Latent": {"exposure_ticks": 65535}}, "kind": "Art", "category": "ignored")"));
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->develop_state, DevelopState::latent_with(65535));
    EXPECT_EQ(full->kind, PlanKind::Art);
    EXPECT_EQ(full->derivation_chain.at(0).license, PlanLicense::CC0);
    EXPECT_EQ(full->derivation_chain.at(0).plan_hash[31], 31);
    // The binary form round-trips what JSON gave.
    EXPECT_EQ(decode_file<PlanData>(encode_to_bytes(*full)), *full);
}

TEST(PlanJson, Refusals) {
    // The second value is a word the error must contain, naming the member, the value or the
    // problem. Three numbers are too few for a plan hash, and Latent is refused without the object
    // that holds its exposure.
    const std::pair<std::string, const char*> cases[] = {
        {with(R"("license": "CCBYSA")", R"("license": "CC-BY-SA")"), "CC-BY-SA"},
        {with(R"("width": 2)", R"("width": 256)"), "width"},
        {with(R"("width": 2)", R"("width": -1)"), "width"},
        {with(R"("width": 2)", R"("width": 2.5)"), "width"},
        {with(R"("block_id": 7)", R"("block_id": 7, "block_id": 8)"), "duplicate"},
        {with(R"("name": "Hut", )", ""), "name"},
        {with(R"("derivation_chain": [])", R"("derivation_chain": [], "develop_state": "Latent")"), "Latent"},
        {with(R"("derivation_chain": [])",
              R"("derivation_chain": [{"author_npub": "", "plan_name": "", "license": "CC0", "captured_at": 0,
                 "plan_hash": [1,2,3]}])"),
         "plan_hash"},
        {"{\"version\": 1", "end of input"},
    };
    for (const auto& [text, needle] : cases) {
        auto p = plan_from_json_text(text);
        ASSERT_FALSE(p.has_value()) << text;
        EXPECT_NE(p.error().find(needle), std::string::npos) << p.error();
    }
}

}  // namespace
}  // namespace morvatel
