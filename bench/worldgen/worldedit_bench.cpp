/*
 * Times three world-building jobs with Google Benchmark: village and hideout steps on columns
 * where they place nothing, the parsing of a gzipped schematic, and a fill of two million cells.
 * Each benchmark prepares its input before the timed loop, so the search for empty columns and the
 * packing stay out of the result. The schematic is built in memory, so no fixture file is needed.
 */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "world/block_ids.hpp"
#include "world/world.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/hideouts.hpp"
#include "worldgen/region_tools.hpp"
#include "worldgen/schem.hpp"
#include "worldgen/villages.hpp"

namespace morvatel {
namespace {

// The village and hideout steps on columns that hold neither (the usual
// case). Goal: under 0.1 ms, so a column with every step stays under 2 ms.
void BM_VillageAndHideoutStepsOnEmptyColumn(benchmark::State& state) {
    BiomeGenerator gen(42);
    std::vector<std::pair<std::int32_t, std::int32_t>> empty;
    for (std::int32_t cx = -200; cx < 200 && empty.size() < 64; cx += 3) {
        // A fresh world for each probe, so what one column places cannot make the next one look
        // occupied.
        World probe;
        village_gen::village_column_step(probe, cx, 7, gen);
        brigand_hideout_gen::hideout_column_step(probe, cx, 7, gen);
        if (probe.chunks.empty() && probe.village_anchors.empty() && probe.hideouts.empty()) empty.push_back({cx, 7});
    }
    World world;
    std::size_t i = 0;
    for (auto _ : state) {
        auto [cx, cz] = empty[i++ % empty.size()];
        village_gen::village_column_step(world, cx, cz, gen);
        brigand_hideout_gen::hideout_column_step(world, cx, cz, gen);
    }
}
BENCHMARK(BM_VillageAndHideoutStepsOnEmptyColumn)->Unit(benchmark::kMicrosecond);

std::vector<std::uint8_t> big_schematic() {
    std::vector<std::uint8_t> b;
    // High byte first, as NBT stores numbers: 255 goes out as 0, 255.
    auto u16 = [&](std::uint16_t v) { b.push_back(static_cast<std::uint8_t>(v >> 8)), b.push_back(v & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(static_cast<std::uint16_t>(v >> 16)), u16(v & 0xFFFF); };
    auto name = [&](std::string_view s) {
        u16(static_cast<std::uint16_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    };
    b.push_back(10), name("");
    for (auto [k, v] : {std::pair{"Width", 255}, {"Height", 64}, {"Length", 255}}) b.push_back(2), name(k), u16(v);
    b.push_back(10), name("Palette");
    const char* names[] = {"minecraft:air", "minecraft:stone", "minecraft:oak_planks", "minecraft:glass"};
    for (std::uint32_t i = 0; i < 4; ++i) b.push_back(3), name(names[i]), u32(i);
    b.push_back(0);
    const std::uint32_t cells = 255u * 64u * 255u;
    b.push_back(7), name("BlockData"), u32(cells);
    // Indices below 128 take one byte each as varints, so the array length equals the 4,161,600
    // cells. The i / 255 term shifts the pattern from row to row: cell 0 gets 0, cell 1 gets 3,
    // cell 255 gets 2.
    for (std::uint32_t i = 0; i < cells; ++i) b.push_back(static_cast<std::uint8_t>((i * 7 + i / 255) % 4));
    b.push_back(0);
    // compressBound allows for the zlib wrapper; the extra 64 bytes cover the larger gzip one, so
    // a single deflate call with Z_FINISH can complete.
    uLongf out_len = compressBound(static_cast<uLong>(b.size())) + 64;
    std::vector<std::uint8_t> gz(out_len);
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = b.data();
    z.avail_in = static_cast<uInt>(b.size());
    z.next_out = gz.data();
    z.avail_out = static_cast<uInt>(gz.size());
    deflate(&z, Z_FINISH);
    gz.resize(z.total_out);
    deflateEnd(&z);
    return gz;
}

// Goal: under 0.5 s.
void BM_ParseLargestSchematic(benchmark::State& state) {
    auto file = big_schematic();
    for (auto _ : state) {
        auto plan = schematic::parse_schem(file, "big");
        if (!plan) state.SkipWithError(plan.error().c_str());
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_ParseLargestSchematic)->Unit(benchmark::kMillisecond);

// Goal: under 0.2 s for the largest box the command fills.
void BM_RegionSetTwoMillionCells(benchmark::State& state) {
    World world;
    // Thirteen 16-block columns a side reach from 0 to 207, covering the box's x up to 199 and z
    // up to 99.
    for (std::int32_t cx = 0; cx < 13; ++cx)
        for (std::int32_t cz = 0; cz < 13; ++cz) world.mark_column_loaded(cx, cz);
    std::uint16_t block = block::STONE;
    for (auto _ : state) {
        auto n = worldedit::region_set(world, {0, 0, 0}, {199, 99, 99}, block);
        // Swaps stone and dirt so that each pass writes a different block from the one the last
        // pass left.
        block = block == block::STONE ? block::DIRT : block::STONE;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_RegionSetTwoMillionCells)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvatel

