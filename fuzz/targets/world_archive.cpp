// A .morworld archive as importing a world unpacks it: gzip, tar, then the
// world record, its metadata, chunk files and exhibit pictures. Bytes that
// are not gzip are compressed first, so the fuzzer reaches the tar inside.
#include "save/world_archive.hpp"
#include "world/world.hpp"

#include "fuzz_target.hpp"
#include "gzipped.hpp"

MORVATEL_FUZZ_TARGET(world_archive) {
    std::vector<std::uint8_t> packed;
    const auto bytes = morvatel::fuzz::gzipped(data, size, packed);
    if (bytes.empty()) return 0;
    morvatel::World world;
    (void)morvatel::world_archive::unpack_world(bytes, world);
    return 0;
}
