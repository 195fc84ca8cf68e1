// Owned companions and virurarees moving by their owner's orders. Wild ones
// are left to the generic behaviour.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "entities/companion.hpp"
#include "entities/entity.hpp"
#include "entities/mob.hpp"
#include "entities/mob_ai.hpp"
#include "entities/species_ai.hpp"
#include "entities/virurare.hpp"

namespace morvatel::species_ai {

namespace {

// The two FOLLOW distances are measured horizontally, the two VIRURARE ones in all three
// dimensions.
constexpr float FOLLOW_FROM = 2.5f;
constexpr float FOLLOW_UNTIL = 48.0f;
constexpr float VIRURARE_LEASH = 24.0f;
constexpr float VIRURARE_CLOSE = 4.0f;
constexpr std::uint64_t FLEE_AFTER_KICK = 100;

// Null when the key is not a local player's or that player is not in the list. The result points
// into the caller's span and must not outlive it.
const LocalOwner* owner_of(std::span<const LocalOwner> owners, std::string_view key) {
    const auto n = local_owner_number(key);
    if (!n) return nullptr;
    for (const LocalOwner& o : owners)
        if (o.number == *n) return &o;
    return nullptr;
}

// Horizontal unit vector from a to b; zero when they share a column.
std::array<float, 2> flat_heading(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    const float dx = b[0] - a[0], dz = b[2] - a[2];
    const float len = std::sqrt(dx * dx + dz * dz);
    // Written as a negated test so that a NaN length is caught too, along with the zero that would
    // divide by zero.
    if (!(len > 0) || !std::isfinite(len)) return {0, 0};
    return {dx / len, dz / len};
}

// Counts the first two alternatives of the state as rest, so reordering them changes which animals
// are steered here.
bool at_rest(const MobAi& ai) { return ai.state.index() <= 1; }

}  // namespace

// "local-player-7" and "local-player-+7" both give 7. One plus is stripped by hand because
// from_chars does not accept it; an empty rest, any other character, or a number too large for 64
// bits gives none.
std::optional<std::uint64_t> local_owner_number(std::string_view key) {
    constexpr std::string_view PREFIX = "local-player-";
    if (!key.starts_with(PREFIX)) return std::nullopt;
    key.remove_prefix(PREFIX.size());
    if (key.starts_with('+')) key.remove_prefix(1);
    if (key.empty() || !std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
    if (ec != std::errc{} || end != key.data() + key.size()) return std::nullopt;
    return n;
}

// Takes a snapshot of the owned, unridden companions at rest, then acts on it, so the store is not
// changed while it is being walked. Those busy with something else keep their movement.
void dispatch_companions(EntityStore& store, std::span<const LocalOwner> owners) {
    struct Item {
        Entity e;
        std::array<float, 3> pos;
        MobType kind;
        CompanionState state;
        const LocalOwner* owner;
        bool flying;
    };
    std::vector<Item> list;
    store.each<const Position, const MobKind, const MobAi, const CompanionData, Opt<const Flying>, Without<Ridden>>(
        [&](Entity e, const Position& p, const MobKind& k, const MobAi& ai, const CompanionData& c, const Flying* f) {
            if (!c.ownership.is_owned() || !at_rest(ai)) return;
            list.push_back({e, {p.x, p.y, p.z}, k.kind, c.state, owner_of(owners, c.ownership.owner_pubkey), f != nullptr});
        });
    for (const Item& c : list) {
        if (!store.contains(c.e)) continue;
        const float speed = mob_def(c.kind).speed / 20.0f;
        switch (c.state) {
            case CompanionState::Follow: {
                // Stays negative without an owner, which is outside the follow range.
                float d = -1;
                if (c.owner) {
                    const float dx = c.owner->position[0] - c.pos[0], dz = c.owner->position[2] - c.pos[2];
                    d = std::sqrt(dx * dx + dz * dz);
                }
                // Closer than 2.5 it has arrived, and from 48 on it gives up; both cases stop it,
                // as does a missing owner.
                if (c.owner && d >= FOLLOW_FROM && d < FOLLOW_UNTIL) {
                    const auto u = flat_heading(c.pos, c.owner->position);
                    if (c.flying)
                        if (Velocity* v = store.get<Velocity>(c.e))
                            v->y = std::clamp(c.owner->position[1] + 1.0f - c.pos[1], -1.0f, 1.0f) * speed;
                    steer(store, c.e, u[0] * speed, u[1] * speed);
                } else {
                    steer(store, c.e, 0, 0);
                }
                break;
            }
            case CompanionState::Stay: steer(store, c.e, 0, 0); break;
            // No steering at all, unlike Stay, which stops the animal each time.
            case CompanionState::Wander: break;
            case CompanionState::Perch: {
                if (!c.owner) break;
                // The offset turns with the owner's yaw: at yaw 0 the companion sits 0.4 along x,
                // 1.4 up and 0.2 along z. Its velocity is cleared so that it does not drift off
                // the spot.
                const float s = std::sin(c.owner->yaw), co = std::cos(c.owner->yaw);
                const auto& o = c.owner->position;
                if (Position* p = store.get<Position>(c.e))
                    *p = Position{o[0] + s * 0.2f + co * 0.4f, o[1] + 1.4f, o[2] + co * 0.2f - s * 0.4f};
                if (Velocity* v = store.get<Velocity>(c.e)) *v = Velocity{0, 0, 0};
                break;
            }
        }
    }
}

// Advances the state of each owned, unridden bird first, then steers by the new state. A ridden
// bird is left out altogether, so its timed states do not move on until the rider is off.
void dispatch_virurarees(EntityStore& store, std::span<const LocalOwner> owners, std::uint64_t tick) {
    struct Item {
        Entity e;
        std::array<float, 3> pos;
        VirurareData data;
        bool busy;
    };
    std::vector<Item> list;
    // The rider steers a ridden bird.
    store.each<const Position, const MobKind, const MobAi, const VirurareData, Without<Ridden>>(
        [&](Entity e, const Position& p, const MobKind& k, const MobAi& ai, const VirurareData& v) {
            if (k.kind == MobType::Virurare && v.ownership.is_owned())
                list.push_back({e, {p.x, p.y, p.z}, v, !at_rest(ai)});
        });
    if (list.empty()) return;
    const float speed = mob_def(MobType::Virurare).speed / 20.0f;
    for (Item& v : list) {
        if (!store.contains(v.e)) continue;
        const LocalOwner* owner = owner_of(owners, v.data.ownership.owner_pubkey);
        // Stays 0 without an owner, so the distance tests below also check the owner.
        float d = 0;
        if (owner) {
            const float dx = owner->position[0] - v.pos[0], dy = owner->position[1] - v.pos[1],
                        dz = owner->position[2] - v.pos[2];
            d = std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        VirurareAiState& s = v.data.state;
        switch (s.kind) {
            case VirurareAiKind::Wander: s = VirurareAiState{VirurareAiKind::Follow}; break;
            case VirurareAiKind::Flee:
            case VirurareAiKind::Charge:
                if (tick >= s.until) s = VirurareAiState{VirurareAiKind::Follow};
                break;
            case VirurareAiKind::Kick:
                // A kick running until tick 500 turns to Flee at 500, keeps its target, and
                // returns to Follow at 600.
                if (tick >= s.until) s = VirurareAiState{VirurareAiKind::Flee, s.target, tick + FLEE_AFTER_KICK};
                break;
            case VirurareAiKind::Follow:
                // Out of reach it drops to Wander, which comes back to Follow next tick.
                if (!owner || d > VIRURARE_LEASH) s = VirurareAiState{VirurareAiKind::Wander};
                break;
            case VirurareAiKind::Sit: break;
        }
        // Only the state is written back, and before the busy check, so timed states also run out
        // for birds that are not steered here.
        if (VirurareData* stored = store.get<VirurareData>(v.e)) stored->state = s;
        if (v.busy) continue;
        if (s.kind == VirurareAiKind::Follow) {
            // Tests no leash: a bird beyond it is still steered towards its owner on the ticks
            // when Wander has just turned back to Follow.
            if (owner && d > VIRURARE_CLOSE) {
                const auto u = flat_heading(v.pos, owner->position);
                steer(store, v.e, u[0] * speed, u[1] * speed);
            } else {
                steer(store, v.e, 0, 0);
            }
        } else if (s.kind == VirurareAiKind::Sit) {
            steer(store, v.e, 0, 0);
        }
    }
}

}  // namespace morvatel::species_ai
