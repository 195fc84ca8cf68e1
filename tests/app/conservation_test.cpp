// A seeded play of one dedicated server and three signed-in games through the
// ways a player's things can go astray, counting every item after each step:
// the blocks in the world, what every bag holds (the games' kept bags too),
// chests, graves, the server's copies and what lies on the ground must add up
// to the count at the start, material by material.
//
// The games are written from the wire records, not the desktop game: each
// predicts its own breaks and placements into its bag, takes a refused
// break's drop back out when the server shows the cell otherwise, keeps what
// it is granted, and writes its bag as it goes and at every way out. The
// server is the real one, in-process, ticked by the test.
//
// A new seam is one more row of the action table below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "app/server_bags.hpp"
#include "common/channel.hpp"
#include "common/encoding.hpp"
#include "entities/entity.hpp"
#include "server/fixtures.hpp"
#include "identity/varnet/auth_event.hpp"
#include "net/protocol.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "save/world_meta.hpp"
#include "server/access_policy.hpp"
#include "server/console_telemetry.hpp"
#include "server/hosted_server.hpp"
#include "server/world_io.hpp"
#include "sim/edits/edits.hpp"
#include "world/block_ids.hpp"

namespace morvatel::conservation {
namespace {

using Cell = std::array<std::int32_t, 3>;
using ItemKey = std::pair<std::uint8_t, std::uint16_t>;
using Tally = std::map<ItemKey, std::int64_t>;

constexpr std::uint16_t STOCK[] = {block::DIRT, block::OAK_PLANKS, block::STONE_STAIRS, block::COBBLESTONE, block::CHEST};
constexpr std::size_t PLAYERS = 3;
// The cells counted: where the stock stands and every cell a script aims at.
constexpr std::int32_t SPAN = 12, HEIGHT = 8;
constexpr float NEAR = 4.5f, FAR = 7.5f;
const std::string WORLD = "tally";

bool is_stock(std::uint16_t b) { return std::ranges::find(STOCK, b) != std::end(STOCK); }
ItemKey block_key(std::uint16_t b) { return {WIRE_ITEM_BLOCK, b}; }

void add(Tally& t, const ItemStack& s) {
    const auto w = wire_item(s.item);
    t[w ? ItemKey{w->kind, w->id} : ItemKey{0xff, 0}] += s.count;
}
void add(Tally& t, std::span<const Slot> slots) {
    for (const Slot& s : slots)
        if (s) add(t, *s);
}
void add(Tally& t, const Tally& more) {
    for (const auto& [k, n] : more) t[k] += n;
}

std::string show(const Tally& t) {
    std::string out;
    for (const auto& [k, n] : t)
        if (n != 0) out += fmt::format("{}{}:{}={}", out.empty() ? "" : " ", k.first, k.second, n);
    return out.empty() ? "nothing" : out;
}

template <class T>
std::optional<T> body_of(const Message& m) {
    auto decoded = decode_body<T>(std::span(m).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
    return decoded ? std::optional<T>(std::move(*decoded)) : std::nullopt;
}
bool is(const Message& m, PacketType type) { return !m.empty() && m[0] == static_cast<std::uint8_t>(type); }

float reach_of(const std::array<float, 3>& at, const Cell& c) {
    return std::hypot(c[0] + 0.5f - at[0], c[1] + 0.5f - at[1], c[2] + 0.5f - at[2]);
}

// What a game keeps on its computer for one server: each bag the player held
// there with the places and ticks the server showed them at meanwhile, oldest
// first, as the desktop game keeps it.
struct Held {
    Tally bag;
    std::vector<server_bags::Place> places;
};
using Journal = std::vector<Held>;

// One joined game as the wire records let it be written.
struct Game {
    std::size_t player = 0;  // whose game: the key it signs with
    ChannelClientTransport wire;
    std::uint32_t me = 0;
    std::array<float, 3> at{}, spawn{};
    std::uint64_t seq = 0;
    Tally bag;
    // Edits sent and not yet spoken of, oldest first; a break carries its drop.
    struct Own {
        Cell cell;
        std::uint16_t left = 0;
        bool is_break = false;
        ItemKey given{};
    };
    std::deque<Own> own;
    // Breaks the server's word showed as made, which a refusal may still undo.
    std::deque<Own> made;
    std::optional<std::string> rejected;
    // Where the game writes its bag on this computer: at once, as its bag
    // changes (the desktop game does within a second, and before an edit goes).
    Journal* kept = nullptr;
    // Until the server's first word on the player, the bag in hand is not theirs.
    bool placed = false;
    // A game killed outright: nothing it is sent arrives. What the server
    // answered its last edits with (a refusal's give-back) is counted here, as
    // the one thing a kill leaves apart.
    bool killed = false;
    Tally missed;
    // The world went back to a save made while the player stood still since:
    // the game said its things may not match.
    bool may_not_match = false;
    std::optional<server_bags::Place> last;  // where the server last showed the player

    void note(const std::optional<server_bags::Place>& at = {}) {
        if (!kept || !placed || killed) return;
        if (kept->empty() || kept->back().bag != bag) {
            kept->push_back({bag, {}});
            if (last) kept->back().places.push_back(*last);
        }
        if (at) server_bags::add_place(kept->back().places, *at);
        if (!kept->back().places.empty()) last = kept->back().places.back();
    }
    // The bag the world the server runs agrees with: chosen as the desktop game chooses.
    void come_back(const server_bags::Place& at) {
        std::vector<server_bags::KeptBag> bags;
        for (std::size_t i = 0; i < kept->size(); ++i) {
            server_bags::KeptBag b;
            b.bag.hunger = static_cast<std::uint8_t>(i);  // names the bag, for the choice alone
            b.places = (*kept)[i].places;
            bags.push_back(std::move(b));
        }
        const server_bags::Choice choice = server_bags::choose(bags, at);
        kept->resize(choice.count);  // the later ones are set aside
        bag = kept->empty() ? Tally{} : kept->back().bag;
        may_not_match = choice.how == server_bags::Return::StoodStill;
        placed = true;
        kept->push_back({bag, {at}});
        last = at;
    }

    void take(const Message& m) {
        if (is(m, PacketType::StateUpdate)) {
            auto u = body_of<StateUpdatePacket>(m);
            if (!u) return;
            std::optional<server_bags::Place> shown;
            for (const PlayerState& p : u->players)
                if (p.player_index == me) {
                    at = {p.x, p.y, p.z};
                    shown = server_bags::Place{p.x, p.y, p.z, p.yaw, p.pitch, u->tick};
                }
            if (!placed && shown) come_back({spawn[0], spawn[1], spawn[2], shown->yaw, shown->pitch, shown->tick});
            const auto& words = u->block_changes;
            for (std::size_t i = 0; i < words.size(); ++i) {
                const BlockChange& c = words[i];
                // Bedrock then another word on the cell: the server refusing a break.
                const bool refusal = c.new_block == block::BEDROCK && i + 1 < words.size() && words[i + 1].x == c.x &&
                                     words[i + 1].y == c.y && words[i + 1].z == c.z;
                settle({c.x, c.y, c.z}, c.new_block, refusal);
                if (refusal) ++i;
            }
            note(shown);
        } else if (is(m, PacketType::InventoryGrant)) {
            if (auto g = body_of<InventoryGrantPacket>(m)) (killed ? missed : bag)[{g->kind, g->id}] += g->count;
            note();
        } else if (is(m, PacketType::JoinReject)) {
            if (auto r = body_of<JoinRejectPacket>(m)) rejected = r->reason;
        }
    }
    // The server's word on a cell answers the oldest edit there: a break it
    // shows otherwise than the break left it was refused, and its drop goes
    // back out of the bag, as much as is still there.
    void settle(const Cell& cell, std::uint16_t now, bool refusal) {
        auto give_back = [&](const Own& e) {
            if (killed) --missed[e.given];
            else if (bag[e.given] > 0) --bag[e.given];
        };
        if (auto it = std::ranges::find(own, cell, &Own::cell); it != own.end()) {
            if (it->is_break && (refusal || now != it->left)) give_back(*it);
            // Another's break reads the same: the refusal may still follow.
            else if (it->is_break) made.push_back(*it);
            own.erase(it);
            return;
        }
        if (!refusal) return;
        // The answers come in order: a refusal is of the latest break settled there.
        for (auto it = made.end(); it != made.begin();)
            if ((--it)->cell == cell) return give_back(*it), (void)made.erase(it);
    }
    void read() {
        while (auto m = wire.try_recv_from_server()) take(*m);
    }
    // Where the player looks: at what they dig or place, or the way they walk.
    float yaw = 0, pitch = 0;
    void aim(const Cell& c) {
        const float dx = c[0] + 0.5f - at[0], dy = c[1] + 0.5f - (at[1] + 1.62f), dz = c[2] + 0.5f - at[2];
        yaw = std::atan2(-dx, -dz);
        pitch = std::asin(dy / std::max(1e-3f, std::hypot(dx, dy, dz)));
    }
    InputPacket input() {
        InputPacket in;
        in.sequence = ++seq;
        in.yaw = yaw, in.pitch = pitch;
        in.x = at[0], in.y = at[1], in.z = at[2];
        in.health = 20;
        return in;
    }
    // What the bag holds with an edit's prediction in it is written before the
    // edit goes, so a game killed just after keeps what the server makes of it.
    void send(const InputPacket& in) {
        if (!in.block_edits.empty()) note();
        wire.send_to_server(serialize_packet(PacketType::Input, in));
    }
    // A break: the drop is in the bag before the server hears of it.
    BlockChange dig(const Cell& c, std::uint16_t was) {
        const ItemKey drop = block_key(was);
        aim(c);
        ++bag[drop];
        own.push_back({c, block::AIR, true, drop});
        return {c[0], c[1], c[2], block::AIR, 0};
    }
    // A placement from the hand: what the hand held when it was made is sent,
    // the last of a stack too.
    std::optional<BlockChange> put(InputPacket& in, const Cell& c, std::uint16_t b, std::uint8_t meta = 0) {
        if (bag[block_key(b)] <= 0) return std::nullopt;
        --bag[block_key(b)];
        aim(c);
        in.yaw = yaw, in.pitch = pitch;
        in.held_kind = WIRE_ITEM_BLOCK;
        in.held_id = b;
        own.push_back({c, b, false, {}});
        return BlockChange{c[0], c[1], c[2], b, meta};
    }
};

struct Step {
    std::string name;
    std::uint64_t salt = 0;
};

struct Outcome {
    bool ok = true;
    std::size_t at = 0;  // the step that went out of balance
    std::string what;
    std::size_t said_may_not_match = 0;  // returns the game said may not match, counted afresh after
    std::int64_t missed_by_killed = 0;   // items a killed game's last answers would have moved
};

// The world, the server and the games of one run.
class Play {
public:
    explicit Play(std::uint32_t seed) : seed_(seed) {
        for (std::size_t k = 0; k < PLAYERS; ++k) {
            nostr::Bytes32 secret{};
            secret[0] = static_cast<std::uint8_t>(k + 1);
            secret[1] = 0x5a;
            keys_.push_back(*nostr::keys_from_secret(secret));
        }
        kept_.resize(PLAYERS);
    }

    Status open() {
        WorldMeta meta = server_io::load_world_meta(WORLD);
        meta.world_type = "flat";
        meta.seed = seed_;
        meta.mobs_enabled = false;
        if (auto w = server_io::write_world_meta(WORLD, meta); !w) return w;
        if (auto s = start(); !s) return s;
        lay_stock();
        if (auto saved = hs_->server.save(); !saved) return saved;
        start_count_ = count();
        return {};
    }

    Tally count() {
        Tally t;
        World& w = hs_->server.sim.world;
        for (std::int32_t x = centre_[0] - SPAN; x <= centre_[0] + SPAN; ++x)
            for (std::int32_t z = centre_[2] - SPAN; z <= centre_[2] + SPAN; ++z)
                for (std::int32_t y = ground_ + 1; y <= ground_ + HEIGHT; ++y)
                    if (const std::uint16_t b = w.get_block(x, y, z); is_stock(b)) ++t[block_key(b)];
        for (const auto& [cell, rec] : w.block_entities) {
            if (const auto* chest = rec.get_if<ChestData>()) add(t, chest->slots);
            if (const auto* grave = rec.get_if<GraveData>()) add(t, grave->slots);
        }
        hs_->server.sim.entities.each<ItemEntity>([&](Entity, ItemEntity& item) { add(t, item.stack); });
        add(t, gone_by_rule_);
        for (const auto& g : killed_) add(t, g->missed);
        for (std::size_t k = 0; k < PLAYERS; ++k) {
            // The server's copy of the player: the live record, else the one kept by key.
            if (auto slot = slot_of(k)) add(t, hs_->server.players[*slot].inventory.slots_iter());
            else if (const KeptPlayer* kept = hs_->server.known_players.find(hex_encode(keys_[k].pubkey))) {
                PlayerRecord r;
                (void)player_record::restore(r, kept->record, r.position);
                add(t, r.inventory.slots_iter());
            }
            // The game's bag while it plays, else the one it wrote last.
            if (Game* g = game_of(k); g && g->placed) add(t, g->bag);
            else if (!kept_[k].empty()) add(t, kept_[k].back().bag);
        }
        return t;
    }

    // Ticks as the dedicated server runs, every game sending its step and
    // reading what came; a signed-in player who left has the world written.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            for (auto& g : games_) g->send(g->input());
            // Items left lying their whole lifetime go, by rule (and see stop()).
            std::map<Entity, ItemStack> ending;
            hs_->server.sim.entities.each<ItemEntity>([&](Entity e, ItemEntity& item) {
                if (const auto* life = hs_->server.sim.entities.get<Lifetime>(e); life && life->ticks <= 1)
                    ending.emplace(e, item.stack);
            });
            hs_->tick();
            for (const auto& [e, stack] : ending)
                if (!hs_->server.sim.entities.get<ItemEntity>(e)) add(gone_by_rule_, stack);
            // The dedicated server saves every 5 seconds while a signed-in player is on, and when one leaves.
            const bool due = ++since_save_ >= 100 && (slot_of(0) || slot_of(1) || slot_of(2));
            if (std::exchange(hs_->signed_in_left, false) || due) (void)hs_->server.save(), since_save_ = 0;
            for (auto& g : games_) g->read();
            for (auto& g : killed_) g->read();
            // A game let go by the server goes back to the lobby and keeps its bag.
            std::erase_if(games_, [&](const std::unique_ptr<Game>& g) {
                if (g->rejected || !served(*g)) return (void)quit(*g), true;
                return false;
            });
        }
    }
    // Until every step is walked, every edit answered and every game wrote its bag.
    void settle() {
        tick(2);
        for (int i = 0; i < 200 && !quiet(); ++i) tick();
        tick(2);
        for (auto& g : games_) g->note();
    }
    bool quiet() const {
        for (const ServerPlayer& sp : hs_->server.players)
            if (!sp.steps.empty()) return false;
        for (const auto& g : games_)
            if (!g->own.empty()) return false;
        return true;
    }

