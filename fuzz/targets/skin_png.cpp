// A skin picture a player imports: any accepted size, and the 64x64 form the
// wardrobe stores.
#include "textures/skin_pictures.hpp"
#include "textures/texture_gen.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(skin_png) {
    (void)morvatel::cosmetics::decode_skin_any({data, size});
    (void)morvatel::cosmetics::decode_skin_64({data, size});
    return 0;
}

// Skins as the wardrobe saves them: the default, and one painted over it.
MORVATEL_FUZZ_SEEDS(skin_png) {
    using morvatel::fuzz::Bytes;
    auto painted = morvatel::texture_gen::tinted_default_skin_rgba(5);
    for (std::size_t i = 0; i < painted.size(); i += 4 * 9) painted[i] = static_cast<std::uint8_t>(i / 4);
    using morvatel::cosmetics::encode_skin_png;
    return {{"default", encode_skin_png(morvatel::texture_gen::default_skin_rgba()).value_or(Bytes{})},
            {"painted", encode_skin_png(painted).value_or(Bytes{})}};
}
