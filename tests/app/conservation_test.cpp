// A seeded play of one dedicated server and three signed-in games through the
// ways a player's things can go astray, counting every item after each step:
// the blocks in the world, what every bag holds (the games' kept bags too),
// chests, graves, the server's copies and what lies on the ground must add up
// to the count at the start, material by material. Nothing is counted afresh:
// what a rule removes is named in a ledger of its own, a world gone back to a
// save takes the ledgers back with it, and what such a world may leave apart
// is bounded by the returning player's own edits around that save.
//
// The games (conservation_game.hpp) are the joined game's own code, headless,
// each on a computer of its own that keeps its bags as the desktop game does;
// they reach the server through a connection that loses, doubles, holds back
// and reorders what QUIC or WebSocket would (conservation_link.hpp). The
// server is the real one, in-process, ticked by the test. While a player is
// away their things are what their game would come back with were they to
// join now: the game's own choice among the bags it kept.
//
// A few rows play on a world the seed makes, beside the flat one, through
// the same games (`on_seeded_world`): there the server sends a game only the
// columns its world changed, and the game makes the rest from the seed.
//
// A new seam is one more row of the action table below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "app/conservation_game.hpp"
#include "app/seeded_script.hpp"
#include "app/server_bags.hpp"
#include "common/channel.hpp"
#include "common/encoding.hpp"
#include "common/files.hpp"
#include "entities/entity.hpp"
#include "server/fixtures.hpp"
#include "identity/fixtures.hpp"
#include "identity/server_identity/store.hpp"
#include "identity/varnet/auth_event.hpp"
#include "net/protocol.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "save/save.hpp"
#include "save/world_meta.hpp"
#include "server/access_policy.hpp"
#include "server/console_telemetry.hpp"
#include "server/hosted_server.hpp"
#include "server/server_main.hpp"
#include "server/world_io.hpp"
#include "sim/blocks/living.hpp"
#include "sim/edits/edits.hpp"
#include "items/mining.hpp"
#include "items/survival_items.hpp"
#include "world/block_shape.hpp"
#include "worldgen/fluids.hpp"
#include "world/block_ids.hpp"
#include "worldgen/biome.hpp"
#include "worldgen/growth.hpp"
#include "worldgen/leaf_decay.hpp"

namespace morvatel::conservation {
namespace {

constexpr std::uint16_t STOCK[] = {block::DIRT, block::OAK_PLANKS, block::STONE_STAIRS, block::COBBLESTONE, block::CHEST};
constexpr std::size_t PLAYERS = 3;
// The cells counted: where the stock stands and every cell a script aims at.
constexpr std::int32_t SPAN = 12, HEIGHT = 8;
// Within a guest's reach, beyond it (5.5), and beyond a claw's too.
constexpr float NEAR = 4.5f, BEYOND_REACH = 6.2f, FAR = 7.5f;
const std::string WORLD = "tally";
// What every game dialled: one operator's servers, one key for their bags.
constexpr std::string_view ADDRESS = "127.0.0.1:7777";
// A round trip between a game and the server, in ticks, with the longest
// hold-back the connection puts on an input.
constexpr std::uint64_t MAX_HOLD = 4;
constexpr std::uint64_t ROUND_TRIP = 2 + MAX_HOLD;

// The newest bags of a key its game keeps one by one.
constexpr std::size_t DENSE_BAGS = 32;

bool is_stock(std::uint16_t b) { return std::ranges::find(STOCK, b) != std::end(STOCK); }
// The blocks counted in the world: the stock, and sand a row brings in for the world's rules to move.
bool counted(std::uint16_t b) { return is_stock(b) || b == block::SAND; }
// What a bare hand breaks and keeps (cobblestone wants a pickaxe: by hand it is gone).
bool by_hand(std::uint16_t b) { return crafting::can_harvest(b, std::nullopt); }

using seeded_script::Step;

// The ledgers of what leaves the count by a named way, never counted afresh.
constexpr std::string_view LIFETIME = "lay out their lifetime";
constexpr std::string_view GROUND_AT_STOP = "lay on the ground at a save a stop went back to";
constexpr std::string_view LEFT_APART = "left apart by a world gone back, within its bound";
constexpr std::string_view CHANGED_BY_ANOTHER = "left apart by a cell of theirs another player changed, which their game took for the world gone back";
constexpr std::string_view HANDED_BEFORE_DEATH = "handed to a game in the second before it died";
constexpr std::string_view OLD_WORLD = "stay with a world replaced by a new one";
constexpr std::string_view NEW_STOCK = "laid in a new world";
constexpr std::string_view FLUIDS = "poured out of a bucket or scooped into one, as the world's cells show";
constexpr std::string_view GROWN = "grown or spent by the world's rules on a plant, within what it could give";
constexpr std::string_view BROUGHT_IN = "brought in from outside the count: to fill a bag, for visitors to pick up, sand";
constexpr std::string_view GUESTS_GONE = "went with a guest, who starts afresh on every visit";
constexpr std::string_view KEPT_BY_STRANGERS = "kept on the computers of strangers gone for good";
constexpr std::string_view LYING_IN_GAME = "lay in a game's own world when it went, where a full bag left them";
using Ledgers = std::map<std::string_view, Tally>;
// The least and most of each item the plants' rules may have moved.
using Range = std::map<ItemKey, std::pair<std::int64_t, std::int64_t>>;

// Blocks that stand for an item in the counted cells beside the stock: a
// crop at any stage is its seed, papyrus its reed, a sapling, a door (its
// lower half), a gate and a lever the item that put them there, and tilled
// soil the dirt it breaks to.
ItemKey material_key(MaterialId m) { return {WIRE_ITEM_MATERIAL, static_cast<std::uint16_t>(m)}; }
// A crop's chain: wheat and papyrus are the ones played.
std::optional<ItemKey> crop_unit(std::uint16_t b) {
    if (b >= block::WHEAT_STAGE_0 && b <= block::WHEAT_STAGE_3) return material_key(MaterialId::WheatSeeds);
    if (b >= block::PAPYRUS_STAGE_0 && b <= block::PAPYRUS_STAGE_3) return material_key(MaterialId::PapyrusReed);
    return std::nullopt;
}
std::optional<ItemKey> counted_as(std::uint16_t b, std::uint16_t below) {
    if (auto unit = crop_unit(b)) return unit;
    if (b == block::SAPLING_OAK) return material_key(MaterialId::OakSapling);
    if (b == block::TILLED_SOIL) return block_key(block::DIRT);
    if ((b == block::OAK_DOOR && below != block::OAK_DOOR) || b == block::OAK_FENCE_GATE || b == block::LEVER)
        return block_key(b);
    return std::nullopt;
}
bool ripe(std::uint16_t b) { return crop_unit(b) && !growth::next_stage(b); }

struct Outcome {
    bool ok = true;
    std::size_t at = 0;  // the step that went out of balance
    std::string what;
    std::size_t said_may_not_match = 0;  // returns the game said may not match
    std::size_t owed_reads = 0;          // grants read before the bag was back
    Ledgers ledgers;                     // at the end
    std::map<std::string, std::size_t> effects;  // steps of each row that did what the row is for
};

// What a save kept: the ledgers and what lay on the ground then, which a
// stop going back to it loses.
struct Mark {
    std::uint64_t tick = 0;
    Ledgers ledgers;
    Tally ground;
    Range growing = {};  // seen and not booked yet
};

// The world, the server and the games of one run.
class Play {
public:
    // `seeded`: the world is one the seed makes (the default kind), not flat.
    explicit Play(std::uint32_t seed, bool seeded = false)
        : seed_(seed), link_rng_(seed * 0x9e3779b97f4a7c15ull + 1), read_rng_(seed * 0x9e3779b97f4a7c15ull + 2) {
        seeded_ = seeded;
        world_seed_ = seeded ? gentle_seed(seed) : seed;
        for (std::size_t k = 0; k < PLAYERS; ++k) {
            nostr::Bytes32 secret{};
            secret[0] = static_cast<std::uint8_t>(k + 1);
            secret[1] = 0x5a;
            keys_.push_back(*nostr::keys_from_secret(secret));
        }
        nostr::Bytes32 op{};
        op[0] = 0x0f, op[1] = 0x5a;
        operator_ = *nostr::keys_from_secret(op);
        sent_.resize(PLAYERS);
        got_.resize(PLAYERS);
        unanswered_.resize(PLAYERS);
        bag_keys_.resize(PLAYERS);
        // The seed chooses how the connection behaves when no step asks for
        // more: as it should, or doubling some inputs and ending some reads
        // partway through what the server sent; and whether it is QUIC,
        // whose datagrams may be lost and overtake the stream, or WebSocket.
        background_ = seed % 2;
        datagrams_ = seed % 3 != 0;
    }

    Status open() {
        if (auto w = write_meta(); !w) return w;
        if (auto s = start(); !s) return s;
        lay_stock();
        save();
        start_count_ = count();
        return {};
    }
    Status write_meta() {
        WorldMeta meta = server_io::load_world_meta(WORLD);
        meta.world_type = seeded_ ? WorldMeta{}.world_type : "flat";
        meta.seed = world_seed_;
        meta.mobs_enabled = false;
        return server_io::write_world_meta(WORLD, meta);
    }

    Tally ground(HostedServer* on = nullptr) {
        Tally t;
        (on ? *on : *hs_).server.sim.entities.each<ItemEntity>([&](Entity, ItemEntity& item) { add(t, item.stack); });
        return t;
    }
    // What the world, the server and the games hold, and what the ledgers say left by rule.
    Tally count() {
        Tally t = holdings();
        add(t, lying_at_exit_);
        add(t, lost_with_damaged_records_);
        add(t, guests_gone_);
        add(t, strangers_kept_);
        for (const auto& [name, l] : ledgers_) add(t, l);
        return t;
    }
    Tally holdings(bool players = true) {
        Tally t = world_holds(*hs_);
        const auto block_at = world_reader();
        for (std::size_t k = 0; players && k < PLAYERS; ++k) {
            add(t, server_copy(*hs_, k));
            // The game's bag while it plays, else what it would come back with now.
            if (Game* g = game_of(k); g && g->theirs()) add(t, g->bag()), add(t, g->lying());
            else if (bag_keys_[k]) add(t, kept_things(profile(k), *bag_keys_[k], place_of(k), unix_ms_at(now_),
                                           server_bags::server_of(ADDRESS), run_now(), block_at));
        }
        return t;
    }
    // The counted cells, chests, graves and ground of a server's world.
    Tally world_holds(HostedServer& hs) {
        Tally t;
        World& w = hs.server.sim.world;
        const auto block_at = world_reader(&hs);
        for (std::int32_t x = centre_[0] - SPAN; x <= centre_[0] + SPAN; ++x)
            for (std::int32_t z = centre_[2] - SPAN; z <= centre_[2] + SPAN; ++z)
                for (std::int32_t y = ground_ + 1; y <= ground_ + HEIGHT; ++y)
                    if (const std::uint16_t b = block_at({x, y, z}); counted(b)) ++t[block_key(b)];
                    else if (b != block::AIR)
                        if (auto k = counted_as(b, block_at({x, y - 1, z}))) ++t[*k];
        for (const Cell& c : counted_beyond_)
            if (const std::uint16_t b = block_at({c[0], c[1], c[2]}); counted(b)) ++t[block_key(b)];
        for (const auto& [cell, rec] : w.block_entities) {
            if (const auto* chest = rec.get_if<ChestData>()) add(t, chest->slots);
            if (const auto* grave = rec.get_if<GraveData>()) add(t, grave->slots);
        }
        add(t, ground(&hs));
        return t;
    }
    // A server's copy of player `k`: the live record, else the one kept by key.
    Tally server_copy(HostedServer& hs, std::size_t k) {
        Tally t;
        const PlayerSession* on = nullptr;
        for (const PlayerSession& s : hs.sessions.table)
            if (s.serving() && s.key == keys_[k].pubkey) on = &s;
        if (on) add(t, hs.server.players[on->player].inventory.slots_iter());
        else if (const KeptPlayer* kept = hs.server.known_players.find(hex_encode(keys_[k].pubkey))) {
            PlayerRecord r;
            (void)player_record::restore(r, kept->record, r.position);
            add(t, r.inventory.slots_iter());
        }
        return t;
    }

    // One tick of the server as the dedicated server runs it: what the
    // connections hand on arrives first, and its save loop follows.
    void serve() {
        for (auto* list : {&games_, &killed_, &hung_, &visitors_})
            for (auto& g : *list) g->link->pump(now_);
        // Items left lying their whole lifetime go, by rule (and see stop()).
        std::map<Entity, ItemStack> ending;
        hs_->server.sim.entities.each<ItemEntity>([&](Entity e, ItemEntity& item) {
            if (const auto* life = hs_->server.sim.entities.get<Lifetime>(e); life && life->ticks <= 1)
                ending.emplace(e, item.stack);
        });
        hs_->tick();
        ++now_;
        for (const auto& [e, stack] : ending)
            if (!hs_->server.sim.entities.get<ItemEntity>(e)) add(ledgers_[LIFETIME], stack);
        watch();
        // The write the loop starts reaches the disk, and the loop takes it,
        // within this tick however fast its worker runs: the check waits for
        // it rather than let the worker's pace decide the tick it lands in.
        if (saves_->after_tick(*hs_, clock_at(now_))) (void)saves_->finish(*hs_), saved();
    }
    // Ticks as the dedicated server runs, every game sending its step and
    // reading what came.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            turn();
            // A game let go by the server went back to the lobby, keeping its bag.
            std::erase_if(games_, [&](const std::unique_ptr<Game>& g) { return g->gone; });
        }
    }
    // One tick of the world; a game whose frame is held up (waiting at the
    // hold) neither steps nor reads meanwhile.
    void turn() {
        const auto running = [&](const std::unique_ptr<Game>& g) { return std::ranges::find(held_, g.get()) == held_.end(); };
        for (auto& g : games_) {
            if (!running(g)) continue;
            if (g->link->faults.empty()) g->link->faults.push_back(background());
            // One a row sent this tick was the tick's input: a second would put the server behind for good.
            if (g->stepped_at != now_) g->step();
        }
        for (auto& v : visitors_)
            if (v->stepped_at != now_) v->step();
        serve();
        for (auto& g : games_)
            if (running(g)) g->cut = read_cut(), g->read();
        for (auto& v : visitors_) v->read();
    }
    std::vector<const Game*> held_;
    // What a killed game was handed and never read: lost with it, by rule when
    // the server handed it within a second of last hearing the game, else by fault.
    void lose(Handing& h, Handed& grant, std::uint64_t window) {
        if (std::exchange(grant.lost, true)) return;
        if (grant.tick <= h.heard_tick + window) {
            ledgers_[HANDED_BEFORE_DEATH][grant.item] += grant.count;
            handed_before_death_.push_back({grant.at, grant.item, {}, false, grant.count});
        } else {
            h.after_kill[grant.item] += grant.count;
        }
    }
    // The background misbehaviour of the connection, as the seed chose it.
    Fault background() {
        if (background_ == 1 && link_rng_() % 8 == 0) return {.duplicate = true, .delay = link_rng_() % 2};
        return {};
    }
    // Where the next read ends, as the seed chose it.
    std::optional<std::size_t> read_cut() {
        if (background_ == 1 && read_rng_() % 4 == 0) return read_rng_() % 4;
        return std::nullopt;
    }
    // Until every step is walked, every edit answered, and every bag came back.
    void settle() {
        tick(2);
        for (int i = 0; i < 200 && !quiet(); ++i) tick();
        tick(2);
    }
    bool quiet() const {
        for (const ServerPlayer& sp : hs_->server.players)
            if (!sp.steps.empty()) return false;
        for (const auto& g : games_)
            if (g->waits_for_answers() || !g->link->idle() || (!g->frozen && g->placed() && !g->theirs())) return false;
        return true;
    }

    // What a playing guest's copy on the server holds that the wire could hand
    // over: at rest it is nothing, or the player never gets it.
    Tally stranded() {
        Tally t;
        // A killed game's session may live on a while on its last inputs still
        // on the way; what its body picks up meanwhile waits for the leave.
        for (std::size_t k = 0; k < PLAYERS; ++k)
            if (auto slot = slot_of(k); slot && game_of(k) && game_of(k)->game->own_index == *slot)
                for (const Slot& s : hs_->server.players[*slot].inventory.slots_iter())
                    if (const auto w = s ? wire_item(s->item) : std::nullopt; w && w->kind != WIRE_ITEM_TOOL) add(t, *s);
        return t;
    }

    Outcome run(const std::vector<Step>& steps, std::ostream* log = nullptr);

    // ---- what a script step can do --------------------------------------------------------

    // The folder goes last: the server may write into it as it goes.
    test::TempWorlds worlds_;
    std::mt19937_64 rng;
    std::vector<std::unique_ptr<Game>> games_;
    std::vector<std::unique_ptr<Game>> killed_;
    // Games hung while another took their player over: they wake later.
    std::vector<std::unique_ptr<Game>> hung_;
    // Guests (not signed in) and strangers (fresh keys) beside the players,
    // each gone again by the end of the step that brought it.
    std::vector<std::unique_ptr<Game>> visitors_;
    // Games point into these: a stranger's key added later moves none of them.
    std::deque<std::vector<SentEdit>> sent_;
    std::deque<std::vector<SentEdit>> got_;
    std::deque<std::vector<SentEdit>> unanswered_;
    std::vector<SentEdit> handed_before_death_;  // when each was sent, by the check's clock
    std::vector<std::optional<std::string>> bag_keys_;  // what each player's game keeps their bag under
    std::unique_ptr<HostedServer> hs_;
    std::vector<nostr::Keys> keys_;
    nostr::Keys operator_;  // whose servers they all are
    std::uint32_t seed_;
    bool seeded_ = false;
    std::uint32_t world_seed_ = 0;  // the world's, which a seeded one draws from `seed_`
    std::mt19937_64 link_rng_, read_rng_;
    unsigned background_ = 0;
    bool datagrams_ = false;
    std::uint64_t now_ = 0;
    Cell centre_{};
    std::int32_t ground_ = 0;
    Tally start_count_;
    Ledgers ledgers_;
    // Ledgers no world gone back undoes: what the games' own worlds held as they went.
    Tally lying_at_exit_;
    // And what a damaged record alone held on a player's computer, lost with it.
    Tally lost_with_damaged_records_;
    // And what visitors took away this step, the world's ledgers' from the step's end.
    Tally guests_gone_, strangers_kept_;
    // When things were first brought in this step: the world is saved once
    // the step is over, so that no save a world goes back to lies between
    // their coming and where they went (nor one made while they lay on the
    // ground, which would count them twice once picked up).
    std::optional<std::uint64_t> brought_at_;
    // What a row saw go wrong that the count alone cannot tell.
    std::string fault_;
    Mark mark_;                                      // the last save
    std::optional<std::pair<Mark, std::filesystem::path>> backup_;  // a copy of an early save
    std::optional<Mark> went_back_;                  // the save this step's world went back to
    std::size_t steps_done_ = 0;
    std::size_t said_may_not_match_ = 0;
    std::size_t owed_reads_ = 0;
    std::vector<std::uint64_t> starts_;  // when the server started, each time
    bool end_at_grants_ = false;  // for the next game to join
    std::function<void(Game&)> coming_back_;  // a row's play while the next game to join waits for its bag
    std::size_t worlds_made_ = 0;
    bool effect_ = false;
    std::optional<server_main::SaveLoop> saves_;  // the dedicated server's own
    std::size_t saves_made_ = 0;
    // Cells of fluids and plants the uses play, as the server's world last
    // showed them (none: not seen since it started), and what their rules
    // may have moved since the last step was counted.
    std::map<Cell, std::optional<std::uint16_t>> watched_;
    Range growing_;

    void hit() { effect_ = true; }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

