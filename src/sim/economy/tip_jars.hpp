// Tip jars: other players tip the owner fixed amounts from their own tally;
// each tip goes into the jar through the payout and the owner withdraws into
// their tally.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/hmac.hpp"
#include "sim/state/payout.hpp"
#include "sim/state/player_record.hpp"
#include "world/world.hpp"

namespace morvatel {
struct SimState;
}

namespace morvatel::tip_jar {

enum class TipCode : std::uint8_t { Accepted = 0, OwnJar = 1, Nothing = 2, NoOwner = 3 };

struct TipResult {
    TipCode code = TipCode::Accepted;
    std::uint64_t amount = 0;
    bool operator==(const TipResult&) const = default;
};

// Checks in order: no owner, amount 0, own jar; then adds to the jar.
TipResult try_tip(TipJarData& jar, std::uint64_t tipper, std::uint64_t amount, std::uint64_t now);

// The audit MAC of a tip under the world's key.
Mac32 tip_audit_hash(std::span<const std::uint8_t, 32> first_party, std::span<const std::uint8_t, 32> second_party,
                     std::uint64_t amount, std::span<const std::uint8_t> key);

// "tip 5 sats by p1 → jar @ (12, 64, -3) hash=0a1b2c3d"
std::string tip_log_line(std::uint64_t amount, std::size_t slot, BlockPos jar, const Mac32& mac);

enum class ActionCode : std::uint8_t { None = 0, Close = 1, Tip = 2, Withdraw = 3 };

struct TipJarAction {
    ActionCode code = ActionCode::None;
    std::uint64_t value = 0;  // the tip in sats
};

bool owned_by(const TipJarData& jar, const PlayerRecord& p);

// One panel action of `slot` on the jar at `cell`. A tip is refused by the
// vow, then by sats being off, then by the jar itself, and is paid only once
// nothing refuses it; each tip paid writes its audit line. The player is
// told of the outcome, if there is anything to say.
void apply(SimState& sim, BlockPos cell, std::size_t slot, PlayerRecord& p, const EconomyRates& rates,
           std::uint64_t now, std::uint32_t world_seed, const TipJarAction& action);

}  // namespace morvatel::tip_jar
