/*
 * Guards the table of texture keys, where a key's position is its layer number. One test fixes the
 * size and make-up of the table, another pins selected positions, and the last checks the lookup
 * from key to layer.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "common/texture_keys.hpp"

namespace morvatel {
namespace {

TEST(TextureKeys, TableHasDistinctKeysWithFamilyCounts) {
    std::set<std::string_view> distinct(TEXTURE_KEYS.begin(), TEXTURE_KEYS.end());
    EXPECT_EQ(distinct.size(), 506u);

    std::map<std::string, int> families;
    // The family is the text before the first slash, so nested keys such as entity/fox/body_end
    // count under entity. The expected counts add up to 506, and a key in an unknown family fails
    // the comparison too.
    for (std::string_view key : TEXTURE_KEYS) families[std::string(key.substr(0, key.find('/')))]++;
    const std::map<std::string, int> expected = {
        {"blocks", 183}, {"decor", 96},    {"entity", 86},    {"item", 68},        {"paint", 16},
        {"overlay", 10}, {"particles", 4}, {"_retired", 42}, {"_placeholder", 1}};
    EXPECT_EQ(families, expected);
}

TEST(TextureKeys, FixedPlaces) {
    // Several entries are the two ends of a run, which pins its length as well: 207 to 216 spans
    // the ten cracks, 405 to 420 the sixteen paints and 453 to 456 the four particles.
    const std::pair<std::uint32_t, std::string_view> places[] = {
        {0, "blocks/stone"},      {104, "_placeholder/104"},   {207, "overlay/crack_0"},
        {216, "overlay/crack_9"}, {405, "paint/white"},        {420, "paint/magenta"},
        {453, "particles/soft"},  {456, "particles/chip"},     {324, "decor/kite/white"},
        {371, "decor/sail/magenta"}, {459, "entity/fox/body_end"}, {500, "entity/mule/head_top"},
        {505, "entity/glow_squid/body"}};
    for (auto [index, key] : places) EXPECT_EQ(TEXTURE_KEYS[index], key) << index;

    for (std::uint32_t i = 0; i < TEXTURE_KEY_COUNT; ++i) {
        std::string_view key = TEXTURE_KEYS[i];
        // A retired key carries its own index, so inserting or removing a key before it breaks the
        // match.
        if (key.starts_with("_retired/")) { EXPECT_EQ(key, "_retired/" + std::to_string(i)); }
    }
}

TEST(TextureKeys, LookupIsExactAndCaseSensitive) {
    EXPECT_EQ(texture_layer_of("blocks/stone"), 0u);
    EXPECT_EQ(texture_layer_of("entity/tavrik/trim"), 443u);
    // A different case, a file extension and a bare folder prefix all miss; nothing is normalised
    // before the lookup.
    EXPECT_FALSE(texture_layer_of("Blocks/Stone"));
    EXPECT_FALSE(texture_layer_of("blocks/stone.png"));
    EXPECT_FALSE(texture_layer_of("blocks/"));
}

}  // namespace
}  // namespace morvatel