    // What a playing guest's copy on the server holds that the wire could hand
    // over: at rest it is nothing, or the player never gets it.
    Tally stranded() {
        Tally t;
        for (std::size_t k = 0; k < PLAYERS; ++k)
            if (auto slot = slot_of(k))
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
    std::vector<Journal> kept_;
    std::unique_ptr<HostedServer> hs_;
    std::vector<nostr::Keys> keys_;
    std::uint32_t seed_;
    Cell centre_{};
    std::int32_t ground_ = 0;
    Tally start_count_;
    Tally gone_by_rule_;
    std::size_t said_may_not_match_ = 0;
    int since_save_ = 0;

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
        const PlayerSession* s = hs_->session_of(g.me);
        return s && s->serving() && s->key == keys_[g.player].pubkey;
    }
    Game* any_game() { return games_.empty() ? nullptr : games_[pick(games_.size())].get(); }
    std::optional<std::size_t> absent_player() {
        std::vector<std::size_t> out;
        for (std::size_t k = 0; k < PLAYERS; ++k)
            if (!game_of(k)) out.push_back(k);
        if (out.empty()) return std::nullopt;
        return out[pick(out.size())];
    }

    // Items lying on the ground are not kept with the world, by rule: a
    // server stopped or killed starts again without them.
    void stop() {
        hs_->server.sim.entities.each<ItemEntity>([&](Entity, ItemEntity& item) { add(gone_by_rule_, item.stack); });
        hs_.reset();
    }
    Status start() {
        auto started = HostedServer::start(0, WORLD, seed_, 8, true, 0, 1);
        if (!started) return fail(started.error());
        hs_ = std::move(*started);
        auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
        hs_->endpoint.new_transports = std::move(rx);
        connect_ = std::move(tx);
        return {};
    }
    // The stock stands beside the spawn: short walls of each material and two chests.
    void lay_stock() {
        World& w = hs_->server.sim.world;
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
    }

