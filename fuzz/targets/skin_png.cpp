// A skin picture a player imports: any accepted size, and the 64x64 form the
// wardrobe stores.
#include "textures/skin_pictures.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(skin_png) {
    (void)morvatel::cosmetics::decode_skin_any({data, size});
    (void)morvatel::cosmetics::decode_skin_64({data, size});
    return 0;
}
