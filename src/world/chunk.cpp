/*
 * Turns a chunk into its stored bytes and back by copying raw memory: 8192 bytes of ids, then 512
 * bytes of placed bits. Light is not stored, so a chunk read back has it at zero.
 */
#include "world/chunk.hpp"

#include <bit>
#include <cstring>

namespace morvatel {

static_assert(std::endian::native == std::endian::little, "chunk bytes are copied as little-endian memory");

void Chunk::write_bytes(std::span<std::uint8_t, CHUNK_BYTES> out) const {
    std::memcpy(out.data(), blocks.data(), CHUNK_BYTES_LEGACY);
    std::memcpy(out.data() + CHUNK_BYTES_LEGACY, placed.data(), CHUNK_BYTES - CHUNK_BYTES_LEGACY);
}

std::vector<std::uint8_t> Chunk::as_bytes() const {
    std::vector<std::uint8_t> out(CHUNK_BYTES);
    write_bytes(std::span<std::uint8_t, CHUNK_BYTES>(out.data(), CHUNK_BYTES));
    return out;
}

std::optional<Chunk> Chunk::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != CHUNK_BYTES && bytes.size() != CHUNK_BYTES_LEGACY) return std::nullopt;
    // Starts from a default chunk, so the shorter form leaves every placed bit clear and all three
    // stale flags set.
    std::optional<Chunk> c(std::in_place);
    std::memcpy(c->blocks.data(), bytes.data(), CHUNK_BYTES_LEGACY);
    if (bytes.size() == CHUNK_BYTES)
        std::memcpy(c->placed.data(), bytes.data() + CHUNK_BYTES_LEGACY, CHUNK_BYTES - CHUNK_BYTES_LEGACY);
    c->dirty = true;
    return c;
}

}  // namespace morvatel