    Game* join(std::size_t k) {
        auto pair = make_channel_pair();
        connect_.send(std::move(pair.server));
        auto g = std::make_unique<Game>(Game{k, std::move(pair.client)});
        hs_->tick();
        std::optional<ChallengePacket> ch;
        while (auto m = g->wire.try_recv_from_server())
            if (is(*m, PacketType::Challenge)) ch = body_of<ChallengePacket>(*m);
        if (!ch) return nullptr;
        JoinRequestPacket req;
        req.name = fmt::format("P{}", k);
        req.nonce = std::string(64, 'a');
        req.auth_event = varnet::auth_wire_from_event(
            nostr::sign_event(varnet::auth_event_draft(ch->challenge, ch->origin, telemetry_now()), keys_[k]));
        g->wire.send_to_server(serialize_packet(PacketType::JoinRequest, req));
        hs_->tick();
        std::optional<JoinAcceptPacket> acc;
        std::deque<Message> after;
        while (auto m = g->wire.try_recv_from_server()) {
            if (is(*m, PacketType::JoinAccept)) acc = body_of<JoinAcceptPacket>(*m);
            else after.push_back(std::move(*m));
        }
        if (!acc) return nullptr;
        g->me = acc->player_index;
        g->at = g->spawn = {acc->spawn_x, acc->spawn_y, acc->spawn_z};
        // A game of the same key on this computer, taken over, writes its bag
        // as it goes; the new one waits for that before it reads.
        if (Game* old = game_of(k)) {
            old->read();
            quit(*old);
            std::erase_if(games_, [&](const auto& q) { return q.get() == old; });
        }
        // The bag kept for this server comes back at the server's first word on the player.
        g->kept = &kept_[k];
        for (const Message& m : after) g->take(m);
        games_.push_back(std::move(g));
        return games_.back().get();
    }
    // A game's way out: what came before the goodbye is kept, then the bag is written.
    void quit(Game& g) {
        g.read();
        g.note();
    }
    void leave(Game& g) {
        g.wire.send_to_server(single_byte_message(PacketType::Leave));
        // The game reads on a little while the server answers.
        hs_->tick();
        if (std::exchange(hs_->signed_in_left, false)) (void)hs_->server.save();
        quit(g);
        std::erase_if(games_, [&](const auto& p) { return p.get() == &g; });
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
        return one_of(cells([&](const Cell& c, std::uint16_t b) { return is_stock(b) && reach_of(g.at, c) < NEAR; }));
    }
    // An open cell within reach that nobody stands in.
    std::optional<Cell> open_near(const Game& g) {
        return one_of(cells([&](const Cell& c, std::uint16_t b) {
            if (b != block::AIR || reach_of(g.at, c) >= NEAR || reach_of(g.at, c) < 1.8f) return false;
            for (const auto& o : games_)
                if (std::abs(o->at[0] - (c[0] + 0.5f)) < 1.5f && std::abs(o->at[2] - (c[2] + 0.5f)) < 1.5f) return false;
            return true;
        }));
    }
    std::optional<std::uint16_t> held_block(const Game& g) {
        std::vector<std::uint16_t> out;
        for (std::uint16_t b : STOCK)
            if (auto it = g.bag.find(block_key(b)); it != g.bag.end() && it->second > 0) out.push_back(b);
        if (out.empty()) return std::nullopt;
        return out[pick(out.size())];
    }
    // A game walks a few steps, back toward the stock (or a cell it heads for) once it strays.
    void walk(Game& g, int steps, std::optional<Cell> toward = {}) {
        const Cell& to = toward ? *toward : centre_;
        const float dx = static_cast<float>(to[0]) + 0.5f - g.at[0], dz = static_cast<float>(to[2]) + 0.5f - g.at[2];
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
        g.yaw = yaw, g.pitch = 0;
        for (int i = 0; i < steps; ++i) {
            InputPacket in = g.input();
            in.move_forward = 1;
            g.send(in);
        }
    }
    void send_edits(Game& g, InputPacket in, std::vector<BlockChange> edits) {
        in.yaw = g.yaw, in.pitch = g.pitch;
        in.block_edits = std::move(edits);
        g.send(in);
    }
    // One break of a stock block within reach, or a walk when there is none.
    bool break_one(Game& g) {
        auto c = stock_near(g);
        if (!c) return walk(g, 4), false;
        const std::uint16_t was = hs_->server.sim.world.get_block((*c)[0], (*c)[1], (*c)[2]);
        send_edits(g, g.input(), {g.dig(*c, was)});
        return true;
    }
    bool place_one(Game& g, std::optional<Cell> at = {}, std::optional<std::uint16_t> b = {}, std::uint8_t meta = 0) {
        if (!at) at = open_near(g);
        if (!b) b = held_block(g);
        if (!at || !b) return break_one(g);
        InputPacket in = g.input();
        auto e = g.put(in, *at, *b, meta);
        if (!e) return break_one(g);
        send_edits(g, in, {*e});
        return true;
    }

