// A .schem file as /import reads it: gzip, NBT, palette and block indices.
#include "worldgen/schem.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(schematic) {
    (void)morvatel::schematic::parse_schem({data, size}, "fuzz");
    return 0;
}