    std::optional<std::size_t> slot_of(std::size_t k) const {
        for (const PlayerSession& s : hs_->sessions.table)
            if (s.serving() && s.key == keys_[k].pubkey) return s.player;
        return std::nullopt;
    }
    Game* game_of(std::size_t k) {
        for (auto& g : games_)
            if (g->player == k) return g.get();
        return nullptr;
    }
    bool served(const Game& g) const {
        const PlayerSession* s = hs_->session_of(g.game->own_index);
        return s && s->serving() && s->key == keys_[g.player].pubkey;
    }
    // Each player's computer, where their game keeps its bags.
    std::filesystem::path profile(std::size_t k) { return worlds_.dir() / fmt::format("computer {}", k); }
    // A block as the server's world holds it, as a game it sends the column
    // sees it. A column no player is near leaves play: an edited one waits in
    // memory for the next save, then in the save until someone comes near
    // again; its blocks are the world's all along.
    std::function<std::uint16_t(const server_bags::Cell&)> world_reader(HostedServer* on = nullptr) {
        using Chunks = std::vector<std::pair<ChunkKey, Chunk>>;
        auto from_save = std::make_shared<std::map<std::pair<std::int32_t, std::int32_t>, Chunks>>();
        return [this, on, from_save](const server_bags::Cell& c) -> std::uint16_t {
            SimState& sim = (on ? *on : *hs_).server.sim;
            const World& w = sim.world;
            const ChunkKey key = chunk_key_of(c.x, c.y, c.z);
            if (w.get_chunk(key)) return w.get_block(c.x, c.y, c.z);
            const ColumnKey column{key.x, key.z};
            const Chunks* chunks = nullptr;
            if (const auto p = w.parked_columns.find(column); p != w.parked_columns.end()) {
                chunks = &p->second;
            } else if (const auto r = sim.released_columns.find(column); r != sim.released_columns.end()) {
                auto [at, fresh] = from_save->try_emplace({column.x, column.z});
                if (fresh)
                    if (auto read = save::read_column_chunks(sim.save_folder, column, r->second)) at->second = std::move(*read);
                chunks = &at->second;
            }
            if (chunks)
                for (const auto& [k, chunk] : *chunks)
                    if (k == key) return chunk.blocks[cell_index(c.x, c.y, c.z)];
            return block::AIR;
        };
    }
    // Where the server would put player `k` back, and the tick it would say so at.
    server_bags::Place place_of(std::size_t k, HostedServer* on = nullptr) {
        HostedServer& hs = on ? *on : *hs_;
        PlayerRecord r;
        r.position = SERVER_SPAWN;
        const PlayerSession* live = nullptr;
        for (const PlayerSession& s : hs.sessions.table)
            if (s.serving() && s.key == keys_[k].pubkey) live = &s;
        if (live) r = hs.server.players[live->player];
        else if (const KeptPlayer* kept = hs.server.known_players.find(hex_encode(keys_[k].pubkey)))
            (void)player_record::restore(r, kept->record, r.position);
        return {r.position[0], r.position[1], r.position[2], r.yaw, r.pitch, hs.streaming.tick_count};
    }
    // Another server of the operator's, served at `address`, counted as
    // holdings() counts the first: its world, its copy of player `k`, and
    // their things as `v` holds them there, else as their game would come
    // back to it with.
    Tally other_holdings(HostedServer& hs, std::string_view address, std::size_t k, const Game& v) {
        Tally t = world_holds(hs);
        add(t, server_copy(hs, k));
        if (v.theirs()) add(t, v.bag());
        else if (v.game->bag_key)
            add(t, kept_things(profile(k), *v.game->bag_key, place_of(k, &hs), unix_ms_at(now_),
                               server_bags::server_of(address), run_now(&hs), world_reader(&hs)));
        return t;
    }
    // The operator's identity on one of their servers: a runtime key of its
    // own, which the operator attested (for a span of time well around now).
    std::optional<server_identity::ServerIdentity> identity_of(std::string_view server) {
        const auto dir = worlds_.dir() / fmt::format("identity of {}", server);
        if (auto kept = server_identity::store::load(dir); kept && *kept) return **kept;
        auto made = server_identity::store::generate_runtime(dir);
        if (!made) return std::nullopt;
        const auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                        std::chrono::system_clock::now().time_since_epoch())
                                                        .count());
        if (!made->store_attestation(dir, fixtures::make_attestation(operator_, made->runtime_keys.pubkey,
                                                                     now - 86400, now + 86400 * 3650)))
            return std::nullopt;
        return *made;
    }
    // One off: a failure a row found outside the first server's count.
    std::optional<std::string> off_;
    // Which run the server would say it is at a join.
    ServerRunPacket run_now(const HostedServer* on = nullptr) const {
        const HostedServer& hs = on ? *on : *hs_;
        return {hs.server.run, hs.server.saved_by, hs.server.saved_at};
    }
    Game* any_game() { return games_.empty() ? nullptr : games_[pick(games_.size())].get(); }
    std::optional<std::size_t> absent_player() {
        std::vector<std::size_t> out;
        for (std::size_t k = 0; k < PLAYERS; ++k)
            if (!game_of(k)) out.push_back(k);
        if (out.empty()) return std::nullopt;
        return out[pick(out.size())];
    }

    // A save gathered: what it keeps noted; an early one is also kept aside,
    // once on disk, as the operator's backup.
    void saved(bool backup = true) {
        ++saves_made_;
        mark_ = {now_, ledgers_, ground(), growing_};
        if (backup && !backup_ && steps_done_ >= 4 && !brought_at_) {
            (void)saves_->finish(*hs_);
            const auto copy = worlds_.dir() / "backup";
            std::filesystem::remove_all(copy);
            std::filesystem::copy(server_io::world_dir(WORLD), copy, std::filesystem::copy_options::recursive);
            backup_ = {mark_, copy};
        }
    }
    // The world written at once, as the dedicated server does as it starts and stops.
    void save(bool backup = true) {
        (void)hs_->server.save();
        saved(backup);
    }
    // Ticks until the server's own loop saves.
    void until_saved() {
        const std::size_t before = saves_made_;
        for (int i = 0; i < 1300 && saves_made_ == before; ++i) tick();
    }
    // The server gone, stopped or killed: it starts again from its last save.
    // Items lying on the ground are not kept with the world, by rule.
    void down() { down_to(mark_); }
    void down_to(const Mark& m) {
        // A write under way finishes before the process goes.
        (void)saves_->finish(*hs_);
        hs_.reset();
        saves_.reset();
        // The games see the connection lost and keep their bags as they go.
        for (auto& g : games_) g->read(), g->way_out();
        games_.clear();
        // What an earlier world gone back left apart stays so: it is in the
        // players' bags, which go back only by their games' choice.
        Tally apart = ledgers_[LEFT_APART], unanswered = ledgers_[CHANGED_BY_ANOTHER];
        ledgers_ = m.ledgers;
        growing_ = m.growing;
        ledgers_[LEFT_APART] = std::move(apart);
        ledgers_[CHANGED_BY_ANOTHER] = std::move(unanswered);
        // What reached a dead game's connection before the save had left the
        // world that save kept, though the check read it only after.
        std::erase_if(handed_before_death_, [&](const SentEdit& e) { return e.tick > m.tick; });
        Tally handed;
        for (const SentEdit& e : handed_before_death_) handed[e.item] += e.count;
        ledgers_[HANDED_BEFORE_DEATH] = std::move(handed);
        add(ledgers_[GROUND_AT_STOP], m.ground);
        went_back_ = m;
    }
    // A stop as the dedicated server makes one: the write under way
    // finishes, everyone still on leaves, and the world is written.
    void last_save() {
        (void)saves_->finish(*hs_);
        hs_->let_everyone_go();
        save();
    }
    void stop() {
        last_save();
        down();
    }
    Status start() {
        auto started = HostedServer::start(0, WORLD, world_seed_, 8, true, 0, 1);
        if (!started) return fail(started.error());
        hs_ = std::move(*started);
        hs_->sessions.clock = [this] { return clock_at(now_); };
        hs_->admin.identity = identity_of(ADDRESS);
        saves_.emplace(WORLD, server_main::ServerConfig{}.autosave_secs, clock_at(now_));
        starts_.push_back(now_);
        // What the watched cells hold is read afresh from the world started.
        for (auto& [c, was] : watched_) was.reset();
        // As the dedicated server does before it serves anyone; the operator's
        // backup is of a world the check has laid its stock in.
        save(false);
        auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
        hs_->endpoint.new_transports = std::move(rx);
        connect_ = std::move(tx);
        return {};
    }
    // The stock stands beside the spawn: short walls of each material and two chests.
    void lay_stock() {
        World& w = hs_->server.sim.world;
        if (seeded_) lay_ground();
        const auto spawn = hs_->server.players.empty() ? SERVER_SPAWN : hs_->server.players[0].position;
        centre_ = {static_cast<std::int32_t>(std::floor(spawn[0])), 0, static_cast<std::int32_t>(std::floor(spawn[2]))};
        for (std::int32_t y = WORLD_HEIGHT - 1; y > 0; --y)
            if (w.get_block(centre_[0], y, centre_[2]) != block::AIR) {
                ground_ = y;
                break;
            }
        int n = 0;
        for (std::int32_t dx = -4; dx <= 4; ++dx)
            for (std::int32_t dy = 1; dy <= 2; ++dy)
                for (std::int32_t dz : {-3, 3}) {
                    const std::uint16_t b = STOCK[n++ % 4];
                    w.set_block(centre_[0] + dx, ground_ + dy, centre_[2] + dz, b);
                }
        for (std::int32_t dx : {-2, 2}) {
            const BlockPos at{centre_[0] + dx, ground_ + 1, centre_[2] - 5};
            w.set_block(at.x, at.y, at.z, block::CHEST);
            ChestData chest = ChestData::for_tier(ChestTier::Basic);
            chest.slots[0] = ItemStack{Item::block(block::DIRT), 6};
            chest.slots[1] = ItemStack{Item::block(block::COBBLESTONE), 5};
            w.block_entities[at] = BlockEntityData{chest};
        }
        lay_uses();
    }

    // On a world the seed makes: ground laid flat around the spawn, as the
    // flat world's, for the stock and the uses, level with the seed's own
    // where it begins past the laid ground's far side.
    static constexpr std::int32_t LAID = SPAN + 3;
    void lay_ground() {
        SimState& sim = hs_->server.sim;
        World& w = sim.world;
        const std::int32_t cx = static_cast<std::int32_t>(std::floor(SERVER_SPAWN[0]));
        const std::int32_t cz = static_cast<std::int32_t>(std::floor(SERVER_SPAWN[2]));
        std::int32_t level = WORLD_HEIGHT - 1;
        while (level > 1 && (w.get_block(cx + LAID + 1, level, cz) == block::AIR || is_tree(w.get_block(cx + LAID + 1, level, cz))))
            --level;
        for (std::int32_t x = cx - LAID; x <= cx + LAID; ++x)
            for (std::int32_t z = cz - LAID; z <= cz + LAID; ++z)
                for (std::int32_t y = level - 4; y < WORLD_HEIGHT; ++y) {
                    const std::uint16_t was = w.get_block(x, y, z);
                    const std::uint16_t now = y > level    ? block::AIR
                                              : y == level ? block::GRASS
                                              : sim.registry.is_solid(was) && !is_tree(was) ? was
                                                                                            : block::DIRT;
                    if (was == now) continue;
                    w.set_block(x, y, z, now);
                    if (was == block::WATER || was == block::LAVA)
                        fluids::notify_block_edit(sim.water, sim.lava, w, {x, y, z}, was, now);
                }
    }
    static bool is_tree(std::uint16_t b) { return is_any_log_block(b) || leaf_decay::is_leaf(b); }
    // A seed whose ground past the laid ground's far side lies level and
    // dry, for a player at its edge to place on the seed's own.
    static std::uint32_t gentle_seed(std::uint32_t seed) {
        for (std::uint32_t i = 0; i < 1000; ++i) {
            const std::uint32_t s = seed * 7919u + i;
            const BiomeGenerator gen(s);
            std::int32_t low = WORLD_HEIGHT, high = 0;
            for (std::int32_t x = LAID + 1; x <= LAID + 3; ++x)
                for (std::int32_t z = -4; z <= 2; ++z) {
                    const std::int32_t h = gen.terrain_height(x, z);
                    low = std::min(low, h), high = std::max(high, h);
                }
            if (high - low <= 1 && low > worldgen::SEA_LEVEL + 1) return s;
        }
        return seed;
    }
    // Cells past the counted span a row counts too: where a block placed on the seed's ground went.
    std::set<Cell> counted_beyond_;

    // A game of player `k` joins `hs` through `connect`, signed in; none when
    // the server turned it away.
    std::unique_ptr<Game> connect(std::size_t k, HostedServer& hs, Sender<std::unique_ptr<ServerTransport>>& to,
                                  std::string_view address = ADDRESS) {
        auto [to_server, from_client] = make_channel<Message>();
        auto [to_client, from_server] = make_channel<Message>();
        auto far = std::make_unique<FarEnd>(
            std::make_unique<ChannelServerTransport>(std::move(to_client), std::move(from_client)));
        // Each grant as the server sends it, for the game to take as it reads
        // it; one sent a killed game is lost as it is sent. Its inputs still on
        // the way when it died are heard by the server all the same.
        auto handing = std::make_shared<Handing>();
        const std::uint64_t window = hs.sessions.hand_over_within_ticks;
        far->on_send = [this, handing, &hs, end = far.get(), window](std::span<const std::uint8_t> m) {
            if (m.empty() || m[0] != static_cast<std::uint8_t>(PacketType::InventoryGrant)) return;
            const auto grant = decode_body<InventoryGrantPacket>(m.subspan(1), m.size());
            if (!grant) return;
            handing->on_the_way.push_back({hs.streaming.tick_count, now_, {grant->kind, grant->id}, grant->count});
            if (!handing->killed) return;
            for (const PlayerSession& s : hs.sessions.table)
                if (s.transport.get() == end) handing->heard_tick = std::max(handing->heard_tick, s.heard_tick);
            lose(*handing, handing->on_the_way.back(), window);
        };
        to.send(std::move(far));
        auto link = std::make_unique<Link>(std::move(to_server), std::move(from_server), &now_, datagrams_);
        Link* wire = link.get();
        JoinSigner signer = [this, k](const std::string& challenge, const std::string& origin) {
            auto [tx, rx] = make_channel<Result<SignedJoin>>();
            tx.send(SignedJoin{varnet::auth_wire_from_event(nostr::sign_event(
                                   varnet::auth_event_draft(challenge, origin, telemetry_now()), keys_[k])),
                               std::nullopt});
            return std::move(rx);
        };
        auto g = std::make_unique<Game>();
        g->player = k;
        g->profile = profile(k);
        g->clock = &now_;
        g->link = wire;
        g->sent = k < keys_.size() ? &sent_[k] : nullptr;
        g->unanswered = k < keys_.size() ? &unanswered_[k] : nullptr;
        g->owed_reads = &owed_reads_;
        g->handing = handing;
        g->seeded = seeded_;
        g->lay_at_exit = &lying_at_exit_;
        wire->on_read = [this, k, handing](const Message& m) {
            if (m.empty() || m[0] != static_cast<std::uint8_t>(PacketType::InventoryGrant) || handing->on_the_way.empty()) return;
            const Handed grant = handing->on_the_way.front();
            handing->on_the_way.pop_front();
            // A visitor's are counted with its game, by what it holds.
            if (k >= keys_.size()) return;
            if (!grant.lost) got_[k].push_back({now_, grant.item, {}, false, grant.count});
        };
        // A guest sends its join at once, with no key to sign it.
        auto client = k < keys_.size()
                          ? RemoteClient::awaiting_challenge(std::move(link),
                                                             remote_client::build_join_request_guest(fmt::format("P{}", k)),
                                                             signer, std::nullopt)
                          : RemoteClient::from_transport(std::move(link), remote_client::build_join_request_guest("guest"),
                                                         std::nullopt);
        for (int i = 0; i < 3 && !client->connected(); ++i) {
            hs.tick();
            client->poll();
        }
        if (!client->connected()) return nullptr;
        remote_play::set_up(*g->game, std::move(client), address);
        if (const auto* joined = std::get_if<ConnConnected>(&g->game->client->state)) g->enter(joined->seed);
        // The check plays one computer's games in turn: a game taken over has
        // gone before the next one reads, and one hung never lets go. While
        // a game waits at the hold, the world goes on without it.
        g->game->hold_clock = [this] { return clock_at(now_); };
        g->game->hold_between = held_up(g.get());
        g->slot.position = {g->game->client->spawn_point->at(0), g->game->client->spawn_point->at(1),
                            g->game->client->spawn_point->at(2)};
        return g;
    }
    std::function<bool()> held_up(const Game* g) {
        return [this, g] {
            if (!hs_) return false;
            held_.push_back(g);
            turn();
            held_.pop_back();
            return true;
        };
    }
    // With `late`, a game of the same key this one takes over is slow to
    // read its goodbye: the new one comes back first, and waits at the hold
    // while the old one takes its turn.
    Game* join(std::size_t k, bool late = false) {
        auto g = connect(k, *hs_, connect_);
        if (!g) return nullptr;
        g->link->end_at_grants = std::exchange(end_at_grants_, false);
        now_ += 2;
        bag_keys_[k] = g->game->bag_key;
        // A game of the same key on this computer, taken over, keeps its bag
        // as it goes; the new one reads after. One hung keeps nothing.
        Game* slow = nullptr;
        if (Game* old = game_of(k)) {
            auto it = std::ranges::find_if(games_, [&](const auto& q) { return q.get() == old; });
            if (old->frozen) hung_.push_back(std::move(*it)), games_.erase(it);
            else if (late) slow = old, slow->frozen = true;
            else quit(*old), games_.erase(it);
        }
        Game* joined = g.get();
        if (slow) {
            joined->game->hold_between = [this, slow, between = held_up(joined)] {
                if (!between()) return false;
                if (slow->live()) slow->frozen = false, slow->read();
                return true;
            };
            games_.insert(games_.begin(), std::move(g));
        } else {
            games_.push_back(std::move(g));
        }
        // The player stands still until the bag is back, as the game holds them.
        for (int i = 0; i < 80 && joined->live() && !joined->theirs() && game_of(k) == joined; ++i) {
            if (coming_back_) coming_back_(*joined);
            tick();
        }
        if (slow) {
            joined->game->hold_between = held_up(joined);
            // One the new game never waited for reads its goodbye now.
            if (slow->frozen) slow->frozen = false, quit(*slow);
            std::erase_if(games_, [&](const std::unique_ptr<Game>& q) { return q.get() == slow; });
        }
        return game_of(k) == joined ? joined : nullptr;
    }
    // A game's way out when the server let it go: what came before is taken, then the bag kept.
    void quit(Game& g) {
        g.read();
        g.way_out();
    }
    // The player leaves: the game says goodbye and reads on while the server answers.
    void leave(Game& g) {
        int waited = 0;
        g.way_out([&] {
            serve();
            return ++waited < 20;
        });
        std::erase_if(games_, [&](const auto& p) { return p.get() == &g; });
    }
    // Every player comes back, each game choosing the bag its world agrees with.
    void rejoin_all() {
        for (std::size_t k = 0; k < PLAYERS; ++k) join(k);
    }

    // Cells of the counted span, as the server has them.
    std::vector<Cell> cells(const std::function<bool(const Cell&, std::uint16_t)>& keep) {
        std::vector<Cell> out;
        World& w = hs_->server.sim.world;
        for (std::int32_t x = centre_[0] - SPAN + 1; x < centre_[0] + SPAN; ++x)
            for (std::int32_t z = centre_[2] - SPAN + 1; z < centre_[2] + SPAN; ++z)
                for (std::int32_t y = ground_ + 1; y < ground_ + HEIGHT; ++y)
                    if (Cell c{x, y, z}; keep(c, w.get_block(x, y, z))) out.push_back(c);
        return out;
    }
    std::optional<Cell> one_of(const std::vector<Cell>& cs) {
        if (cs.empty()) return std::nullopt;
        return cs[pick(cs.size())];
    }
    std::optional<Cell> stock_near(const Game& g) {
        return one_of(cells([&](const Cell& c, std::uint16_t b) {
            return is_stock(b) && by_hand(b) && reach_of(g.at(), c) < NEAR && c != supplies_at_;
        }));
    }
    bool nobody_in(const Cell& c) const {
        for (const auto& o : games_)
            if (std::abs(o->at()[0] - (c[0] + 0.5f)) < 1.5f && std::abs(o->at()[2] - (c[2] + 0.5f)) < 1.5f) return false;
        return true;
    }
    // An open cell within reach that nobody stands in.
    std::optional<Cell> open_near(Game& g) {
        return one_of(cells([&](const Cell& c, std::uint16_t b) {
            return b == block::AIR && reach_of(g.at(), c) < NEAR && reach_of(g.at(), c) >= 1.8f && nobody_in(c) &&
                   beside_solid(c) && g.can_place_into(c);
        }));
    }
    // An open cell within reach of two games at once, for their placements to race.
    std::optional<Cell> open_near_both(Game& a, Game& b) {
        return one_of(cells([&](const Cell& c, std::uint16_t here) {
            return here == block::AIR && reach_of(a.at(), c) < NEAR && reach_of(a.at(), c) >= 1.8f &&
                   reach_of(b.at(), c) < NEAR && reach_of(b.at(), c) >= 1.8f && nobody_in(c) && beside_solid(c) &&
                   a.can_place_into(c) && b.can_place_into(c);
        }));
    }
    // A block beside the cell whose face a hand can place against.
    bool beside_solid(const Cell& c) {
        const World& w = hs_->server.sim.world;
        for (const auto& d : std::array<std::array<int, 3>, 6>{{{0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}}})
            if (const std::uint16_t b = w.get_block(c[0] + d[0], c[1] + d[1], c[2] + d[2]); b != block::AIR && !edits::has_own_use(b))
                return true;
        return false;
    }
    // A block a placement takes as it is: stairs face the way the player looks.
    std::optional<std::uint16_t> held_block(const Game& g) {
        std::vector<std::uint16_t> out;
        for (std::uint16_t b : {block::DIRT, block::OAK_PLANKS, block::COBBLESTONE})
            if (g.count(b) > 0) out.push_back(b);
        if (out.empty()) return std::nullopt;
        return out[pick(out.size())];
    }
    // A game walks a few steps, back toward the stock (or a cell it heads for) once it strays.
    void walk(Game& g, int steps, std::optional<Cell> toward = {}) {
        const Cell& to = toward ? *toward : centre_;
        const float dx = static_cast<float>(to[0]) + 0.5f - g.at()[0], dz = static_cast<float>(to[2]) + 0.5f - g.at()[2];
        const bool home = std::hypot(dx, dz) > (toward ? 1.5f : 5.0f);
        float yaw = std::uniform_real_distribution<float>(0, 6.2831853f)(rng);
        if (home) {
            float best = -2;
            for (int i = 0; i < 16; ++i) {
                const float y = static_cast<float>(i) * 0.3926991f;
                const auto d = edits::look_vector(y, 0);
                const float along = (d[0] * dx + d[2] * dz) / std::hypot(dx, dz);
                if (along > best) best = along, yaw = y;
            }
        }
        g.slot.yaw = yaw, g.slot.pitch = 0;
        g.walking = steps;
    }
    // One break of a stock block within reach, or a walk when there is none.
    bool break_one(Game& g) {
        auto c = stock_near(g);
        if (!c) return walk(g, 4), false;
        const std::uint16_t was = hs_->server.sim.world.get_block((*c)[0], (*c)[1], (*c)[2]);
        if (!g.dig(*c, was)) return false;
        g.step();
        return true;
    }
    bool place_one(Game& g, std::optional<Cell> at = {}, std::optional<std::uint16_t> b = {}, std::uint8_t meta = 0) {
        if (!at) at = open_near(g);
        if (!b) b = held_block(g);
        if (!at || !b) return break_one(g), false;
        if (!g.put(*at, *b, meta)) return break_one(g), false;
        g.step();
        return true;
    }
    // One edit of either kind; whether it was one.
    bool edit_one(Game& g) {
        if (pick(2) == 0 && open_near(g) && held_block(g)) return place_one(g);
        return break_one(g);
    }
    // A row's setup: the game walks to a block of this kind and breaks it,
    // until its bag holds `n`; whether it does.
    bool gather(Game& g, std::uint16_t b, std::int64_t n = 1) {
        for (int tries = 0; tries < 4 && g.count(b) < n && game_of(g.player) == &g; ++tries) {
            auto c = one_of(cells([&](const Cell&, std::uint16_t here) { return here == b; }));
            if (!c) return false;
            for (int i = 0; i < 3 && reach_of(g.at(), *c) >= NEAR; ++i) walk(g, 16, c), tick(18);
            if (game_of(g.player) != &g || reach_of(g.at(), *c) >= NEAR) continue;
            g.dig(*c, b);
            g.step();
            settle();
        }
        return game_of(g.player) == &g && g.count(b) >= n;
    }
    // And walks up to another player.
    void near_to(Game& g, const Game& other) {
        const Cell to{static_cast<std::int32_t>(std::floor(other.at()[0])), 0, static_cast<std::int32_t>(std::floor(other.at()[2]))};
        for (int i = 0; i < 3 && game_of(g.player) == &g && std::hypot(g.at()[0] - other.at()[0], g.at()[2] - other.at()[2]) > 2.5f; ++i)
            walk(g, 16, to), tick(18);
    }

    // ---- uses: buckets, farming, doors --------------------------------------------------------

    // Where the things the uses take come from, a chest of their own the
    // other rows leave alone; basins of stone with an open cell inside (a
    // hand sees in from beside them) that keep a poured fluid in its cell;
    // ripe wheat and papyrus (over water under the ground); and a plot of
    // nobody who plays here, where the same stand protected.
    Cell supplies_at_{};
    std::vector<Cell> basins_, protected_basins_;
    std::int32_t plot_x0_ = 0, plot_x1_ = 0, plot_z0_ = 0, plot_z1_ = 0;
    BlockPos supplies_at() const { return {supplies_at_[0], supplies_at_[1], supplies_at_[2]}; }
    bool in_plot(const Cell& c) const { return c[0] >= plot_x0_ && c[0] <= plot_x1_ && c[2] >= plot_z0_ && c[2] <= plot_z1_; }
    void lay_uses() {
        World& w = hs_->server.sim.world;
        const std::int32_t x = centre_[0], z = centre_[2], g = ground_;
        auto set = [&](const Cell& c, std::uint16_t b) { w.set_block(c[0], c[1], c[2], b); };
        supplies_at_ = {x, g + 1, z + 5};
        set(supplies_at_, block::CHEST);
        ChestData chest = ChestData::for_tier(ChestTier::Basic);
        const std::vector<ItemStack> supplies = {
            {Item::material(MaterialId::WaterBucket), 4}, {Item::material(MaterialId::LavaBucket), 2},
            {Item::material(MaterialId::WheatSeeds), 12},  {Item::material(MaterialId::PapyrusReed), 4},
            {Item::material(MaterialId::Bonemeal), 12},    {Item::material(MaterialId::OakSapling), 3},
            {Item::block(block::OAK_DOOR), 4},             {Item::block(block::OAK_FENCE_GATE), 2},
            {Item::block(block::LEVER), 2},                {Item::material(MaterialId::Bucket), 2},
            {Item::material(MaterialId::WheatSeeds), 8}};
        for (std::size_t i = 0; i < supplies.size() && i < chest.slots.size(); ++i) chest.slots[i] = supplies[i];
        w.block_entities[supplies_at()] = BlockEntityData{chest};
        plot_x0_ = x - 11, plot_x1_ = x - 6, plot_z0_ = z - 3, plot_z1_ = z + 3;
        PlotData plot;
        plot.owner = PlotOwner::npub("npub1nobodywhoplayshere");
        plot.marker = {x - 11, g + 1, z - 3};
        plot.min_x = plot_x0_, plot.max_x = plot_x1_, plot.min_z = plot_z0_, plot.max_z = plot_z1_;
        w.plots.push_back(plot);
        basins_.clear(), protected_basins_.clear();
        for (const Cell& c : {Cell{x + 8, g + 1, z - 5}, Cell{x + 8, g + 1, z + 5}, Cell{x + 11, g + 1, z - 5}, Cell{x - 9, g + 1, z}}) {
            for (int dx = -1; dx <= 1; ++dx)
                for (int dz = -1; dz <= 1; ++dz)
                    if (dx != 0 || dz != 0) set({c[0] + dx, c[1], c[2] + dz}, block::STONE);
            set(c, block::AIR);
            (in_plot(c) ? protected_basins_ : basins_).push_back(c);
            watched_[c].reset();
        }
        // Tilled soil to sow; ripe wheat on more of it; ripe papyrus with water under its ground.
        for (std::int32_t dz : {-2, 0, 2}) set({x + 7, g, z + dz}, block::TILLED_SOIL);
        set({x - 7, g, z - 1}, block::TILLED_SOIL);
        for (const Cell& c : {Cell{x + 5, g + 1, z - 1}, Cell{x + 5, g + 1, z + 1}, Cell{x - 7, g + 1, z - 2}}) {
            set({c[0], g, c[2]}, block::TILLED_SOIL);
            set(c, block::WHEAT_STAGE_3);
            watched_[c].reset();
        }
        for (const Cell& c : {Cell{x + 10, g + 1, z}, Cell{x + 10, g + 1, z + 2}, Cell{x - 7, g + 1, z + 2}}) {
            set({c[0], g - 1, c[2]}, block::WATER);
            hs_->server.sim.water.add_source({c[0], g - 1, c[2]});
            set(c, block::PAPYRUS_STAGE_3);
            watched_[c].reset();
        }
    }
    // A fluid's source, or the block (a flowing fluid is nobody's: `FLOWING`).
    static constexpr std::uint16_t FLOWING = 0xffff;
    std::uint16_t seen_at(const Cell& c) {
        SimState& sim = hs_->server.sim;
        const BlockPos at{c[0], c[1], c[2]};
        const std::uint16_t b = sim.world.get_block(at.x, at.y, at.z);
        if (b == block::WATER) return sim.water.sources.contains(at) ? b : FLOWING;
        if (b == block::LAVA) return sim.lava.sources.contains(at) ? b : FLOWING;
        return b;
    }
    // After each tick of the server: what the world's rules did at the
    // watched cells. A bucket poured or scooped there is booked at once; a
    // plant's yield, which its harvester's game drew, as a range until the
    // step is counted.
    void watch() {
        const World& w = hs_->server.sim.world;
        for (auto& [c, was] : watched_) {
            if (!w.get_chunk(chunk_key_of(c[0], c[1], c[2]))) continue;
            const std::uint16_t now = seen_at(c);
            const std::optional<std::uint16_t> before = std::exchange(was, now);
            if (!before || *before == now) continue;
            const auto bucket_of = [](std::uint16_t fluid) {
                return material_key(fluid == block::WATER ? MaterialId::WaterBucket : MaterialId::LavaBucket);
            };
            const ItemKey empty = material_key(MaterialId::Bucket);
            Tally& fluids = ledgers_[FLUIDS];
            if ((now == block::WATER || now == block::LAVA) && *before != block::WATER && *before != block::LAVA)
                ++fluids[bucket_of(now)], --fluids[empty];
            else if ((*before == block::WATER || *before == block::LAVA) && now == block::AIR)
                --fluids[bucket_of(*before)], ++fluids[empty];
            const auto unit = crop_unit(*before);
            if (unit && crop_unit(now) == unit && now > *before) {
                // Grown a stage or more, by the rules or by bone meal.
                growing_[material_key(MaterialId::Bonemeal)].first -= 1;
            } else if (unit && ripe(*before)) {
                // Harvested: its yield, which the seed drew, less the crop when it left its cell.
                std::map<ItemKey, std::pair<std::int64_t, std::int64_t>> yield;
                for (std::uint64_t seed = 0; seed < 64; ++seed) {
                    Tally one;
                    const auto drops = growth::crop_break(*before, seed, true);
                    for (const ItemStack& d : drops->drops) add(one, d);
                    for (const auto& [k, n] : one) {
                        auto [it, fresh] = yield.try_emplace(k, n, n);
                        it->second = {std::min(it->second.first, n), std::max(it->second.second, n)};
                    }
                }
                for (const auto& [k, r] : yield) growing_[k].first += r.first, growing_[k].second += r.second;
                // What the crop leaves in its cell, ripe wheat its soil, is the rule's too.
                if (crop_unit(now) != unit) {
                    --growing_[*unit].first, --growing_[*unit].second;
                    if (const auto left = counted_as(now, block::AIR)) ++growing_[*left].first, ++growing_[*left].second;
                }
            } else if (unit && crop_unit(now) != unit) {
                // Broken before it was ripe: the crop gives nothing back.
                --growing_[*unit].first, --growing_[*unit].second;
            } else if (*before == block::SAPLING_OAK && now != block::AIR) {
                // Grown into a tree.
                const ItemKey sapling = material_key(MaterialId::OakSapling);
                --growing_[sapling].first, --growing_[sapling].second;
            }
        }
    }
    // Once a step is played out: what the plants' rules moved, when it is
    // within what they could move, is the world's doing.
    void book_grown() {
        if (growing_.empty()) return;
        Tally diff = count();
        add(diff, start_count_, -1);
        for (const auto& [k, r] : std::exchange(growing_, {})) {
            const std::int64_t d = diff.contains(k) ? diff.at(k) : 0;
            if (d >= r.first && d <= r.second) ledgers_[GROWN][k] -= d;
        }
    }
    void watch_cell(const Cell& c) {
        if (!watched_.contains(c)) watched_[c] = seen_at(c);
    }
    // Taken from the chest of supplies and dropped at the player's feet, for
    // their body to pick up and the server to hand over; whether the bag
    // holds `n` of it then.
    bool supply(Game& g, const Item& item, std::int64_t n = 1) {
        for (int tries = 0; tries < 3 && g.holds(item) < n && game_of(g.player) == &g && g.theirs(); ++tries) {
            ChestData* chest = hs_->server.sim.world.block_entity_mut<ChestData>(supplies_at());
            if (!chest) return false;
            auto s = std::ranges::find_if(chest->slots, [&](const Slot& c) { return c && key_of(c->item) == key_of(item); });
            if (s == chest->slots.end()) return false;
            const auto k = static_cast<std::uint8_t>(std::min<std::int64_t>((*s)->count, n - g.holds(item)));
            spawn_item(hs_->server.sim.entities, g.at(), ItemStack{(*s)->item, k}, static_cast<std::uint32_t>(rng()));
            if (((*s)->count -= k) == 0) s->reset();
            for (int i = 0; i < 30 && g.holds(item) < n && game_of(g.player) == &g; ++i) tick();
        }
        return game_of(g.player) == &g && g.holds(item) >= n;
    }
    // Walks up to within `within` of a cell, a few steps at a time.
    bool go_near(Game& g, const Cell& c, float within = 3.0f) {
        // Round the stock's walls by the open lane between them.
        const std::int32_t side = c[0] - centre_[0];
        if (std::abs(side) >= 5 && std::abs(g.at()[0] - centre_[0]) < 5.0f) {
            const Cell lane{centre_[0] + (side > 0 ? 6 : -6), ground_ + 1, centre_[2]};
            for (int i = 0; i < 8 && game_of(g.player) == &g &&
                            std::hypot(g.at()[0] - lane[0] - 0.5f, g.at()[2] - lane[2] - 0.5f) > 1.5f;
                 ++i)
                walk(g, 5, lane), tick(7);
        }
        const auto flat = [&] { return std::hypot(g.at()[0] - c[0] - 0.5f, g.at()[2] - c[2] - 0.5f); };
        for (int i = 0; i < 12 && game_of(g.player) == &g && flat() > within; ++i) walk(g, 5, c), tick(7);
        return game_of(g.player) == &g && g.theirs() && flat() <= within + 0.5f;
    }
    // Walks to a cell in long strides, as far as a few of them take the player.
    bool walk_to(Game& g, const Cell& to) {
        const auto off = [&] { return std::hypot(g.at()[0] - to[0] - 0.5f, g.at()[2] - to[2] - 0.5f); };
        for (int i = 0; i < 10 && game_of(g.player) == &g && off() > 1.5f; ++i) walk(g, 16, to), tick(18);
        // Come to a stop there.
        tick(20);
        return game_of(g.player) == &g && g.theirs() && off() <= 2.0f;
    }
    std::uint16_t server_block(const Cell& c) { return hs_->server.sim.world.get_block(c[0], c[1], c[2]); }
    // The counted cells and the ground under them, as the server holds them.
    std::vector<std::pair<Cell, std::uint16_t>> blocks_from_ground() {
        std::vector<std::pair<Cell, std::uint16_t>> out;
        for (std::int32_t x = centre_[0] - SPAN + 1; x < centre_[0] + SPAN; ++x)
            for (std::int32_t z = centre_[2] - SPAN + 1; z < centre_[2] + SPAN; ++z)
                for (std::int32_t y = ground_; y < ground_ + HEIGHT; ++y) out.push_back({{x, y, z}, server_block({x, y, z})});
        return out;
    }
    // A watched cell as the server holds it that `is`, nearest the player first.
    std::optional<Cell> watched_where(const Game& g, const std::function<bool(const Cell&, std::uint16_t)>& is) {
        std::optional<Cell> best;
        for (const auto& [c, was] : watched_)
            if (is(c, server_block(c)) && (!best || reach_of(g.at(), c) < reach_of(g.at(), *best))) best = c;
        return best;
    }
    // A free basin as the server holds it, open, or holding a fluid's source.
    std::optional<Cell> basin(const std::vector<Cell>& of, std::uint16_t holding) {
        std::vector<Cell> out;
        for (const Cell& c : of)
            if (seen_at(c) == holding) out.push_back(c);
        return one_of(out);
    }
    // Grass or dirt with open air above, nobody on it, within reach: where a sapling goes.
    std::optional<Cell> open_ground(const Game& g) {
        std::vector<Cell> out;
        for (std::int32_t x = centre_[0] - SPAN + 1; x < centre_[0] + SPAN; ++x)
            for (std::int32_t z = centre_[2] - SPAN + 1; z < centre_[2] + SPAN; ++z) {
                const Cell c{x, ground_, z};
                const std::uint16_t b = server_block(c);
                if ((b == block::GRASS || b == block::DIRT) && server_block({x, ground_ + 1, z}) == block::AIR &&
                    server_block({x, ground_ + 2, z}) == block::AIR && reach_of(g.at(), c) < NEAR &&
                    reach_of(g.at(), c) > 1.5f && nobody_in(c) && !in_plot(c))
                    out.push_back(c);
            }
        return one_of(out);
    }
    // A few items taken out of a chest and dropped at the player's feet, for
    // their body to pick up; none when the chests are empty or gone.
    bool drop_at_feet(const Game& g) { return drop_at(g.at()); }
    bool drop_at(const std::array<float, 3>& at) {
        for (auto& [cell, rec] : hs_->server.sim.world.block_entities)
            if (auto* chest = rec.get_if<ChestData>(); chest && cell != supplies_at())
                for (Slot& s : chest->slots)
                    if (s && s->count > 0) {
                        const auto n = static_cast<std::uint8_t>(std::min<std::size_t>(s->count, 1 + pick(3)));
                        spawn_item(hs_->server.sim.entities, at, ItemStack{s->item, n}, static_cast<std::uint32_t>(rng()));
                        if ((s->count -= n) == 0) s.reset();
                        return true;
                    }
        return false;
    }
    // Things dropped at a game's feet, for the game to be handed: whether they
    // were, or none when the chests had nothing left to drop.
    std::optional<bool> picked_up(Game& g) {
        const std::size_t before = g.grants;
        if (!drop_at_feet(g)) return std::nullopt;
        for (int i = 0; i < 20 && g.grants == before && game_of(g.player) == &g; ++i) tick();
        return g.grants > before;
    }
    // The others step aside, or when they cannot the player does: the
    // nearest body picks up what lies between. Whether nobody is near now.
    bool clear_around(Game& g) {
        const auto close = [&](const Game& o) {
            return &o != &g && std::hypot(o.at()[0] - g.at()[0], o.at()[2] - g.at()[2]) < 4.0f;
        };
        const auto near = [&] {
            return std::ranges::any_of(games_, [&](const auto& o) { return close(*o); }) ||
                   std::ranges::any_of(visitors_, [&](const auto& o) { return close(*o); });
        };
        const Cell aside{static_cast<std::int32_t>(std::floor(g.at()[0])) + 8, 0, static_cast<std::int32_t>(std::floor(g.at()[2]))};
        for (int i = 0; i < 4 && near() && g.live(); ++i) {
            if (i % 2 == 1) walk(g, 16, Cell{aside[0] - 16, 0, aside[2] + 3});
            else
                for (auto* list : {&games_, &visitors_})
                    for (auto& o : *list)
                        if (close(*o)) walk(*o, 16, aside);
            tick(18);
        }
        return !near() && g.live();
    }
    // A few stacks brought in from outside the count (its own ledger, which
    // goes back with the world: the bags that took them go back too) and
    // dropped where the server holds the game's body.
    void bring_to(const Game& g, std::size_t stacks) {
        for (std::size_t i = 0; i < stacks; ++i)
            bring(g, i % 2 == 0 ? block::OAK_PLANKS : block::DIRT, static_cast<std::uint8_t>(1 + pick(6)));
    }
    void bring(const Game& g, std::uint16_t b, std::uint8_t n) {
        const std::size_t slot = g.game->own_index;
        if (slot >= hs_->server.players.size()) return;
        spawn_item(hs_->server.sim.entities, hs_->server.players[slot].position, ItemStack{Item::block(b), n},
                   static_cast<std::uint32_t>(rng()));
        ledgers_[BROUGHT_IN][block_key(b)] -= n;
        if (!brought_at_) brought_at_ = now_;
    }
    // A game walks until a cell is within its reach; whether it is.
    bool reach(Game& g, const Cell& c) {
        for (int i = 0; i < 3 && game_of(g.player) == &g && reach_of(g.at(), c) >= NEAR; ++i) walk(g, 16, c), tick(18);
        return game_of(g.player) == &g && g.theirs() && reach_of(g.at(), c) < NEAR;
    }
    std::uint16_t block_at(const Cell& c) { return hs_->server.sim.world.get_block(c[0], c[1], c[2]); }
    // A spring the world has, or has no more.
    void spring(const Cell& c, bool on) {
        SimState& sim = hs_->server.sim;
        const std::uint16_t was = sim.world.get_block(c[0], c[1], c[2]), now = on ? block::WATER : block::AIR;
        sim.world.set_block(c[0], c[1], c[2], now);
        fluids::notify_block_edit(sim.water, sim.lava, sim.world, {c[0], c[1], c[2]}, was, now);
    }
    // What the server's copy of a game's player holds that its game could be handed.
    Tally copy_of(const Game& g) {
        Tally t;
        if (const PlayerSession* s = hs_->session_of(g.game->own_index); s && s->serving())
            for (const Slot& held : hs_->server.players[g.game->own_index].inventory.slots_iter())
                if (const auto w = held ? wire_item(held->item) : std::nullopt; w && w->kind != WIRE_ITEM_TOOL) add(t, *held);
        return t;
    }
    // A fresh key, never seen here before: a stranger's.
    std::size_t stranger() {
        nostr::Bytes32 secret{};
        secret[0] = 0x80;
        secret[1] = static_cast<std::uint8_t>(keys_.size());
        secret[2] = static_cast<std::uint8_t>(keys_.size() >> 8);
        keys_.push_back(*nostr::keys_from_secret(secret));
        for (auto* v : {&sent_, &got_, &unanswered_}) v->resize(keys_.size());
        bag_keys_.resize(keys_.size());
        return keys_.size() - 1;
    }
    // A guest (no key) or a stranger (key `k`) joins beside the players.
    Game* visit(std::optional<std::size_t> k, bool loading = false) {
        auto v = connect(k.value_or(std::numeric_limits<std::size_t>::max()), *hs_, connect_);
        if (!v) return nullptr;
        v->loading = loading;
        v->lay_at_exit = &lying_at_exit_;
        if (!k) v->forgets_at_exit = &guests_gone_;
        Game* g = v.get();
        visitors_.push_back(std::move(v));
        now_ += 2;
        for (int i = 0; i < 80 && k && g->live() && !g->theirs(); ++i) tick();
        return g->live() ? g : nullptr;
    }
    // A visitor says goodbye and reads on while the server answers; a
    // stranger's things stay on its computer, a guest's go with its game.
    void depart(Game& v) {
        int waited = 0;
        v.way_out([&] {
            serve();
            return ++waited < 20;
        });
        gone_visitor(v);
    }
    void gone_visitor(Game& v) {
        if (v.player < keys_.size() && v.game->bag_key) {
            const std::size_t k = v.player;
            add(strangers_kept_, kept_things(profile(k), *v.game->bag_key, place_of(k), unix_ms_at(now_),
                                             server_bags::server_of(ADDRESS), run_now(), world_reader()));
            // And what the server keeps for them, were they ever to come back.
            if (const KeptPlayer* kept = hs_->server.known_players.find(hex_encode(keys_[k].pubkey))) {
                PlayerRecord r;
                (void)player_record::restore(r, kept->record, r.position);
                add(strangers_kept_, r.inventory.slots_iter());
            }
        }
        std::erase_if(visitors_, [&](const auto& p) { return p.get() == &v; });
    }
    // Dirt enough to fill every slot the bag has room in, dropped at the
    // player's feet for their body to pick up, brought in from outside the
    // count. Whether the bag is full.
    bool fill_bag(Game& g) {
        const Item dirt = Item::block(block::DIRT);
        const std::int64_t limit = std::max<std::uint8_t>(1, dirt.stack_limit());
        const auto full = [&] { return std::ranges::all_of(g.slot.inventory.slots, [](const Slot& s) { return s.has_value(); }); };
        if (!clear_around(g)) return false;
        // What another body took after all is dropped again.
        for (int round = 0; round < 3 && g.live() && !full(); ++round) {
            std::int64_t room = 0;
            for (const Slot& s : g.slot.inventory.slots) room += !s ? limit : s->item == dirt ? limit - s->count : 0;
            for (std::int64_t left = room; left > 0;) {
                const auto n = static_cast<std::uint8_t>(std::min(left, limit));
                spawn_item(hs_->server.sim.entities, g.at(), ItemStack{dirt, n}, static_cast<std::uint32_t>(rng()));
                ledgers_[BROUGHT_IN][block_key(block::DIRT)] -= n;
                if (!brought_at_) brought_at_ = now_;
                left -= n;
            }
            for (int i = 0; i < 40 && g.live() && !ground().empty(); ++i) tick();
            // What the server picked up is still on its way to the game.
            for (int i = 0; i < 20 && g.live() && !full(); ++i) tick();
        }
        return g.live() && full();
    }
    // Whether a player other than `k` sent an edit that `is`.
    bool sent_by_other(std::size_t k, const std::function<bool(const SentEdit&)>& is) const {
        for (std::size_t j = 0; j < PLAYERS; ++j)
            if (j != k && std::ranges::any_of(sent_[j], is)) return true;
        return false;
    }
    // How each player's game came back, or would were they to join now.
    std::optional<server_bags::Return> return_of(std::size_t k) {
        if (Game* g = game_of(k); g && g->came_back) return g->came_back;
        if (!bag_keys_[k] || game_of(k)) return std::nullopt;
        server_bags::Return how{};
        (void)kept_things(profile(k), *bag_keys_[k], place_of(k), unix_ms_at(now_), server_bags::server_of(ADDRESS),
                          run_now(), world_reader(), &how);
        return how;
    }
    // One thing a world gone back may leave apart, by name: a cell of the
    // player's own edit, or what they picked up, with the most it may be off
    // either way and the README's reason.
    struct Apart {
        std::size_t player = 0;
        std::optional<Cell> cell;
        ItemKey item{};
        std::int64_t below = 0, above = 0;  // how far under and over the count it may be
        std::string_view why;
    };
    // An edit's cell left apart: where the world shows the edit's block
    // (a dig gone back, a placement kept) the bag can hold it as well; where
    // it shows nothing, neither holds it.
    Apart apart_cell(std::size_t k, const SentEdit& e, std::string_view why) {
        Apart a{k, e.cell, e.item, 1, 1, why};
        const std::uint16_t b = world_reader()({e.cell[0], e.cell[1], e.cell[2], 0});
        if (e.item == block_key(b)) a.below = 0;
        else if (b == block::AIR) a.above = 0;
        return a;
    }
    // And what else the use moved in the bag (a yield, a bucket), as much either way.
    void apart_edit(std::vector<Apart>& out, std::size_t k, const SentEdit& e, std::string_view why) {
        out.push_back(apart_cell(k, e, why));
        for (const auto& [key, n] : e.also) out.push_back({k, e.cell, key, std::abs(n), std::abs(n), why});
    }
    // What a world gone back to `m` may leave apart, cell by cell, as the
    // README allows it: an edit sent within a round trip before that save
    // (in both or neither); an edit since, made without moving or turning
    // since the save, only where the player's game said their things may not
    // match; what the player picked up since; for a player who since dug a
    // block where another placed the same, every edit since, as that cell
    // can outweigh one that tells; and past a player's newest 32 changes, the
    // changes a merged bag spans around the save.
    std::vector<Apart> apart_since(const Mark& m) {
        std::vector<Apart> out;
        auto placed_by_other = [&](std::size_t k, const SentEdit& dug) {
            return sent_by_other(k, [&](const SentEdit& e) { return e.placed && e.cell == dug.cell && e.item == dug.item; });
        };
        for (std::size_t k = 0; k < PLAYERS; ++k) {
            const bool may_not_match = return_of(k) == server_bags::Return::StoodStill;
            auto since = [&](const SentEdit& e) { return e.tick + ROUND_TRIP >= m.tick; };
            const bool outweighed = std::ranges::any_of(sent_[k], [&](const SentEdit& e) {
                return since(e) && !e.placed && placed_by_other(k, e);
            });
            for (const SentEdit& e : sent_[k]) {
                if (!since(e)) continue;
                if (e.tick < m.tick) apart_edit(out, k, e, "sent within a round trip before the save");
                else if (outweighed) apart_edit(out, k, e, "made since the save, a dug cell another placed outweighing");
                else if (may_not_match && e.still_since <= m.tick)
                    apart_edit(out, k, e, "made since the save without moving, and the game said may not match");
            }
            for (const SentEdit& e : got_[k])
                if (since(e)) out.push_back({k, std::nullopt, e.item, e.count, e.count, "picked up since the save"});
            std::vector<const SentEdit*> changes;
            for (const auto* list : {&sent_[k], &got_[k]})
                for (const SentEdit& e : *list) changes.push_back(&e);
            std::ranges::stable_sort(changes, {}, &SentEdit::tick);
            const auto at = std::ranges::partition_point(changes, [&](const SentEdit* e) { return e->tick <= m.tick; });
            const auto after = static_cast<std::size_t>(changes.end() - at);
            // A save from before any change of theirs holds them as the first
            // bag, which never merges: no merged bag spans it.
            if (after + 8 < DENSE_BAGS || at == changes.begin()) continue;
            const std::size_t older = changes.size() - std::min(changes.size(), DENSE_BAGS);
            const auto span = static_cast<std::ptrdiff_t>(2 * std::max<std::size_t>(1, (older + 95) / 96));
            for (auto it = at - std::min(span, at - changes.begin()); it != changes.end() && it < at + span; ++it)
            {
                const bool edit = *it >= sent_[k].data() && *it < sent_[k].data() + sent_[k].size();
                out.push_back({k, edit ? std::optional((*it)->cell) : std::nullopt, (*it)->item, (*it)->count,
                               (*it)->count, "a merged bag spans the save"});
                for (const auto& [key, n] : (*it)->also)
                    out.push_back({k, (*it)->cell, key, std::abs(n), std::abs(n), "a merged bag spans the save"});
            }
        }
        return out;
    }
    // Games gone with edits unanswered: the cells tell whether the server
    // made them, unless another player changed such a cell since (the README
    // says so). Each such edit may leave its item apart.
    Tally unanswered_bound() {
        Tally bound;
        for (std::size_t k = 0; k < PLAYERS; ++k) {
            // The edits a game went without hearing answered as it went, by the moment it went.
            std::map<std::uint64_t, std::vector<const SentEdit*>> went;
            for (const SentEdit& u : unanswered_[k]) {
                const auto& mine = sent_[k];
                const auto edit = std::ranges::find_if(mine.rbegin(), mine.rend(), [&](const SentEdit& e) {
                    return e.cell == u.cell && e.tick <= u.tick;
                });
                if (edit == mine.rend()) continue;
                went[u.tick].push_back(&*edit);
            }
            // Another player's edit of one's cell since, or racing it within a
            // round trip, can tell the game that all of them were made: each
            // of them may be left apart.
            for (const auto& [tick, edits] : went)
                if (std::ranges::any_of(edits, [&](const SentEdit* e) {
                        return sent_by_other(k, [&](const SentEdit& o) { return o.cell == e->cell && o.tick + ROUND_TRIP >= e->tick; });
                    }))
                    for (const SentEdit* e : edits) {
                        ++bound[e->item];
                        for (const auto& [key, n] : e->also) bound[key] += std::abs(n);
                    }
        }
        return bound;
    }
    // A cell another player changed after the player's own last edit of it,
    // with the server started again since that edit: their game cannot tell
    // it from the world gone back past the edit (the README says so), and
    // that cell's item may be left apart, no more.
    std::vector<Apart> changed_while_away() {
        std::vector<Apart> out;
        for (std::size_t k = 0; k < PLAYERS; ++k) {
            const auto& mine = sent_[k];
            for (std::size_t i = 0; i < mine.size(); ++i) {
                const SentEdit& e = mine[i];
                if (std::any_of(mine.begin() + static_cast<std::ptrdiff_t>(i) + 1, mine.end(),
                                [&](const SentEdit& later) { return later.cell == e.cell; }))
                    continue;
                if (std::ranges::none_of(starts_, [&](std::uint64_t t) { return t > e.tick; })) continue;
                if (sent_by_other(k, [&](const SentEdit& o) { return o.cell == e.cell && o.tick > e.tick; }))
                {
                    out.push_back({k, e.cell, e.item, 1, 1, "a cell of theirs another player changed while they were away"});
                    for (const auto& [key, n] : e.also)
                        out.push_back({k, e.cell, key, std::abs(n), std::abs(n), "a cell of theirs another player changed while they were away"});
                }
            }
        }
        return out;
    }
    // The cells where the bag a player came back with (or would, were they to
    // join now) expects other than the world holds, leaving their items apart;
    // a cell anyone edited since the return says nothing of it.
    std::vector<std::pair<std::size_t, server_bags::Cell>> told_apart() {
        std::vector<std::pair<std::size_t, server_bags::Cell>> out;
        const auto block_at = world_reader();
        for (std::size_t k = 0; k < PLAYERS; ++k) {
            std::vector<server_bags::Cell> left;
            std::uint64_t since = now_;
            if (Game* g = game_of(k); g && g->came_back) left = g->game->came_back_cells, since = g->came_back_at;
            else if (!game_of(k) && bag_keys_[k])
                (void)kept_things(profile(k), *bag_keys_[k], place_of(k), unix_ms_at(now_), server_bags::server_of(ADDRESS),
                                  run_now(), block_at, nullptr, &left);
            for (const server_bags::Cell& c : left) {
                const Cell at{c.x, c.y, c.z};
                if (sent_by_other(PLAYERS, [&](const SentEdit& e) { return e.cell == at && e.tick >= since; })) continue;
                // A cell the world's own rules moved on from (sand fallen, water flowed) agrees.
                if (block_at(c) != c.block && !sim::may_become(c.block, block_at(c))) out.emplace_back(k, c);
            }
        }
        return out;
    }
    static std::string named(const std::vector<Apart>& allowed) {
        std::string out;
        for (const Apart& a : allowed)
            out += fmt::format("\n    player {} {} {}:{} -{}/+{}: {}", a.player,
                               a.cell ? fmt::format("({},{},{})", (*a.cell)[0], (*a.cell)[1], (*a.cell)[2]) : std::string("no cell"),
                               a.item.first, a.item.second, a.below, a.above, a.why);
        return out.empty() ? " none" : out;
    }
    // Whether `diff` is within what the named cells allow, item by item.
    static bool within(const Tally& diff, const std::vector<Apart>& allowed) {
        std::map<ItemKey, std::pair<std::int64_t, std::int64_t>> range;
        for (const Apart& a : allowed) range[a.item].first += a.below, range[a.item].second += a.above;
        return std::ranges::all_of(diff, [&](const auto& kv) {
            const auto r = range.contains(kv.first) ? range.at(kv.first) : std::pair<std::int64_t, std::int64_t>{};
            return kv.second >= -r.first && kv.second <= r.second;
        });
    }
    // Lines the returning players were told.
    std::string lines_told() {
        std::string out;
        for (std::size_t k = 0; k < PLAYERS; ++k) {
            const auto how = return_of(k);
            out += fmt::format("{}player {}: {}", out.empty() ? "" : "; ", k,
                               !how ? std::string("no return")
                                    : how == server_bags::Return::Latest ? std::string("no line")
                                                                        : fmt::format("\"{}\"", server_bags::return_notice(*how)));
        }
        return out;
    }

    Sender<std::unique_ptr<ServerTransport>> connect_;
};