    Sender<std::unique_ptr<ServerTransport>> connect_;
};

// ---- the action table -------------------------------------------------------------------

struct Action {
    std::string_view name;
    // Not in the fixed seeds' play yet: the seam is known to be open.
    bool mended_elsewhere = false;
    std::function<void(Play&)> run;
};

void rejoin_or(Play& p, const std::function<void(Game&)>& then) {
    if (auto k = p.absent_player(); k && p.games_.size() < PLAYERS && p.pick(3) == 0) {
        p.join(*k);
        return;
    }
    if (Game* g = p.any_game()) then(*g);
    else if (auto k2 = p.absent_player()) p.join(*k2);
}

// The game is gone without a word; the server notices the silence. Its end of
// the connection is kept only to count what it would have been answered.
void kill(Play& p, Game& g) {
    for (PlayerSession& s : p.hs_->sessions.table)
        if (s.player == g.me) s.last_heard = PlayerSession::Clock::now() - std::chrono::hours(1);
    g.killed = true;
    for (auto it = p.games_.begin(); it != p.games_.end(); ++it)
        if (it->get() == &g) {
            p.killed_.push_back(std::move(*it));
            p.games_.erase(it);
            return;
        }
}

// Two games' edits in one round trip: neither heard of the other's.
std::pair<Game*, Game*> two_games(Play& p) {
    if (p.games_.size() < 2) return {nullptr, nullptr};
    const std::size_t a = p.pick(p.games_.size());
    std::size_t b = p.pick(p.games_.size() - 1);
    if (b >= a) ++b;
    return {p.games_[a].get(), p.games_[b].get()};
}

const std::vector<Action>& actions() {
    static const std::vector<Action> table = {
        {"break", false, [](Play& p) { rejoin_or(p, [&](Game& g) { p.break_one(g); }); }},
        {"place", false, [](Play& p) { rejoin_or(p, [&](Game& g) { p.place_one(g); }); }},
        {"move", false, [](Play& p) { rejoin_or(p, [&](Game& g) { p.walk(g, 1 + static_cast<int>(p.pick(8))); }); }},
        {"join", false, [](Play& p) {
             if (auto k = p.absent_player()) p.join(*k);
         }},
        // Every item of one stack, the last with an empty hand.
        {"place a whole stack", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 auto b = p.held_block(g);
                 for (int i = 0; b && i < 4 && g.bag[block_key(*b)] > 0; ++i) p.place_one(g, {}, b);
             });
         }},
        {"place out of reach", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 auto far = p.one_of(p.cells([&](const Cell& c, std::uint16_t b) {
                     return b == block::AIR && reach_of(g.at, c) > FAR;
                 }));
                 p.place_one(g, far);
             });
         }},
        {"break within one round trip", false, [](Play& p) {
             auto [a, b] = two_games(p);
             if (!a) return rejoin_or(p, [&](Game& g) { p.break_one(g); });
             auto c = p.stock_near(*a);
             if (!c || reach_of(b->at, *c) >= NEAR) return (void)p.break_one(*a);
             const std::uint16_t was = p.hs_->server.sim.world.get_block((*c)[0], (*c)[1], (*c)[2]);
             p.send_edits(*a, a->input(), {a->dig(*c, was)});
             p.send_edits(*b, b->input(), {b->dig(*c, was)});
         }},
        {"place within one round trip", false, [](Play& p) {
             auto [a, b] = two_games(p);
             if (!a) return rejoin_or(p, [&](Game& g) { p.place_one(g); });
             auto c = p.open_near(*a);
             auto ba = p.held_block(*a), bb = p.held_block(*b);
             if (!c || !ba || !bb || reach_of(b->at, *c) >= NEAR) return (void)p.place_one(*a);
             p.place_one(*a, c, ba);
             p.place_one(*b, c, bb);
         }},
        // Stairs face a way: two games put one each into a cell, facing two ways.
        {"place another facing", false, [](Play& p) {
             auto [a, b] = two_games(p);
             if (!a) return rejoin_or(p, [&](Game& g) { p.place_one(g); });
             auto c = p.open_near(*a);
             if (!c || reach_of(b->at, *c) >= NEAR || a->bag[block_key(block::STONE_STAIRS)] <= 0 ||
                 b->bag[block_key(block::STONE_STAIRS)] <= 0)
                 return (void)p.place_one(*a);
             p.place_one(*a, c, block::STONE_STAIRS, 0);
             p.place_one(*b, c, block::STONE_STAIRS, 1);
         }},
        // The second game's last block goes where the first one's stood a step before.
        {"place the last into a filled cell", false, [](Play& p) {
             auto [a, b] = two_games(p);
             if (!a) return rejoin_or(p, [&](Game& g) { p.place_one(g); });
             auto c = p.open_near(*a);
             std::optional<std::uint16_t> last;
             for (std::uint16_t s : STOCK)
                 if (b->bag[block_key(s)] == 1) last = s;
             if (!c || !last || reach_of(b->at, *c) >= NEAR) return (void)p.place_one(*a);
             if (!p.place_one(*a, c)) return;
             p.tick(2);
             p.place_one(*b, c, last);
         }},
        // What a chest held goes to the game that broke it.
        {"break a chest", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 auto chest = p.one_of(p.cells([&](const Cell&, std::uint16_t b) { return b == block::CHEST; }));
                 if (!chest) return (void)p.break_one(g);
                 for (int i = 0; i < 3 && reach_of(g.at, *chest) >= NEAR; ++i) {
                     p.walk(g, 8, chest);
                     p.tick(10);
                 }
                 if (reach_of(g.at, *chest) < NEAR) p.send_edits(g, g.input(), {g.dig(*chest, block::CHEST)});
             });
         }},
        {"leave mid-burst", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 p.walk(g, 3);
                 if (!p.place_one(g)) p.break_one(g);
                 p.place_one(g);
                 p.leave(g);
             });
         }},
        {"leave after a refused break", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 // A break of a block out of reach is refused; the goodbye follows at once.
                 auto far = p.one_of(p.cells([&](const Cell& c, std::uint16_t b) {
                     return is_stock(b) && reach_of(g.at, c) > FAR;
                 }));
                 if (!far) return (void)p.break_one(g);
                 const std::uint16_t was = p.hs_->server.sim.world.get_block((*far)[0], (*far)[1], (*far)[2]);
                 p.send_edits(g, g.input(), {g.dig(*far, was)});
                 p.leave(g);
             });
         }},
        {"take over", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 const std::size_t k = g.player;
                 p.join(k);  // the earlier game is told and closed, and keeps its bag as it goes
                 p.tick(2);
             });
         }},
        {"take over mid-burst", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 const std::size_t k = g.player;
                 if (!p.place_one(g)) p.break_one(g);
                 p.join(k);
             });
         }},
        {"kick", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 (void)hosted_server::append_kick(p.worlds_.dir(), hex_encode(p.keys_[g.player].pubkey));
                 p.hs_->process_pending_kicks(p.worlds_.dir());
             });
         }},
        {"kick mid-burst", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 p.place_one(g);
                 p.break_one(g);
                 (void)hosted_server::append_kick(p.worlds_.dir(), hex_encode(p.keys_[g.player].pubkey));
                 p.hs_->process_pending_kicks(p.worlds_.dir());
             });
         }},
        // The game is gone without a word; the server notices the silence.
        {"game killed", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) { kill(p, g); });
         }},
        // Killed with a placement on its way: the bag was written before it.
        {"game killed mid-burst", false, [](Play& p) {
             rejoin_or(p, [&](Game& g) {
                 p.place_one(g);
                 kill(p, g);
             });
         }},
        {"server stopped", false, [](Play& p) {
             (void)p.hs_->server.save();
             p.stop();
             for (auto& g : p.games_) g->note();
             p.games_.clear();
             ASSERT_TRUE(p.start());
         }},
        // Killed at any moment: some edits on their way, some steps walked since the last save.
        {"server killed", false, [](Play& p) {
             if (Game* g = p.any_game()) {
                 p.walk(*g, static_cast<int>(p.pick(6)));
                 p.tick(static_cast<int>(p.pick(4)));
                 if (p.pick(2) == 0) p.place_one(*g);
                 else p.break_one(*g);
                 if (p.pick(2) == 0) p.hs_->tick();
             }
             p.stop();
             for (auto& g : p.games_) g->note();
             p.games_.clear();
             ASSERT_TRUE(p.start());
             // Its players come back: each game chooses the bag its world agrees with.
             for (std::size_t k = 0; k < PLAYERS; ++k) p.join(k);
         }},
        {"autosave", false, [](Play& p) { (void)p.hs_->server.save(); }},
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
    for (std::size_t k = 0; k < PLAYERS; ++k) join(k);
    settle();
    auto check = [&](std::size_t at) -> Outcome {
        Tally now = count();
        Tally diff = now;
        for (const auto& [k, n] : start_count_) diff[k] -= n;
        if (!std::ranges::all_of(diff, [](const auto& kv) { return kv.second == 0; }))
            return {false, at, fmt::format("off by {} (start {}, now {})", show(diff), show(start_count_), show(now))};
        if (Tally left = stranded(); !left.empty()) return {false, at, fmt::format("left in the server's copy: {}", show(left))};
        return {};
    };
    if (Outcome o = check(0); !o.ok) return o;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        rng.seed(steps[i].salt);
        const Action* a = action_named(steps[i].name);
        if (log) *log << i << ' ' << steps[i].name << '\n';
        a->run(*this);
        if (!hs_) return {false, i + 1, "the server did not start again"};
        settle();
        // A world gone back to a save made while the player stood still since:
        // the game says their things may not match, and the count starts again.
        for (auto& g : games_)
            if (std::exchange(g->may_not_match, false)) start_count_ = count(), ++said_may_not_match_;
        if (Outcome o = check(i + 1); !o.ok) return o;
    }
    // At the end every game leaves.
    while (!games_.empty()) leave(*games_.front());
    settle();
    Outcome end = check(steps.size() + 1);
    end.said_may_not_match = said_may_not_match_;
    for (const auto& g : killed_)
        for (const auto& [k, n] : g->missed) end.missed_by_killed += std::abs(n);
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

