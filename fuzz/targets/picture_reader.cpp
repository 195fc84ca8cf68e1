// A picture from outside, as the skin service, an imported world's exhibits,
// a texture pack or the wardrobe hand it to the picture reader.
#include "common/picture_reader.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(picture_reader) {
    namespace pr = morvatel::picture_reader;
    const std::span<const std::uint8_t> bytes(data, size);
    auto claim = pr::probe(bytes);
    // Small sides keep each run quick; the claim is checked against them first.
    auto picture = pr::decode(bytes, 256);
    if (!picture) return 0;
    if (!claim || claim->width != picture->width || claim->height != picture->height || picture->width == 0 ||
        picture->height == 0 || picture->width > 256 || picture->height > 256 ||
        picture->rgba.size() != std::size_t{picture->width} * picture->height * 4)
        __builtin_trap();
    return 0;
}
