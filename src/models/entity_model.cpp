/*
 * Builds the box models of mobs and people and turns single boxes into triangles. Small builders
 * assemble ModelPart lists in a frame whose y counts up from the entity's position; model_of picks
 * one per MobType, and look-alike kinds reuse another kind's model with its layers swapped by
 * retint. mob_model builds the whole set on first use and hands out views into it, while the
 * Tavrik and player models are built at static initialisation. For drawing, build_part_vertices
 * scales, poses, turns and moves one part and emits six textured quads.
 */
#include "models/entity_model.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/texture_keys.hpp"

namespace morvatel {

namespace {

#include "models/material_keys.inc"

// Layers are named by texture key; a missing key is a broken build.
std::uint32_t key(std::string_view k) {
    if (auto layer = texture_layer_of(k)) return *layer;
    std::fprintf(stderr, "entity_model: no texture key %.*s\n", static_cast<int>(k.size()), k.data());
    std::abort();
}
std::uint32_t entity_key(std::string_view k) { return key(std::string("entity/") + std::string(k)); }

using Faces = std::array<std::uint32_t, 6>;

Faces all(std::string_view k) {
    const std::uint32_t l = entity_key(k);
    return {l, l, l, l, l, l};
}
// Opposite faces share a layer, in the order +X -X +Y -Y +Z -Z, so head_of puts the front layer on
// the back of the head as well.
Faces xyz(std::string_view x, std::string_view y, std::string_view z) {
    const std::uint32_t lx = entity_key(x), ly = entity_key(y), lz = entity_key(z);
    return {lx, lx, ly, ly, lz, lz};
}
// The body and head keys of a species ("cow/body_side" ...).
Faces body_of(std::string_view s) {
    const std::string b(s);
    return xyz(b + "/body_side", b + "/body_top", b + "/body_end");
}
Faces head_of(std::string_view s) {
    const std::string b(s);
    return xyz(b + "/head_side", b + "/head_top", b + "/head_front");
}

// The pivot stays at the origin, so a pose angle given for such a part would turn it about y 0, z
// 0 and not about a joint of its own.
ModelPart box(Faces f, std::array<float, 3> c, std::array<float, 3> s) { return ModelPart{f, c, s, {}, 0, false, false}; }
// pivot_y is the height of the joint; the pivot's x and z come from the box's centre. The phase is
// a fraction of a whole cycle.
ModelPart limb(Faces f, std::array<float, 3> c, std::array<float, 3> s, float pivot_y, float phase) {
    return ModelPart{f, c, s, {c[0], pivot_y, c[2]}, phase, true, false};
}
// A mirrored pair, -X first.
void pair(std::vector<ModelPart>& m, Faces f, std::array<float, 3> c, std::array<float, 3> s) {
    m.push_back(box(f, {-c[0], c[1], c[2]}, s));
    m.push_back(box(f, c, s));
}
void limb_pair(std::vector<ModelPart>& m, Faces f, std::array<float, 3> c, std::array<float, 3> s, float p,
               float first_phase) {
    m.push_back(limb(f, {-c[0], c[1], c[2]}, s, p, first_phase));
    // Half a cycle away from the first limb for the two phases used here: 0 gives 0.5 and 0.5
    // gives 0. A first phase of 0.25 would leave both limbs in step.
    m.push_back(limb(f, c, s, p, 0.5f - first_phase));
}
// Four legs: front-left, front-right, back-left, back-right.
void legs(std::vector<ModelPart>& m, Faces f, float a, float y, float zf, float zb, std::array<float, 3> s, float p) {
    // zf and zb are distances from the middle, with the front at -Z. Diagonal legs share a phase,
    // 0 for front-left and back-right and 0.5 for the other two, so they move together.
    m.push_back(limb(f, {-a, y, -zf}, s, p, 0));
    m.push_back(limb(f, {a, y, -zf}, s, p, 0.5f));
    m.push_back(limb(f, {-a, y, zb}, s, p, 0.5f));
    m.push_back(limb(f, {a, y, zb}, s, p, 0));
}

// bc and bs are the body's centre and size, hc and hs the head's; a is the legs' distance from the
// middle line, y the height of their centre, ls their size and p the hip height. The legs stand on
// y 0 when y is half of ls[1] and hang from their top edge when p equals ls[1]: the cow has 0.3,
// 0.6 and 0.6.
std::vector<ModelPart> quadruped(std::string_view species, std::array<float, 3> bc, std::array<float, 3> bs,
                                 std::array<float, 3> hc, std::array<float, 3> hs, float a, float y, float zf,
                                 float zb, std::array<float, 3> ls, float p, std::string_view leg_key) {
    std::vector<ModelPart> m{box(body_of(species), bc, bs), box(head_of(species), hc, hs)};
    legs(m, all(leg_key), a, y, zf, zb, ls, p);
    return m;
}

std::vector<ModelPart> humanoid(std::string_view s) {
    const std::string b(s);
    Faces head = all(b + "/head_side");
    // Index 4 is the +Z face, so a humanoid looks towards +Z, while quadruped heads stand at -Z.
    head[4] = entity_key(b + "/head_front");
    std::vector<ModelPart> m{box(all(b + "/body"), {0, 1.05f, 0}, {0.55f, 0.85f, 0.3f}),
                             box(head, {0, 1.65f, 0}, {0.55f, 0.55f, 0.55f})};
    // Arms start at phase 0 and legs at 0.5, so the arm and leg on one side swing against each
    // other.
    limb_pair(m, all(b + "/body"), {0.4f, 1.05f, 0}, {0.22f, 0.8f, 0.22f}, 1.4f, 0);
    limb_pair(m, all(b + "/leg"), {0.13f, 0.35f, 0}, {0.22f, 0.7f, 0.22f}, 0.7f, 0.5f);
    return m;
}

std::vector<ModelPart> cow_model() {
    return quadruped("cow", {0, 0.65f, 0}, {0.5625f, 0.45f, 0.8f}, {0, 0.9f, -0.5f}, {0.5f, 0.5f, 0.375f}, 0.15f, 0.3f,
                     0.25f, 0.25f, {0.15f, 0.6f, 0.15f}, 0.6f, "cow/leg");
}
std::vector<ModelPart> pig_model() {
    return quadruped("pig", {0, 0.45f, 0}, {0.5625f, 0.4f, 0.8f}, {0, 0.55f, -0.5f}, {0.5f, 0.45f, 0.4f}, 0.15f, 0.15f,
                     0.25f, 0.25f, {0.15f, 0.3f, 0.15f}, 0.3f, "pig/leg");
}
std::vector<ModelPart> sheep_model() {
    return quadruped("sheep", {0, 0.7f, 0}, {0.625f, 0.55f, 0.85f}, {0, 0.85f, -0.5f}, {0.4f, 0.4f, 0.4f}, 0.15f,
                     0.25f, 0.25f, 0.25f, {0.15f, 0.5f, 0.15f}, 0.5f, "sheep/leg");
}
std::vector<ModelPart> hyena_model() {
    // Uses the sheep's layers, and model_of returns it without a retint, so they are shown
    // unchanged.
    return quadruped("sheep", {0, 0.55f, 0}, {0.45f, 0.45f, 0.85f}, {0, 0.7f, -0.5f}, {0.35f, 0.4f, 0.35f}, 0.13f,
                     0.25f, 0.3f, 0.3f, {0.13f, 0.5f, 0.13f}, 0.5f, "sheep/leg");
}
std::vector<ModelPart> goat_model() {
    std::vector<ModelPart> m{box(body_of("sheep"), {0, 0.6f, 0}, {0.4f, 0.42f, 0.7f}),
                             box(head_of("sheep"), {0, 0.72f, -0.45f}, {0.3f, 0.3f, 0.32f})};
    pair(m, head_of("sheep"), {0.1f, 0.95f, -0.36f}, {0.06f, 0.2f, 0.06f});
    m.push_back(box(head_of("sheep"), {0, 0.55f, -0.5f}, {0.06f, 0.13f, 0.05f}));
    legs(m, all("sheep/leg"), 0.13f, 0.25f, 0.25f, 0.25f, {0.11f, 0.5f, 0.11f}, 0.5f);
    return m;
}
std::vector<ModelPart> virurare_model() {
    // All cow layers: a trunk, an upright box and a head on top of it, one small box ahead of the
    // head and one behind the trunk. The two legs are 0.9 high and centred at 0.45, so they end at
    // y 0.
    std::vector<ModelPart> m{box(body_of("cow"), {0, 0.95f, 0.05f}, {0.42f, 0.5f, 0.62f}),
                             box(body_of("cow"), {0, 1.4f, -0.18f}, {0.16f, 0.62f, 0.16f}),
                             box(head_of("cow"), {0, 1.85f, -0.24f}, {0.2f, 0.2f, 0.3f}),
                             box(head_of("cow"), {0, 1.82f, -0.44f}, {0.08f, 0.08f, 0.14f}),
                             box(body_of("cow"), {0, 1.0f, 0.42f}, {0.32f, 0.28f, 0.22f})};
    limb_pair(m, all("cow/leg"), {0.12f, 0.45f, 0.05f}, {0.1f, 0.9f, 0.1f}, 0.9f, 0);
    return m;
}
std::vector<ModelPart> bee_model() {
    std::vector<ModelPart> m{box(all("bee/body"), {0, 0.55f, 0}, {0.3f, 0.3f, 0.4f}),
                             box(all("bee/head"), {0, 0.55f, -0.28f}, {0.2f, 0.2f, 0.16f})};
    // The wings are plain boxes, so no part of this model has a phase or a joint.
    pair(m, all("chicken/wing"), {0.13f, 0.73f, 0}, {0.02f, 0.04f, 0.28f});
    m.push_back(box(all("bee/head"), {0, 0.55f, 0.24f}, {0.05f, 0.05f, 0.1f}));
    return m;
}
std::vector<ModelPart> fish_model() {
    return {box(all("squid/body"), {0, 0.15f, 0.05f}, {0.1f, 0.11f, 0.2f}),
            box(all("squid/body"), {0, 0.15f, -0.2f}, {0.03f, 0.13f, 0.08f})};
}
std::vector<ModelPart> shark_model() {
    return {box(all("squid/body"), {0, 0.45f, 0.1f}, {0.28f, 0.3f, 0.62f}),
            box(all("squid/body"), {0, 0.85f, 0.05f}, {0.05f, 0.22f, 0.18f}),
            box(all("squid/body"), {0, 0.45f, -0.62f}, {0.06f, 0.34f, 0.14f})};
}

// Look-alike kinds: their first own layer and how the copied layers map onto it.
struct Variant {
    // The remap has to name the layers that this kind's model is built from.
    MobType copies;
    std::string_view base;
    // Old texture key and the offset of its replacement from the layer of base; layers not named
    // here stay as they were.
    std::vector<std::pair<std::string, std::uint32_t>> remap;
};

// Relies on the new species' six layers lying next to each other from base on, in the order body
// end, side, top, then head front, side, top. Legs take offset 1, the body side. The leg key is
// separate because a model may borrow its legs: bear_model puts cow boxes on pig legs.
std::vector<std::pair<std::string, std::uint32_t>> six_from(std::string_view s, std::string_view leg) {
    const std::string b = "entity/" + std::string(s);
    return {{b + "/body_end", 0},  {b + "/body_side", 1}, {b + "/body_top", 2},
            {b + "/head_front", 3}, {b + "/head_side", 4}, {b + "/head_top", 5},
            {"entity/" + std::string(leg), 1}};
}

// Row i belongs to the MobType with value 21 + i, and model_of and retint both index it that way.
// Rows must therefore keep the enum's order, and a new row also needs the upper bound in retint
// raised. The wolf and rabbit rows use sheep keys and the horse rows cow keys because those models
// are built from them.
const std::array<Variant, 9>& variants() {
    static const std::array<Variant, 9> table = [] {
        auto sheep = six_from("sheep", "sheep/leg");
        auto cow = six_from("cow", "cow/leg");
        auto bear = six_from("cow", "pig/leg");
        return std::array<Variant, 9>{{
            {MobType::Squid, "entity/glow_squid/body", {{"entity/squid/body", 0}}},
            {MobType::Wolf, "entity/fox/body_end", sheep},
            {MobType::Bear, "entity/polar_bear/body_end", bear},
            {MobType::Horse, "entity/reindeer/body_end", cow},
            {MobType::Wolf, "entity/cat/body_end", sheep},
            {MobType::Chicken,
             "entity/parrot/body",
             {{"entity/chicken/body", 0}, {"entity/chicken/head", 1}, {"entity/chicken/leg", 2}, {"entity/chicken/wing", 3}}},
            {MobType::Horse, "entity/donkey/body_end", cow},
            {MobType::Horse, "entity/mule/body_end", cow},
            {MobType::Rabbit, "entity/crab/body_end", sheep},
        }};
    }();
    return table;
}

std::vector<ModelPart> model_of(MobType kind) {
    using T = MobType;
    switch (kind) {
        case T::Cow: return cow_model();
        case T::Chicken: return chicken_model();
        case T::Pig: return pig_model();
        case T::Sheep: return sheep_model();
        case T::Villager:
        case T::Brigand:
        case T::Marauder:
        case T::Berserker:
        case T::Knight: return villager_model();
        case T::Peddler: return humanoid("wandering_villager");
        case T::Wolf: return wolf_model();
        case T::Horse: return horse_model();
        case T::Rabbit: return rabbit_model();
        case T::Goat: return goat_model();
        case T::Bee: return bee_model();
        case T::Squid: return squid_model();
        case T::Virurare: return virurare_model();
        case T::Bear: return bear_model();
        case T::Hyena: return hyena_model();
        case T::Fish: return fish_model();
        case T::Shark: return shark_model();
        default: {
            // Kinds without a case of their own land here and must have values 21 to 29 to index
            // the table. The table copies only kinds that have a case, so the recursion goes one
            // level deep.
            const Variant& v = variants()[static_cast<std::size_t>(kind) - 21];
            return retint(kind, model_of(v.copies));
        }
    }
}

using P3 = std::array<float, 3>;

}  // namespace

// The leg key has to match the one passed to six_from for the bear row; otherwise the look-alike
// would keep the pig's leg layer.
std::vector<ModelPart> bear_model() {
    return quadruped("cow", {0, 0.85f, 0}, {0.85f, 0.65f, 1.05f}, {0, 1.1f, -0.65f}, {0.65f, 0.55f, 0.5f}, 0.25f, 0.4f,
                     0.35f, 0.35f, {0.25f, 0.8f, 0.25f}, 0.8f, "pig/leg");
}

// Built from the sheep's body, head and leg layers alone, which is what the remap of its two
// look-alikes expects; a box with another key would keep that layer in them.
std::vector<ModelPart> wolf_model() {
    std::vector<ModelPart> m{box(body_of("sheep"), {0, 0.62f, 0}, {0.4f, 0.42f, 0.8f}),
                             box(head_of("sheep"), {0, 0.78f, -0.5f}, {0.32f, 0.34f, 0.34f}),
                             box(head_of("sheep"), {0, 0.72f, -0.72f}, {0.16f, 0.16f, 0.2f})};
    pair(m, head_of("sheep"), {0.1f, 1.0f, -0.42f}, {0.08f, 0.13f, 0.05f});
    m.push_back(box(body_of("sheep"), {0, 0.72f, 0.5f}, {0.13f, 0.13f, 0.3f}));
    legs(m, all("sheep/leg"), 0.13f, 0.25f, 0.28f, 0.28f, {0.12f, 0.5f, 0.12f}, 0.5f);
    return m;
}

std::vector<ModelPart> horse_model() {
    std::vector<ModelPart> m{box(body_of("cow"), {0, 1.15f, 0.05f}, {0.45f, 0.5f, 1.1f}),
                             box(body_of("cow"), {0, 1.5f, -0.5f}, {0.28f, 0.5f, 0.3f}),
                             box(head_of("cow"), {0, 1.7f, -0.68f}, {0.3f, 0.32f, 0.5f})};
    legs(m, all("cow/leg"), 0.16f, 0.5f, 0.4f, 0.45f, {0.16f, 1.0f, 0.16f}, 1.0f);
    return m;
}

std::vector<ModelPart> squid_model() {
    std::vector<ModelPart> m{box(all("squid/body"), {0, 0.7f, 0}, {0.42f, 0.5f, 0.42f}),
                             box(all("squid/body"), {0, 0.42f, 0}, {0.44f, 0.18f, 0.44f})};
    // These four are plain boxes, not limbs, so they have no phase and no joint at their top.
    for (P3 c : {P3{-0.13f, 0.18f, -0.13f}, P3{0.13f, 0.18f, -0.13f}, P3{-0.13f, 0.18f, 0.13f}, P3{0.13f, 0.18f, 0.13f}})
        m.push_back(box(all("squid/body"), c, {0.08f, 0.4f, 0.08f}));
    return m;
}

std::vector<ModelPart> rabbit_model() {
    std::vector<ModelPart> m{box(body_of("sheep"), {0, 0.22f, 0.05f}, {0.2f, 0.2f, 0.34f}),
                             box(head_of("sheep"), {0, 0.3f, -0.18f}, {0.2f, 0.2f, 0.18f})};
    pair(m, head_of("sheep"), {0.06f, 0.5f, -0.16f}, {0.06f, 0.22f, 0.04f});
    m.push_back(box(body_of("sheep"), {0, 0.24f, 0.24f}, {0.09f, 0.09f, 0.06f}));
    limb_pair(m, all("sheep/leg"), {0.07f, 0.09f, -0.12f}, {0.07f, 0.18f, 0.07f}, 0.18f, 0);
    // Starting at 0.5 where the front pair starts at 0 puts diagonal legs in step, as legs() does.
    limb_pair(m, all("sheep/leg"), {0.08f, 0.1f, 0.16f}, {0.09f, 0.2f, 0.12f}, 0.2f, 0.5f);
    return m;
}

std::vector<ModelPart> chicken_model() {
    Faces head = all("chicken/body");
    // Index 5 is the -Z face, the side towards which the head sits; the other five keep the body
    // layer.
    head[5] = entity_key("chicken/head");
    std::vector<ModelPart> m{box(all("chicken/body"), {0, 0.3f, 0}, {0.375f, 0.25f, 0.375f}),
                             box(head, {0, 0.55f, -0.15f}, {0.19f, 0.19f, 0.19f})};
    pair(m, all("chicken/wing"), {0.25f, 0.3f, 0}, {0.0625f, 0.2f, 0.25f});
    limb_pair(m, all("chicken/leg"), {0.06f, 0.1f, 0}, {0.06f, 0.2f, 0.06f}, 0.2f, 0);
    return m;
}

std::vector<ModelPart> villager_model() { return humanoid("villager"); }

std::vector<ModelPart> tavrik_model() {
    Faces head = all("tavrik/head_side");
    head[4] = entity_key("tavrik/head_front");
    std::vector<ModelPart> m{box(all("villager/body"), {0, 1.05f, 0}, {0.58f, 0.9f, 0.32f}),
                             box(head, {0, 1.66f, 0}, {0.58f, 0.58f, 0.58f})};
    limb_pair(m, all("villager/body"), {0.42f, 1.05f, 0}, {0.24f, 0.82f, 0.24f}, 1.42f, 0);
    limb_pair(m, all("villager/leg"), {0.13f, 0.35f, 0}, {0.22f, 0.7f, 0.22f}, 0.7f, 0.5f);
    // The back panel spans z -0.24 to -0.16 and so touches the back of the body at -0.16. The trim
    // ends at z 0.195, standing out 0.035 from the body's +Z face at 0.16.
    m.push_back(box(all("villager/body"), {0, 0.95f, -0.2f}, {0.62f, 1.15f, 0.08f}));
    m.push_back(box(all("tavrik/trim"), {0, 1.34f, 0.17f}, {0.12f, 0.12f, 0.05f}));
    return m;
}

// Built during static initialisation, as is PLAYER_MODEL below, so texture_layer_of must already
// work then, and a missing key aborts the program at startup.
const std::vector<ModelPart> TAVRIK_MODEL = tavrik_model();

const std::vector<ModelPart> PLAYER_MODEL = [] {
    auto retired = [](int n) {
        const std::uint32_t l = key("_retired/" + std::to_string(n));
        return Faces{l, l, l, l, l, l};
    };
    // The avatar code takes these parts by index, so their order is fixed. Legs run from 0 to
    // 0.625, the body on to 1.325 and the head to 1.825; the head pitches about its lower edge.
    // The skin path draws with the player's skin layer and does not read the face layers set here.
    std::vector<ModelPart> m{ModelPart{retired(201), {0, 1.575f, 0}, {0.5f, 0.5f, 0.5f}, {0, 1.325f, 0}, 0, false, true},
                             box(retired(202), {0, 0.975f, 0}, {0.5f, 0.7f, 0.25f})};
    m.push_back(limb(retired(203), {-0.375f, 1.05f, 0}, {0.25f, 0.7f, 0.25f}, 1.4f, 0));
    m.push_back(limb(retired(204), {0.375f, 1.05f, 0}, {0.25f, 0.7f, 0.25f}, 1.4f, 0.5f));
    m.push_back(limb(retired(205), {-0.125f, 0.3125f, 0}, {0.25f, 0.625f, 0.25f}, 0.625f, 0.5f));
    m.push_back(limb(retired(206), {0.125f, 0.3125f, 0}, {0.25f, 0.625f, 0.25f}, 0.625f, 0));
    return m;
}();

// All models are built on the first call and kept until the program ends, so the spans stay valid
// and need no copy. That call resolves the texture keys of every kind, so one missing key aborts
// it whichever kind was asked for. A value outside the table gives an empty span.
std::span<const ModelPart> mob_model(MobType kind) {
    static const std::array<std::vector<ModelPart>, MOB_TYPE_COUNT> MODEL_CACHE = [] {
        std::array<std::vector<ModelPart>, MOB_TYPE_COUNT> cache;
        for (std::uint32_t i = 0; i < MOB_TYPE_COUNT; ++i) cache[i] = model_of(static_cast<MobType>(i));
        return cache;
    }();
    const auto i = static_cast<std::size_t>(kind);
    return i < MODEL_CACHE.size() ? std::span<const ModelPart>(MODEL_CACHE[i]) : std::span<const ModelPart>{};
}

// Kinds outside 21 to 29 get their model back unchanged. For the rest, each old key becomes a
// layer number and is swapped for base plus its offset: in the reindeer row, cow/body_side turns
// into the layer right after reindeer/body_end.
std::vector<ModelPart> retint(MobType kind, std::vector<ModelPart> model) {
    const auto i = static_cast<std::size_t>(kind);
    if (i < 21 || i >= 30) return model;
    const Variant& v = variants()[i - 21];
    const std::uint32_t base = key(v.base);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> remap;
    for (const auto& [old, offset] : v.remap) remap.emplace_back(key(old), base + offset);
    for (ModelPart& part : model)
        for (std::uint32_t& layer : part.face_layers)
            for (const auto& [from, to] : remap)
                if (layer == from) {
                    layer = to;
                    // One swap per face: without the break, a new layer that equals a later old
                    // one would be swapped a second time.
                    break;
                }
    return model;
}

std::uint32_t material_texture(MaterialId material) {
    static const std::array<std::uint32_t, MATERIAL_COUNT> LAYERS = [] {
        std::array<std::uint32_t, MATERIAL_COUNT> out{};
        // MATERIAL_KEYS has to follow the order of MaterialId, because the value is used as the
        // index.
        for (std::uint32_t i = 0; i < MATERIAL_COUNT; ++i) out[i] = key(MATERIAL_KEYS[i]);
        return out;
    }();
    const auto i = static_cast<std::size_t>(material);
    // A material outside the range gets layer 0.
    return i < LAYERS.size() ? LAYERS[i] : 0;
}

// Two triangles, a b c and a c d, sharing the diagonal from a to c. The second texture coordinate
// is 1 at a and b, which are the lower edge on the side faces of a box.
void push_textured_quad(std::vector<Vertex>& out, std::uint32_t layer, P3 normal, P3 a, P3 b, P3 c, P3 d) {
    const std::size_t at = out.size();
    out.resize(at + 6);
    // Taken after the resize, which may move the storage.
    Vertex* v = out.data() + at;
    v[0] = Vertex{a, normal, layer, {0, 1}, 1.0f, 0.0f};
    v[1] = Vertex{b, normal, layer, {1, 1}, 1.0f, 0.0f};
    v[2] = Vertex{c, normal, layer, {1, 0}, 1.0f, 0.0f};
    v[3] = v[0];
    v[4] = v[2];
    v[5] = Vertex{d, normal, layer, {0, 0}, 1.0f, 0.0f};
}

// r holds two opposite corners of the skin area, (r[0], r[1]) and (r[2], r[3]). Corner a takes
// r[2], so the picture runs the other way across the face than in push_textured_quad; the
// triangles are the same.
void push_skin_quad(std::vector<Vertex>& out, P3 normal, P3 a, P3 b, P3 c, P3 d, std::array<float, 4> r,
                    std::uint32_t layer) {
    auto v = [&](P3 p, float u, float w) { out.push_back(Vertex{p, normal, layer, {u, w}, 1.0f, 1.0f}); };
    v(a, r[2], r[3]);
    v(b, r[0], r[3]);
    v(c, r[0], r[1]);
    v(a, r[2], r[3]);
    v(c, r[0], r[1]);
    v(d, r[2], r[1]);
}

namespace {

constexpr std::array<P3, 6> NORMALS = {{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};

// Corner indices into a box's 8 corners (bit 0 x, bit 1 y, bit 2 z), per face.
constexpr std::array<std::array<int, 4>, 6> FACE_CORNERS = {{
    {1, 5, 7, 3},  // +X: (x1,y0,z0) (x1,y0,z1) (x1,y1,z1) (x1,y1,z0)
    {4, 0, 2, 6},  // -X
    {2, 3, 7, 6},  // +Y
    {4, 5, 1, 0},  // -Y
    {5, 4, 6, 7},  // +Z
    {0, 1, 3, 2},  // -Z
}};

// FACE_CORNERS goes round each face in the same sense, clockwise from outside in right-handed
// axes, starting on the lower edge for the four sides. Reordering one face would turn its
// triangles over or rotate its texture.
void emit_faces(std::vector<Vertex>& out, const std::array<P3, 8>& corners, const Faces& layers) {
    for (std::size_t f = 0; f < 6; ++f) {
        const auto& c = FACE_CORNERS[f];
        push_textured_quad(out, layers[f], NORMALS[f], corners[c[0]], corners[c[1]], corners[c[2]], corners[c[3]]);
    }
}

std::array<P3, 8> box_corners(P3 lo, P3 hi) {
    std::array<P3, 8> c{};
    // Corner 5 has bits 0 and 2 set and so takes hi x, lo y and hi z. lo must be the smaller end
    // on each axis; swapping one axis would turn the box inside out.
    for (int i = 0; i < 8; ++i) c[i] = {i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]};
    return c;
}

}  // namespace

void push_box_faces(std::vector<Vertex>& out, P3 lo, P3 hi, const Faces& layers) {
    emit_faces(out, box_corners(lo, hi), layers);
}

// The order of steps matters: scale in the model's frame, pose about the pivot, yaw about the
// vertical through the model's origin, and the move to position last. A yaw before the pose would
// leave the pivot and the X axis pointing the wrong way for the limbs.
void build_part_vertices(std::vector<Vertex>& out, const ModelPart& part, P3 position, const PartPose& pose,
                         const std::optional<Faces>& faces, float yaw, float scale) {
    P3 lo{}, hi{};
    for (int i = 0; i < 3; ++i) {
        const float c = part.centre[i] * scale, h = part.size[i] * scale / 2;
        lo[i] = c - h;
        hi[i] = c + h;
    }
    auto corners = box_corners(lo, hi);
    // The swings flag is not read here, so the caller leaves the swing at 0 for parts that should
    // keep still.
    float a = pose.angle_override.value_or(pose.swing);
    if (part.pitches_with_head) a += pose.head_pitch;
    if (std::abs(a) > 0.001f) {
        // The pivot is scaled with the box, or a resized limb would come away from its joint.
        const float py = part.pivot[1] * scale, pz = part.pivot[2] * scale;
        const float ca = std::cos(a), sa = std::sin(a);
        for (P3& p : corners) {
            // For a cow leg with its pivot at y 0.6 and an angle of 0.5, a point straight below at
            // y 0 has dy -0.6 and moves to y 0.07 and 0.29 towards -Z.
            const float dy = p[1] - py, dz = p[2] - pz;
            p[1] = py + dy * ca - dz * sa;
            p[2] = pz + dy * sa + dz * ca;
        }
    }
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    for (P3& p : corners) {
        const float x = p[0], z = p[2];
        p = {x * cy - z * sy + position[0], p[1] + position[1], x * sy + z * cy + position[2]};
    }
    // Layers passed in faces replace the part's own on all six sides and leave the shared model
    // untouched.
    emit_faces(out, corners, faces.value_or(part.face_layers));
}

}  // namespace morvatel