// ---- the action table -------------------------------------------------------------------

struct Action {
    std::string_view name;
    // Not in the fixed seeds' play yet: the seam is known to be open.
    bool mended_elsewhere = false;
    std::function<void(Play&)> run;
    // Played on a world of its own beside the flat one: nothing of the flat
    // world's play turns on it, so it comes last in a tour.
    bool beside = false;
};

// Now and then a player who is away comes back first; then one game plays the row.
void rejoin_or(Play& p, const std::function<void(Game&)>& then) {
    if (auto k = p.absent_player(); k && (p.games_.empty() || p.pick(3) == 0)) p.join(*k);
    if (Game* g = p.any_game()) then(*g);
}

// The game is gone without a word; the server notices the silence in its
// own time. Its end of the connection is kept only to count what it would
// have been answered.
void kill(Play& p, Game& g) {
    Handing& h = *g.handing;
    for (const PlayerSession& s : p.hs_->sessions.table)
        if (s.player == g.game->own_index && s.key == p.keys_[g.player].pubkey) h.heard_tick = s.heard_tick;
    // Nothing on its way to it is read any more.
    h.killed = true;
    for (Handed& grant : h.on_the_way) p.lose(h, grant, p.hs_->sessions.hand_over_within_ticks);
    g.note_unanswered();
    g.went();
    g.killed = true;
    g.frozen = false;
    // A process that dies lets go of its hold on the bags.
    g.game->holding = {};
    for (auto it = p.games_.begin(); it != p.games_.end(); ++it)
        if (it->get() == &g) {
            p.killed_.push_back(std::move(*it));
            p.games_.erase(it);
            return;
        }
}

