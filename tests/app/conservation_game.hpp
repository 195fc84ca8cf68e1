// The game side of the conservation check: one joined game as the wire
// records let it be written, holding its player's bag and keeping it on its
// computer as the desktop game does. The check drives a game only through
// `Game`'s members below (taking the server's messages, digging, placing,
// sending, noting and writing its bag, coming back), so a game built on the
// desktop game's own code can take its place.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/server_bags.hpp"
#include "common/encoding.hpp"
#include "net/protocol.hpp"
#include "app/conservation_link.hpp"
#include "world/block_ids.hpp"

namespace morvatel::conservation {

using Cell = std::array<std::int32_t, 3>;
using ItemKey = std::pair<std::uint8_t, std::uint16_t>;
using Tally = std::map<ItemKey, std::int64_t>;

inline ItemKey block_key(std::uint16_t b) { return {WIRE_ITEM_BLOCK, b}; }

inline void add(Tally& t, const ItemStack& s) {
    const auto w = wire_item(s.item);
    t[w ? ItemKey{w->kind, w->id} : ItemKey{0xff, 0}] += s.count;
}
inline void add(Tally& t, std::span<const Slot> slots) {
    for (const Slot& s : slots)
        if (s) add(t, *s);
}
inline void add(Tally& t, const Tally& more, std::int64_t times = 1) {
    for (const auto& [k, n] : more) t[k] += n * times;
}
inline bool empty(const Tally& t) {
    return std::ranges::all_of(t, [](const auto& kv) { return kv.second == 0; });
}
inline std::int64_t items(const Tally& t) {
    std::int64_t n = 0;
    for (const auto& [k, c] : t) n += std::abs(c);
    return n;
}

inline std::string show(const Tally& t) {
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
inline bool is(const Message& m, PacketType type) { return !m.empty() && m[0] == static_cast<std::uint8_t>(type); }

inline float reach_of(const std::array<float, 3>& at, const Cell& c) {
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

// The check's clock: ticks of the server it plays, 20 a second, counted
// across restarts.
inline constexpr std::uint64_t KEEP_TICKS = 20;  // server_bags::KEEP_WITHIN
// A game forgets an edit the server never spoke of after this long.
inline constexpr std::uint64_t OWN_TICKS = 20 * 30;

// An edit the game sent, for the bound on what a world gone back may leave apart.
struct SentEdit {
    std::uint64_t tick = 0;
    ItemKey item{};
};

// One joined game as the wire records let it be written.
struct Game {
    std::size_t player = 0;  // whose game: the key it signs with
    Link link;
    const std::uint64_t* clock = nullptr;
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
        std::uint64_t tick = 0;
    };
    std::deque<Own> own;
    // Breaks the server's word showed as made, which a refusal may still undo.
    std::deque<Own> made;
    std::optional<std::string> rejected;
    // What came with the server's acceptance, taken once the game is set up.
    std::vector<Message> after_accept;
    // The file the game writes its bags to on this computer, and every edit
    // it sent (the check's record, not the game's).
    Journal* kept = nullptr;
    std::vector<SentEdit>* sent = nullptr;
    // Until the server's first word on the player, the bag in hand is not theirs.
    bool placed = false;
    // Bags held since the last write, oldest first, and when it was.
    Journal held;
    std::optional<Tally> kept_bag;
    bool held_news = false;
    std::uint64_t kept_at = 0;
    // A game killed outright: nothing it is sent arrives. A refusal's
    // give-back answered to it is the one thing a kill leaves apart (its
    // count is the check's); what else it is handed is lost unless it
    // reaches the player later.
    bool killed = false;
    Tally refused_after_kill, handed_after_kill;
    // A game hung or cut off: it sends and reads nothing while frozen.
    bool frozen = false;
    std::optional<server_bags::Return> came_back;  // how it came back
    bool may_not_match = false;                    // said so on coming back, until the check counts it
    std::size_t grants = 0;                        // things the server handed it
    std::optional<server_bags::Place> last;        // where the server last showed the player

    std::uint64_t now() const { return clock ? *clock : 0; }

    // The bag in hand and where the server showed the player while holding it.
    void note(const std::optional<server_bags::Place>& shown = {}) {
        if (!kept || !placed || killed) return;
        const bool changed = held.empty() ? kept_bag != bag : held.back().bag != bag;
        if (changed || (held.empty() && shown)) {
            held.push_back({bag, {}});
            // A bag that changed is held where the player was last shown.
            if (changed && last) held.back().places.push_back(*last);
        }
        if (held.empty()) return;
        const std::size_t before = held.back().places.size();
        if (shown) server_bags::add_place(held.back().places, *shown);
        if (!held.back().places.empty()) last = held.back().places.back();
        held_news = held_news || changed || held.back().places.size() != before;
    }
    // Adds what was held since the last write to the file, as `server_bags::keep` does.
    void write() {
        if (!kept || killed) return;
        kept_at = now();
        if (held.empty()) return;
        for (Held& h : held) {
            if (!kept->empty() && kept->back().bag == h.bag)
                for (const auto& p : h.places) server_bags::add_place(kept->back().places, p);
            else
                kept->push_back(std::move(h));
        }
        // The first bag of a key stays; past the limit the oldest after it go.
        if (kept->size() > server_bags::BAGS_PER_KEY)
            kept->erase(kept->begin() + 1,
                        kept->begin() + 1 + static_cast<std::ptrdiff_t>(kept->size() - server_bags::BAGS_PER_KEY));
        kept_bag = kept->back().bag;
        held.clear();
        held_news = false;
    }
    // Within a second of any change, and no more often.
    void tend() {
        if (placed && !killed && now() >= kept_at + KEEP_TICKS) {
            note();
            if (held_news) write();
        }
    }
    // A way out: noted and written at once.
    void keep() {
        note();
        write();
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
        kept_bag = kept->empty() ? std::nullopt : std::optional<Tally>(kept->back().bag);
        came_back = choice.how;
        may_not_match = choice.how == server_bags::Return::StoodStill;
        placed = true;
        held.clear();
        last = at;
        note(at);
        write();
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
            if (auto g = body_of<InventoryGrantPacket>(m)) (killed ? handed_after_kill : bag)[{g->kind, g->id}] += g->count;
            ++grants;
            note();
        } else if (is(m, PacketType::JoinReject)) {
            if (auto r = body_of<JoinRejectPacket>(m)) rejected = r->reason;
        }
    }
    // The server's word on a cell answers the oldest edit there: a break it
    // shows otherwise than the break left it was refused, and its drop goes
    // back out of the bag, as much as is still there.
    void settle(const Cell& cell, std::uint16_t now_there, bool refusal) {
        auto give_back = [&](const Own& e) {
            if (killed) --refused_after_kill[e.given];
            else if (bag[e.given] > 0) --bag[e.given];
        };
        if (auto it = std::ranges::find(own, cell, &Own::cell); it != own.end()) {
            if (it->is_break && (refusal || now_there != it->left)) give_back(*it);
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
        if (frozen) return;
        while (auto m = link.recv()) take(*m);
        while (!own.empty() && own.front().tick + OWN_TICKS < now()) own.pop_front();
    }
    // Edits the server has had time to speak of and not: it never heard them.
    bool waits_for_answers() const {
        return std::ranges::any_of(own, [&](const Own& e) { return e.tick + 40 > now(); });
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
        if (frozen || killed) return;
        if (!in.block_edits.empty()) {
            note();
            if (held_news) write();
        }
        link.send(serialize_packet(PacketType::Input, in), now());
    }
    void send_leave() { link.send(single_byte_message(PacketType::Leave), now()); }
    // A break: the drop is in the bag before the server hears of it.
    BlockChange dig(const Cell& c, std::uint16_t was) {
        const ItemKey drop = block_key(was);
        aim(c);
        ++bag[drop];
        own.push_back({c, block::AIR, true, drop, now()});
        if (sent) sent->push_back({now(), drop});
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
        own.push_back({c, b, false, {}, now()});
        if (sent) sent->push_back({now(), block_key(b)});
        return BlockChange{c[0], c[1], c[2], b, meta};
    }
};

}  // namespace morvatel::conservation
