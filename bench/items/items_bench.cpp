#include <benchmark/benchmark.h>

#include "items/crafting.hpp"

namespace morvatel {
namespace {

using crafting::CraftSlot;

void BM_MatchRecipe3x3(benchmark::State& state) {
    // A chest ring: one of the last 3x3 recipes the matcher reaches.
    const CraftSlot p = CraftSlot::block(9);
    crafting::Grid grid = {p, p, p, p, CraftSlot::empty(), p, p, p, p};
    benchmark::DoNotOptimize(crafting::match_recipe(grid));
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid);
        auto got = crafting::match_recipe(grid);
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(BM_MatchRecipe3x3);

void BM_MatchRecipeNoMatch(benchmark::State& state) {
    const CraftSlot s = CraftSlot::material(MaterialId::Stick);
    crafting::Grid grid = {s, s, s, s, s, s, s, s, CraftSlot::block(1)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid);
        auto got = crafting::match_recipe(grid);
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(BM_MatchRecipeNoMatch);

}  // namespace
}  // namespace morvatel