// Two games' edits in one round trip: neither heard of the other's.
std::pair<Game*, Game*> two_games(Play& p) {
    while (p.games_.size() < 2)
        if (auto k = p.absent_player(); !k || !p.join(*k)) break;
    if (p.games_.size() < 2) return {nullptr, nullptr};
    const std::size_t a = p.pick(p.games_.size());
    std::size_t b = p.pick(p.games_.size() - 1);
    if (b >= a) ++b;
    return {p.games_[a].get(), p.games_[b].get()};
}

// Two games break one stock block within a round trip: the other's break
// arrives first and is made, `a`'s is held back and refused. None when no
// such block or pair of games was to be had.
struct Race {
    Game* a;
    Cell c;
};
std::optional<Race> lose_a_race(Play& p) {
    auto [a, b] = two_games(p);
    if (!a) return rejoin_or(p, [&](Game& g) { p.break_one(g); }), std::nullopt;
    p.near_to(*b, *a);
    auto c = p.one_of(p.cells([&](const Cell& c, std::uint16_t here) {
        return is_stock(here) && by_hand(here) && reach_of(a->at(), c) < NEAR && reach_of(b->at(), c) < NEAR &&
               p.nobody_in(c);
    }));
    if (!c || p.game_of(a->player) != a || p.game_of(b->player) != b) return (void)p.break_one(*a), std::nullopt;
    const std::uint16_t was = p.server_block(*c);
    b->link->faults.assign(1, Fault{});
    a->link->faults.assign(1, Fault{.delay = 1 + p.pick(MAX_HOLD)});
    b->dig(*c, was), b->step();
    if (!a->dig(*c, was)) return std::nullopt;
    a->step();
    return Race{a, *c};
}

// The next inputs of a game meet these faults on the way; one of them carries an edit.
void misbehave(Play& p, std::vector<Fault> faults) {
    rejoin_or(p, [&](Game& g) {
        g.link->faults.assign(faults.begin(), faults.end());
        if (p.edit_one(g)) p.hit();
        else g.link->faults.clear();
    });
}

// A game that sends and reads nothing for a while, well within the server's
// minute of patience, while things reach its body.
Game* silence(Play& p, Game* g = nullptr) {
    if (!g) g = p.any_game();
    if (!g) return rejoin_or(p, [](Game&) {}), nullptr;
    g->frozen = true;
    if (!p.drop_at_feet(*g)) return g->frozen = false, nullptr;
    p.tick(12 + static_cast<int>(p.pick(40)));
    return g;
}

// Silent and never back: the server gives up on it. What reached its body
// after its first second of silence waits for the player, whose it is when
// anything did.
std::optional<std::size_t> silent_and_gone(Play& p, Game* who = nullptr, bool dirt_too = false) {
    Game* g = silence(p, who);
    if (!g) return std::nullopt;
    p.tick(static_cast<int>(p.hs_->sessions.hand_over_within_ticks));
    // The others step aside, so that what is dropped next is its body's.
    const Cell aside{static_cast<std::int32_t>(std::floor(g->at()[0])) + 8, 0,
                     static_cast<std::int32_t>(std::floor(g->at()[2]))};
    for (auto& o : p.games_)
        if (o.get() != g && std::hypot(o->at()[0] - g->at()[0], o->at()[2] - g->at()[2]) < 4.0f)
            p.walk(*o, 16, aside);
    p.tick(18);
    if (p.drop_at_feet(*g)) p.tick(20);
    if (dirt_too) p.bring(*g, block::DIRT, static_cast<std::uint8_t>(1 + p.pick(6))), p.tick(20);
    Tally waiting;
    if (auto slot = p.slot_of(g->player)) add(waiting, p.hs_->server.players[*slot].inventory.slots_iter());
    const std::size_t k = g->player;
    const std::size_t slot = g->game->own_index;
    kill(p, *g);
    // The server's patience runs out.
    const auto patience = p.hs_->sessions.silence_timeout / std::chrono::milliseconds(50);
    for (long i = 0; i <= patience && p.hs_->session_of(slot) && p.hs_->session_of(slot)->key == p.keys_[k].pubkey; ++i)
        p.tick();
    if (waiting.empty()) return std::nullopt;
    return k;
}

// The server killed and started again from its save; its players come back.
void restart(Play& p, std::uint64_t outlive = 0) {
    const std::uint64_t ran = p.hs_->streaming.tick_count;
    p.down();
    ASSERT_TRUE(p.start());
    // A run that goes on, with nobody on, longer than the old one had; the
    // players come back after it.
    if (outlive > 0)
        while (p.hs_->streaming.tick_count < ran + outlive) p.tick();
    p.rejoin_all();
}


// ---- the bags kept on a player's computer, damaged -----------------------------------------

// A bags file as its records frame it: the head, then each record whole
// (its mark, length and check, then its payload).
struct Framed {
    std::vector<std::uint8_t> head;
    std::vector<std::vector<std::uint8_t>> records;

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out = head;
        for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
        return out;
    }
};
constexpr std::size_t RECORD_FRAME = 12;
std::optional<Framed> framed(const std::vector<std::uint8_t>& bytes) {
    Framed out{server_bags::encode_journal({}), {}};
    if (bytes.size() < out.head.size() || !std::equal(out.head.begin(), out.head.end(), bytes.begin())) return std::nullopt;
    for (std::size_t at = out.head.size(); at < bytes.size();) {
        if (bytes.size() - at < RECORD_FRAME) return std::nullopt;
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < 4; ++i) n |= std::uint32_t{bytes[at + 4 + i]} << (8 * i);
        if (bytes.size() - at - RECORD_FRAME < n) return std::nullopt;
        out.records.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + RECORD_FRAME + n));
        at += RECORD_FRAME + n;
    }
    return out;
}
// One record read on its own: the bag it keeps, when it keeps one whole.
std::optional<server_bags::KeptBag> bag_in(const Framed& f, const std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> one = f.head;
    one.insert(one.end(), record.begin(), record.end());
    std::string damage;
    auto j = server_bags::decode_journal(one, damage);
    if (!j || !damage.empty() || j->bags.size() != 1) return std::nullopt;
    return j->bags.front();
}
// A bag as a record of its own, as the game frames one.
std::vector<std::uint8_t> record_of(const Framed& f, const server_bags::KeptBag& b) {
    server_bags::Journal j;
    j.bags.push_back(b);
    const auto bytes = server_bags::encode_journal(j);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(f.head.size()), bytes.end()};
}

// The newest bag of player `k`'s kept on their computer damaged while they
// are away: a byte of a count changed, the record written over by an older
// one's bytes of the same length, or torn in two in the middle of the file.
// The game takes no record that does not check: the player comes back as if
// it was never kept, and what that record alone held is lost with it.
// Whether a game that took it as it reads would have come back otherwise.
bool damage_kept_bags(Play& p, std::size_t k) {
    const std::string& key = *p.bag_keys_[k];
    const auto file = p.profile(k) / server_bags::FILE_NAME;
    const auto read = read_own_file(file, 64u << 20);
    if (!read) return false;
    const auto f = framed(*read);
    if (!f) return false;
    std::vector<std::size_t> mine;
    for (std::size_t i = 0; i < f->records.size(); ++i)
        if (const auto b = bag_in(*f, f->records[i]); b && b->key == key) mine.push_back(i);
    if (mine.empty()) return false;
    const std::size_t last = mine.back();
    const std::vector<std::uint8_t>& was = f->records[last];
    // What the player would come back with, were the file as `g` has it.
    const auto probe = p.worlds_.dir() / "computer probed";
    const auto with = [&](const Framed& g) {
        std::filesystem::remove_all(probe);
        std::filesystem::create_directories(probe);
        (void)write_file_atomic(probe / server_bags::FILE_NAME, std::span<const std::uint8_t>(g.bytes()));
        return kept_things(probe, key, p.place_of(k), unix_ms_at(p.now_), server_bags::server_of(ADDRESS), p.run_now(),
                           p.world_reader());
    };
    const Tally before = with(*f);
    Framed without = *f, damaged = *f;
    without.records.erase(without.records.begin() + static_cast<std::ptrdiff_t>(last));
    // The record as a game that took any record that reads would take it.
    std::optional<std::vector<std::uint8_t>> taken;
    std::vector<std::uint8_t>& at = damaged.records[last];
    const std::size_t kind = p.pick(4);
    if (kind <= 1) {
        // A count one off: the bag as it reads, framed again, differs from the record in that byte alone.
        server_bags::KeptBag b = *bag_in(*f, was);
        auto slot = std::ranges::find_if(b.bag.inventory, [](const SavedSlot& s) { return save::slot_of(s).has_value(); });
        if (slot != b.bag.inventory.end()) {
            Slot s = save::slot_of(*slot);
            s->count = static_cast<decltype(s->count)>(s->count > 1 ? s->count - 1 : s->count + 1);
            *slot = save::saved_slot_of(s);
            const auto as_was = record_of(*f, *bag_in(*f, was)), off = record_of(*f, b);
            if (as_was.size() == was.size() && off.size() == was.size()) {
                for (std::size_t i = RECORD_FRAME; i < was.size(); ++i)
                    if (as_was[i] != off[i]) at[i] = off[i];
                taken = off;
            }
        }
    } else if (kind == 2) {
        // Written over by an older record of the same length: it reads as that older bag.
        for (std::size_t i : mine)
            if (i != last && f->records[i].size() == was.size() && f->records[i] != was) {
                std::copy(f->records[i].begin() + RECORD_FRAME, f->records[i].end(), at.begin() + RECORD_FRAME);
                taken = f->records[i];
            }
    }
    if (!taken) {
        // Torn: its first half, with the records after it (if any) right behind.
        at.resize(RECORD_FRAME + (was.size() - RECORD_FRAME) / 2);
    }
    if (at == was) return false;
    const Tally lost = [&] {
        Tally t = before;
        add(t, with(without), -1);
        return t;
    }();
    bool shows = false;
    if (taken) {
        Framed as_read = *f;
        as_read.records[last] = *taken;
        shows = !moved(with(without), with(as_read)).empty();
    }
    std::filesystem::remove_all(probe);
    if (!write_file_atomic(file, std::span<const std::uint8_t>(damaged.bytes()))) return false;
    add(p.lost_with_damaged_records_, lost);
    return shows;
}


// Dirt (or planks) placed and dug again in turn, a bag each, until the
// player's key holds more bags than it keeps one by one and the older ones
// are merged in pairs, then a few blocks placed to stay; whether it got that far.
bool placed_and_dug_past_the_limit(Play& p, Game& g) {
    const std::size_t k = g.player;
    // One block to place and dig again, and a few more to place to stay.
    const std::size_t stay = 3;
    std::uint16_t b = block::DIRT;
    for (std::uint16_t kind : {block::DIRT, block::OAK_PLANKS})
        if (p.game_of(k) == &g && g.count(b) <= static_cast<std::int64_t>(stay))
            b = kind, p.gather(g, kind, static_cast<std::int64_t>(stay) + 1);
    if (p.game_of(k) != &g || g.count(b) <= static_cast<std::int64_t>(stay)) return false;
    std::vector<Cell> open = p.cells([&](const Cell& c, std::uint16_t here) {
        return here == block::AIR && reach_of(g.at(), c) < NEAR && reach_of(g.at(), c) >= 1.8f && p.nobody_in(c) &&
               p.beside_solid(c) && g.can_place_into(c);
    });
    if (open.size() <= stay) return false;
    std::ranges::shuffle(open, p.rng);
    // A cell another body stepped into since is passed over.
    std::size_t at = 0, missed = 0;
    for (std::size_t n = 0; n < server_bags::BAGS_PER_KEY + 8;) {
        const Cell& c = open[stay + at++ % (open.size() - stay)];
        if (p.game_of(k) != &g) return false;
        if (!g.put(c, b)) {
            if (++missed > 2 * open.size()) return false;
            continue;
        }
        p.tick();
        if (!g.dig(c, b)) return false;
        p.tick();
        ++n;
    }
    for (std::size_t n = 0; n < stay; ++n) {
        if (p.game_of(k) != &g || !g.put(open[n], b)) return false;
        p.tick(static_cast<int>(ROUND_TRIP) + 2);
    }
    return true;
}

