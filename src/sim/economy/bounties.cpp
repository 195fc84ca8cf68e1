/*
 * Draws a world's bounties for the day from its seed and settles claims on them. A refresh
 * replaces the whole list with newly numbered bounties, and that number ties a claim, the player's
 * claimed list and the log line to one bounty. A claim is looked up by number and spends kills
 * from the player's counter, then pays sats or, when none were credited, raises reputation with
 * villages near the board. The kills are spent before the reward is worked out, so a claim that
 * passes its checks is final either way.
 */
#include "sim/economy/bounties.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "common/log.hpp"
#include "sim/economy/economy.hpp"
#include "sim/state/proof_of_play.hpp"

namespace morvatel::bounty {

namespace {

// Shift-xors and odd multipliers can each be undone, so two different inputs never share an
// output, and 0 stays 0. The shifts and constants decide what a seed offers on a given day;
// changing one changes the boards of existing worlds.
std::uint64_t mix(std::uint64_t v) {
    v ^= v >> 27;
    v *= 0x94d049bb133111ebULL;
    v ^= v >> 31;
    v *= 0xbf58476d1ce4e5b9ULL;
    v ^= v >> 30;
    return v;
}

// Numbers start at 1 and skip 0, also on wrapping: after 0xffffffff comes 1.
std::uint32_t take_id(World& w) {
    if (w.next_bounty_id == 0) w.next_bounty_id = 1;
    const std::uint32_t id = w.next_bounty_id;
    w.next_bounty_id = id == 0xffffffffu ? 1 : id + 1;
    return id;
}

}  // namespace

bool tick_bounty_refresh(World& w, std::uint64_t tick, std::uint32_t seed) {
    const std::uint64_t day = tick / DAY_TICKS;
    // Days are compared, not ticks: 23999 is still day 0, 24000 begins day 1. A list emptied
    // within its day is drawn again with the same templates, since day and seed are unchanged, but
    // under new numbers.
    if (day == w.bounty_refresh_tick / DAY_TICKS && !w.bounties.empty()) return false;
    if (w.next_bounty_id == 0) w.next_bounty_id = 1;
    const std::uint64_t c = (day * 0xbf58476d1ce4e5b9ULL) ^ (std::uint64_t{seed} * 0x9e3779b97f4a7c15ULL);
    // The two low bits decide the count: 0 gives two bounties, 1 to 3 give three.
    const std::size_t n = (mix(c ^ 0xc2e535b9be63f1ebULL) & 3) == 0 ? 2 : 3;
    std::vector<std::uint64_t> picks;
    // Repeats are dropped, so a template stands at most once on a list. The draws may run out
    // before the list is full; the loop after this one then fills it from template 0 up. The 3 in
    // both loops matches the length of TEMPLATES and must change with it.
    for (std::uint64_t j = 0; j < 32 && picks.size() < n; ++j) {
        const std::uint64_t h = mix((j * 0x94d049bb133111ebULL + 0x5c5130a7e2b3b3d6ULL) ^ c) % 3;
        if (std::ranges::find(picks, h) == picks.end()) picks.push_back(h);
    }
    for (std::uint64_t t = 0; t < 3 && picks.size() < n; ++t)
        if (std::ranges::find(picks, t) == picks.end()) picks.push_back(t);
    std::vector<ActiveBounty> fresh;
    for (std::uint64_t t : picks) fresh.push_back({take_id(w), t, day * DAY_TICKS});
    w.bounties = std::move(fresh);
    w.bounty_refresh_tick = tick;
    return true;
}

bool is_claimed(const ClaimedList& claimed, std::uint32_t id) {
    return std::ranges::any_of(claimed, [id](const auto& e) { return e.first == id; });
}

// A refusal returns before anything is changed. Kills beyond the need stay counted: 12 Brigands
// pay for the ten-kill bounty and leave 2, too few for the three-kill one, which draws on the same
// counter.
Claim try_claim(const ActiveBounty& b, std::map<MobType, std::uint32_t>& kill_counter, ClaimedList& claimed) {
    if (b.template_idx >= std::size(TEMPLATES)) return {ClaimCode::NoSuchTemplate};
    if (is_claimed(claimed, b.id)) return {ClaimCode::AlreadyClaimed};
    const Template& t = TEMPLATES[b.template_idx];
    const auto it = kill_counter.find(t.mob);
    const std::uint32_t have = it == kill_counter.end() ? 0 : it->second;
    if (have < t.kills) return {ClaimCode::NotEnoughKills};
    kill_counter[t.mob] = have - t.kills;
    claimed.emplace_back(b.id, t.kills);
    return {ClaimCode::Claimed, t.reward, t.reputation, t.kills, t.mob};
}

Mac32 claim_audit_hash(std::span<const std::uint8_t, 32> party, MobType mob, std::uint32_t kills,
                       std::span<const std::uint8_t> key) {
    // The tag starts at byte 0, the party fills 15 to 46, the mob 47 to 50 and the kills 51 to 54,
    // low byte first, so 10 kills are 0a 00 00 00. Moving a field changes every hash.
    std::array<std::uint8_t, 55> m{};
    std::ranges::copy(proof_of_play::BOUNTY_CLAIM_TAG, m.begin());
    std::ranges::copy(party, m.begin() + 15);
    const std::uint32_t kind = static_cast<std::uint8_t>(mob);
    for (int i = 0; i < 4; ++i) {
        m[47 + i] = static_cast<std::uint8_t>(kind >> (8 * i));
        m[51 + i] = static_cast<std::uint8_t>(kills >> (8 * i));
    }
    return hmac_sha256(key, m);
}

std::string claim_log_line(std::uint32_t id, std::size_t slot, MobType mob, std::uint32_t kills, const Mac32& mac) {
    return fmt::format("bounty {} claim by p{}: mob={} kills={} hash={}", id, slot, mob_type_name(mob), kills,
                       proof_of_play::short_hex(mac));
}

void claim_from_board(SimState& sim, BlockPos board, std::uint32_t id, std::size_t slot, PlayerRecord& p,
                      const EconomyRates& rates, std::uint64_t now, std::uint32_t seed) {
    constexpr std::string_view CANCELLED = "Bounty rotation refreshed \u2014 claim cancelled.";
    World& w = sim.world;
    const auto found = std::ranges::find(w.bounties, id, &ActiveBounty::id);
    // A refresh gives new numbers, so a claim on a bounty from the replaced list ends here with no
    // kills spent.
    if (found == w.bounties.end()) return sim::tell(sim, slot, std::string(CANCELLED), 3.0);
    const Claim c = try_claim(*found, p.kill_counter, p.bounties_claimed);
    switch (c.code) {
    case ClaimCode::NoSuchTemplate: return sim::tell(sim, slot, std::string(CANCELLED), 3.0);
    case ClaimCode::AlreadyClaimed: return sim::tell(sim, slot, "Already claimed.", 2.0);
    case ClaimCode::NotEnoughKills: return sim::tell(sim, slot, "Not enough kills yet.", 2.0);
    case ClaimCode::Claimed: break;
    }
    std::uint64_t credited = 0;
    // Under a vow no payout is asked for, so the credit stays 0 and the claim goes on to the
    // reputation branch.
    if (!economy::vow_active(p, now)) {
        const PayoutSplit split = economy::apply_sats_payout(c.reward, PayoutSource::BountyClaim, rates, p.bitcoin_enabled);
        payout::credit(p.sats_tally, split);
        credited = split.credited;
    }
    std::string notice;
    if (credited != 0) {
        notice = fmt::format("Bounty claimed: +{} sats ({} kills)", credited, c.kills);
    } else {
        const float bx = board.x + 0.5f, by = board.y + 0.5f, bz = board.z + 0.5f;
        std::size_t villages = 0;
        // Each village whose anchor lies within 64 blocks of the board's centre, the edge
        // included, gets the full amount rather than a share. With none in reach the kills are
        // spent all the same.
        for (const auto& [cell, centre] : w.village_anchors) {
            const float dx = centre.x - bx, dy = centre.y - by, dz = centre.z - bz;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) > 64.0f) continue;
            p.reputation.adjust(cell, static_cast<std::int16_t>(c.reputation));
            ++villages;
        }
        notice = villages > 0 ? fmt::format("Bounty claimed: +{} rep with {} village(s)", c.reputation, villages)
                              : fmt::format("Bounty claimed: {} kills (no villages nearby for rep)", c.kills);
    }
    // The key and hash serve only this line, so they are worked out only when info logging is on.
    if (auto log = log::get("morvatel_engine::game_loop"); log->should_log(spdlog::level::info)) {
        const std::array<std::uint8_t, 32> nobody{};
        const Mac32 key = proof_of_play::derive_alpha_pop_secret(seed);
        log->info(claim_log_line(id, slot, c.mob, c.kills, claim_audit_hash(nobody, c.mob, c.kills, key)));
    }
    sim::tell(sim, slot, std::move(notice), 4.0);
}

}  // namespace morvatel::bounty
