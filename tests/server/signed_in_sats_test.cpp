// The sats of a dedicated server's signed-in players, counted through a
// seeded play of the server itself: players join by key, take from their tip
// jars and tip each other's, have their jars broken while they are away,
// leave and come back, and the server saves, restarts and is killed. Every
// sat is in a jar, kept in the world for an owner away, in a connected
// player's tally or in the record the server keeps for a key; a restart
// holds exactly what the save it read held.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "common/encoding.hpp"
#include "fixtures.hpp"
#include "nostr/keys.hpp"
#include "nostr/bech32.hpp"
#include "server/server.hpp"
#include "sim/economy/tip_jars.hpp"
#include "sim/edits/edits.hpp"
#include "world/block_ids.hpp"

namespace morvatel::signed_in_sats {
namespace {

constexpr std::size_t KEYS = 4;
constexpr std::uint64_t IN_EACH_JAR = 200;
const std::string WORLD = "w";

EconomyRates rates() { return {.skim_bps = 300, .reserve_bps = 200, .server_bitcoin = true}; }

PublicKey key_of(std::size_t k) {
    nostr::Bytes32 secret{};
    // Fills the whole secret with one byte value, 0x31 for key 0 up to 0x34 for key 3, so the keys
    // differ from each other and are the same in each run.
    secret.fill(static_cast<std::uint8_t>(0x31 + k));
    return nostr::keys_from_secret(secret).value().pubkey;
}
TradeOwner owner_of(std::size_t k) { return TradeOwner::npub(nostr::npub_encode(key_of(k))); }
// The four jars stand at x 0, 2, 4 and 6, so no two share a block and all lie in the one column
// that put_jar marks loaded.
BlockPos jar_of(std::size_t k) { return {static_cast<std::int32_t>(2 * k), 90, 3}; }

// A running server with the books kept beside it. held() counts the sats the server has,
// expected() says how many there should be, and play compares the two after each action. Members
// are destroyed in reverse order, so the server goes before the worlds it was started in.
class Session {
public:
    test::TempWorlds worlds;
    std::unique_ptr<GameServer> gs;
    std::mt19937_64 rng;
    std::uint64_t start = 0;
    // Signed changes to the total that the rules allow, by reason; the server's cut of a tip is
    // entered as a negative number. The second map is the state of the first at the last save, for
    // a restart to go back to.
    std::map<std::string, std::int64_t> ruled, ruled_at_save;
    bool saved_once = false;
    std::size_t restarts = 0;

    // Every key has played here before and left with sats; two are on now.
    Session() {
        boot();
        for (std::size_t k = 0; k < KEYS; ++k) {
            put_jar(k, IN_EACH_JAR);
            join(k);
            // Set after join, so it replaces whatever welcome_back put in the tally. With the
            // jars, 4 * (200 + 300) = 2000 sats go in.
            gs->players[*slot_of(k)].sats_tally = 300;
        }
        for (std::size_t k = 2; k < KEYS; ++k) gs->let_go(*slot_of(k));
        // Counted once the last two keys have left and before any action, so no later save can be
        // older than this baseline.
        start = held();
    }
    void boot() {
        gs = std::make_unique<GameServer>(0, WORLD, 5);
        gs->render_distance = 0;
        ASSERT_TRUE(gs->initial_load());
        // The rates are set on the new server object, so each boot has to set them again.
        gs->sim.economy_rates = rates();
    }
    void put_jar(std::size_t k, std::uint64_t sats) {
        World& w = gs->sim.world;
        const BlockPos at = jar_of(k);
        w.mark_column_loaded(at.x >> 4, at.z >> 4);
        w.set_block(at.x, at.y, at.z, block::TIP_JAR);
        w.insert_tip_jar(at, TipJarData{.owner = owner_of(k), .in_jar = sats});
    }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

    // The slot a key plays in now, if it is on.
    std::optional<std::size_t> slot_of(std::size_t k) {
        // A slot may still carry the key of a player who left; only a connected one counts.
        for (std::size_t i = 0; i < gs->players.size(); ++i)
            if (gs->players[i].connected && gs->players[i].verified_key == key_of(k)) return i;
        return std::nullopt;
    }
    std::vector<std::size_t> on() {
        std::vector<std::size_t> keys;
        for (std::size_t k = 0; k < KEYS; ++k)
            if (slot_of(k)) keys.push_back(k);
        return keys;
    }