// ---- uses ----------------------------------------------------------------------------------

const Item WATER_BUCKET = Item::material(MaterialId::WaterBucket);
const Item LAVA_BUCKET = Item::material(MaterialId::LavaBucket);
const Item BUCKET = Item::material(MaterialId::Bucket);
const Item SEEDS = Item::material(MaterialId::WheatSeeds);
const Item REED = Item::material(MaterialId::PapyrusReed);
const Item MEAL = Item::material(MaterialId::Bonemeal);
const Item SAPLING = Item::material(MaterialId::OakSapling);
// Over a basin's rim, the hand looks at the far side's face high up.
constexpr float OVER_RIM = 0.38f;

// The game to use `item`: one whose bag holds it, else one as any row picks.
void with_user(Play& p, const Item& item, const std::function<void(Game&)>& then) {
    for (auto& g : p.games_)
        if (g->theirs() && g->holds(item) > 0) return then(*g);
    rejoin_or(p, then);
}
// A pour into a basin from beside it; whether the game made it.
bool pour(Play& p, Game& g, const Cell& c, const Item& bucket) {
    if (!p.supply(g, bucket) || !p.go_near(g, c, 2.0f)) return false;
    p.watch_cell(c);
    if (!g.use(c, bucket, true, false, OVER_RIM)) return false;
    g.step();
    return true;
}
// Seed sown on tilled soil the server holds: the cell, when the server made it.
std::optional<Cell> sow(Play& p, Game& g) {
    std::vector<Cell> soils;
    for (const auto& [c, b] : p.blocks_from_ground())
        if (b == block::TILLED_SOIL && p.server_block({c[0], c[1] + 1, c[2]}) == block::AIR && !p.in_plot(c)) soils.push_back(c);
    const auto soil = p.one_of(soils);
    if (!soil || !p.supply(g, SEEDS) || !p.go_near(g, *soil, 1.8f)) return p.break_one(g), std::nullopt;
    const Cell above{(*soil)[0], (*soil)[1] + 1, (*soil)[2]};
    p.watch_cell(above);
    if (!g.use(above, SEEDS, true)) return std::nullopt;
    g.step();
    p.settle();
    if (p.server_block(above) != block::WHEAT_STAGE_0) return std::nullopt;
    return above;
}
// A ripe crop the server holds, outside the plot or in it.
std::optional<Cell> ripe_crop(Play& p, const Game& g, std::uint16_t kind, bool protected_one = false) {
    return p.watched_where(g, [&](const Cell& c, std::uint16_t b) { return b == kind && p.in_plot(c) == protected_one; });
}
// Two games beside one cell; none when they cannot be.
std::pair<Game*, Game*> two_near(Play& p, const Cell& c) {
    auto [a, b] = two_games(p);
    if (!a || !p.go_near(*a, c, 2.5f) || !p.go_near(*b, c, 2.5f)) return {nullptr, nullptr};
    if (p.game_of(a->player) != a || p.game_of(b->player) != b) return {nullptr, nullptr};
    return {a, b};
}
// A harvest by one game, or by two within one round trip: whether the
// server made exactly one of those predicted.
void harvest(Play& p, std::uint16_t kind, bool race) {
    Game* g = p.any_game();
    if (!g) return rejoin_or(p, [](Game&) {});
    const auto c = ripe_crop(p, *g, kind);
    if (!c) return (void)p.break_one(*g);
    Game *a = g, *b = nullptr;
    if (race) std::tie(a, b) = two_near(p, *c);
    else if (!p.go_near(*g, *c, 2.5f)) return;
    if (!a) return;
    const bool first = a->dig(*c, kind);
    if (first) a->step();
    const bool second = b && b->dig(*c, kind);
    if (second) b->step();
    p.settle();
    if (first && (!race || second) && !ripe(p.server_block(*c))) p.hit();
}
// A door, gate or lever, placed if none stands within reach, then swung or flipped.
void toggle(Play& p, Game& g) {
    auto near = p.one_of(p.cells([&](const Cell& c, std::uint16_t b) {
        return (b == block::OAK_DOOR || b == block::OAK_FENCE_GATE || b == block::LEVER) && reach_of(g.at(), c) < NEAR;
    }));
    if (!near) {
        const std::uint16_t kinds[] = {block::OAK_DOOR, block::OAK_FENCE_GATE, block::LEVER};
        const std::uint16_t kind = kinds[p.pick(3)];
        auto c = p.one_of(p.cells([&](const Cell& c, std::uint16_t b) {
            return b == block::AIR && c[1] == p.ground_ + 1 && p.server_block({c[0], c[1] + 1, c[2]}) == block::AIR &&
                   reach_of(g.at(), c) < NEAR && reach_of(g.at(), c) >= 1.8f && p.nobody_in(c) && !p.in_plot(c) &&
                   g.can_place_into(c);
        }));
        if (!c || !p.supply(g, Item::block(kind)) || !g.use(*c, Item::block(kind), true)) return (void)p.break_one(g);
        g.step();
        p.settle();
        if (p.server_block(*c) != kind) return;
        near = c;
    }
    const std::uint8_t was = p.hs_->server.sim.world.meta_at({(*near)[0], (*near)[1], (*near)[2]});
    if (!g.live() || !g.use(*near, std::nullopt, false)) return;
    g.step();
    p.settle();
    if (p.hs_->server.sim.world.meta_at({(*near)[0], (*near)[1], (*near)[2]}) != was) p.hit();
}

// A full bag's game goes one of the ways out and comes back; what was
// brought in since `before` goes out again, whole stacks of it, for later
// steps to meet a bag with room: the game keeps the bag so.
void way_out_and_back(Play& p, Game& g, std::int64_t before) {
    const std::size_t k = g.player;
    switch (p.pick(5)) {
        case 0: p.leave(g); break;
        case 1:
            p.tick(static_cast<int>(KEEP_TICKS) + 1);
            if (p.game_of(k) == &g) kill(p, g);
            break;
        case 2:
            (void)hosted_server::append_kick(p.worlds_.dir(), hex_encode(p.keys_[k].pubkey));
            p.hs_->process_pending_kicks(p.worlds_.dir());
            p.tick(2);
            break;
        case 3: break;  // taken over by the join below
        default:
            p.stop();
            if (!p.start()) return ADD_FAILURE() << "the server did not start again";
            p.went_back_.reset();  // to a save of that moment
    }
    Game* back = p.join(k);
    std::int64_t out = 0;
    const std::int64_t brought = before - p.ledgers_[BROUGHT_IN][block_key(block::DIRT)];
    for (std::size_t i = 0; back && back->theirs() && i < INVENTORY_SLOTS; ++i)
        if (Slot& s = back->slot.inventory.slots[i]; s && s->item == Item::block(block::DIRT) && s->count == 64 && out + 64 <= brought)
            out += 64, s.reset();
    p.ledgers_[BROUGHT_IN][block_key(block::DIRT)] += out;
}

// ---- a world the seed makes ------------------------------------------------------------

// A player of `p`'s, with dirt from the stock (a cell the return sees), at
// the edge of the laid ground where the seed's own begins, and an open cell
// on the seed's ground within reach, in a column the world never changed.
struct AtTheEdge {
    Game* g;
    Cell cell;
};
std::optional<AtTheEdge> at_the_edge(Play& p, std::int64_t dirt) {
    Game* g = nullptr;
    for (auto& o : p.games_)
        if (!g && o->theirs()) g = o.get();
    if (!g) return rejoin_or(p, [&](Game& o) { p.break_one(o); }), std::nullopt;
    if (!p.gather(*g, block::DIRT, dirt)) return std::nullopt;
    // To the lane that runs clear between the stock's walls and the basins, then out along it.
    const Cell edge{p.centre_[0] + Play::LAID - 2, p.ground_ + 1, p.centre_[2] - 1};
    if (!p.walk_to(*g, {p.centre_[0], edge[1], edge[2]}) || !p.walk_to(*g, edge)) return std::nullopt;
    const World& w = p.hs_->server.sim.world;
    const auto unchanged = [&](const Cell& c) {
        const ColumnKey column = sim::column_of(static_cast<float>(c[0]), static_cast<float>(c[2]));
        return w.is_column_loaded(column.x, column.z) && !w.is_column_edited(column);
    };
    std::vector<Cell> open;
    const auto at = g->at();
    const auto fx = static_cast<std::int32_t>(std::floor(at[0])), fz = static_cast<std::int32_t>(std::floor(at[2]));
    for (std::int32_t x = fx - 5; x <= fx + 5; ++x)
        for (std::int32_t z = fz - 5; z <= fz + 5; ++z)
            for (std::int32_t y = p.ground_ - 3; y <= p.ground_ + 4; ++y)
                if (const Cell c{x, y, z}; p.block_at(c) == block::AIR && unchanged(c) && reach_of(at, c) < NEAR &&
                                           reach_of(at, c) >= 1.8f && p.nobody_in(c) && g->can_place_into(c))
                    open.push_back(c);
    const auto cell = p.one_of(open);
    if (!cell) return std::nullopt;
    // Counted from here: the cell holds nothing counted yet.
    p.counted_beyond_.insert(*cell);
    return AtTheEdge{g, *cell};
}

// On a world the seed makes, the server sends a game only the columns its
// world changed. A player at the edge of the laid ground turns to an open
// cell on the seed's own beyond it and stands so through a save; then
// places a block there without moving or turning (and with `turn_after`
// turns and places another on the laid ground), and the server is killed.
// The world went back before the placement, and its column, never changed
// in that save, is never sent: the cells cannot tell, and the places cannot
// either, so the game says the player's things may not match.
void placed_where_nothing_was_sent(Play& p, bool turn_after) {
    const auto edge = at_the_edge(p, turn_after ? 2 : 1);
    if (!edge) return;
    Game* g = edge->g;
    const Cell& cell = edge->cell;
    const std::size_t k = g->player;
    if (!g->hold(Item::block(block::DIRT)) || !g->aim_into(cell, true)) return;
    // The look goes to the server, which saves the player so.
    p.tick(4);
    p.until_saved();
    // The placement leaves just before the loop's next save and is held back
    // on its way past it: the game has not seen the word that save was made
    // at, so nothing tells it the save cannot hold the block.
    constexpr int SAVE_TICKS = static_cast<int>(server_main::SIGNED_IN_SAVE_SECS * TICKS_PER_SECOND);
    const std::size_t saves = p.saves_made_;
    p.tick(SAVE_TICKS - 2);
    if (p.game_of(k) != g || p.saves_made_ != saves) return;
    g->link->faults.push_back(Fault{.delay = MAX_HOLD});
    if (!g->put(cell, block::DIRT)) return;
    g->step();
    bool saved_without = false;
    for (int i = 0; i < static_cast<int>(ROUND_TRIP) + 2; ++i) {
        p.tick();
        if (p.saves_made_ == saves + 1 && !saved_without) saved_without = p.block_at(cell) == block::AIR;
    }
    if (!saved_without || p.block_at(cell) != block::DIRT || p.game_of(k) != g) return;
    if (turn_after) {
        if (!p.place_one(*g, {}, block::DIRT)) return;
        p.tick(static_cast<int>(ROUND_TRIP) + 2);
    }
    // A save since would hold the placement: nothing to tell then.
    if (p.saves_made_ != saves + 1) return;
    restart(p);
    p.settle();
    const Game* back = p.game_of(k);
    if (!back || !back->came_back || p.block_at(cell) != block::AIR) return;
    if (*back->came_back != server_bags::Return::StoodStill) {
        p.fault_ = fmt::format(
            "player {} placed at ({},{},{}) without moving or turning since the save the world went back to, where "
            "the server never sent the column, and came back told: {}",
            k, cell[0], cell[1], cell[2], p.lines_told());
        return;
    }
    // What the world gone back leaves apart is that block, which their things went without, and nothing else.
    Tally apart = p.count();
    add(apart, p.start_count_, -1);
    if (const Tally placed{{block_key(block::DIRT), -1}}; show(apart) != show(placed))
        p.fault_ = fmt::format("player {} came back told their things may not match, and the world gone back left {} "
                               "apart, where only the block they placed at ({},{},{}) may be: {}",
                               k, show(apart), cell[0], cell[1], cell[2], show(placed));
    p.hit();
}

constexpr std::string_view STOOD_STILL_WHERE_UNSENT =
    "a seeded world: placed where no ground was sent, standing still since a save, and the server killed";
constexpr std::string_view TURNED_AFTER_PLACING_WHERE_UNSENT =
    "a seeded world: placed where no ground was sent, standing still since a save, then turned and placed again, "
    "and the server killed";

// A row played on a world the seed makes, beside the flat one: a play of its
// own, counted as every play is, whose failure is this row's.
void on_seeded_world(Play& p, std::string_view row) {
    if (p.seeded_) return;
    const std::vector<Step> steps = {{std::string(row), p.rng()}};
    const std::uint64_t salt = steps.front().salt;
    Outcome o;
    {
        Play seeded(p.seed_, true);
        o = seeded.run(steps);
    }
    // Its folders were its own: the flat world's are served again.
    setenv("MORVATEL_WORLDS_DIR", p.worlds_.dir().c_str(), 1);
    set_process_settings(settings_from_environment());
    p.said_may_not_match_ += o.said_may_not_match;
    if (!o.ok)
        p.fault_ = fmt::format("on a seeded world beside it, after its step {}: {} (MORVATEL_CONSERVATION_SEEDED=1 "
                               "replays it as \"{}:{}@{}\")",
                               o.at, o.what, p.seed_, row, salt);
    else if (o.effects.contains(std::string(row))) p.hit();
}

const Action* action_named(std::string_view name);

// An open cell on the ground, with room above for a door's upper half, that
// game `g` can place into from where it stands.
std::optional<Cell> open_door_cell(Play& p, Game& g) {
    return p.one_of(p.cells([&](const Cell& c, std::uint16_t b) {
        return b == block::AIR && c[1] == p.ground_ + 1 && p.server_block({c[0], c[1] + 1, c[2]}) == block::AIR &&
               reach_of(g.at(), c) < NEAR && reach_of(g.at(), c) >= 1.8f && p.nobody_in(c) && !p.in_plot(c) &&
               g.can_place_into(c);
    }));
}