std::vector<Step> script(std::uint32_t seed, std::size_t length, const char* all) {
    // Rows switched off give way to a break, so a seed plays the same script
    // whichever rows are on.
    std::mt19937_64 rng(seed);
    const auto& table = actions();
    std::vector<Step> out;
    for (std::size_t i = 0; i < length; ++i) {
        const Action* a = &table[std::uniform_int_distribution<std::size_t>(0, table.size() - 1)(rng)];
        // Breaks and placements are the game's everyday: the seams come between them.
        if (rng() % 3 != 0) a = action_named(rng() % 2 ? "break" : "place");
        if (!opened(*a, all)) a = action_named("break");
        out.push_back({std::string(a->name), rng()});
    }
    return out;
}

Outcome play(std::uint32_t seed, const std::vector<Step>& steps) {
    Play p(seed);
    return p.run(steps);
}

// Drops steps while the count still goes wrong, so a failure names few.
std::vector<Step> shortened(std::uint32_t seed, std::vector<Step> steps, std::size_t budget = 40) {
    if (Outcome o = play(seed, steps); !o.ok && o.at > 0 && o.at <= steps.size()) steps.resize(o.at);
    for (std::size_t chunk = steps.size() / 2; chunk >= 1 && budget > 0; chunk /= 2) {
        for (std::size_t i = 0; i + chunk <= steps.size() && budget > 0;) {
            std::vector<Step> fewer = steps;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i), fewer.begin() + static_cast<std::ptrdiff_t>(i + chunk));
            --budget;
            if (!play(seed, fewer).ok) steps = std::move(fewer);
            else i += chunk;
        }
        if (chunk == 1) break;
    }
    return steps;
}

