/*
 * Decides from a keyed hash whether a block belongs to a vein, and makes the proof hash for a
 * block. block_is_vein_member tries the origins near the block: is_origin says whether a cell
 * starts a vein, and walk_reaches whether that vein grows as far as the block. Nothing is stored,
 * so the answer depends only on key, seed, salt and position. The message layouts and thresholds
 * must therefore stay the same for a world to keep its veins.
 */
#include "sim/state/proof_of_play.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <fmt/format.h>

namespace morvatel::proof_of_play {

namespace {

// Every message is a short tag and a few numbers; a vein test hashes a
// thousand of them, so they live on the stack.
struct Message {
    // Must hold the longest message: a walk step writes 40 bytes of numbers after its tag, which
    // leaves 24 for the tag.
    std::array<std::uint8_t, 64> buf{};
    std::size_t size = 0;
    Message& tag(std::string_view t) {
        std::copy(t.begin(), t.end(), buf.begin() + static_cast<std::ptrdiff_t>(size));
        size += t.size();
        return *this;
    }
    template <class T>
    Message& le(T v) {
        // Made unsigned so the shifts take a negative number's bytes in two's complement; the
        // width of the type sets how many bytes are hashed.
        auto u = static_cast<std::make_unsigned_t<T>>(v);
        for (std::size_t i = 0; i < sizeof(T); ++i) buf[size++] = static_cast<std::uint8_t>(u >> (8 * i));
        return *this;
    }
    std::span<const std::uint8_t> bytes() const { return {buf.data(), size}; }
};

bool is_origin(const HmacSha256Key& key, std::uint32_t seed, std::int32_t salt, std::int32_t ox,
               std::int32_t oy, std::int32_t oz) {
    Message m;
    m.tag(VEIN_ORIGIN_TAG).le(std::uint64_t{seed}).le(salt).le(ox).le(oy).le(oz);
    return hash_value(key.mac(m.bytes())) < origin_threshold(oy);
}

// Walks from the origin towards the block, the longest axis first; the block
// is in the vein when every step's hash passes.
bool walk_reaches(const HmacSha256Key& key, std::uint32_t seed, std::int32_t salt, std::int32_t ox,
                  std::int32_t oy, std::int32_t oz, std::int32_t x, std::int32_t y, std::int32_t z) {
    Message head;
    head.tag(VEIN_STEP_TAG).le(std::uint64_t{seed}).le(salt).le(ox).le(oy).le(oz);
    std::int32_t p[3] = {ox, oy, oz};
    const std::int32_t target[3] = {x, y, z};
    for (std::uint32_t i = 0;; ++i) {
        const std::int32_t d[3] = {target[0] - p[0], target[1] - p[1], target[2] - p[2]};
        const std::int32_t ax = std::abs(d[0]), ay = std::abs(d[1]), az = std::abs(d[2]);
        // Ties go to x, then y, so the path between two cells is fixed.
        const int axis = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
        p[axis] += d[axis] > 0 ? 1 : -1;
        Message m = head;
        m.le(i).le(p[0]).le(p[1]).le(p[2]);
        if (hash_value(key.mac(m.bytes())) >= step_threshold(i)) return false;
        // A walk may take VEIN_LONGEST_WALK steps at most; the step with this index is refused
        // even when it would arrive.
        if (i == VEIN_LONGEST_WALK) return false;
        if (p[0] == x && p[1] == y && p[2] == z) return true;
    }
}

}  // namespace

Mac32 derive_alpha_pop_secret(std::uint32_t world_seed) {
    Message m;
    m.le(world_seed);
    const auto* label = reinterpret_cast<const std::uint8_t*>(DERIVATION_LABEL.data());
    return hmac_sha256(std::span(label, DERIVATION_LABEL.size()), m.bytes());
}

std::uint32_t hash_value(const Mac32& mac) {
    return (std::uint32_t{mac[0]} << 24) | (std::uint32_t{mac[1]} << 16) | (std::uint32_t{mac[2]} << 8) | mac[3];
}

// The chance grows with depth: 42949 in 2^32 at VEIN_ORIGIN_TOP, about 1 in 100000, and four times
// that from 9 blocks down.
std::uint32_t origin_threshold(std::int32_t y) {
    const float depth = std::min(1.0f, static_cast<float>(VEIN_ORIGIN_TOP - y) / 9.0f);
    return static_cast<std::uint32_t>((depth * 3.0f + 1.0f) * 42949.0f);
}

// The first step passes 85 percent of the time and the second 72.25, so about 61 percent of
// two-step walks get through.
std::uint32_t step_threshold(std::uint32_t i) {
    const float t = std::pow(0.85f, static_cast<float>(i + 1)) * 4294967296.0f;
    return t >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(t);
}

bool block_is_vein_member(std::span<const std::uint8_t> key, std::uint32_t seed, std::int32_t salt, std::int32_t x,
                          std::int32_t y, std::int32_t z) {
    // Keyed once: a test at depth hashes up to a thousand candidate origins.
    const HmacSha256Key keyed(key);
    // Taken in 64 bits: a block at the 32-bit edge neither overflows nor
    // skips its own origins, and no origin is past the edge.
    auto span_of = [](std::int32_t c, std::int64_t lowest, std::int64_t highest) {
        return std::pair{std::max<std::int64_t>(std::int64_t{c} - VEIN_REACH, lowest),
                         std::min<std::int64_t>(std::int64_t{c} + VEIN_REACH, highest)};
    };
    constexpr std::int64_t EDGE_LO = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t EDGE_HI = std::numeric_limits<std::int32_t>::max();
    const auto [x_lo, x_hi] = span_of(x, EDGE_LO, EDGE_HI);
    // Origins lie from 0 to VEIN_ORIGIN_TOP. A block farther than VEIN_REACH outside that band
    // gets an empty range and is refused without testing an origin.
    const auto [y_lo, y_hi] = span_of(y, 0, VEIN_ORIGIN_TOP);
    const auto [z_lo, z_hi] = span_of(z, EDGE_LO, EDGE_HI);
    for (std::int64_t ox = x_lo; ox <= x_hi; ++ox)
        for (std::int64_t oy = y_lo; oy <= y_hi; ++oy)
            for (std::int64_t oz = z_lo; oz <= z_hi; ++oz) {
                // Each step moves one cell along one axis, so this sum is the length of the walk;
                // it is tested before the costlier hashes.
                if (std::abs(x - ox) + std::abs(y - oy) + std::abs(z - oz) > VEIN_REACH) continue;
                const auto ix = static_cast<std::int32_t>(ox), iy = static_cast<std::int32_t>(oy),
                           iz = static_cast<std::int32_t>(oz);
                if (!is_origin(keyed, seed, salt, ix, iy, iz)) continue;
                // Must come before the walk, which takes a step before it looks for the target and
                // so would leave an origin it already stands on.
                if (ix == x && iy == y && iz == z) return true;
                if (walk_reaches(keyed, seed, salt, ix, iy, iz, x, y, z)) return true;
            }
    return false;
}

Mac32 proof_hash(std::span<const std::uint8_t> key, std::uint32_t seed, std::int32_t salt, std::int32_t x,
                 std::int32_t y, std::int32_t z) {
    Message m;
    m.le(std::uint64_t{seed}).le(salt).le(x).le(y).le(z);
    return hmac_sha256(key, m.bytes());
}

std::string short_hex(const Mac32& mac) { return fmt::format("{:02x}{:02x}{:02x}{:02x}", mac[0], mac[1], mac[2], mac[3]); }

}  // namespace morvatel::proof_of_play
