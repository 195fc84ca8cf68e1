/*
 * Times the crafting matcher on three full-size grids that end its search at different points, and
 * the check of whether an inventory can pay for each card in the recipe catalogue. The grids are
 * built once and matched again and again, so only the search is timed.
 */
#include <benchmark/benchmark.h>

#include "items/crafting.hpp"
#include "items/crafting_catalogue.hpp"

namespace morvatel {
namespace {

using crafting::CraftSlot;

void BM_MatchRecipe3x3(benchmark::State& state) {
    // A chest ring: one of the last 3x3 recipes the matcher reaches.
    const CraftSlot p = CraftSlot::block(9);
    crafting::Grid grid = {p, p, p, p, CraftSlot::empty(), p, p, p, p};
    // Matched once before the loop, so work done only on a first call stays out of the timing.
    benchmark::DoNotOptimize(crafting::match_recipe(grid));
    for (auto _ : state) {
        // The compiler must assume the grid may have changed here, so it can't move the match out
        // of the loop.
        benchmark::DoNotOptimize(grid);
        auto got = crafting::match_recipe(grid);
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(BM_MatchRecipe3x3);

void BM_MatchRecipeNoMatch(benchmark::State& state) {
    const CraftSlot s = CraftSlot::material(MaterialId::Stick);
    // Eight sticks and a block in the last slot: with no match there is no early hit to stop the
    // search.
    crafting::Grid grid = {s, s, s, s, s, s, s, s, CraftSlot::block(1)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid);
        auto got = crafting::match_recipe(grid);
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(BM_MatchRecipeNoMatch);

void BM_MatchRecipeFamily(benchmark::State& state) {
    // A leather chestplate: a family, reached after every literal recipe.
    const CraftSlot l = CraftSlot::material(MaterialId::Leather);
    crafting::Grid grid = {l, CraftSlot::empty(), l, l, l, l, l, l, l};
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid);
        auto got = crafting::match_recipe(grid);
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(BM_MatchRecipeFamily);

// The recipe book colours every card each frame.
void BM_CanCraftEveryCard(benchmark::State& state) {
    Inventory inv;
    // Each slot gets ten of a material, stepping by three and wrapping at the count: slots 0, 1
    // and 2 ask for ids 0, 3 and 6.
    for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i)
        inv.slots[i] = ItemStack{Item::material(static_cast<MaterialId>(i * 3 % MATERIAL_COUNT)), 10};
    const auto& cards = crafting_catalogue::catalogue();
    for (auto _ : state) {
        unsigned n = 0;
        // Summing the answers makes each check count towards a result that is used.
        for (const auto& c : cards) n += crafting_catalogue::can_craft(inv, c);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CanCraftEveryCard);

}  // namespace
}  // namespace morvatel
