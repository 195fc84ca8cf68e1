/*
 * Moves sats from a tipper's tally into a tip jar and from the jar to its owner. Panel actions
 * enter through apply, which tries a tip on a copy of the jar, runs the payout, and then repeats
 * try_tip on the real jar before charging the tipper. When info logging is on, a paid tip also
 * writes a line carrying a MAC from tip_audit_hash. Withdrawing empties the jar into the owner's
 * tally in one step.
 */
#include "sim/economy/tip_jars.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/log.hpp"
#include "sim/economy/economy.hpp"
#include "sim/state/proof_of_play.hpp"
#include "world/block_ids.hpp"

namespace morvatel::tip_jar {

// Changes the jar only when it returns Accepted; the three refusals come before the first write.
// That lets apply use it on a copy as a mere question.
TipResult try_tip(TipJarData& jar, std::uint64_t tipper, std::uint64_t amount, std::uint64_t now) {
    if (!jar.owner) return {TipCode::NoOwner, amount};
    if (amount == 0) return {TipCode::Nothing, amount};
    if (*jar.owner == TipJarOwner::local(tipper)) return {TipCode::OwnJar, amount};
    jar.in_jar = payout::add(jar.in_jar, amount);
    jar.lifetime_received = payout::add(jar.lifetime_received, amount);
    jar.last_tip_tick = now;
    return {TipCode::Accepted, amount};
}

Mac32 tip_audit_hash(std::span<const std::uint8_t, 32> first_party, std::span<const std::uint8_t, 32> second_party,
                     std::uint64_t amount, std::span<const std::uint8_t> key) {
    // The message is laid out as the tag from 0, the parties at 10 and 42, and the amount at 74,
    // so 74 + 8 = 82 bytes. Moving a field changes the MAC of the same tip.
    std::array<std::uint8_t, 82> m{};
    std::copy(proof_of_play::TIP_AUDIT_TAG.begin(), proof_of_play::TIP_AUDIT_TAG.end(), m.begin());
    std::copy(first_party.begin(), first_party.end(), m.begin() + 10);
    std::copy(second_party.begin(), second_party.end(), m.begin() + 42);
    // Lowest byte first whatever the host's byte order: an amount of 300 puts 44 at 74 and 1 at
    // 75.
    for (int i = 0; i < 8; ++i) m[74 + i] = static_cast<std::uint8_t>(amount >> (8 * i));
    return hmac_sha256(key, m);
}

std::string tip_log_line(std::uint64_t amount, std::size_t slot, BlockPos jar, const Mac32& mac) {
    return fmt::format("tip {} sats by p{} \u2192 jar @ ({}, {}, {}) hash={}", amount, slot, jar.x, jar.y, jar.z,
                       proof_of_play::short_hex(mac));
}

bool owned_by(const TipJarData& jar, const PlayerRecord& p) { return jar.owner && *jar.owner == p.owner; }

void apply(SimState& sim, BlockPos cell, std::size_t slot, PlayerRecord& p, const EconomyRates& rates,
           std::uint64_t now, std::uint32_t world_seed, const TipJarAction& action) {
    World& w = sim.world;
    // The cell may no longer hold a jar by the time the action is handled, so the block is checked
    // first.
    if (w.get_block(cell.x, cell.y, cell.z) != block::TIP_JAR) return;
    TipJarData* jar = w.block_entity_mut<TipJarData>(cell);
    switch (action.code) {
    case ActionCode::Tip: {
        if (economy::vow_active(p, now)) return sim::tell(sim, slot, "The Virurare's Vow blocks this tip.", 3.0);
        if (!rates.server_bitcoin || !p.bitcoin_enabled)
            return sim::tell(sim, slot, "Tipping requires Bitcoin enabled.", 3.0);
        if (!jar) return;
        // Every refusal the jar can give comes before the payout, so the
        // economy log never records a tip that did not happen.
        TipJarData trial = *jar;
        const TipCode verdict = try_tip(trial, slot, action.value, now).code;
        // try_tip compares the owner with the local slot, while owned_by compares it with the
        // owner stored in the player's record. Both are needed to catch an owner who is not
        // recorded by slot.
        if (verdict == TipCode::OwnJar || (verdict == TipCode::Accepted && owned_by(*jar, p)))
            return sim::tell(sim, slot, "Can't tip your own jar.", 2.0);
        if (verdict != TipCode::Accepted) return;
        if (p.sats_tally < action.value)
            return sim::tell(sim, slot, economy::too_few_sats_text(action.value, p.sats_tally), 3.0);
        const PayoutSplit split = economy::apply_sats_payout(action.value, PayoutSource::Tip, rates, p.bitcoin_enabled);
        if (split.blocked) return sim::tell(sim, slot, "Tipping requires Bitcoin enabled.", 3.0);
        // The jar receives the credited amount, which the payout decides, while the tipper is
        // charged the full action.value below. A credited amount of 0 comes back as Nothing and
        // returns before the charge.
        if (try_tip(*jar, slot, split.credited, now).code != TipCode::Accepted) return;
        (void)economy::charge(p.sats_tally, action.value);
        if (auto log = log::get("morvatel_engine::game_loop"); log->should_log(spdlog::level::info)) {
            const std::array<std::uint8_t, 32> nobody{};
            const Mac32 key = proof_of_play::derive_alpha_pop_secret(world_seed);
            log->info(tip_log_line(split.credited, slot, cell, tip_audit_hash(nobody, nobody, split.credited, key)));
        }
        return sim::tell(sim, slot, fmt::format("Tipped {} sats.", split.credited), 3.0);
    }
    case ActionCode::Withdraw: {
        if (!jar || !owned_by(*jar, p)) return;
        // Reads and empties the jar together, so the same sats cannot be withdrawn twice.
        const std::uint64_t sats = std::exchange(jar->in_jar, 0);
        if (sats == 0) return;
        p.sats_tally = payout::add(p.sats_tally, sats);
        return sim::tell(sim, slot, fmt::format("Withdrew {} sats.", sats), 3.0);
    }
    case ActionCode::None:
    case ActionCode::Close: return;
    }
}

}  // namespace morvatel::tip_jar