const std::vector<Action>& actions() {
    static const std::vector<Action> table = {
        {"break", false, [](Play& p) { rejoin_or(p, [&](Game& g) { if (p.break_one(g)) p.hit(); }); }},
        {"place", false, [](Play& p) { rejoin_or(p, [&](Game& g) { if (p.place_one(g)) p.hit(); }); }},
        {"move", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) { p.walk(g, 1 + static_cast<int>(p.pick(8))), p.hit(); });
         }},
        // Everybody on: one leaves first.
        {"join", false, [](Play& p) {
             if (!p.absent_player() && !p.games_.empty()) p.leave(*p.any_game());
             if (auto k = p.absent_player(); k && p.join(*k)) p.hit();
         }},
        // Every item of one stack, the last with an empty hand.
        {"place a whole stack", false, [](Play& p) {
             Game* g = p.any_game();
             if (auto k = p.absent_player(); !g && k) g = p.join(*k), p.settle();
             if (!g || p.game_of(g->player) != g) return;
             auto b = p.held_block(*g);
             if (!b && p.gather(*g, block::DIRT)) b = block::DIRT;
             for (int i = 0; b && i < 4 && g->count(*b) > 0; ++i)
                 if (p.place_one(*g, {}, b) && g->count(*b) == 0) p.hit();
         }},
        // At the edge of the hand's reach, stepping back as it goes: the
        // server judges the reach from where the step leaves the player.
        {"place at the edge of reach", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 if (!p.held_block(g)) p.gather(g, block::DIRT);
                 if (p.game_of(g.player) != &g) return;
                 auto edge = p.one_of(p.cells([&](const Cell& c, std::uint16_t b) {
                     return b == block::AIR && reach_of(g.at(), c) > NEAR && reach_of(g.at(), c) < 5.0f &&
                            p.nobody_in(c) && p.beside_solid(c) && g.can_place_into(c);
                 }));
                 if (!edge) return (void)p.place_one(g);
                 g.walking = -1;
                 if (p.place_one(g, edge)) p.hit();
             });
         }},
        {"break within one round trip", false, [](Play& p) {
             auto [a, b] = two_games(p);
             if (!a) return rejoin_or(p, [&](Game& g) { p.break_one(g); });
             p.near_to(*b, *a);
             auto c = p.stock_near(*a);
             if (!c || reach_of(b->at(), *c) >= NEAR) return (void)p.break_one(*a);
             const std::uint16_t was = p.hs_->server.sim.world.get_block((*c)[0], (*c)[1], (*c)[2]);
             a->dig(*c, was), a->step();
             b->dig(*c, was), b->step();
             p.hit();
         }},
        // The game that loses the race had broken another block in that cell
        // before: the refusal takes back what this break gave, not that one's.
        {"break again within one round trip", false, [](Play& p) {
             auto [a, b] = two_games(p);
             if (!a) return rejoin_or(p, [&](Game& g) { p.break_one(g); });
             if (!p.held_block(*a)) p.gather(*a, block::DIRT);
             if (p.game_of(a->player) != a || p.game_of(b->player) != b) return;
             p.near_to(*b, *a);
             auto other_than = [&](std::uint16_t was) -> std::optional<std::uint16_t> {
                 for (std::uint16_t s : {block::DIRT, block::OAK_PLANKS})
                     if (s != was && a->count(s) > 0) return s;
                 return std::nullopt;
             };
             auto c = p.one_of(p.cells([&](const Cell& c, std::uint16_t here) {
                 return is_stock(here) && by_hand(here) && other_than(here) && reach_of(a->at(), c) < NEAR && reach_of(b->at(), c) < NEAR &&
                        p.nobody_in(c);
             }));
             if (!c) return (void)p.break_one(*a);
             const std::uint16_t was = p.hs_->server.sim.world.get_block((*c)[0], (*c)[1], (*c)[2]);
             const std::uint16_t then = *other_than(was);
             a->dig(*c, was), a->step();
             p.settle();
             if (!a->live() || !a->put(*c, then)) return;
             a->step();
             p.settle();
             if (!a->live() || !b->live() || p.hs_->server.sim.world.get_block((*c)[0], (*c)[1], (*c)[2]) != then) return;
             // The other's break arrives first.
             b->link->faults.assign(1, Fault{});
             a->link->faults.assign(1, Fault{.delay = 1 + p.pick(MAX_HOLD)});
             b->dig(*c, then), b->step();
             a->dig(*c, then), a->step();
             p.hit();
         }},
        {"place within one round trip", false, [](Play& p) {
             auto [a, b] = two_games(p);
             if (!a) return rejoin_or(p, [&](Game& g) { p.place_one(g); });
             if (!p.held_block(*a)) p.gather(*a, block::DIRT);
             if (!p.held_block(*b)) p.gather(*b, block::OAK_PLANKS);
             if (p.game_of(a->player) != a || p.game_of(b->player) != b) return;
             p.near_to(*b, *a);
             auto c = p.open_near_both(*a, *b);
             auto ba = p.held_block(*a), bb = p.held_block(*b);
             if (!c || !ba || !bb) return (void)p.place_one(*a);
             if (p.place_one(*a, c, ba) && p.place_one(*b, c, bb)) p.hit();
         }},
        // Stairs face a way: two games put one each into a cell, facing two ways.
        {"place another facing", false, [](Play& p) {
             auto [a, b] = two_games(p);
             if (!a) return rejoin_or(p, [&](Game& g) { p.place_one(g); });
             if (!p.gather(*a, block::STONE_STAIRS) || !p.gather(*b, block::STONE_STAIRS)) return;
             p.near_to(*b, *a);
             auto c = p.open_near_both(*a, *b);
             if (!c) return (void)p.place_one(*a);
             // The second walks round to the far side of the cell: it looks at it the other way.
             const float dx = (*c)[0] + 0.5f - a->at()[0], dz = (*c)[2] + 0.5f - a->at()[2];
             const Cell across = std::abs(dx) >= std::abs(dz) ? Cell{(*c)[0] + (dx > 0 ? 3 : -3), 0, (*c)[2]}
                                                              : Cell{(*c)[0], 0, (*c)[2] + (dz > 0 ? 3 : -3)};
             p.go_near(*b, across, 0.8f);
             if (p.game_of(a->player) != a || p.game_of(b->player) != b || !p.nobody_in(*c) ||
                 reach_of(a->at(), *c) >= NEAR || reach_of(b->at(), *c) >= NEAR || reach_of(b->at(), *c) < 1.8f ||
                 !a->can_place_into(*c) || !b->can_place_into(*c))
                 return;
             // Each stair faces the way its player looks: a second facing is what could turn the first.
             std::optional<std::uint8_t> facing[2];
             Game* both[] = {a, b};
             for (int i = 0; i < 2; ++i) {
                 const std::size_t before = both[i]->pending.size();
                 if (!both[i]->put(*c, block::STONE_STAIRS)) return;
                 if (both[i]->pending.size() > before) facing[i] = both[i]->pending[before].meta;
                 both[i]->step();
             }
             if (facing[0] != facing[1]) p.hit();
         }},
        // The second game's last block goes where the first one's stood a step before.
        {"place the last into a filled cell", false, [](Play& p) {
             auto [a, b] = two_games(p);
             if (!a) return rejoin_or(p, [&](Game& g) { p.place_one(g); });
             std::optional<std::uint16_t> last;
             for (std::uint16_t s : STOCK)
                 if (b->count(s) == 1) last = s;
             if (!last && b->count(block::OAK_PLANKS) == 0 && p.gather(*b, block::OAK_PLANKS)) last = block::OAK_PLANKS;
             if (!p.held_block(*a)) p.gather(*a, block::DIRT);
             if (!last || p.game_of(a->player) != a || p.game_of(b->player) != b) return;
             p.near_to(*b, *a);
             auto c = p.open_near_both(*a, *b);
             if (!c) return (void)p.place_one(*a);
             // The second has not heard of the first's block yet.
             b->deaf = true;
             const bool first = p.place_one(*a, c);
             p.tick(2);
             b->deaf = false;
             if (first && p.place_one(*b, c, last)) p.hit();
         }},
        // What a chest held goes to the game that broke it.
        {"break a chest", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 auto chest = p.one_of(p.cells([&](const Cell& c, std::uint16_t b) { return b == block::CHEST && c != p.supplies_at_; }));
                 if (!chest) return (void)p.break_one(g);
                 for (int i = 0; i < 3 && reach_of(g.at(), *chest) >= NEAR; ++i) {
                     p.walk(g, 16, chest);
                     p.tick(18);
                 }
                 if (!g.live() || reach_of(g.at(), *chest) >= NEAR) return;
                 g.dig(*chest, block::CHEST), g.step();
                 p.hit();
             });
         }},
        {"leave mid-burst", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 p.walk(g, 3);
                 if (!p.place_one(g)) p.break_one(g);
                 p.place_one(g);
                 p.leave(g);
                 p.hit();
             });
         }},
        {"leave after a refused break", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 // A break of a block out of reach is refused; the goodbye follows at once.
                 auto far_stock = [&] {
                     return p.one_of(p.cells([&](const Cell& c, std::uint16_t b) { return is_stock(b) && by_hand(b) && reach_of(g.at(), c) > BEYOND_REACH; }));
                 };
                 auto far = far_stock();
                 // Near the stock everything is within reach: a few steps away first.
                 for (int i = 0; i < 4 && !far && p.game_of(g.player) == &g; ++i)
                     p.walk(g, 16, Cell{p.centre_[0] + SPAN - 1, 0, p.centre_[2]}), p.tick(18), far = far_stock();
                 if (!far || p.game_of(g.player) != &g) return (void)p.break_one(g);
                 const std::uint16_t was = p.hs_->server.sim.world.get_block((*far)[0], (*far)[1], (*far)[2]);
                 g.dig(*far, was), g.step();
                 p.leave(g);
                 p.hit();
             });
         }},
        {"take over", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 const std::size_t k = g.player;
                 // The earlier game is told and closed, and keeps its bag as it goes.
                 if (p.join(k)) p.hit();
                 p.tick(2);
             });
         }},
        {"take over mid-burst", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 const std::size_t k = g.player;
                 // Slow to read its goodbye, the game has a refused placement's
                 // answer waiting with it: the new game waits for it at the hold.
                 const bool late = p.pick(2) == 0;
                 std::optional<Cell> far;
                 if (late && p.held_block(g))
                     far = p.one_of(p.cells([&](const Cell& c, std::uint16_t b) {
                         return b == block::AIR && reach_of(g.at(), c) > FAR;
                     }));
                 if (far) p.place_one(g, far);
                 else if (!p.place_one(g)) p.break_one(g);
                 if (p.join(k, late)) p.hit();
             });
         }},
        {"kick", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 (void)hosted_server::append_kick(p.worlds_.dir(), hex_encode(p.keys_[g.player].pubkey));
                 p.hs_->process_pending_kicks(p.worlds_.dir());
                 p.hit();
             });
         }},
        {"kick mid-burst", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 p.place_one(g);
                 p.break_one(g);
                 (void)hosted_server::append_kick(p.worlds_.dir(), hex_encode(p.keys_[g.player].pubkey));
                 p.hs_->process_pending_kicks(p.worlds_.dir());
                 p.hit();
             });
         }},
        // The game is gone without a word after it last wrote its bag; the server notices the silence.
        {"game killed", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 p.tick(static_cast<int>(KEEP_TICKS) + 1);
                 if (!g.frozen && g.live() && p.game_of(g.player) == &g) kill(p, g), p.hit();
             });
         }},
        // Killed with a placement on its way: the bag was written before it.
        {"game killed mid-burst", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 p.place_one(g);
                 kill(p, g);
                 p.hit();
             });
         }},
        // Killed within a second of the server handing it something: what it
        // was handed is the player's all the same.
        {"game killed between its writes", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 const auto handed = p.picked_up(g);
                 if (!handed || !g.live() || p.game_of(g.player) != &g) return;
                 // Within a second of the grant: the synced write is not due yet.
                 if (*handed) p.hit();
                 kill(p, g);
             });
         }},
        // A stack taken up in the crafting panel, some of it in the grid, when
        // the game goes: killed once the bag was written, left, or taken over.
        {"crafting grid and cursor at a way out", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 std::vector<std::size_t> full;
                 for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i)
                     if (g.slot.inventory.slots[i]) full.push_back(i);
                 if (!g.theirs() || full.empty()) return (void)p.break_one(g);
                 if (!g.into_grid(full[p.pick(full.size())], p.pick(4))) return;
                 p.hit();
                 switch (p.pick(3)) {
                     case 0:
                         p.tick(static_cast<int>(KEEP_TICKS) + 1);
                         if (p.game_of(g.player) == &g) kill(p, g);
                         break;
                     case 1: p.leave(g); break;
                     default: p.join(g.player);
                 }
             });
         }},
        // ---- guests, strangers, full bags, the world's rules and damaged files ----
        // A stack taken up in the crafting panel, some of it in the grid, and
        // the bag then filled by what the player picks up, so that neither
        // the grid nor the cursor has room to go back: every way out of a
        // joined game, and the player back after it.
        {"a full bag with the crafting grid and cursor at a way out", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 std::vector<std::size_t> held;
                 for (std::size_t i = 0; i < INVENTORY_SLOTS; ++i)
                     if (g.slot.inventory.slots[i]) held.push_back(i);
                 if (!g.theirs() || held.empty()) return (void)p.break_one(g);
                 const std::int64_t before = p.ledgers_[BROUGHT_IN][block_key(block::DIRT)];
                 if (!g.into_grid(held[p.pick(held.size())], p.pick(4)) || !p.fill_bag(g)) return;
                 // Only a grid the bag cannot take back can go astray.
                 if (remote_play::kept_bag_of(g.slot).inventory.size() > INVENTORY_SLOTS) p.hit();
                 way_out_and_back(p, g, before);
             });
         }},
        // The server hands a full bag more than it can take: it lies in the
        // game's own world, and whatever way the game goes it is kept.
        {"things handed to a full bag, then a way out", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 if (!g.theirs()) return (void)p.break_one(g);
                 const std::int64_t before = p.ledgers_[BROUGHT_IN][block_key(block::DIRT)];
                 if (!p.fill_bag(g)) return;
                 p.bring(g, block::DIRT, static_cast<std::uint8_t>(1 + p.pick(40)));
                 for (int i = 0; i < 60 && g.live() && items(g.lying()) == 0; ++i) p.tick();
                 if (items(g.lying()) > 0) p.hit();
                 way_out_and_back(p, g, before);
             });
         }},
        // A guest beside the players picks things up while they play, and
        // leaves: what it held goes with its game, nothing stays behind.
        {"a guest picks things up and leaves", false, [](Play& p) {
             Game* v = p.visit(std::nullopt);
             if (!v) return;
             if (p.clear_around(*v)) p.bring_to(*v, 1 + p.pick(3));
             for (int i = 0; i < 2; ++i)
                 if (Game* g = p.any_game()) p.edit_one(*g);
             p.tick(20);
             if (!v->live()) return p.gone_visitor(*v);
             if (!empty(v->bag()) || !empty(p.copy_of(*v))) p.hit();
             p.depart(*v);
         }},
        // A guest silent past a second while things reach its body: the
        // server keeps them for it, and hands them over once it speaks
        // again; if it never does, or the server stops meanwhile, they lie
        // in a grave where it stood.
        {"a silent guest", false, [](Play& p) {
             Game* v = p.visit(std::nullopt);
             if (!v) return;
             if (!p.clear_around(*v)) return p.depart(*v);
             p.bring_to(*v, 1);
             p.tick(20);
             v->frozen = true;
             p.tick(25);
             p.bring_to(*v, 1 + p.pick(2));
             p.tick(25);
             const bool waiting = !empty(p.copy_of(*v));
             switch (p.pick(3)) {
                 case 0:
                     v->frozen = false;
                     p.tick(20);
                     if (waiting) p.hit();
                     if (v->live()) return p.depart(*v);
                     return p.gone_visitor(*v);
                 case 1:
                     // Never back: the server gives up on it, and so in the end does its game.
                 {
                     const std::size_t slot = v->game->own_index;
                     const auto patience = p.hs_->sessions.silence_timeout / std::chrono::milliseconds(50);
                     for (long i = 0; i <= patience && p.hs_->session_of(slot) && p.hs_->session_of(slot)->serving(); ++i)
                         p.tick();
                     p.tick(2);
                     break;
                 }
                 default:
                     // The dedicated server lets everyone go before its last save.
                     p.hs_->let_everyone_go();
                     p.stop();
                     ASSERT_TRUE(p.start());
                     p.went_back_.reset();
             }
             if (waiting) p.hit();
             v->frozen = false;
             if (v->live()) v->read();
             if (v->live()) v->way_out([] { return false; });
             p.gone_visitor(*v);
         }},
        // Things reach a guest's body while its game is still loading: they
        // wait for the player to stand in the world, or go with a game that
        // leaves first.
        {"a guest's grants before it is placed", false, [](Play& p) {
             Game* v = p.visit(std::nullopt, true);
             if (!v) return;
             p.bring_to(*v, 1 + p.pick(2));
             for (int i = 0; i < 10 && v->live() && v->game->client->grants.empty(); ++i) p.tick();
             if (!v->live()) return p.gone_visitor(*v);
             if (!v->placed() && !v->game->client->grants.empty()) p.hit();
             if (p.pick(2) == 0) {
                 v->loading = false;
                 p.tick(10);
             }
             if (v->live()) return p.depart(*v);
             p.gone_visitor(*v);
         }},
        // Strangers come with fresh keys while the players play, pick things
        // up and go for good: what they took stays on their computers.
        {"strangers churning fresh keys", false, [](Play& p) {
             for (std::size_t n = 2 + p.pick(3); n-- > 0;) {
                 Game* v = p.visit(p.stranger());
                 if (Game* g = p.any_game()) p.edit_one(*g);
                 if (!v) continue;
                 if (p.pick(2) == 0 && p.clear_around(*v)) p.bring_to(*v, 1);
                 p.tick(20);
                 if (!v->live()) {
                     p.gone_visitor(*v);
                     continue;
                 }
                 if (!empty(v->bag())) p.hit();
                 p.depart(*v);
             }
         }},
        // A player's cell changed by the world's own rules while they are
        // away, after their game and then the server were killed past a save
        // that holds the edit: sand they placed falls once another player
        // digs the block under it; water flows into a cell they dug once
        // another opens the way from a spring. The run started again has
        // ticked less than their game last heard, so the cells decide their
        // bag. (The dedicated server grows no crops or saplings, and no
        // leaves a player can place decay: those never touch a player's cell there.)
        {"the world's rules on a player's cells while they are away", false, [](Play& p) {
             auto [a, b] = two_games(p);
             if (!a || !a->theirs() || !b->theirs()) return rejoin_or(p, [&](Game& g) { p.break_one(g); });
             const std::size_t k = a->player;
             const bool sand = p.pick(2) == 0;
             const auto stock = [&](const Cell& c) { const std::uint16_t h = p.block_at(c); return is_stock(h) && by_hand(h); };
             const auto at = [](const Cell& c, std::int32_t dx, std::int32_t dy, std::int32_t dz) { return Cell{c[0] + dx, c[1] + dy, c[2] + dz}; };
             // Sand on a block with open air above; or a block, one beside it
             // and an open cell on the floor beyond, where a spring rises.
             std::vector<std::array<Cell, 3>> ways;
             for (const Cell& c : p.cells([&](const Cell& c, std::uint16_t) { return stock(c) && p.nobody_in(c); }))
                 if (sand && c[1] == p.ground_ + 1 && !edits::has_own_use(p.block_at(c)) && p.block_at(at(c, 0, 1, 0)) == block::AIR)
                     ways.push_back({at(c, 0, 1, 0), c, c});
                 else if (!sand && c[1] == p.ground_ + 1)
                     for (const auto& [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                         if (stock(at(c, dx, 0, dz)) && p.block_at(at(c, 2 * dx, 0, 2 * dz)) == block::AIR)
                             ways.push_back({c, at(c, dx, 0, dz), at(c, 2 * dx, 0, 2 * dz)});
             // Or, for sand, a wall two high whose top block the other player digs first.
             if (sand && ways.empty())
                 for (const Cell& c : p.cells([&](const Cell& c, std::uint16_t) { return c[1] == p.ground_ + 2 && stock(c); }))
                     if (stock(at(c, 0, -1, 0)) && p.block_at(at(c, 0, 1, 0)) == block::AIR && p.nobody_in(c) &&
                         !edits::has_own_use(p.block_at(at(c, 0, -1, 0))))
                         ways.push_back({c, at(c, 0, -1, 0), c});
             if (ways.empty()) return (void)p.break_one(*a);
             if (sand && ways.front()[0] == ways.front()[2]) {
                 const auto w = ways[p.pick(ways.size())];
                 if (!p.reach(*b, w[0]) || !b->dig(w[0], p.block_at(w[0]))) return;
                 b->step();
                 p.settle();
                 if (p.block_at(w[0]) != block::AIR || p.game_of(k) != a || p.game_of(b->player) != b) return;
                 ways = {w};
             }
             // One within the hand's reach, or the player walks toward one first.
             const auto handy = [&](const std::array<Cell, 3>& w) {
                 return reach_of(a->at(), w[0]) < NEAR && reach_of(a->at(), w[0]) > 1.8f;
             };
             if (std::ranges::none_of(ways, handy) && !p.reach(*a, ways[p.pick(ways.size())][0])) return;
             std::erase_if(ways, [&](const auto& w) { return !handy(w); });
             if (ways.empty()) return;
             const auto [mine, under, spring] = ways[p.pick(ways.size())];
             if (sand) {
                 if (!p.clear_around(*a)) return;
                 p.bring(*a, block::SAND, 1);
                 for (int i = 0; i < 40 && a->live() && a->count(block::SAND) == 0; ++i) p.tick();
             }
             // The other player stands by the block under it.
             const std::size_t bk = b->player;
             if (!p.reach(*b, under) || !p.reach(*a, mine) || !p.nobody_in(mine) || (sand && a->count(block::SAND) == 0)) return;
             // The player looks at the cell first and neither moves nor turns
             // from then on: every bag around the edit was held at that look.
             if (!a->aim_into(mine, sand)) return;
             p.tick(4);
             if (p.game_of(k) != a || !(sand ? a->put(mine, block::SAND) : a->dig(mine, p.block_at(mine)))) return;
             a->step();
             p.settle();
             const std::uint16_t left = p.block_at(mine);
             if (left != (sand ? block::SAND : block::AIR) || p.game_of(k) != a || p.game_of(bk) != b) return;
             // The world is saved well after the edit.
             p.tick(static_cast<int>(ROUND_TRIP) + 4);
             p.save();
             // The player stands on well past the save, then their game is killed
             // and so is the server: the run that starts again from that save has
             // ticked less than their game last heard, and their cells decide.
             p.tick(120);
             if (p.game_of(k) != a) return;
             const Tally kept = a->bag();
             kill(p, *a);
             p.down();
             ASSERT_TRUE(p.start());
             b = p.join(bk);
             if (!b) return;
             if (!sand) p.spring(spring, true);
             if (reach_of(b->at(), under) < NEAR && b->dig(under, p.block_at(under))) {
                 b->step();
                 for (int i = 0; i < 60 && p.block_at(mine) == left; ++i) p.tick();
             }
             const std::uint16_t now = p.block_at(mine);
             const bool changed = sim::may_become(left, now);
             if (changed) p.hit();
             p.settle();
             // Nothing else touched their things meanwhile: they come back as they went, whatever
             // bounds the check allows a world gone back elsewhere.
             Game* back = p.join(k);
             Tally moved = back && back->theirs() ? back->bag() : kept;
             add(moved, kept, -1);
             if (changed && !empty(moved))
                 p.fault_ = fmt::format("player {}'s cell ({},{},{}) went from {} to {} by the world's rules while they were away, "
                                        "and they came back with {} instead of {}; the line told: {}",
                                        k, mine[0], mine[1], mine[2], left, now, show(back->bag()), show(kept), p.lines_told());
             // The spring dries up again, and what flowed from it.
             if (!sand) {
                 p.spring(spring, false);
                 p.tick(80);
             }
         }},
        // A peer that sends an input with an edit again well after: the
        // server has answered it once, and answers it no more.
        {"an input with an edit replayed", false, [](Play& p) {
             misbehave(p, {Fault{.replay = 8 + p.pick(40)}});
         }},
        // The connection holds some inputs back, in order.
        {"inputs held back", false, [](Play& p) {
             std::vector<Fault> f(1 + p.pick(3), Fault{.delay = 1 + p.pick(MAX_HOLD)});
             misbehave(p, f);
         }},
        {"inputs doubled", false, [](Play& p) { misbehave(p, {Fault{.duplicate = true, .delay = p.pick(3)}}); }},
        // An input with an edit arrives after later ones.
        {"inputs overtaken", false, [](Play& p) {
             misbehave(p, {Fault{.delay = 1 + p.pick(MAX_HOLD), .overtaken = true}});
         }},
        {"inputs lost", false, [](Play& p) { misbehave(p, {Fault{.drop = true}}); }},
        // Edits held back on the way while the game leaves, is kicked or is
        // taken over: they arrive after the server let it go.
        {"inputs held back at a way out", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 g.link->faults.assign(2, Fault{.delay = 1 + p.pick(MAX_HOLD)});
                 const bool edited = p.edit_one(g);
                 switch (p.pick(3)) {
                     case 0: p.leave(g); break;
                     case 1:
                         (void)hosted_server::append_kick(p.worlds_.dir(), hex_encode(p.keys_[g.player].pubkey));
                         p.hs_->process_pending_kicks(p.worlds_.dir());
                         break;
                     default: p.join(g.player);
                 }
                 if (edited) p.hit();
             });
         }},
        // Silent without closing, then back: what reached its body while it was silent reaches its bag.
        {"game silent", false, [](Play& p) {
             if (Game* g = silence(p)) {
                 const std::size_t before = g->grants;
                 g->frozen = false;
                 g->read();
                 if (g->grants > before) p.hit();
             }
         }},
        // Silent and never back: the server gives up on it. What reached its
        // body after its first second of silence waits for the player.
        {"game silent and gone", false, [](Play& p) {
             if (silent_and_gone(p)) p.hit();
         }},
        // A player walks off beyond the columns of the cells they dug and
        // placed, and goes silent there. What waited for them on the server
        // is handed over as their game comes back, before those columns, and
        // a read ends right after each: it is owed to the bag that comes back,
        // and so is more of one of those items their body picks up meanwhile.
        {"things waiting for a player who comes back", false, [](Play& p) {
             Game* g = nullptr;
             for (auto& o : p.games_)
                 if (!g && o->theirs() && !o->game->own_cells.empty()) g = o.get();
             if (!g) return rejoin_or(p, [&](Game& o) { p.break_one(o); });
             const Cell off{p.centre_[0] + 3 * 16, 0, p.centre_[2]};
             for (int i = 0; i < 16 && p.game_of(g->player) == g && std::abs(g->at()[0] - off[0]) > 4.0f; ++i)
                 p.walk(*g, 16, off), p.tick(18);
             if (p.game_of(g->player) != g) return;
             const auto k = silent_and_gone(p, g, true);
             if (!k) return;
             p.tick(2);
             const std::size_t before = p.owed_reads_;
             p.end_at_grants_ = true;
             p.coming_back_ = [&p, dropped = false](Game& back) mutable {
                 if (!dropped && back.placed() && !back.theirs())
                     dropped = true, p.bring(back, block::DIRT, static_cast<std::uint8_t>(1 + p.pick(4)));
             };
             if (p.join(*k) && p.owed_reads_ > before) p.hit();
             p.coming_back_ = {};
             p.end_at_grants_ = false;
         }},
        // Hung past the wait of a game taking its player over, waking once the
        // other has played: what the hung game held is older than the player's things.
        {"game frozen past the takeover wait", false, [](Play& p) {
             Game* first = p.any_game();
             if (auto k = p.absent_player(); !first && k) first = p.join(*k);
             if (!first) return;
             [&](Game& a) {
                 const std::size_t k = a.player;
                 // It hangs a few steps after its last write: what it was
                 // shown since waits for its next, and is news at its way out.
                 const auto written = a.game->kept_at;
                 for (int i = 0; i < 25 && a.game->kept_at == written && p.game_of(k) == &a; ++i) p.tick();
                 if (p.game_of(k) != &a) return;
                 p.walk(a, 2);
                 p.tick(4);
                 a.frozen = true;
                 // What it heard in its last second it never wrote: as far as
                 // its bags tell, those edits went unanswered.
                 for (const SentEdit& e : p.sent_[k])
                     if (e.tick + KEEP_TICKS + ROUND_TRIP >= p.now_) p.unanswered_[k].push_back({p.now_, {}, e.cell});
                 p.tick(2);
                 Game* b = p.join(k);
                 if (!b) return (void)(a.frozen = false);
                 p.tick(3);
                 // Now and then only things picked up, the head unturned: every
                 // bag then is held at the look the hung game's bag was.
                 const bool edited = p.pick(3) == 0 ? p.picked_up(*b).value_or(false)
                                                    : p.edit_one(*b) || p.gather(*b, block::DIRT, b->count(block::DIRT) + 1);
                 p.settle();
                 for (auto it = p.hung_.begin(); it != p.hung_.end(); ++it)
                     if (it->get() == &a) {
                         a.frozen = false;
                         p.quit(a);
                         p.hung_.erase(it);
                         break;
                     }
                 if (edited) p.hit();
                 // The next game of the player comes back with what is kept:
                 // the new one is killed with nothing more written, so a bag
                 // the woken game wrote would be newest.
                 if (Game* now = p.game_of(k)) kill(p, *now);
                 p.join(k);
             }(*first);
         }},
        {"server stopped", false, [](Play& p) {
             p.stop();
             ASSERT_TRUE(p.start());
             p.went_back_.reset();  // it went back to nothing: the save was of that moment
             p.hit();
         }},
        // Killed at any moment: some edits on their way, some steps walked since the last save.
        // A player's history grows past what one key keeps bag by bag, with
        // edits well apart around the last save, and then the server is
        // killed: the bag the player comes back with is that save's, though
        // older bags were merged to make room.
        {"a long history, then the server killed", false, [](Play& p) {
             Game* g = p.any_game();
             if (!g) return rejoin_or(p, [](Game&) {});
             const std::size_t around = 6;
             const std::size_t k = g->player;
             auto held = [&] { return g->count(block::DIRT) + g->count(block::OAK_PLANKS) + g->count(block::COBBLESTONE); };
             for (std::uint16_t b : {block::DIRT, block::OAK_PLANKS, block::DIRT, block::OAK_PLANKS})
                 if (p.game_of(k) == g && held() <= static_cast<std::int64_t>(around))
                     p.gather(*g, b, g->count(b) + static_cast<std::int64_t>(around + 1) - held());
             if (p.game_of(k) != g || held() <= static_cast<std::int64_t>(around)) return;
             std::vector<Cell> open = p.cells([&](const Cell& c, std::uint16_t b) {
                 return b == block::AIR && reach_of(g->at(), c) < NEAR && reach_of(g->at(), c) >= 1.8f && p.nobody_in(c) &&
                        p.beside_solid(c) && g->can_place_into(c);
             });
             std::ranges::shuffle(open, p.rng);
             // Each placement and each break is a bag of its own: long before
             // the save, dirt placed and dug again in turn; around it, placed
             // to stay, each in a cell of its own.
             if (open.size() <= around) return;
             // Each goes with the next tick's input, one a tick, as the game sends them.
             auto put = [&](const Cell& c, std::uint16_t b, int apart) {
                 if (p.game_of(k) != g || !g->put(c, b)) return false;
                 p.tick(apart);
                 return true;
             };
             // Placed and dug again by hand: dirt or planks.
             const std::uint16_t b = g->count(block::DIRT) > 0 ? block::DIRT : block::OAK_PLANKS;
             if (g->count(b) == 0) return;
             for (std::size_t n = 0; n < server_bags::BAGS_PER_KEY + 8; ++n) {
                 const Cell& c = open[around + n % (open.size() - around)];
                 if (!put(c, b, 1) || !g->dig(c, b)) return;
                 p.tick();
             }
             for (std::size_t n = 0; n < around; ++n) {
                 if (n == around / 2) p.until_saved();
                 const auto any = p.held_block(*g);
                 if (!any || !put(open[n], *any, static_cast<int>(ROUND_TRIP) + 2)) return;
             }
             restart(p);
             if (p.game_of(k)) p.hit();
         }},
        {"server killed", false, [](Play& p) {
             if (Game* g = p.any_game()) {
                 p.walk(*g, static_cast<int>(p.pick(6)));
                 p.tick(static_cast<int>(p.pick(4)));
                 if (p.pick(2) == 0) p.place_one(*g);
                 else p.break_one(*g);
                 if (p.pick(2) == 0) p.serve();
             }
             restart(p);
             p.hit();
         }},
        // An edit well after a save, the server killed, and its players back
        // only once the new run has ticked longer than the old one had.
        {"server killed and rejoined after the new run outlived the old", false, [](Play& p) {
             Game* g = p.any_game();
             if (!g) return rejoin_or(p, [](Game&) {});
             p.until_saved();
             p.tick(static_cast<int>(ROUND_TRIP) + 1);
             if (!g->live() || p.game_of(g->player) != g || !p.edit_one(*g)) return;
             p.tick(2 + static_cast<int>(p.pick(6)));
             restart(p, 1 + p.pick(4000));
             p.hit();
         }},
        // A player walks up to one row of the stock and back to the other,
        // where a save keeps them, and the server is killed. In the next run
        // the game sends the same walk but hears no more, and is killed: the
        // server walked the player on to where only the earlier run had held
        // them, and their next game comes back there in this run, which never
        // let them go.
        {"walked on to where an earlier run held them", false, [](Play& p) {
             Game* g = nullptr;
             for (auto& o : p.games_)
                 if (o->theirs() && (!g || o->game->own_cells.empty())) g = o.get();
             if (!g) return rejoin_or(p, [&](Game& o) { p.break_one(o); });
             const std::size_t k = g->player;
             const auto here = [&] { return p.game_of(k) && p.game_of(k)->theirs(); };
             const auto off_centre = [&] {
                 return std::hypot(g->at()[0] - p.centre_[0] - 0.5f, g->at()[2] - p.centre_[2] - 0.5f) > 1.5f;
             };
             for (int i = 0; i < 3 && here() && off_centre(); ++i) p.walk(*g, 16, p.centre_), p.tick(18);
             // Facing straight along the gap between the rows: a walk back
             // ends at the same spot against the row behind, every time.
             const auto walk = [&](int steps) {
                 Game& w = *p.game_of(k);
                 w.slot.yaw = 0, w.slot.pitch = 0, w.walking = steps;
                 p.tick(std::abs(steps) + 24);
                 return here();
             };
             if (!here() || !walk(-30)) return;
             const auto from = g->at();
             if (!walk(30)) return;
             const auto to = g->game->keeper.last_place;
             if (!to || !walk(-30) || g->at() != from) return;
             p.until_saved();
             restart(p);
             Game* b = p.game_of(k);
             if (!b || !b->theirs() || b->at() != from) return;
             // Well into the run, a new hotbar slot: a bag after the one held where the walk ends.
             p.tick(12);
             b->slot.hotbar_slot = (b->slot.hotbar_slot + 1) % HOTBAR_SLOTS;
             p.tick(24);
             const auto last = b->game->keeper.last_place;
             // A run that has gone on as long would have shown them there itself.
             if (!last || last->tick >= to->tick) return;
             b->deaf = true;
             if (!walk(30)) return;
             kill(p, *b);
             p.tick(2);
             Game* c = p.join(k);
             if (c && c->game->coming_at.x == to->x && c->game->coming_at.z == to->z) p.hit();
         }},
        // The operator puts back a copy of an early save.
        {"backup put back", false, [](Play& p) {
             if (!p.backup_) return rejoin_or(p, [&](Game& g) { p.break_one(g); });
             const auto [mark, copy] = *p.backup_;
             p.down_to(mark);
             const auto dir = server_io::world_dir(WORLD);
             std::filesystem::remove_all(dir);
             std::filesystem::copy(copy, dir, std::filesystem::copy_options::recursive);
             p.mark_ = mark;
             ASSERT_TRUE(p.start());
             p.rejoin_all();
             p.hit();
         }},
        // The operator starts a new world with the same seed under the same name:
        // what the old one held stays with it, and the players start with nothing.
        {"new world with the same seed", false, [](Play& p) {
             while (!p.games_.empty()) p.leave(*p.games_.front());
             p.last_save();
             Tally old = p.holdings();
             add(old, p.ground(), -1);
             p.down();
             p.went_back_.reset();
             add(p.ledgers_[OLD_WORLD], old);
             // Its backups go with it: the new world is the one served from now on.
             p.backup_.reset();
             const auto dir = server_io::world_dir(WORLD);
             std::filesystem::rename(dir, p.worlds_.dir() / fmt::format("old {}", ++p.worlds_made_));
             ASSERT_TRUE(p.write_meta());
             ASSERT_TRUE(p.start());
             // The stock laid is the world's; what the players come back with follows from it.
             const Tally before = p.holdings(false);
             p.lay_stock();
             Tally laid = p.holdings(false);
             add(laid, before, -1);
             add(p.ledgers_[NEW_STOCK], laid, -1);
             p.save();
             p.rejoin_all();
             // Nothing the players did is in it: as a world gone back to before their first edit.
             p.went_back_ = Mark{};
             p.hit();
         }},
        // A copy of the world served beside it by the same operator: the
        // player plays there a while, then comes back to the first.
        {"two servers of one operator with one seed", false, [](Play& p) {
             Game* g = p.any_game();
             if (!g) return rejoin_or(p, [](Game&) {});
             const std::size_t k = g->player;
             p.leave(*g);
             const std::string name = WORLD + " copy";
             // Copied between the server's writes: a whole save, as the operator's copy would be.
             (void)p.saves_->finish(*p.hs_);
             std::filesystem::remove_all(server_io::world_dir(name));
             std::filesystem::copy(server_io::world_dir(WORLD), server_io::world_dir(name),
                                   std::filesystem::copy_options::recursive);
             auto copy = HostedServer::start(0, name, p.seed_, 8, true, 0, 1);
             ASSERT_TRUE(copy);
             (*copy)->sessions.clock = [&p] { return clock_at(p.now_); };
             constexpr std::string_view address = "127.0.0.1:7778";
             (*copy)->admin.identity = p.identity_of(address);
             auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
             (*copy)->endpoint.new_transports = std::move(rx);
             // Another address of the same operator: the game keeps its bag
             // under the key it chooses, one for both. What it does there is
             // the copy's, not the first server's.
             auto v = p.connect(k, **copy, tx, address);
             if (!v) return;
             v->sent = nullptr, v->unanswered = nullptr;
             HostedServer& other = **copy;
             // The first server runs on meanwhile, its players with it.
             auto serve_copy = [&] {
                 v->link->pump(p.now_);
                 other.tick();
                 p.tick();
             };
             auto play = [&](int n) {
                 for (int i = 0; i < n; ++i) {
                     v->step();
                     serve_copy();
                     v->read();
                 }
             };
             play(40);
             // The copy is a world of its own from here, with the player's things as they came there.
             const Tally forked = p.other_holdings(other, address, k, *v);
             // Something of the copy's picked up there, standing still: a bag
             // of the copy's, held where the first server keeps the player too.
             for (auto& [cell, rec] : other.server.sim.world.block_entities) {
                 auto* chest = rec.get_if<ChestData>();
                 if (!chest || cell == p.supplies_at() || !v->theirs()) continue;
                 auto s = std::ranges::find_if(chest->slots, [](const Slot& x) { return x && x->count > 0; });
                 if (s == chest->slots.end()) continue;
                 spawn_item(other.server.sim.entities, v->at(), ItemStack{(*s)->item, 1}, static_cast<std::uint32_t>(p.rng()));
                 if (--(*s)->count == 0) s->reset();
                 const std::size_t before = v->grants;
                 for (int i = 0; i < 20 && v->grants == before; ++i) play(1);
                 if (v->grants > before) p.hit();
                 break;
             }
             if (auto c = p.stock_near(*v); c && v->theirs()) {
                 const std::uint16_t was = other.server.sim.world.get_block((*c)[0], (*c)[1], (*c)[2]);
                 v->dig(*c, was), v->step();
                 p.hit();
             }
             play(6);
             int waited = 0;
             v->way_out([&] { return serve_copy(), ++waited < 20; });
             // Each world keeps its own count.
             if (Tally off = p.other_holdings(other, address, k, *v); (add(off, forked, -1), !empty(off)))
                 p.off_ = fmt::format("the copy's world and the player's things there are off by {}", show(off));
             if (p.bag_keys_[k] != v->game->bag_key) p.off_ = "the game kept its things for one operator's two servers under two keys";
             copy->reset();
             p.join(k);
         }},
        {"autosave", false, [](Play& p) { p.until_saved(), p.hit(); }},
        // ---- uses of the held item, each the game's own use and the server's answer
        {"pour water into a basin", false, [](Play& p) {
             with_user(p, WATER_BUCKET, [&](Game& g) {
                 const auto c = p.basin(p.basins_, block::AIR);
                 if (!c || !pour(p, g, *c, WATER_BUCKET)) return (void)p.break_one(g);
                 p.settle();
                 if (p.seen_at(*c) == block::WATER) p.hit();
             });
         }},
        // Protected: refused, and the game takes its pour back.
        {"pour into a protected cell", false, [](Play& p) {
             with_user(p, WATER_BUCKET, [&](Game& g) {
                 const auto c = p.basin(p.protected_basins_, block::AIR);
                 if (!c || !pour(p, g, *c, WATER_BUCKET)) return (void)p.break_one(g);
                 p.settle();
                 if (p.seen_at(*c) == block::AIR) p.hit();
             });
         }},
        {"pour within one round trip", false, [](Play& p) {
             const auto c = p.basin(p.basins_, block::AIR);
             if (!c) return rejoin_or(p, [&](Game& g) { p.break_one(g); });
             auto [a, b] = two_games(p);
             if (!a || !p.supply(*a, WATER_BUCKET) || !p.supply(*b, WATER_BUCKET)) return;
             if (!p.go_near(*a, *c, 2.0f) || !p.go_near(*b, *c, 2.0f)) return;
             p.watch_cell(*c);
             const bool first = a->use(*c, WATER_BUCKET, true, false, OVER_RIM);
             const bool second = b->use(*c, WATER_BUCKET, true, false, OVER_RIM);
             a->step(), b->step();
             p.settle();
             if (first && second && p.seen_at(*c) == block::WATER) p.hit();
         }},
        // Lava poured, then scooped back with the bucket it left.
        {"pour lava and scoop it", false, [](Play& p) {
             with_user(p, LAVA_BUCKET, [&](Game& g) {
                 auto c = p.basin(p.basins_, block::LAVA);
                 if (!c) {
                     c = p.basin(p.basins_, block::AIR);
                     if (!c || !pour(p, g, *c, LAVA_BUCKET)) return (void)p.break_one(g);
                     p.settle();
                     if (p.seen_at(*c) != block::LAVA) return;
                 }
                 if (!p.supply(g, BUCKET) || !p.go_near(g, *c, 2.0f) || !g.use(*c, BUCKET, false)) return;
                 g.step();
                 p.settle();
                 if (p.seen_at(*c) == block::AIR) p.hit();
             });
         }},
        // Refused in a protected basin; before the answer the same bucket
        // scoops back what the game's own world shows poured: both refused,
        // each taken back once.
        {"a refused pour, the bucket used again before the answer", false, [](Play& p) {
             with_user(p, LAVA_BUCKET, [&](Game& g) {
                 const auto c = p.basin(p.protected_basins_, block::AIR);
                 if (!c || !pour(p, g, *c, LAVA_BUCKET)) return (void)p.break_one(g);
                 if (!g.use(*c, BUCKET, false)) return;
                 g.step();
                 p.settle();
                 if (p.seen_at(*c) == block::AIR) p.hit();
             });
         }},
        // Seed sown on tilled soil (a hoe's work: a tool never reaches a joined game's bag).
        {"sow seed", false, [](Play& p) {
             with_user(p, SEEDS, [&](Game& g) {
                 if (sow(p, g)) p.hit();
             });
         }},
        {"bone meal on a crop", false, [](Play& p) {
             with_user(p, MEAL, [&](Game& g) {
                 auto c = p.watched_where(g, [&](const Cell& c, std::uint16_t b) {
                     return crop_unit(b) && !ripe(b) && !p.in_plot(c);
                 });
                 if (!c) c = sow(p, g);
                 if (!c || !p.supply(g, MEAL) || !p.go_near(g, *c, 2.5f)) return (void)p.break_one(g);
                 const std::uint16_t was = p.server_block(*c);
                 if (!g.use(*c, MEAL, false)) return;
                 g.step();
                 p.settle();
                 if (crop_unit(p.server_block(*c)) && p.server_block(*c) > was) p.hit();
             });
         }},
        {"harvest ripe wheat", false, [](Play& p) { harvest(p, block::WHEAT_STAGE_3, false); }},
        {"harvest grown papyrus", false, [](Play& p) { harvest(p, block::PAPYRUS_STAGE_3, false); }},
        // Only one of the two keeps it.
        {"harvest within one round trip", false, [](Play& p) {
             harvest(p, p.pick(2) == 0 ? block::WHEAT_STAGE_3 : block::PAPYRUS_STAGE_3, true);
         }},
        // Reeds in hand, twice: each refusal takes back exactly what the game gave.
        {"hit protected grown papyrus with reeds in hand", false, [](Play& p) {
             with_user(p, REED, [&](Game& g) {
                 const auto c = ripe_crop(p, g, block::PAPYRUS_STAGE_3, true);
                 if (!c || !p.supply(g, REED) || !p.go_near(g, *c, 2.5f)) return (void)p.break_one(g);
                 int refused = 0;
                 for (int i = 0; i < 2 && g.live(); ++i) {
                     if (!g.hold(REED) || !g.dig(*c, block::PAPYRUS_STAGE_3)) break;
                     g.step();
                     p.settle();
                     refused += p.server_block(*c) == block::PAPYRUS_STAGE_3;
                 }
                 if (refused == 2) p.hit();
             });
         }},
        {"plant a sapling", false, [](Play& p) {
             with_user(p, SAPLING, [&](Game& g) {
                 if (!p.supply(g, SAPLING)) return (void)p.break_one(g);
                 const auto c = p.open_ground(g);
                 if (!c) return p.walk(g, 4);
                 const Cell above{(*c)[0], (*c)[1] + 1, (*c)[2]};
                 p.watch_cell(above);
                 if (!g.use(above, SAPLING, true)) return;
                 g.step();
                 p.settle();
                 if (p.server_block(above) == block::SAPLING_OAK) p.hit();
             });
         }},
        // Two doors into one open cell: one stands, the other comes back.
        {"place a door within one round trip", false, [](Play& p) {
             Game* g = p.any_game();
             if (!g) return rejoin_or(p, [](Game&) {});
             const auto c = open_door_cell(p, *g);
             if (!c) return (void)p.break_one(*g);
             auto [a, b] = two_games(p);
             const Item door = Item::block(block::OAK_DOOR);
             if (!a || !p.supply(*a, door) || !p.supply(*b, door)) return;
             if (!p.go_near(*a, *c, 2.5f) || !p.go_near(*b, *c, 2.5f) || !p.nobody_in(*c)) return;
             const bool first = a->use(*c, door, true), second = b->use(*c, door, true);
             if (first) a->step();
             if (second) b->step();
             p.settle();
             if (first && second && p.server_block(*c) == block::OAK_DOOR) p.hit();
         }},
        {"toggle a door, gate or lever", false, [](Play& p) { rejoin_or(p, [&](Game& g) { toggle(p, g); }); }},
        // ---- answers of one cell's edits that reach the game in a crowd
        // Another's break of a stock block arrives first, so this game's is
        // refused; before the answer it fills the cell it sees open: the
        // refusal takes back the break, and the placement stands.
        {"a refused break, the cell filled again before the answer", false, [](Play& p) {
             auto [a, b] = two_games(p);
             if (!a) return rejoin_or(p, [&](Game& g) { p.break_one(g); });
             if (!p.held_block(*a)) p.gather(*a, block::OAK_PLANKS);
             if (p.game_of(a->player) != a || p.game_of(b->player) != b) return;
             p.near_to(*b, *a);
             const auto fill = p.held_block(*a);
             auto c = p.one_of(p.cells([&](const Cell& c, std::uint16_t here) {
                 return is_stock(here) && by_hand(here) && reach_of(a->at(), c) < NEAR && reach_of(b->at(), c) < NEAR &&
                        p.nobody_in(c);
             }));
             if (!c || !fill) return (void)p.break_one(*a);
             const std::uint16_t was = p.server_block(*c);
             b->link->faults.assign(1, Fault{});
             a->link->faults.assign(2, Fault{.delay = 1 + p.pick(MAX_HOLD)});
             b->dig(*c, was), b->step();
             if (!a->dig(*c, was)) return;
             a->step();
             p.tick();
             if (a->live() && a->put(*c, *fill)) a->step(), p.hit();
         }},
        // Another's break of a stock block arrives first, so this game's is
        // refused; the game is killed as soon as it read the refusal: the
        // bag it kept has the drop taken back already.
        {"game killed just after a refused break", false, [](Play& p) {
             auto race = lose_a_race(p);
             if (!race) return;
             Game* a = race->a;
             for (int i = 0; i < 20 && a->live() && !a->game->own_edits.empty(); ++i) p.tick();
             if (!a->live() || p.game_of(a->player) != a || !a->game->own_edits.empty()) return;
             kill(p, *a);
             p.hit();
         }},
        // The same race, the loser's goodbye right behind its break: the
        // server answers the refusal as it lets the game go.
        {"leave right after a break another's beat", false, [](Play& p) {
             auto race = lose_a_race(p);
             if (!race) return;
             p.leave(*race->a);
             p.hit();
         }},
        // The loser of a race for a block is slow to read: the refusal
        // waits with it when a new game takes the player over, and the new
        // one waits at the hold for it to be taken back.
        {"take over while a refused break's answer waits", false, [](Play& p) {
             auto race = lose_a_race(p);
             if (!race) return;
             Game* a = race->a;
             a->frozen = true;
             p.tick(static_cast<int>(MAX_HOLD) + 2);
             a->frozen = false;
             if (!a->live() || p.game_of(a->player) != a || a->game->own_edits.empty() || p.server_block(race->c) != block::AIR) return;
             if (p.join(a->player, true)) p.hit();
         }},
        // A peer replays an input with a break after the server made it;
        // the game fills the cell before the copy's turn comes: the copy
        // changes nothing, and is answered with nothing.
        {"a break replayed, the cell filled again before the copy", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 if (!p.held_block(g)) p.gather(g, block::OAK_PLANKS);
                 if (p.game_of(g.player) != &g) return;
                 const auto fill = p.held_block(g);
                 const auto c = p.stock_near(g);
                 if (!c || !fill) return (void)p.break_one(g);
                 g.link->faults.assign(1, Fault{.delay = 1, .replayed = true});
                 if (!g.dig(*c, p.server_block(*c))) return g.link->faults.clear();
                 g.step();
                 p.tick();
                 if (g.live() && g.put(*c, *fill)) g.step(), p.hit();
             });
         }},
        // ---- players forgotten, records a restart reads, hands no survival bag gives, doors raced
        // The operator keeps fewer players than are on, while things wait on
        // the server for those gone silent: none who is on is forgotten, and
        // the server killed after its save hands each their things.
        {"fewer players kept than are on, then the server killed", false, [](Play& p) {
             while (auto k = p.absent_player())
                 if (!p.join(*k)) break;
             p.settle();
             // Silent past a second, every one: what reaches a body waits in its record.
             for (auto& g : p.games_) g->frozen = true;
             p.tick(static_cast<int>(p.hs_->sessions.hand_over_within_ticks) + 2);
             for (auto& g : p.games_) p.drop_at_feet(*g);
             p.tick(20);
             std::size_t waiting = 0;
             std::map<std::size_t, Tally> theirs;
             for (const auto& g : p.games_) {
                 theirs[g->player] = g->bag();
                 add(theirs[g->player], p.server_copy(*p.hs_, g->player));
                 waiting += !empty(p.server_copy(*p.hs_, g->player));
             }
             GameServer& gs = p.hs_->server;
             const std::size_t limit = gs.known_players_limit;
             gs.set_known_players_limit(1);
             if (waiting > 1) p.hit();
             p.save();
             // Started again with room for everyone: what it forgot stays forgotten.
             gs.set_known_players_limit(limit);
             restart(p);
             p.settle();
             // Nothing moved since the save: each comes back with their bag and what waited, whatever
             // bounds the check allows a world gone back elsewhere.
             for (const auto& [k, had] : theirs)
                 if (const Game* g = p.game_of(k); g && g->theirs() && !empty(moved(had, g->bag())))
                     p.fault_ = fmt::format("player {} came back with {} instead of {} after a save of a server keeping "
                                            "fewer players than were on",
                                            k, show(g->bag()), show(had));
         }},
        // A peer's hand holds a block no survival bag holds (an ore: breaking
        // it gives what it yields), brought from outside the count: the
        // server makes nothing of its placement, and the game takes it back.
        {"place a block no survival bag holds", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 std::uint16_t b = block::AIR;
                 for (std::uint16_t o : {block::COAL_ORE, block::DIAMOND_ORE, block::GRASS})
                     if (b == block::AIR && !survival_items::holds_block(o)) b = o;
                 const auto c = p.open_near(g);
                 if (b == block::AIR || !c || !g.theirs()) return (void)p.break_one(g);
                 if (g.slot.inventory.add_item(ItemStack{Item::block(b), 1})) return;
                 p.ledgers_[BROUGHT_IN][block_key(b)] -= 1;
                 if (!p.brought_at_) p.brought_at_ = p.now_;
                 if (g.put(*c, b)) g.step(), p.hit();
                 p.settle();
                 // What came back goes out again.
                 if (p.game_of(g.player) != &g || !g.theirs()) return;
                 for (Slot& s : g.slot.inventory.slots)
                     if (s && s->item == Item::block(b)) p.ledgers_[BROUGHT_IN][block_key(b)] += s->count, s.reset();
             });
         }},
        // A door placed and swung open; a game that has not heard of it yet
        // places its own there, facing the same way: that is no swing shut,
        // and its door comes back.
        {"a door swung open, another placed into its cell unheard", false, [](Play& p) {
             Game* g = p.any_game();
             if (!g) return rejoin_or(p, [](Game&) {});
             const auto c = open_door_cell(p, *g);
             if (!c) return (void)p.break_one(*g);
             auto [a, b] = two_games(p);
             const Item door = Item::block(block::OAK_DOOR);
             if (!a || !p.supply(*a, door) || !p.supply(*b, door) || !p.go_near(*a, *c, 2.5f)) return;
             // Beside it, so both face the cell one way.
             p.near_to(*b, *a);
             if (p.game_of(a->player) != a || p.game_of(b->player) != b || !p.nobody_in(*c) || !b->can_place_into(*c))
                 return;
             const BlockPos at{(*c)[0], (*c)[1], (*c)[2]};
             b->deaf = true;
             const auto opened = [&] {
                 if (!a->use(*c, door, true)) return false;
                 a->step();
                 p.settle();
                 if (!a->live() || p.server_block(*c) != block::OAK_DOOR || !a->use(*c, std::nullopt, false)) return false;
                 a->step();
                 p.settle();
                 return (p.hs_->server.sim.world.meta_at(at) & META_OPEN) != 0;
             }();
             const std::size_t before = b->pending.size();
             const bool placed = opened && b->live() && b->use(*c, door, true);
             std::optional<std::uint8_t> meta;
             for (std::size_t i = before; placed && i < b->pending.size(); ++i)
                 if (b->pending[i].y == at.y) meta = b->pending[i].meta;
             if (placed) b->step();
             p.tick(2);
             b->deaf = false;
             if (meta && ((*meta ^ p.hs_->server.sim.world.meta_at(at)) & ~META_OPEN) == 0) p.hit();
         }},
        // Inputs with an edit held back on the way when the player is
        // kicked: the server never reads them, and the game takes back
        // what it predicted of them as it goes. Its bag then is what the
        // server made of its edits, as the world shows them.
        {"kicked with an edit still on the way", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 if (!g.theirs()) return;
                 const std::size_t k = g.player, from = p.sent_[k].size();
                 const Tally before = g.bag();
                 g.link->faults.assign(2, Fault{.delay = 1 + p.pick(MAX_HOLD)});
                 if (!p.edit_one(g)) return g.link->faults.clear();
                 (void)hosted_server::append_kick(p.worlds_.dir(), hex_encode(p.keys_[k].pubkey));
                 p.hs_->process_pending_kicks(p.worlds_.dir());
                 g.read();
                 if (!g.gone) return;
                 Tally made = before;
                 bool unread = false;
                 for (std::size_t i = from; i < p.sent_[k].size(); ++i) {
                     const SentEdit& e = p.sent_[k][i];
                     const bool stands = block_key(p.server_block(e.cell)) == e.item;
                     if (e.placed != stands) {
                         unread = true;
                         continue;
                     }
                     made[e.item] += e.placed ? -1 : 1;
                     add(made, e.also);
                 }
                 if (unread) p.hit();
                 if (!empty(moved(made, g.bag())))
                     p.fault_ = fmt::format("player {} was kicked with edits on the way and went with {}, where the server "
                                            "made of them {}",
                                            k, show(g.bag()), show(made));
             });
         }},
        // A player's kept bags damaged on their computer while they are away
        // (a byte changed, a record written over or torn): they come back
        // as if the damaged record was never kept.
        {"the things kept on a player's computer damaged while they are away", false, [](Play& p) {
             std::optional<std::size_t> k = p.absent_player();
             if (!k || !p.bag_keys_[*k]) {
                 Game* g = p.any_game();
                 if (!g || !g->theirs()) return rejoin_or(p, [&](Game& o) { p.break_one(o); });
                 k = g->player;
                 p.leave(*g);
             }
             if (p.bag_keys_[*k] && damage_kept_bags(p, *k)) p.hit();
             p.join(*k);
         }},
        // A player picks something up and their game is killed the moment it
        // read the grant, before any later word of the server; the world is
        // saved well after and the server killed. The bag with what they
        // picked up was held where the world keeps them: they come back with it.
        {"picked up as the game was killed, then the server killed past a save", false, [](Play& p) {
             Game* g = nullptr;
             for (auto& o : p.games_)
                 if (!g && o->theirs() && !o->game->own_cells.empty()) g = o.get();
             if (!g) return rejoin_or(p, [&](Game& o) { p.break_one(o); });
             const std::size_t k = g->player;
             if (!p.clear_around(*g) || p.game_of(k) != g || !p.drop_at_feet(*g)) return;
             const std::size_t before = g->grants;
             for (int i = 0; i < 20 && g->grants == before; ++i) {
                 // The tick's words are read after it, the read ending right at a grant.
                 g->deaf = true;
                 p.tick();
                 g->deaf = false;
                 if (p.game_of(k) != g || !g->live()) return;
                 g->cut.reset();
                 g->link->end_at_grants = true;
                 g->read();
                 g->link->end_at_grants = false;
             }
             if (p.game_of(k) != g || g->grants == before) return;
             kill(p, *g);
             p.tick(static_cast<int>(ROUND_TRIP) + 2);
             p.until_saved();
             restart(p);
             if (Game* back = p.game_of(k); back && back->came_back) p.hit();
         }},
        // A player's history grows past what their key keeps bag by bag,
        // blocks placed and dug again in turn, and then the operator starts a
        // new world with the same seed: the bags merged to make room still
        // tell that none of it is in the new world.
        {"a long history, then a new world with the same seed", false, [](Play& p) {
             Game* g = nullptr;
             for (auto& o : p.games_)
                 if (o->theirs() && (!g || o->game->own_cells.size() < g->game->own_cells.size())) g = o.get();
             if (!g) return rejoin_or(p, [](Game&) {});
             const bool merged = placed_and_dug_past_the_limit(p, *g);
             action_named("new world with the same seed")->run(p);
             p.effect_ = merged;
         }},
        // ---- on a world the seed makes, beside the flat one
        {STOOD_STILL_WHERE_UNSENT, false,
         [](Play& p) {
             if (!p.seeded_) return on_seeded_world(p, STOOD_STILL_WHERE_UNSENT);
             placed_where_nothing_was_sent(p, false);
         },
         true},
        {TURNED_AFTER_PLACING_WHERE_UNSENT, false,
         [](Play& p) {
             if (!p.seeded_) return on_seeded_world(p, TURNED_AFTER_PLACING_WHERE_UNSENT);
             placed_where_nothing_was_sent(p, true);
         },
         true},
    };
    return table;
}

