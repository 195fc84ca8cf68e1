/*
 * Splits an amount of sats into what the payee gets, what the server keeps and what the reserve
 * takes, and adds the payee's part to a tally. apply_sats_payout only computes and logs the split;
 * credit applies it and skips a blocked one. Tallies saturate instead of wrapping.
 */
#include "sim/state/payout.hpp"

#include <array>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "common/log.hpp"

namespace morvatel {

namespace {

constexpr std::uint64_t MAX_SATS = std::numeric_limits<std::uint64_t>::max();

// Indexed by the value of PayoutSource, so the order must match the enum; a value past the end
// reads as the last name.
constexpr std::array<std::string_view, 11> SOURCE_NAMES{
    "quest reward", "vendor sale", "raid bounty", "proof-of-play", "plaque tip", "builder commission",
    "bounty claim", "tip",         "repair tax",  "bazaar sale",   "payout",
};

}  // namespace

namespace economy {

std::string_view source_name(PayoutSource source) {
    const auto i = static_cast<std::size_t>(source);
    return i < SOURCE_NAMES.size() ? SOURCE_NAMES[i] : SOURCE_NAMES.back();
}

std::string payout_log_line(PayoutSource source, std::uint64_t requested, const PayoutSplit& split) {
    return fmt::format("sats payout ({}): requested={} credited={} server_skim={} reserve_drain={}",
                       source_name(source), requested, split.credited, split.server_skim, split.reserve_drain);
}

PayoutSplit apply_sats_payout(std::uint64_t amount, PayoutSource source, const EconomyRates& rates,
                              bool payee_enabled) {
    if (!payee_enabled || !rates.server_bitcoin) return PayoutSplit{.blocked = true};
    if (amount == 0) return {};
    const std::uint64_t a = rates.skim_bps, b = rates.reserve_bps, r = a + b;
    // Worked in 128 bits and capped at the amount, so rates above 10000 bps
    // can never make sats out of nothing.
    const unsigned __int128 wide_fee = static_cast<unsigned __int128>(amount) * r / 10000;
    const std::uint64_t fee = wide_fee > amount ? amount : static_cast<std::uint64_t>(wide_fee);
    // The server's part rounds down and the reserve takes the remainder, so the three parts add up
    // to the amount. 1000 sats at 200 and 300 bps give a fee of 50: 20 skimmed, 30 to the reserve,
    // 950 credited.
    const std::uint64_t skim =
        r == 0 ? 0 : static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * fee / r);
    PayoutSplit split{.credited = amount - fee, .server_skim = skim, .reserve_drain = fee - skim};
    if (auto log = log::get("morvatel_engine::economy"); log->should_log(spdlog::level::debug))
        log->debug("{}", payout_log_line(source, amount, split));
    return split;
}

}  // namespace economy

namespace payout {

// Tests the room left before adding, since the sum itself would wrap.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return b > MAX_SATS - a ? MAX_SATS : a + b; }

void credit(std::uint64_t& tally, const PayoutSplit& split) {
    if (!split.blocked) tally = add(tally, split.credited);
}

}  // namespace payout

}  // namespace morvatel
