// Each world's secret key, derived from its seed and never stored, and the
// keyed hashes under it: which deep blocks belong to a gem vein, the drop roll
// of a mined vein block, and the tip and bounty audit lines. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/hmac.hpp"

namespace morvatel::proof_of_play {

// Every hashed message starts with its own tag, so no two kinds of hash can
// ever be mistaken for one another.
inline constexpr std::string_view DERIVATION_LABEL = "morvatel proof-of-play world key v1.0.0";
inline constexpr std::string_view VEIN_ORIGIN_TAG = "vein-origin";
inline constexpr std::string_view VEIN_STEP_TAG = "vein-step";
inline constexpr std::string_view TIP_AUDIT_TAG = "tip-audit1";
inline constexpr std::string_view BOUNTY_CLAIM_TAG = "bounty-claim-v1";
static_assert(DERIVATION_LABEL.size() == 39 && VEIN_ORIGIN_TAG.size() == 11 && VEIN_STEP_TAG.size() == 9 &&
              TIP_AUDIT_TAG.size() == 10 && BOUNTY_CLAIM_TAG.size() == 15);

inline constexpr std::int32_t VEIN_REACH = 8;
inline constexpr std::int32_t VEIN_ORIGIN_TOP = 9;
inline constexpr std::uint32_t VEIN_LONGEST_WALK = 24;

Mac32 derive_alpha_pop_secret(std::uint32_t world_seed);

// The first four bytes of a MAC as a big-endian number.
std::uint32_t hash_value(const Mac32& mac);

// The origin threshold at depth y (0..9) and the step threshold of step i.
std::uint32_t origin_threshold(std::int32_t y);
std::uint32_t step_threshold(std::uint32_t i);

bool block_is_vein_member(std::span<const std::uint8_t> key, std::uint32_t seed, std::int32_t salt, std::int32_t x,
                          std::int32_t y, std::int32_t z);

Mac32 proof_hash(std::span<const std::uint8_t> key, std::uint32_t seed, std::int32_t salt, std::int32_t x,
                 std::int32_t y, std::int32_t z);

// The first four bytes as eight lower-case hex digits, as the audit lines show.
std::string short_hex(const Mac32& mac);

}  // namespace morvatel::proof_of_play
