// A .schem file as /import reads it: gzip, NBT, palette and block indices.
// Bytes that are not gzip are compressed first, so the fuzzer gets past the
// checksum to the NBT inside.
#include "save/world_archive.hpp"
#include "worldgen/schem.hpp"

#include "fuzz_target.hpp"
#include "gzipped.hpp"

MORVATEL_FUZZ_TARGET(schematic) {
    std::vector<std::uint8_t> packed;
    const auto bytes = morvatel::fuzz::gzipped(data, size, packed);
    if (bytes.empty()) return 0;
    (void)morvatel::schematic::parse_schem(bytes, "fuzz");
    return 0;
}