const Action* action_named(std::string_view name) {
    for (const Action& a : actions())
        if (a.name == name) return &a;
    return nullptr;
}

Outcome Play::run(const std::vector<Step>& steps, std::ostream* log) {
    if (auto opened = open(); !opened) return {false, 0, opened.error()};
    rejoin_all();
    settle();
    std::map<std::string, std::size_t> effects;
    auto checked = [&](std::size_t at) -> Outcome {
        Tally now = count();
        Tally diff = now;
        add(diff, start_count_, -1);
        if (!empty(diff)) {
            Tally lost;
            for (const auto& g : killed_) add(lost, g->handing->after_kill);
            return {false, at, fmt::format("off by {} (start {}, now {}; handed to games already killed: {})", show(diff),
                                           show(start_count_), show(now), show(lost))};
        }
        if (Tally left = stranded(); !left.empty()) return {false, at, fmt::format("left in the server's copy: {}", show(left))};
        return {};
    };
    auto check = [&](std::size_t at) -> Outcome {
        Outcome o = checked(at);
        o.effects = effects;
        return o;
    };
    if (Outcome o = check(0); !o.ok) return o;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        rng.seed(steps[i].salt);
        const Action* a = action_named(steps[i].name);
        if (log) *log << i << ' ' << steps[i].name << '\n';
        went_back_.reset();
        effect_ = false;
        a->run(*this);
        steps_done_ = i + 1;
        if (!hs_) return {false, i + 1, "the server did not start again"};
        settle();
        book_grown();
        // What was brought in, and where visitors took it, is the world's
        // from here: a world gone back to before it goes back without it.
        add(ledgers_[GUESTS_GONE], std::exchange(guests_gone_, {}));
        add(ledgers_[KEPT_BY_STRANGERS], std::exchange(strangers_kept_, {}));
        if (std::exchange(brought_at_, std::nullopt)) save();
        if (!fault_.empty()) return {false, i + 1, std::exchange(fault_, {}), 0, 0, {}, effects};
        if (effect_) ++effects[steps[i].name];
        if (off_) return {false, i + 1, *off_};
        if (log && effect_) *log << "  with effect\n";
        for (auto& g : games_)
            if (std::exchange(g->may_not_match, false)) ++said_may_not_match_;
        // This server remembers every player: none is told it let them go.
        for (auto& g : games_)
            if (g->came_back == server_bags::Return::Forgotten)
                return {false, i + 1, fmt::format("player {} was told the server had let them go; it never did", g->player)};
        // A world gone back to a save may leave apart what the returning
        // players did around it, no more.
        if (went_back_) {
            Tally diff = count();
            add(diff, start_count_, -1);
            // And a cell of theirs another player changed while they were away (see below).
            std::vector<Apart> allowed = apart_since(*went_back_);
            std::ranges::move(changed_while_away(), std::back_inserter(allowed));
            // Cell by cell: each one the bag came back apart from must be named.
            for (const auto& [k, c] : told_apart())
                if (std::ranges::none_of(allowed, [&](const Apart& a) { return a.player == k && a.cell == Cell{c.x, c.y, c.z}; }))
                    return {false, i + 1,
                            fmt::format("the world went back to a save and player {}'s things came back as if ({},{},{}) "
                                        "held {}, where it holds {}; the lines told: {}; what the README lets a world gone "
                                        "back leave apart:{}",
                                        k, c.x, c.y, c.z, c.block, world_reader()(c), lines_told(), named(allowed))};
            if (!within(diff, allowed))
                return {false, i + 1,
                        fmt::format("the world went back to a save and left {} apart; the lines told: {}; what the "
                                    "README lets a world gone back leave apart:{}",
                                    show(diff), lines_told(), named(allowed))};
            add(ledgers_[LEFT_APART], diff, -1);
        }
        // A cell of a player's another player changed (since an edit their
        // game went without hearing answered, or while they were away and
        // the server started again) may leave apart that edit's item, no more.
        if (Tally diff = count(); !went_back_) {
            add(diff, start_count_, -1);
            if (!empty(diff)) {
                Tally apart = ledgers_[CHANGED_BY_ANOTHER];
                add(apart, diff, -1);
                Tally bound = unanswered_bound();
                for (const Apart& a : changed_while_away()) bound[a.item] += std::max<std::int64_t>(1, a.above);
                if (std::ranges::all_of(apart, [&](const auto& kv) {
                        return std::abs(kv.second) <= (bound.contains(kv.first) ? bound.at(kv.first) : 0);
                    }))
                    ledgers_[CHANGED_BY_ANOTHER] = std::move(apart);
            }
        }
        if (log) {
            Tally diff = count();
            add(diff, start_count_, -1);
            *log << (effect_ ? "  with effect," : "  without effect,") << " off by " << show(diff) << "; games:";
            for (const auto& g : games_) *log << ' ' << g->player << '=' << show(g->bag());
            *log << '\n';
        }
        if (Outcome o = check(i + 1); !o.ok) return o;
    }
    // At the end every game leaves.
    while (!games_.empty()) leave(*games_.front());
    settle();
    book_grown();
    Outcome end = check(steps.size() + 1);
    end.said_may_not_match = said_may_not_match_;
    end.owed_reads = owed_reads_;
    end.ledgers = ledgers_;
    end.ledgers[LYING_IN_GAME] = lying_at_exit_;

    end.effects = std::move(effects);
    return end;
}

