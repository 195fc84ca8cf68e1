// Generating the base layers runs at every start (goal: under 5 ms); laying a
// 32×32 pack over all of them runs on every pack change (goal: under 50 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <stb_image_write.h>

#include "common/texture_keys.hpp"
#include "textures/texture_gen.hpp"
#include "textures/texture_registry.hpp"

namespace {

using namespace morvatel;

void BM_GenerateTextures(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(texture_gen::generate_textures());
}
BENCHMARK(BM_GenerateTextures)->Unit(benchmark::kMillisecond);

// A pack at resolution 32 with a 32×32 image for every key.
std::filesystem::path make_full_pack() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvatel-bench-pack-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::filesystem::path dir = pattern;
    std::ofstream(dir / "pack.json") << R"({"name": "Bench", "texture_resolution": 32})";
    std::vector<std::uint8_t> pixels(32 * 32 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    for (std::string_view key : TEXTURE_KEYS) {
        std::filesystem::path file = dir / (std::string(key) + ".png");
        std::filesystem::create_directories(file.parent_path());
        stbi_write_png(file.c_str(), 32, 32, 4, pixels.data(), 32 * 4);
    }
    return dir;
}

void BM_ApplyPack32(benchmark::State& state) {
    const std::filesystem::path dir = make_full_pack();
    const std::vector<texture_gen::Layer> generated = texture_gen::generate_textures();
    for (auto _ : state) benchmark::DoNotOptimize(texture_registry::apply_pack(dir, generated));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ApplyPack32)->Unit(benchmark::kMillisecond);

}  // namespace
