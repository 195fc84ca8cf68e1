// Sats: whole-number tallies kept by this game. Every amount a payee gets
// passes through one payout, which may refuse it and splits off the fee; the
// caller moves the sats. No wallet or payment network is involved anywhere.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvatel {

// Names a payout in the log; the arithmetic is the same for every source.
enum class PayoutSource : std::uint8_t {
    QuestReward,
    VendorSale,
    RaidBounty,
    ProofOfPlay,
    PlaqueTip,
    BuilderCommission,
    BountyClaim,
    Tip,
    RepairTax,
    BazaarSale,
    Payout,
};

struct EconomyRates {
    std::uint32_t skim_bps = 0;     // basis points kept by the server
    std::uint32_t reserve_bps = 0;  // basis points drained into the reserve
    bool server_bitcoin = true;     // sats switched on for this world
};

struct PayoutSplit {
    std::uint64_t credited = 0;
    std::uint64_t server_skim = 0;
    std::uint64_t reserve_drain = 0;
    bool blocked = false;
};

// The line every economy panel ends with.
inline constexpr std::string_view IN_GAME_SATS_TEXT = "In-game sats — no real money moves.";

namespace economy {

std::string_view source_name(PayoutSource source);

// Refused (all zero, no log line) when the payee may not take sats or the
// world has them off; otherwise the fee is taken off the top and one debug
// line on "morvatel_engine::economy" records the split.
PayoutSplit apply_sats_payout(std::uint64_t amount, PayoutSource source, const EconomyRates& rates,
                              bool payee_enabled);

// The debug line of a payout, as logged.
std::string payout_log_line(PayoutSource source, std::uint64_t requested, const PayoutSplit& split);

}  // namespace economy

namespace payout {

// Saturating add; every tally and every sum the economy keeps stops at 2^64 - 1.
std::uint64_t add(std::uint64_t a, std::uint64_t b);
// The one place a credited amount reaches a tally. Nothing for a blocked split.
void credit(std::uint64_t& tally, const PayoutSplit& split);

}  // namespace payout

}  // namespace morvatel
