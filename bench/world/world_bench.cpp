/*
 * Times block access through the world and the conversion of one chunk to and from bytes. Encode,
 * decode and a plain memcpy report throughput over the same CHUNK_BYTES, so the copy serves as the
 * yardstick for the other two. Inputs are built before each timed loop.
 */
#include <benchmark/benchmark.h>

#include <cstring>

#include "world/world.hpp"

namespace morvatel {
namespace {

// 16 columns of 16x96x16 blocks.
void BM_SetGetBlockArea(benchmark::State& state) {
    // Kept across iterations, so after the first pass the writes hit cells that already hold 1.
    World w;
    for (auto _ : state) {
        for (int cx = 0; cx < 4; ++cx)
            for (int cz = 0; cz < 4; ++cz)
                for (int y = 0; y < 96; ++y)
                    for (int z = 0; z < 16; ++z)
                        for (int x = 0; x < 16; ++x) w.set_block(cx * 16 + x, y, cz * 16 + z, 1);
        // Summing gives the reads a result that has to be computed: 393,216 in each pass.
        std::uint64_t sum = 0;
        for (int cx = 0; cx < 4; ++cx)
            for (int cz = 0; cz < 4; ++cz)
                for (int y = 0; y < 96; ++y)
                    for (int z = 0; z < 16; ++z)
                        for (int x = 0; x < 16; ++x) sum += w.get_block(cx * 16 + x, y, cz * 16 + z);
        benchmark::DoNotOptimize(sum);
    }
    // 16 columns of 16 × 96 × 16 cells, doubled because each cell is set once and read once:
    // 786,432 items an iteration.
    state.SetItemsProcessed(state.iterations() * 16 * 16 * 96 * 16 * 2);
}
BENCHMARK(BM_SetGetBlockArea);

void BM_ChunkEncode(benchmark::State& state) {
    Chunk c;
    // Ids run from 0 to 315, so some need the high byte of their 16 bits.
    for (std::size_t i = 0; i < CHUNK_CELLS; ++i) c.blocks[i] = static_cast<std::uint16_t>(i % 316);
    std::vector<std::uint8_t> out(CHUNK_BYTES);
    for (auto _ : state) {
        // The span has a fixed extent, so the buffer must be exactly CHUNK_BYTES long.
        c.write_bytes(std::span<std::uint8_t, CHUNK_BYTES>(out.data(), CHUNK_BYTES));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * CHUNK_BYTES);
}
BENCHMARK(BM_ChunkEncode);

void BM_ChunkDecode(benchmark::State& state) {
    Chunk c;
    auto bytes = c.as_bytes();
    for (auto _ : state) {
        auto back = Chunk::from_bytes(bytes);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(state.iterations() * CHUNK_BYTES);
}
BENCHMARK(BM_ChunkDecode);

void BM_MemcpyBaseline(benchmark::State& state) {
    std::vector<std::uint8_t> a(CHUNK_BYTES, 1), b(CHUNK_BYTES);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), CHUNK_BYTES);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(state.iterations() * CHUNK_BYTES);
}
BENCHMARK(BM_MemcpyBaseline);

}  // namespace
}  // namespace morvatel
