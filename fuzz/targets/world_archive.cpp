// A .morworld archive as importing a world unpacks it: gzip, tar, then the
// world record, its metadata, chunk files and exhibit pictures.
#include "save/world_archive.hpp"
#include "world/world.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(world_archive) {
    morvatel::World world;
    (void)morvatel::world_archive::unpack_world({data, size}, world);
    return 0;
}
