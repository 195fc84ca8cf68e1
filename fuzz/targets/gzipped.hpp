// Inputs that are not gzip are compressed first, so the fuzzer gets past the
// checksum to what lies inside.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "save/world_archive.hpp"

namespace morvatel::fuzz {

// The bytes to decode: the input itself, or its compressed form kept in `store`;
// empty when compressing failed.
inline std::span<const std::uint8_t> gzipped(const std::uint8_t* data, std::size_t size,
                                             std::vector<std::uint8_t>& store) {
    std::span<const std::uint8_t> bytes(data, size);
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) return bytes;
    auto gz = world_archive::gzip(bytes);
    if (!gz) return {};
    store = std::move(*gz);
    return store;
}

}  // namespace morvatel::fuzz
