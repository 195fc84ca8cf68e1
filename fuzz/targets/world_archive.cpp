// A .morworld archive as importing a world unpacks it: gzip, tar, then the
// world record, its metadata, chunk files and exhibit pictures. Bytes that
// are not gzip are compressed first, so the fuzzer reaches the tar inside.
#include "save/world_archive.hpp"
#include "world/world.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(world_archive) {
    std::span<const std::uint8_t> bytes(data, size);
    std::vector<std::uint8_t> packed;
    if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) {
        auto gz = morvatel::world_archive::gzip(bytes);
        if (!gz) return 0;
        packed = std::move(*gz);
        bytes = packed;
    }
    morvatel::World world;
    (void)morvatel::world_archive::unpack_world(bytes, world);
    return 0;
}