std::string listed(const std::vector<Step>& steps) {
    std::string out;
    for (const Step& s : steps) out += fmt::format("  {} (salt {})\n", s.name, s.salt);
    return out;
}

Outcome expect_kept(std::uint32_t seed, std::size_t length, const char* all) {
    const std::vector<Step> steps = script(seed, length, all);
    const Outcome o = play(seed, steps);
    if (o.ok) return o;
    const auto few = std::getenv("MORVATEL_CONSERVATION_NO_SHORTEN") ? steps : shortened(seed, steps);
    ADD_FAILURE() << "seed " << seed << ": after step " << o.at << ", " << o.what << "\nshortened script:\n"
                  << listed(few);
    return {};
}

TEST(Conservation, ServerAndSignedInGamesKeepEveryItem) {
    for (std::uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        expect_kept(seed, 30, nullptr);
    }
}

// What a broken block gives its breaker (logs off a drying rack) reaches the
// breaker's game; the server's copy of the player only carries it there.
TEST(Conservation, WhatABreakGivesReachesTheGameThatBrokeIt) {
    Play p(7);
    ASSERT_TRUE(p.open());
    Game* g = p.join(0);
    ASSERT_NE(g, nullptr);
    p.settle();
    const Cell cell{p.centre_[0] + 1, p.ground_ + 1, p.centre_[2] - 2};
    World& w = p.hs_->server.sim.world;
    w.set_block(cell[0], cell[1], cell[2], block::DRYING_RACK);
    DryingRackData rack;
    ASSERT_TRUE(rack.try_place_green() && rack.try_place_green());
    w.drying_racks[{cell[0], cell[1], cell[2]}] = rack;
    ASSERT_LT(reach_of(g->at, cell), NEAR);
    p.send_edits(*g, g->input(), {g->dig(cell, block::DRYING_RACK)});
    p.settle();
    EXPECT_EQ(w.get_block(cell[0], cell[1], cell[2]), block::AIR);
    EXPECT_EQ((g->bag[{WIRE_ITEM_MATERIAL, static_cast<std::uint16_t>(MaterialId::GreenLog)}]), 2);
    EXPECT_EQ(show(p.stranded()), "nothing");
}