    // Lists each place that holds sats by name, so that held() can add them up and a failure can
    // show where they moved.
    std::map<std::string, std::uint64_t> places() {
        std::map<std::string, std::uint64_t> out;
        for (std::size_t k = 0; k < KEYS; ++k) {
            // A key counts either by its tally or by its record, not both: a record still there
            // while its player is on would count the same sats twice. A key with neither adds
            // nothing.
            if (auto slot = slot_of(k)) out[fmt::format("tally of key {} (on)", k)] = gs->players[*slot].sats_tally;
            else if (const KeptPlayer* kept = gs->known_players.find(hex_encode(key_of(k))))
                out[fmt::format("record of key {}", k)] = kept->sats_tally;
        }
        for (const auto& [owner, s] : gs->sim.world.kept_sats)
            if (s != 0) out["kept for an owner away"] += s;
        // Empty jars are left out, so breaking an empty jar and putting a new one there leaves the
        // map as it was.
        for (const auto& [c, rec] : gs->sim.world.block_entities)
            if (const auto* jar = rec.get_if<TipJarData>(); jar && jar->in_jar != 0)
                out[fmt::format("jar at {} {} {}", c.x, c.y, c.z)] = jar->in_jar;
        return out;
    }
    std::uint64_t held() {
        std::uint64_t n = 0;
        for (const auto& [where, s] : places()) n += s;
        return n;
    }
    std::uint64_t expected() const {
        // Added up as signed numbers because the ruled changes may be negative: 2000 at the start
        // with -3 ruled gives 1997.
        std::int64_t n = static_cast<std::int64_t>(start);
        for (const auto& [name, s] : ruled) n += s;
        return static_cast<std::uint64_t>(n);
    }

