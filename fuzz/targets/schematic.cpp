// A .schem file as /import reads it: gzip, NBT, palette and block indices.
// Bytes that are not gzip are compressed first, so the fuzzer gets past the
// checksum to the NBT inside.
#include "save/world_archive.hpp"
#include "worldgen/schem.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(schematic) {
    std::span<const std::uint8_t> bytes(data, size);
    std::vector<std::uint8_t> packed;
    if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) {
        auto gz = morvatel::world_archive::gzip(bytes);
        if (!gz) return 0;
        packed = std::move(*gz);
        bytes = packed;
    }
    (void)morvatel::schematic::parse_schem(bytes, "fuzz");
    return 0;
}