// MORVATEL_CONSERVATION_SOAK=<seeds> plays that many more (from seed 1000, or
// MORVATEL_CONSERVATION_FIRST); MORVATEL_CONSERVATION_ALL
// lets in the seams still being mended ("1" for all, or their names).
TEST(Conservation, Soak) {
    const char* soak = std::getenv("MORVATEL_CONSERVATION_SOAK");
    if (!soak) GTEST_SKIP() << "MORVATEL_CONSERVATION_SOAK=<seeds> runs the soak";
    const char* all = std::getenv("MORVATEL_CONSERVATION_ALL");
    const char* from = std::getenv("MORVATEL_CONSERVATION_FIRST");
    const auto first = from ? static_cast<std::uint32_t>(std::strtoul(from, nullptr, 10)) : 1000u;
    const auto n = static_cast<std::uint32_t>(std::strtoul(soak, nullptr, 10));
    std::size_t said = 0;
    std::int64_t missed = 0;
    for (std::uint32_t seed = first; seed < first + n; ++seed) {
        const Outcome o = expect_kept(seed, 60, all);
        said += o.said_may_not_match;
        missed += o.missed_by_killed;
    }
    std::cout << fmt::format("seeds {} to {}, 60 steps each: {} returns said their things may not match; {} items "
                             "answered to games already killed\n",
                             first, first + n - 1, said, missed);
}

}  // namespace
}  // namespace morvatel::conservation