// Which of the rows still being mended play: none, all ("1"), or those named, comma-separated.
bool opened(const Action& a, const char* all) {
    if (!a.mended_elsewhere) return true;
    if (!all) return false;
    const std::string_view names(all);
    if (names == "1") return true;
    for (std::size_t at = 0; at <= names.size();) {
        const std::size_t end = std::min(names.find(',', at), names.size());
        if (names.substr(at, end - at) == a.name) return true;
        at = end + 1;
    }
    return false;
}

// Breaks and placements are the game's everyday: the seams come between them.
bool everyday(std::string_view name) { return name == "break" || name == "place"; }

std::vector<Step> script(std::uint32_t seed, std::size_t length, const char* all) {
    // Rows switched off give way to a break, so a seed plays the same script
    // whichever rows are on.
    std::mt19937_64 rng(seed);
    const auto& table = actions();
    std::vector<Step> out;
    for (std::size_t i = 0; i < length; ++i) {
        const Action* a = &table[std::uniform_int_distribution<std::size_t>(0, table.size() - 1)(rng)];
        if (rng() % 3 != 0) a = action_named(rng() % 2 ? "break" : "place");
        if (!opened(*a, all)) a = action_named("break");
        out.push_back({std::string(a->name), rng()});
    }
    return out;
}

// A tour of the seams: the rows dealt to this seed (every `of`-th, from
// `part`), each once in an order of the seed's, with everyday steps between.
std::vector<Step> tour(std::uint32_t seed, std::size_t part, std::size_t of, const char* all) {
    std::mt19937_64 rng(seed);
    std::vector<std::string_view> rows, beside;
    std::size_t n = 0;
    for (const Action& a : actions())
        if (!everyday(a.name) && n++ % of == part) (a.beside ? beside : rows).push_back(a.name);
    std::ranges::shuffle(rows, rng);
    std::ranges::copy(beside, std::back_inserter(rows));
    std::vector<Step> out;
    for (std::string_view r : rows) {
        for (std::size_t i = 1 + rng() % 2; i-- > 0;) out.push_back({rng() % 2 ? "break" : "place", rng()});
        const Action* a = action_named(r);
        out.push_back({std::string(opened(*a, all) ? a->name : "break"), rng()});
    }
    return out;
}

Outcome play(std::uint32_t seed, const std::vector<Step>& steps) {
    Play p(seed);
    return p.run(steps);
}

Outcome expect_kept(std::uint32_t seed, const std::vector<Step>& steps) {
    const Outcome o = play(seed, steps);
    if (o.ok) return o;
    const auto failing_at = [&](const std::vector<Step>& s) -> std::optional<std::size_t> {
        const Outcome run = play(seed, s);
        return run.ok ? std::nullopt : std::optional(run.at);
    };
    const auto few = std::getenv("MORVATEL_CONSERVATION_NO_SHORTEN") ? steps : seeded_script::shortened(steps, failing_at);
    ADD_FAILURE() << "seed " << seed << ": after step " << o.at << ", " << o.what << "\nshortened script:\n"
                  << seeded_script::listed(seed, few, "MORVATEL_CONSERVATION_REPLAY");
    return o;
}

// What a set of runs reached: steps of each row with effect, and the ledgers summed.
struct Reach {
    std::size_t seeds = 0, steps = 0, said = 0, owed = 0;
    std::map<std::string, std::size_t> effects;
    std::map<std::string_view, std::int64_t> ledgers;

    void take(const Outcome& o, std::size_t length) {
        ++seeds;
        steps += length;
        said += o.said_may_not_match;
        owed += o.owed_reads;
        for (const auto& [name, n] : o.effects) effects[name] += n;
        for (const auto& [name, t] : o.ledgers) ledgers[name] += items(t);
    }
    // Switched-on rows that had effect fewer than `times` times.
    std::vector<std::string_view> missed(const char* all, std::size_t times = 1) const {
        std::vector<std::string_view> out;
        for (const Action& a : actions()) {
            const auto it = effects.find(std::string(a.name));
            if (opened(a, all) && (it == effects.end() ? 0 : it->second) < times) out.push_back(a.name);
        }
        return out;
    }
    std::string report(const char* all) const {
        std::string out = fmt::format(
            "{} seeds, {} steps; returns said may not match: {}; grants read before the bag was back: {}; "
            "messages that waited in a server's send queue: {}\n"
            "rows with effect:\n",
            seeds, steps, said, owed, waited_in_send_queue);
        std::size_t reached = 0, on = 0;
        for (const Action& a : actions()) {
            const auto it = effects.find(std::string(a.name));
            const std::size_t n = it == effects.end() ? 0 : it->second;
            reached += n > 0;
            on += opened(a, all);
            out += fmt::format("  {:4} {}{}\n", n, a.name, opened(a, all) ? "" : " (still being mended: off)");
        }
        out += fmt::format("{} of {} rows reached ({} switched on)\nledgers (items):\n", reached, actions().size(), on);
        for (const auto& [name, n] : ledgers) out += fmt::format("  {:4} {}\n", n, name);
        return out;
    }
};

// The fixed seeds tour every switched-on row between everyday steps, and each has effect.
TEST(Conservation, ServerAndSignedInGamesKeepEveryItem) {
    const char* all = std::getenv("MORVATEL_CONSERVATION_ALL");
    Reach reach;
    // Each row is dealt to some of them (MORVATEL_CONSERVATION_FIXED="<seed>,..." tries others).
    // "<seed>@<part>" deals that seed the given part.
    // Chosen by scripts/conservation_seeds.py: each part's fewest seeds that reach its rows twice.
    std::vector<std::pair<std::uint32_t, std::size_t>> seeds = {{107u, 0}, {119u, 0}, {113u, 1}, {123u, 1}, {102u, 1},
                                                                 {100u, 1}, {115u, 2}, {117u, 2}, {113u, 2}, {100u, 2}};
    if (const char* fixed = std::getenv("MORVATEL_CONSERVATION_FIXED")) {
        seeds.clear();
        for (std::istringstream in(fixed); in.good();) {
            std::string s;
            std::getline(in, s, ',');
            if (s.empty()) continue;
            const auto at = s.find('@');
            seeds.emplace_back(static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 10)),
                               at == std::string::npos ? seeds.size() % 3 : std::strtoul(s.c_str() + at + 1, nullptr, 10));
        }
    }
    constexpr std::size_t PARTS = 3;
    for (const auto& [seed, part] : seeds) {
        SCOPED_TRACE(seed);
        const auto steps = tour(seed, part % PARTS, PARTS, all);
        reach.take(expect_kept(seed, steps), steps.size());
    }
    std::cout << reach.report(all);
    std::string missed;
    for (std::string_view name : reach.missed(all, 2)) missed += fmt::format("{}{}", missed.empty() ? "" : ", ", name);
    EXPECT_EQ(missed, "") << "switched-on rows the fixed seeds reached with effect fewer than twice";
}

// What a broken block gives its breaker (logs off a drying rack) reaches the
// breaker's game; the server's copy of the player only carries it there.
TEST(Conservation, WhatABreakGivesReachesTheGameThatBrokeIt) {
    Play p(7);
    ASSERT_TRUE(p.open());
    // The rack stands before the game joins: the columns it is sent show it.
    const Cell cell{p.centre_[0] + 1, p.ground_ + 1, p.centre_[2] - 2};
    World& w = p.hs_->server.sim.world;
    w.set_block(cell[0], cell[1], cell[2], block::DRYING_RACK);
    DryingRackData rack;
    ASSERT_TRUE(rack.try_place_green() && rack.try_place_green());
    w.drying_racks[{cell[0], cell[1], cell[2]}] = rack;
    Game* g = p.join(0);
    ASSERT_NE(g, nullptr);
    p.settle();
    ASSERT_LT(reach_of(g->at(), cell), NEAR);
    g->dig(cell, block::DRYING_RACK), g->step();
    p.settle();
    EXPECT_EQ(w.get_block(cell[0], cell[1], cell[2]), block::AIR);
    EXPECT_EQ((g->bag()[{WIRE_ITEM_MATERIAL, static_cast<std::uint16_t>(MaterialId::GreenLog)}]), 2);
    EXPECT_EQ(show(p.stranded()), "nothing");
}

// MORVATEL_CONSERVATION_REPLAY="<seed>:<row>@<salt>;<row>@<salt>..." plays one
// script, a failure's shortened one, telling each step as it goes.
TEST(Conservation, Replay) {
    const char* replay = std::getenv("MORVATEL_CONSERVATION_REPLAY");
    if (!replay) GTEST_SKIP() << "MORVATEL_CONSERVATION_REPLAY=<seed>:<row>@<salt>;... replays a script";
    const std::string text(replay);
    ASSERT_NE(text.find(':'), std::string::npos);
    const std::vector<Step> steps =
        seeded_script::parsed(text, [](std::string_view name) { return action_named(name) != nullptr; });
    ASSERT_FALSE(steps.empty());
    // MORVATEL_CONSERVATION_SEEDED=1: on the world the seed makes, as a row beside the flat one plays.
    Play p(static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10)),
           std::getenv("MORVATEL_CONSERVATION_SEEDED") != nullptr);
    const Outcome o = p.run(steps, &std::cout);
    EXPECT_TRUE(o.ok) << "after step " << o.at << ", " << o.what;
}

// MORVATEL_CONSERVATION_SOAK=<seeds> plays that many more (from seed 1000, or
// MORVATEL_CONSERVATION_FIRST) of MORVATEL_CONSERVATION_STEPS steps (60);
// MORVATEL_CONSERVATION_ALL lets in the seams still being mended ("1" for
// all, or their names).
TEST(Conservation, Soak) {
    const char* soak = std::getenv("MORVATEL_CONSERVATION_SOAK");
    if (!soak) GTEST_SKIP() << "MORVATEL_CONSERVATION_SOAK=<seeds> runs the soak";
    const char* all = std::getenv("MORVATEL_CONSERVATION_ALL");
    const char* from = std::getenv("MORVATEL_CONSERVATION_FIRST");
    const char* length = std::getenv("MORVATEL_CONSERVATION_STEPS");
    const auto first = from ? static_cast<std::uint32_t>(std::strtoul(from, nullptr, 10)) : 1000u;
    const auto n = static_cast<std::uint32_t>(std::strtoul(soak, nullptr, 10));
    const std::size_t steps = length ? std::strtoul(length, nullptr, 10) : 60;
    Reach reach;
    for (std::uint32_t seed = first; seed < first + n; ++seed) reach.take(expect_kept(seed, script(seed, steps, all)), steps);
    std::cout << fmt::format("seeds {} to {}: ", first, first + n - 1) << reach.report(all);
}

}  // namespace
}  // namespace morvatel::conservation
