// Block and mob designs: the design wardrobe file, a set adopted from
// somebody else, and the official catalogue's text form. The first byte
// picks the reader.
#include "world/block_ids.hpp"
#include "world/designs.hpp"
#include "world/official_overrides.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(design_sets) {
    if (size == 0) return 0;
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    // The remainder maps any first byte to a reader: 0, 1 and 2 directly, and 5, for example, to
    // the official text again.
    switch (data[0] % 3) {
        case 0: {
            auto set = morvatel::OverrideSet::from_blob_bytes(bytes);
            if (!set) break;
            morvatel::OverrideRegistry registry;
            registry.set = std::move(*set);
            // The set was put in place directly, not through add_block_design, so the layers are
            // rebuilt from it here.
            registry.rebuild_layers(morvatel::FIRST_DESIGN_LAYER);
            break;
        }
        case 1: {
            // A new registry for each input, so nothing adopted earlier affects the result and a
            // finding replays by itself.
            morvatel::OverrideRegistry registry;
            (void)morvatel::apply_adopted_override_bytes(registry, bytes, morvatel::FIRST_DESIGN_LAYER, 4096);
            break;
        }
        default: (void)morvatel::load_official_set(morvatel::fuzz::as_text(bytes.data(), bytes.size())); break;
    }
    return 0;
}

MORVATEL_FUZZ_SEEDS(design_sets) {
    using morvatel::fuzz::Bytes;
    using morvatel::fuzz::picked;
    using namespace morvatel;
    NamedDesign painted{.name = "Brick ✓", .faces = AuthoredFaces::solid(0xff2040c0u), .author_npub = "npub1a"};
    painted.derivation_chain = {{"npub1b", {}}};
    auto plan = PlanData::from_imported("stool", 2, 1, 2, {{0, 0, 0, 1}, {1, 1, 0, 9}});
    // If the plan cannot be turned into a model, an empty one stands in and the seed is still
    // made.
    NamedDesign shaped{.name = "Stool", .micro_model = MicroModelData::from_plan(plan, 8).value_or(MicroModelData{}),
                       .author_npub = "npub1a"};

    OverrideRegistry mine;
    mine.set.author_npub = "npub1a";
    mine.add_block_design(block::STONE, painted, FIRST_DESIGN_LAYER);
    mine.add_block_design(block::OAK_PLANKS, shaped, FIRST_DESIGN_LAYER);
    DesignLibrary ears;
    ears.push_design({.name = "Ears", .faces = AuthoredFaces::blank()});
    mine.set.mob_designs.push_back({MobPartKey{1, 2}, ears});
    OverrideSet theirs;
    theirs.author_npub = "npub1b";
    // An empty library is added first and then filled through back(), with the same two designs in
    // the opposite order.
    theirs.block_designs.push_back({block::GRASS, {}});
    theirs.block_designs.back().second.push_design(shaped);
    theirs.block_designs.back().second.push_design(painted);

    // A set that fails to serialise gives empty bytes, leaving a seed of just the pick byte. The
    // pick numbers below must match the cases of the target's switch.
    const Bytes wardrobe = mine.set.to_blob_bytes().value_or(Bytes{});
    return {{"wardrobe", picked(0, wardrobe)},
            {"adopted", picked(1, theirs.to_blob_bytes().value_or(Bytes{}))},
            {"official", picked(2, OFFICIAL_CATALOGUE)}};
}
