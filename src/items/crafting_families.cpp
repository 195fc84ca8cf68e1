// Recipe families: one shape, many ingredients, the result picked from the
// ingredient (tools by head, armour by plate, dyed goods by dye, salting).
#include <array>
#include <optional>
#include <utility>

#include "items/crafting.hpp"
#include "items/material.hpp"
#include "world/block.hpp"

namespace morvatel::crafting {

namespace families_detail {

using M = MaterialId;
using C = CraftSlot;

// Block ids looked up by name once and then compared as numbers. Each pair in planks_to_post holds
// the planks' id first and the id of the post they make second.
struct BlockIds {
    std::uint16_t oak_planks, cobblestone, blueprint_paper, cornflower, field_poppy, buttercup;
    std::array<std::pair<std::uint16_t, std::uint16_t>, 7> planks_to_post;
};

// The function-local static is filled on the first call and shared by every later one, so the
// registry is built once here and not for each grid. A name the registry does not know becomes id
// 0.
const BlockIds& ids() {
    static const BlockIds b = [] {
        const BlockRegistry reg;
        auto id = [&](const char* n) { return reg.id_of(std::string("rivoder:") + n).value_or(0); };
        BlockIds out{};
        out.oak_planks = id("oak_planks");
        out.cobblestone = id("cobblestone");
        out.blueprint_paper = id("blueprint_paper");
        out.cornflower = id("cornflower");
        out.field_poppy = id("field_poppy");
        out.buttercup = id("buttercup");
        const char* woods[] = {"oak", "birch", "spruce", "jungle", "acacia", "dark_oak", "rubber"};
        for (std::size_t i = 0; i < 7; ++i) {
            std::string w = woods[i];
            // Oak's post is named plain "fence_post", while the others carry their wood, such as
            // "birch_fence_post", so index 0 has to stay oak.
            out.planks_to_post[i] = {id((w + "_planks").c_str()),
                                     id(i == 0 ? "fence_post" : (w + "_fence_post").c_str())};
        }
        return out;
    }();
    return b;
}

// The box of non-empty cells, read from its top-left corner.
struct Cells {
    // Cells are packed by the box's own width, not by 3. In a box two high and one wide the lower
    // cell is c[1], so at() is only right for y below h and x below w.
    int h = 0, w = 0;
    std::array<CraftSlot, 9> c{};
    CraftSlot at(int y, int x) const { return c[static_cast<std::size_t>(y * w + x)]; }
};

// Cutting the grid down to its box lets a recipe match wherever it is laid. With the box at top 1,
// left 1 and two cells wide, its cell (1, 0) is read from grid index (1 + 1) * 3 + 1 = 7 and
// stored at 1 * 2 + 0 = 2. Where there is no box there is nothing to match.
std::optional<Cells> boxed(const Grid& g) {
    const auto box = bounding_box(g);
    if (!box) return std::nullopt;
    Cells out;
    out.h = box->height;
    out.w = box->width;
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            out.c[static_cast<std::size_t>(y * out.w + x)] = g[static_cast<std::size_t>((box->top + y) * 3 + box->left + x)];
    return out;
}

// A shape as text: 'H' head, 'S' stick, 'R' string, '.' empty, 'X' any
// (checked by the caller); rows of the box joined without separators.
bool shape(const Cells& b, int h, int w, const char* pattern, CraftSlot head, bool mirrored = false) {
    // The size must agree exactly before a cell is read: it keeps the pattern index inside the h *
    // w characters and stops a small shape from matching part of a larger layout.
    if (b.h != h || b.w != w) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Mirroring flips each row and leaves the row order alone. In "HHHS.S", read as HH,
            // HS, .S, the mirrored cell (1, 0) takes character 1 * 2 + 1 = 3, an 'S', so the rows
            // become HH, SH, S. for the other hand.
            char p = pattern[y * w + (mirrored ? w - 1 - x : x)];
            CraftSlot cell = b.at(y, x);
            switch (p) {
                case '.': if (!cell.is_empty()) return false; break;
                case 'H': if (cell != head) return false; break;
                case 'S': if (cell != C::material(M::Stick)) return false; break;
                case 'R': if (cell != C::material(M::String)) return false; break;
                default: break;
            }
        }
    return true;
}

// For lopsided shapes, which may be laid facing either way; symmetric ones can call shape
// directly.
bool shape_either(const Cells& b, int h, int w, const char* pattern, CraftSlot head) {
    return shape(b, h, w, pattern, head, false) || shape(b, h, w, pattern, head, true);
}

// Oak is the only wood accepted here. The result is a tier and not yet a tool; the pattern decides
// the tool.
std::optional<ToolMaterial> head_tier(CraftSlot s) {
    if (s == C::block(ids().oak_planks)) return ToolMaterial::Wood;
    if (s == C::block(ids().cobblestone)) return ToolMaterial::Stone;
    if (s == C::material(M::IronIngot)) return ToolMaterial::Iron;
    if (s == C::material(M::Diamond)) return ToolMaterial::Diamond;
    if (s == C::material(M::Zedaru)) return ToolMaterial::Zedaru;
    return std::nullopt;
}

std::optional<ArmourMaterial> plate(CraftSlot s) {
    // The kind is tested before the cast because id holds block numbers too, and a block that
    // shares a number with a material would otherwise pass as that material.
    if (s.kind != CraftSlot::Kind::Material) return std::nullopt;
    switch (static_cast<M>(s.id)) {
        case M::Leather: return ArmourMaterial::Leather;
        case M::IronIngot: return ArmourMaterial::Iron;
        case M::Diamond: return ArmourMaterial::Diamond;
        case M::Zedaru: return ArmourMaterial::Zedaru;
        case M::Rubber: return ArmourMaterial::Rubber;
        default: return std::nullopt;
    }
}

// dye_colour_index decides which materials count as dyes; blocks are turned away first for the
// same reason as in plate.
std::optional<MaterialId> dye_of(CraftSlot s) {
    if (s.kind != CraftSlot::Kind::Material) return std::nullopt;
    auto m = static_cast<M>(s.id);
    return dye_colour_index(m) ? std::optional(m) : std::nullopt;
}

ItemStack tool(ToolType t, ToolMaterial m) { return {Item::tool_new(t, m), 1}; }
ItemStack mat(M m, std::uint8_t n) { return {Item::material(m), n}; }
ItemStack blk(std::uint16_t id, std::uint8_t n) { return {Item::block(id), n}; }

std::optional<ItemStack> tools(const Cells& b) {
    // Bows: the middle cell alone decides the tier.
    if (shape(b, 3, 3, ".SRSXR.SR", {})) {
        // The pattern reads .SR, SXR, .SR, and shape lets anything stand at X. An empty middle
        // gives the wooden bow and an iron ingot the iron one.
        CraftSlot x = b.at(1, 1);
        if (x.is_empty()) return tool(ToolType::Bow, ToolMaterial::Wood);
        // head_tier would call planks Wood, so without this line they would be spent on the same
        // bow an empty middle already makes.
        if (x == C::block(ids().oak_planks)) return std::nullopt;
        if (auto t = head_tier(x)) return tool(ToolType::Bow, *t);
        return std::nullopt;
    }
    auto t = head_tier(b.at(0, 0).is_empty() && b.w > 1 ? b.at(0, 1) : b.at(0, 0));
    // The patterns below all need a known head, so a grid without one stops here, before *t is
    // read.
    if (!t) return std::nullopt;
    CraftSlot h = b.at(0, 0).is_empty() && b.w > 1 ? b.at(0, 1) : b.at(0, 0);
    // Passing h as the head makes every 'H' cell equal to it, so mixed heads such as two iron
    // ingots and a diamond match nothing.
    if (shape(b, 3, 3, "HHH.S..S.", h)) return tool(ToolType::Pickaxe, *t);
    if (shape_either(b, 3, 2, "HHHS.S", h)) return tool(ToolType::Axe, *t);
    // Sword and shovel are both three-cell columns and differ only in the middle cell: a second
    // head for the sword, a stick for the shovel.
    if (shape(b, 3, 1, "HHS", h)) return tool(ToolType::Sword, *t);
    if (shape(b, 3, 1, "HSS", h)) return tool(ToolType::Shovel, *t);
    if (shape_either(b, 3, 2, "HH.S.S", h)) return tool(ToolType::Hoe, *t);
    return std::nullopt;
}

std::optional<ItemStack> special_tools(const Cells& b) {
    // In these two-cell columns the order counts: flint must lie above the ingot, and the ingot
    // above the blueprint paper.
    if (b.h == 2 && b.w == 1) {
        CraftSlot top = b.at(0, 0), bottom = b.at(1, 0);
        if (top == C::material(M::Flint) && bottom == C::material(M::IronIngot))
            return tool(ToolType::FlintAndSteel, ToolMaterial::Iron);
        if (top == C::material(M::IronIngot) && bottom == C::material(M::IronIngot))
            return tool(ToolType::Shears, ToolMaterial::Iron);
        if (top == C::material(M::Rubber) && bottom == C::material(M::Stick))
            return tool(ToolType::Eraser, ToolMaterial::Wood);
        if (top == C::material(M::IronIngot) && bottom == C::block(ids().blueprint_paper))
            return tool(ToolType::DraftingStamp, ToolMaterial::Wood);
        return std::nullopt;
    }
    // The rod has no head, so an empty slot is passed for it. Its rows are ..S, .SR, S.R and only
    // this facing is accepted.
    if (shape(b, 3, 3, "..S.SRS.R", {})) return tool(ToolType::FishingRod, ToolMaterial::Wood);
    if (shape(b, 3, 3, "S.S.H..S.", C::material(M::Rubber))) return tool(ToolType::Slingshot, ToolMaterial::Wood);
    return std::nullopt;
}

// All four patterns have a plate in the top-left cell, so that cell fixes the material and the
// other plates must equal it.
std::optional<ItemStack> armour(const Cells& b) {
    CraftSlot a = b.at(0, 0);
    auto m = plate(a);
    if (!m) return std::nullopt;
    // A new piece starts with the full durability for its slot and material.
    auto piece = [&](ArmourSlot s) {
        return std::optional(ItemStack{Item::armour(s, *m, armour_max_durability(s, *m)), 1});
    };
    if (shape(b, 2, 3, "HHHH.H", a)) return piece(ArmourSlot::Helmet);
    if (shape(b, 3, 3, "H.HHHHHHH", a)) return piece(ArmourSlot::Chestplate);
    if (shape(b, 3, 3, "HHHH.HH.H", a)) return piece(ArmourSlot::Leggings);
    if (shape(b, 2, 3, "H.HH.H", a)) return piece(ArmourSlot::Boots);
    return std::nullopt;
}

std::optional<ItemStack> fence_posts(const Cells& b) {
    // The rows are HSH twice: four planks and two sticks give three posts. The planks must all be
    // of one wood, as each pass tests a single planks id.
    for (auto [planks, post] : ids().planks_to_post)
        if (shape(b, 2, 3, "HSHHSH", C::block(planks))) return blk(post, 3);
    return std::nullopt;
}

std::optional<ItemStack> raw_dyes(const Cells& b) {
    if (b.h != 1 || b.w != 1) return std::nullopt;
    CraftSlot s = b.at(0, 0);
    if (s == C::block(ids().cornflower)) return mat(M::BlueDye, 1);
    if (s == C::block(ids().field_poppy)) return mat(M::RedDye, 1);
    if (s == C::block(ids().buttercup)) return mat(M::YellowDye, 1);
    if (s == C::material(M::InkSac)) return mat(M::BlackDye, 1);
    if (s == C::material(M::Bonemeal)) return mat(M::WhiteDye, 1);
    return std::nullopt;
}

std::optional<ItemStack> dye_mixes(const Cells& b) {
    if (b.h != 1) return std::nullopt;
    // Flowers can stand in for dyes only in the mixes that list them. Poppy with buttercup makes
    // orange, but poppy with yellow dye has no entry.
    const C poppy = C::block(ids().field_poppy), corn = C::block(ids().cornflower), cup = C::block(ids().buttercup);
    auto d = [](M m) { return C::material(m); };
    if (b.w == 2) {
        struct Pair { C a, b; M out; };
        const Pair pairs[] = {
            {d(M::RedDye), d(M::YellowDye), M::OrangeDye},   {poppy, cup, M::OrangeDye},
            {d(M::BlueDye), d(M::YellowDye), M::GreenDye},   {corn, cup, M::GreenDye},
            {d(M::BlueDye), d(M::RedDye), M::PurpleDye},     {corn, poppy, M::PurpleDye},
            {d(M::RedDye), d(M::WhiteDye), M::PinkDye},      {d(M::WhiteDye), d(M::GreenDye), M::LimeDye},
            {d(M::BlueDye), d(M::WhiteDye), M::LightBlueDye}, {d(M::BlackDye), d(M::WhiteDye), M::GreyDye},
            {d(M::WhiteDye), d(M::GreyDye), M::LightGreyDye}, {d(M::BlueDye), d(M::GreenDye), M::CyanDye},
            {d(M::PurpleDye), d(M::PinkDye), M::MagentaDye},
        };
        // Each pair is listed in one order only; pair_matches_unordered takes care of the other.
        // Two items in give two dyes out.
        for (const auto& p : pairs)
            if (pair_matches_unordered({p.a, p.b}, b.at(0, 0), b.at(0, 1))) return mat(p.out, 2);
        return std::nullopt;
    }
    if (b.w == 3) {
        Row row{b.at(0, 0), b.at(0, 1), b.at(0, 2)};
        if (row_matches_set(row, {d(M::BlueDye), d(M::RedDye), d(M::WhiteDye)})) return mat(M::MagentaDye, 2);
        if (row_matches_set(row, {d(M::BlueDye), d(M::RedDye), d(M::YellowDye)})) return mat(M::BrownDye, 2);
        if (row_matches_set(row, {poppy, corn, cup})) return mat(M::BrownDye, 2);
    }
    return std::nullopt;
}

std::optional<ItemStack> dyed_goods(const Cells& b) {
    // A dye for which the lookup finds no block gives no match instead of an invalid stack.
    auto make = [](std::optional<std::uint16_t> id, std::uint8_t n) -> std::optional<ItemStack> {
        if (!id) return std::nullopt;
        return blk(*id, n);
    };
    const C paper = C::material(M::PapyrusSheet), str = C::material(M::String), stick = C::material(M::Stick);
    if (b.h == 1 && b.w == 2) {
        // Tries the dye at cell i with the paper in the other cell, so either order works and
        // yields three blocks.
        for (int i = 0; i < 2; ++i)
            if (b.at(0, 1 - i) == paper)
                if (auto dye = dye_of(b.at(0, i))) return make(paint_block(*dye), 3);
        return std::nullopt;
    }
    if (b.h == 1 && b.w == 3) {
        C l = b.at(0, 0), m = b.at(0, 1), r = b.at(0, 2);
        // Bunting needs the same dye on both sides of the string; red, string, blue fails l == r.
        // The lantern and the kite below are read strictly left to right, with the dye last.
        if (m == str && l == r)
            if (auto dye = dye_of(l)) return make(bunting_for_dye(*dye), 4);
        if (l == paper && m == stick)
            if (auto dye = dye_of(r)) return make(paper_lantern_for_dye(*dye), 1);
        if (l == C::material(M::Cloth) && m == str)
            if (auto dye = dye_of(r)) return make(kite_for_dye(*dye), 1);
        return std::nullopt;
    }
    // Banner and sail share one column, dye over cloth or canvas over a stick, and the middle cell
    // chooses between them.
    if (b.h == 3 && b.w == 1 && b.at(2, 0) == stick) {
        auto dye = dye_of(b.at(0, 0));
        if (!dye) return std::nullopt;
        if (b.at(1, 0) == C::material(M::Cloth)) return make(banner_for_dye(*dye), 1);
        if (b.at(1, 0) == C::material(M::Canvas)) return make(sail_for_dye(*dye), 1);
    }
    return std::nullopt;
}

std::optional<ItemStack> salting(const Cells& b) {
    if (b.h != 1 || b.w != 2) return std::nullopt;
    static constexpr std::pair<M, M> SALTED[] = {
        {M::RawBeef, M::SaltCuredBeef},           {M::RawPorkchop, M::SaltCuredPorkchop},
        {M::RawMutton, M::SaltCuredMutton},       {M::RawChicken, M::SaltCuredChicken},
        {M::RawRabbit, M::SaltCuredRabbit},       {M::RawVirurareMeat, M::SaltCuredVirurareMeat},
        {M::Bread, M::SeasonedBread},             {M::BakedPotato, M::SeasonedBakedPotato},
        {M::BakedCarrot, M::SeasonedBakedCarrot}, {M::BakedCorn, M::SeasonedBakedCorn},
        {M::CookedBeef, M::SeasonedCookedBeef},   {M::CookedPorkchop, M::SeasonedCookedPorkchop},
        {M::CookedMutton, M::SeasonedCookedMutton}, {M::CookedChicken, M::SeasonedCookedChicken},
        {M::CookedRabbit, M::SeasonedCookedRabbit},
    };
    // Each food appears once in the table, so the order of its rows does not affect the outcome.
    for (auto [food, out] : SALTED)
        if (pair_matches_unordered({C::material(M::Salt), C::material(food)}, b.at(0, 0), b.at(0, 1)))
            return mat(out, 1);
    return std::nullopt;
}

}  // namespace families_detail

std::optional<ItemStack> match_family(const Grid& grid) {
    using namespace families_detail;
    auto box = boxed(grid);
    if (!box) return std::nullopt;
    // The first family to answer wins. Two iron ingots in a column pass through tools, whose
    // patterns are all three rows high, and become shears in special_tools. A new family needs the
    // same signature and a place in this list.
    for (auto* family : {tools, special_tools, armour, fence_posts, raw_dyes, dye_mixes, dyed_goods, salting})
        if (auto out = family(*box)) return out;
    return std::nullopt;
}

}  // namespace morvatel::crafting