    // As the hosted server takes a signed-in join: a free slot, the key's
    // trading name, and the record kept for the key.
    void join(std::size_t k) {
        // A key that is already on stays in its slot, so one key is never in two slots and slot_of
        // has one answer.
        if (slot_of(k)) return;
        std::size_t slot = 0;
        while (slot < gs->players.size() && gs->players[slot].connected) ++slot;
        if (slot == gs->players.size()) gs->players.push_back(ServerPlayer::make(SERVER_SPAWN));
        else gs->players[slot] = ServerPlayer::make(SERVER_SPAWN);
        ServerPlayer& p = gs->players[slot];
        p.server_driven = p.joined = true;
        p.verified_key = key_of(k);
        p.owner = owner_of(k);
        (void)gs->welcome_back(slot);
    }
    // With save_first the books are copied along with the save; without it the server falls back
    // to the last save and the books with it. If ruled was -2 at the save and -5 when killed, it
    // is -2 again. Before the first save a kill does nothing and is not counted as a restart.
    void restart(bool save_first) {
        if (save_first) {
            ASSERT_TRUE(gs->save());
            saved_once = true;
            ruled_at_save = ruled;
        }
        if (!saved_once) return;
        // The old server must be gone before boot opens the same world; the assignment in boot
        // alone would build the new one first.
        gs.reset();
        boot();
        ruled = ruled_at_save;
        ++restarts;
    }
};

struct Action {
    std::string_view name;
    std::function<void(Session&)> run;
    // Relative chance of being picked. The weights in the table add up to 15, so a tip, at 3,
    // comes about once in five steps.
    std::size_t weight = 1;
};

const std::vector<Action>& actions() {
    static const std::vector<Action> table = {
        {"join", [](Session& s) { s.join(s.pick(KEYS)); }, 2},
        {"leave", [](Session& s) {
             const auto keys = s.on();
             if (!keys.empty()) s.gs->let_go(*s.slot_of(keys[s.pick(keys.size())]));
         }},
        {"empty one's jar", [](Session& s) {
             const auto keys = s.on();
             if (keys.empty()) return;
             const std::size_t k = keys[s.pick(keys.size())], slot = *s.slot_of(k);
             tip_jar::apply(s.gs->sim, jar_of(k), slot, s.gs->players[slot], s.gs->sim.economy_rates,
                            s.gs->sim.clock.tick_count, 5, {tip_jar::ActionCode::Withdraw, 0});
         }, 2},
        {"tip another", [](Session& s) {
             const auto keys = s.on();
             if (keys.empty()) return;
             // The target may be the tipper's own jar or that of a key that is away.
             const std::size_t k = keys[s.pick(keys.size())], slot = *s.slot_of(k), to = s.pick(KEYS);
             ServerPlayer& p = s.gs->players[slot];
             const std::uint64_t tip = 1 + s.pick(40), had = p.sats_tally;
             tip_jar::apply(s.gs->sim, jar_of(to), slot, p, s.gs->sim.economy_rates, s.gs->sim.clock.tick_count, 5,
                            {tip_jar::ActionCode::Tip, tip});
             // An unchanged tally means no tip was taken, so no cut is booked. Otherwise the cut
             // is the tip less what the payout rules credit: if 38 of 40 were credited, ruled
             // would fall by 2.
             if (p.sats_tally != had)
                 s.ruled["a tip pays the server's cut"] -= static_cast<std::int64_t>(
                     tip - economy::apply_sats_payout(tip, PayoutSource::Tip, s.gs->sim.economy_rates, true).credited);
         }, 3},
        // Its sats wait in the world for its owner, who is away; a new jar takes its place.
        {"break a jar", [](Session& s) {
             std::vector<std::size_t> away;
             for (std::size_t k = 0; k < KEYS; ++k)
                 if (!s.slot_of(k)) away.push_back(k);
             if (away.empty()) return;
             const std::size_t k = away[s.pick(away.size())];
             World& w = s.gs->sim.world;
             const auto it = w.block_entities.find(jar_of(k));
             if (it == w.block_entities.end()) return;
             // A copy, so the record handed over does not depend on the map entry, which is erased
             // next.
             const BlockEntityData data = it->second;
             (void)edits::return_record_sats(w, s.gs->player_list(), data, nullptr);
             w.block_entities.erase(it);
             s.put_jar(k, 0);
         }, 2},
        {"ticks pass", [](Session& s) {
             for (int i = 0; i < 3; ++i) s.gs->tick();
         }, 3},
        {"save and restart", [](Session& s) { s.restart(true); }},
        // Killed: the restart reads the last save.
        {"killed", [](Session& s) { s.restart(false); }},
    };
    return table;
}

struct Outcome {
    bool ok = true;
    std::string what;
    std::map<std::string, std::size_t> rows;
};

std::string listed(const std::map<std::string, std::uint64_t>& places) {
    std::string out;
    for (const auto& [where, s] : places) out += fmt::format("    {}: {}\n", where, s);
    return out;
}

Outcome play(std::uint32_t seed, std::size_t length) {
    Session s;
    if (::testing::Test::HasFatalFailure()) return {false, "the server did not start", {}};
    // The script picks the actions and also seeds the session's own generator before each step.
    // However many numbers an action draws, the later steps stay the same for a given seed.
    std::mt19937_64 script(seed);
    std::vector<std::size_t> weights;
    for (const Action& a : actions()) weights.push_back(a.weight);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    Outcome out;
    for (std::size_t i = 0; i < length; ++i) {
        const Action& a = actions()[pick(script)];
        s.rng.seed(script());
        const auto before = s.places();
        // A restart may leave every place as it was, so it counts as an effect by itself.
        const std::size_t restarts = s.restarts;
        a.run(s);
        if (::testing::Test::HasFatalFailure()) return {false, fmt::format("step {} ({}) failed", i + 1, a.name), {}};
        const auto after = s.places();
        if (before != after || restarts != s.restarts) ++out.rows[std::string(a.name)];
        // Checked after each step, so a failure names the first action that broke the total and
        // lists the places before and after it.
        if (const std::uint64_t held = s.held(), want = s.expected(); held != want)
            return {false,
                    fmt::format("after step {} ({}): {} sats held, {} expected\n  before:\n{}  after:\n{}", i + 1,
                                a.name, held, want, listed(before), listed(after)),
                    {}};
    }
    return out;
}

void play_seeds(std::uint32_t first, std::uint32_t count, std::size_t length) {
    std::map<std::string, std::size_t> rows;
    for (std::uint32_t seed = first; seed < first + count; ++seed) {
        const Outcome o = play(seed, length);
        if (!o.ok) {
            // Not fatal, so the remaining seeds still play; the failed seed adds nothing to the
            // rows.
            ADD_FAILURE() << "seed " << seed << ": " << o.what;
            continue;
        }
        std::string line = fmt::format("seed {}:", seed);
        for (const auto& [name, n] : o.rows) {
            line += fmt::format(" {} {},", name, n);
            rows[name] += n;
        }
        fmt::print("{}\n", line);
    }
    // Each action must have had an effect in at least one passing seed, or the totals would hold
    // without that action being tested. For the ticks this means that sats moved from one place to
    // another while they ran.
    for (const Action& a : actions()) {
        const auto it = rows.find(std::string(a.name));
        fmt::print("{}: {} steps with effect\n", a.name, it == rows.end() ? 0 : it->second);
        EXPECT_NE(it, rows.end()) << "no seed reached '" << a.name << "' with effect";
    }
}

TEST(SignedInSats, EverySatOfASignedInPlayerOutlivesLeavesAndRestarts) { play_seeds(1, 5, 50); }

// MORVATEL_CONSERVATION_SOAK=<seeds> plays that many more, longer.
TEST(SignedInSats, Soak) {
    const char* soak = std::getenv("MORVATEL_CONSERVATION_SOAK");
    if (!soak) GTEST_SKIP() << "MORVATEL_CONSERVATION_SOAK=<seeds> runs the soak";
    // Seeds start at 1000, apart from the 1 to 5 of the short test. Text that is not a number
    // reads as 0: no seed plays, and the check on each action then fails.
    play_seeds(1000, static_cast<std::uint32_t>(std::strtoul(soak, nullptr, 10)), 100);
}

}  // namespace
}  // namespace morvatel::signed_in_sats
