// Designs and creatures made of blocks: giving 3,200 design pictures their
// layers, baking a sculpt, and building the vertices of 100 creatures.
#include <benchmark/benchmark.h>

#include <random>

#include "models/rigged_model.hpp"
#include "render/micro_model.hpp"
#include "world/block.hpp"
#include "world/designs.hpp"

namespace {

using namespace morvatel;

// 200 blocks with 16 designs each; every other design repeats a picture.
OverrideRegistry full_wardrobe() {
    OverrideRegistry r;
    for (std::uint16_t b = 1; b <= 200; ++b) {
        DesignLibrary lib;
        for (std::uint32_t i = 0; i < 16; ++i) {
            NamedDesign d;
            const std::uint32_t colour = i % 2 == 0 ? 0xff000000u | (b << 8) | i : 0xff0000ffu;
            d.faces = AuthoredFaces::solid(colour);
            for (std::uint8_t f = 0; f < 6; ++f) d.faces->faces[f][0] = f;  // six pictures, not one
            lib.push_design(std::move(d));
        }
        // Half the blocks wear a picture of their own, half the shared one.
        lib.active = lib.designs[b % 16].id;
        r.set.block_designs.emplace_back(b, std::move(lib));
    }
    return r;
}

void BM_RebuildLayers3200Pictures(benchmark::State& state) {
    OverrideRegistry r = full_wardrobe();
    for (auto _ : state) {
        r.rebuild_layers(FIRST_DESIGN_LAYER);
        benchmark::DoNotOptimize(r.pixels.data());
    }
    state.counters["layers"] = static_cast<double>(r.pixels.size());
}
BENCHMARK(BM_RebuildLayers3200Pictures)->Unit(benchmark::kMillisecond);

void BM_BakeRandomSculpt16(benchmark::State& state) {
    static const BlockRegistry blocks;
    std::mt19937 rng(7);
    MicroModelData m;
    for (std::uint8_t y = 0; y < 16; ++y)
        for (std::uint8_t z = 0; z < 16; ++z)
            for (std::uint8_t x = 0; x < 16; ++x)
                if (rng() % 2) m.voxels.push_back({x, y, z, static_cast<std::uint16_t>(1 + rng() % 8)});
    for (auto _ : state) benchmark::DoNotOptimize(bake_micro_model(m, blocks).vertices.size());
}
BENCHMARK(BM_BakeRandomSculpt16)->Unit(benchmark::kMillisecond);

void BM_Build100RiggedModels(benchmark::State& state) {
    static const BlockRegistry blocks;
    std::vector<RigDisplay> displays;
    for (int i = 0; i < 100; ++i) {
        RigDisplay d;
        d.pos = {static_cast<float>(i % 10) * 2, 64, static_cast<float>(i / 10) * 2};
        d.rig.kind = static_cast<SkeletonKind>(i % 5);
        for (std::size_t p = 0; p < skeleton::parts(d.rig.kind).size(); ++p)
            d.rig.parts.push_back({p, static_cast<std::uint16_t>(1 + p), std::nullopt});
        displays.push_back(std::move(d));
    }
    std::vector<Vertex> out;
    float t = 0;
    for (auto _ : state) {
        out.clear();
        t += 0.05f;
        for (const RigDisplay& d : displays) build_rigged_vertices(out, d.rig, blocks, d.pos, d.yaw, t, 1, 1);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Build100RiggedModels)->Unit(benchmark::kMicrosecond);

}  // namespace
