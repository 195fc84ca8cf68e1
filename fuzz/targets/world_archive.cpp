// A .morworld archive as importing a world unpacks it: gzip, tar, then the
// world record, its metadata, chunk files and exhibit pictures. Bytes that
// are not gzip are compressed first, so the fuzzer reaches the tar inside.
#include "save/world_archive.hpp"
#include "world/world.hpp"

#include "fuzz_target.hpp"
#include "gzipped.hpp"
#include "sample_world.hpp"

MORVATEL_FUZZ_TARGET(world_archive) {
    std::vector<std::uint8_t> packed;
    const auto bytes = morvatel::fuzz::gzipped(data, size, packed);
    if (bytes.empty()) return 0;
    morvatel::World world;
    (void)morvatel::world_archive::unpack_world(bytes, world);
    return 0;
}

// Both forms: the file as exported, and its tar for the fuzzer to change.
MORVATEL_FUZZ_SEEDS(world_archive) {
    using morvatel::fuzz::Bytes;
    namespace archive = morvatel::world_archive;
    const auto meta = morvatel::fuzz::sample_meta();
    const auto save = morvatel::full_fixture();
    const auto world = morvatel::fuzz::sample_chunks();
    const std::vector<archive::Picture> pictures = {{"sunset.png", {0x89, 'P', 'N', 'G'}}, {"bust.png", {1, 2, 3}}};
    const auto bare_meta = morvatel::WorldMeta::create_at("Bare", 1700000000, 1);
    const morvatel::World empty;
    return {{"played.morworld", archive::pack_world(meta, save, world, pictures).value_or(Bytes{})},
            {"played.tar", archive::tar_world(meta, save, world, pictures).value_or(Bytes{})},
            {"bare.morworld", archive::pack_world(bare_meta, {}, empty, {}).value_or(Bytes{})},
            {"bare.tar", archive::tar_world(bare_meta, {}, empty, {}).value_or(Bytes{})}};
}
