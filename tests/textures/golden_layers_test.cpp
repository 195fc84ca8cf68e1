#include "test_paths.hpp"
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <openssl/sha.h>

#include "common/encoding.hpp"
#include "common/texture_keys.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel::texture_gen {
namespace {

// Every generated layer pinned by the SHA-256 of its 1024 bytes, so any change
// to a recipe, a hash or the recolouring shows up here by key.
TEST(GoldenLayers, EveryLayerMatchesItsPinnedHash) {
    std::ifstream in(std::string(test::source_dir()) + "/tests/textures/golden_layers.txt");
    ASSERT_TRUE(in) << "golden_layers.txt is missing";
    std::map<std::string, std::string> golden;
    std::string key, digest;
    while (in >> key >> digest) golden[key] = digest;
    ASSERT_EQ(golden.size(), 506u);

    const std::vector<Layer> layers = generate_textures();
    std::ostringstream mismatches;
    for (std::uint32_t i = 0; i < TEXTURE_KEY_COUNT; ++i) {
        std::uint8_t md[SHA256_DIGEST_LENGTH];
        SHA256(layers[i].data(), layers[i].size(), md);
        std::string got = hex_encode(md);
        const std::string name(TEXTURE_KEYS[i]);
        if (golden[name] != got) mismatches << name << ' ' << got << '\n';
    }
    EXPECT_EQ(mismatches.str(), "");
}

}  // namespace
}  // namespace morvatel::texture_gen
