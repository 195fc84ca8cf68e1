// A dedicated server on loopback against guests that speak the wire as
// written from the message records alone: each edit it does not make is
// answered, a guest who leaves mid-burst is walked first, and one key plays
// on one connection.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

#include "fixtures.hpp"
#include "identity/varnet/auth_event.hpp"
#include "net/protocol.hpp"
#include "net/ws_transport.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "server/console_telemetry.hpp"
#include "server/hosted_server.hpp"
#include "world/block_ids.hpp"

namespace morvatel::guest_answers {
namespace {

using namespace std::chrono_literals;
using Cell = std::array<std::int32_t, 3>;

template <class T>
std::optional<T> body_of(const Message& m) {
    auto decoded = decode_body<T>(std::span(m).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
    return decoded ? std::optional<T>(std::move(*decoded)) : std::nullopt;
}

bool is(const Message& m, PacketType type) { return !m.empty() && m[0] == static_cast<std::uint8_t>(type); }

// One connection, reading as a game would: the last word on each cell, the
// refusals of its edits there, the last input told settled, the items
// handed to it, where the server has it stand.
struct Guest {
    std::unique_ptr<WebSocketClientTransport> wire;
    std::uint32_t me = 0;
    std::array<float, 3> at{};
    std::uint64_t tick = 0;
    std::uint64_t seq = 0;
    std::vector<std::uint32_t> players;  // in the last update
    std::map<Cell, std::uint16_t> cells;
    std::map<Cell, std::uint8_t> metas;
    std::map<Cell, std::size_t> refused;
    std::uint64_t settled = 0;
    std::map<std::pair<std::uint8_t, std::uint16_t>, std::size_t> given;
    std::optional<std::string> rejected;

    void take(const Message& m) {
        if (is(m, PacketType::StateUpdate)) {
            auto u = body_of<StateUpdatePacket>(m);
            if (!u) return;
            tick = u->tick;
            players.clear();
            for (const PlayerState& p : u->players) {
                players.push_back(p.player_index);
                if (p.player_index == me) at = {p.x, p.y, p.z};
            }
            const auto& words = u->block_changes;
            for (std::size_t i = 0; i < words.size(); ++i) {
                const BlockChange& c = words[i];
                // Bedrock, then the same cell: an edit of this guest's refused.
                if (c.new_block == block::BEDROCK && i + 1 < words.size() && words[i + 1].x == c.x &&
                    words[i + 1].y == c.y && words[i + 1].z == c.z)
                    ++refused[{c.x, c.y, c.z}];
                cells[{c.x, c.y, c.z}] = c.new_block;
                metas[{c.x, c.y, c.z}] = c.meta;
            }
        } else if (is(m, PacketType::EditsSettled)) {
            if (auto e = body_of<EditsSettledPacket>(m)) settled = std::max(settled, e->sequence);
        } else if (is(m, PacketType::InventoryGrant)) {
            if (auto g = body_of<InventoryGrantPacket>(m)) given[{g->kind, g->id}] += g->count;
        } else if (is(m, PacketType::JoinReject)) {
            if (auto r = body_of<JoinRejectPacket>(m)) rejected = r->reason;
        }
    }
    void read() {
        while (auto m = wire->try_recv_from_server()) take(*m);
    }
    std::optional<Message> wait_for(PacketType type) {
        std::optional<Message> found;
        test::wait_until(
            [&] {
                while (auto m = wire->try_recv_from_server()) {
                    take(*m);
                    if (is(*m, type)) return found = std::move(m), true;
                }
                return false;
            },
            10s);
        return found;
    }
    InputPacket input(std::vector<BlockChange> edits = {}, float forward = 0, std::uint16_t held = block::COBBLESTONE) {
        InputPacket in;
        in.sequence = ++seq;
        in.x = at[0], in.y = at[1], in.z = at[2];
        in.health = 20;
        in.move_forward = forward;
        // Held 0: the hand the last of a stack left empty.
        in.held_kind = held == 0 ? 0 : WIRE_ITEM_BLOCK;
        in.held_id = held;
        in.block_edits = std::move(edits);
        return in;
    }
    void send(const InputPacket& in) { wire->send_to_server(serialize_packet(PacketType::Input, in)); }
    // Idle inputs until the server has it standing still: where it stands.
    bool stand() {
        std::uint64_t seen = 0;
        int still = 0;
        std::array<float, 3> last{};
        return test::wait_until(
            [&] {
                std::this_thread::sleep_for(60ms);
                send(input());
                read();
                if (tick == seen) return false;
                seen = tick;
                still = std::abs(at[1] - last[1]) + std::abs(at[0] - last[0]) + std::abs(at[2] - last[2]) < 1e-4f
                            ? still + 1
                            : 0;
                last = at;
                return still >= 5;
            },
            20s);
    }
    // Reads until every input sent is told settled.
    bool all_settled() {
        return test::wait_until([&] { read(); return settled >= seq; }, 20s);
    }
    // Reads until every cell has had a word; false when one never did.
    bool told_of_all(const std::vector<BlockChange>& edits) {
        return test::wait_until(
            [&] {
                read();
                return std::ranges::all_of(edits, [&](const BlockChange& e) { return cells.contains({e.x, e.y, e.z}); });
            },
            20s);
    }
};

std::optional<Guest> join(const test::LoopbackServer& server, const std::optional<nostr::Keys>& keys = {}) {
    auto connected = connect_ws(server.url());
    if (!connected) return std::nullopt;
    Guest g;
    g.wire = std::move(*connected);
    auto challenge = g.wait_for(PacketType::Challenge);
    if (!challenge) return std::nullopt;
    JoinRequestPacket req;
    req.name = "Tester";
    req.nonce = std::string(64, 'a');
    if (keys) {
        auto ch = body_of<ChallengePacket>(*challenge);
        req.auth_event = varnet::auth_wire_from_event(
            nostr::sign_event(varnet::auth_event_draft(ch->challenge, ch->origin, telemetry_now()), *keys));
    }
    g.wire->send_to_server(serialize_packet(PacketType::JoinRequest, req));
    auto accept = g.wait_for(PacketType::JoinAccept);
    if (!accept) return std::nullopt;
    auto acc = body_of<JoinAcceptPacket>(*accept);
    g.me = acc->player_index;
    g.at = {acc->spawn_x, acc->spawn_y, acc->spawn_z};
    return g;
}

Cell cell_at(const std::array<float, 3>& at, int dx, int dy, int dz) {
    return {static_cast<std::int32_t>(std::floor(at[0])) + dx, static_cast<std::int32_t>(std::floor(at[1])) + dy,
            static_cast<std::int32_t>(std::floor(at[2])) + dz};
}

BlockChange stone_at(Cell c) { return {c[0], c[1], c[2], block::COBBLESTONE, 0}; }

// Every placement is settled once: kept (the server shows stone there) or
// refused (bedrock, then the cell as it stands), never both, never neither,
// also past the world's edge; nothing is given back by the server.
void expect_each_answered(Guest& g, const std::vector<BlockChange>& placed) {
    ASSERT_TRUE(g.all_settled()) << "told settled up to " << g.settled << " of " << g.seq;
    std::size_t kept = 0, refused = 0;
    for (const BlockChange& e : placed) {
        const Cell c{e.x, e.y, e.z};
        const bool shown = g.cells.contains(c) && g.cells.at(c) == block::COBBLESTONE && !g.refused.contains(c);
        kept += shown;
        refused += g.refused.contains(c) ? g.refused.at(c) : 0;
        EXPECT_EQ(shown + (g.refused.contains(c) ? g.refused.at(c) : 0), 1u) << c[0] << " " << c[1] << " " << c[2];
    }
    EXPECT_EQ(kept + refused, placed.size()) << kept << " kept";
    EXPECT_TRUE(g.given.empty());
}

// A flat world of its own per test, so that no test's blocks stand in another's way.
class GuestAnswers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.started()); }
    test::TempWorlds worlds;
    test::LoopbackServer server{worlds, "answers", "5", {"--world-type", "flat"}};
};

// Past what one step holds, far out of the ground in play and above the
// world: each edit of one input is answered.
TEST_F(GuestAnswers, EveryEditOfAnOversizedInputIsAnswered) {
    auto g = join(server);
    ASSERT_TRUE(g && g->stand());
    std::vector<BlockChange> edits;
    for (int dy = 2; dy <= 5; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            for (int dz = -2; dz <= 2; ++dz) edits.push_back(stone_at(cell_at(g->at, dx, dy, dz)));
    ASSERT_GT(edits.size(), STEP_EDITS_LIMIT);
    for (int i = 0; i < 3; ++i) edits.push_back(stone_at(cell_at(g->at, 3000 + i * 40, 2, -3000)));
    edits.push_back(stone_at({0, -5, 0}));
    edits.push_back(stone_at({INT32_MIN + 5, 2, 0}));
    g->send(g->input(edits));
    expect_each_answered(*g, edits);
}

// A stalled game's flood: past the packet budget and the waiting steps.
TEST_F(GuestAnswers, AFloodPastTheWaitingStepsIsAnswered) {
    auto g = join(server);
    ASSERT_TRUE(g && g->stand());
    std::vector<BlockChange> all;
    std::vector<InputPacket> flood;
    for (int i = 0; i < 40; ++i) {
        std::vector<BlockChange> two{stone_at(cell_at(g->at, 2 - i % 5, 2 + i / 20, -2 + i / 5 % 4)),
                                     stone_at(cell_at(g->at, -3 - i % 5, 2, 3 + i / 5))};
        all.insert(all.end(), two.begin(), two.end());
        flood.push_back(g->input(two));
    }
    for (const InputPacket& in : flood) g->send(in);
    expect_each_answered(*g, all);
}

// The burst's last input places a block out of reach of where the guest stood
// and within reach of where its steps take it; the guest leaves at once.
TEST_F(GuestAnswers, AGuestLeavingMidBurstIsWalkedFirst) {
    auto watcher = join(server);
    auto g = join(server);
    ASSERT_TRUE(watcher && g && g->stand());
    // Within the packet budget of one tick, with the leave.
    constexpr int STEPS = 9;
    auto burst = [&](std::optional<BlockChange> edit) {
        for (int i = 0; i < STEPS; ++i) {
            InputPacket in = g->input(i + 1 == STEPS && edit ? std::vector{*edit} : std::vector<BlockChange>{}, 1.0f);
            in.sprint = true;
            g->send(in);
        }
    };
    // How far those steps take it from standing, here.
    const auto from = g->at;
    burst(std::nullopt);
    ASSERT_TRUE(g->stand());
    const std::array<float, 3> walked{g->at[0] - from[0], g->at[1] - from[1], g->at[2] - from[2]};
    const auto start = g->at;
    // Reach is measured from the feet to the cell's centre.
    constexpr float REACH = 5.5f;
    auto distance = [](const std::array<float, 3>& at, const Cell& c) {
        return std::hypot(c[0] + 0.5f - at[0], c[1] + 0.5f - at[1], c[2] + 0.5f - at[2]);
    };
    const std::array<float, 3> end{start[0] + walked[0], start[1] + walked[1], start[2] + walked[2]};
    Cell target{};
    float margin = 0;
    for (int dx = -8; dx <= 8; ++dx)
        for (int dz = -8; dz <= 8; ++dz)
            for (int dy = 0; dy <= 3; ++dy) {
                const Cell c = cell_at(start, dx, dy, dz);
                const float m = std::min(distance(start, c) - REACH, REACH - distance(end, c));
                if (m > margin) margin = m, target = c;
            }
    ASSERT_GT(margin, 0.1f) << "a cell out of reach of the start and within reach of the end";

    burst(stone_at(target));
    g->wire->send_to_server(single_byte_message(PacketType::Leave));
    ASSERT_TRUE(watcher->told_of_all({stone_at(target)}));
    EXPECT_EQ(watcher->cells.at(target), block::COBBLESTONE);
}

// A guest that says goodbye right after a placement the server refuses is
// told so before the connection closes, and told every input it read is
// settled; the one it kept stays, its word before the close too.
TEST_F(GuestAnswers, AGuestThatLeavesIsToldTheFateOfItsLastEdits) {
    auto g = join(server);
    ASSERT_TRUE(g && g->stand());
    const BlockChange kept = stone_at(cell_at(g->at, 1, 2, 0));
    const BlockChange far = stone_at(cell_at(g->at, 12, 2, 0));
    g->send(g->input({kept, far}));
    g->wire->send_to_server(single_byte_message(PacketType::Leave));
    ASSERT_TRUE(test::wait_until([&] { g->read(); return g->wire->ended(); }, 10s)) << "the server closes";
    g->read();
    EXPECT_TRUE(g->given.empty());
    EXPECT_EQ(g->settled, g->seq);
    EXPECT_EQ((g->refused[{far.x, far.y, far.z}]), 1u);
    ASSERT_TRUE(g->cells.contains({kept.x, kept.y, kept.z})) << "the placement made is answered";
    EXPECT_EQ((g->cells[{kept.x, kept.y, kept.z}]), block::COBBLESTONE);
    EXPECT_FALSE(g->refused.contains({kept.x, kept.y, kept.z}));

    // The game's own client reads on for it while it leaves.
    auto player = test::join_and_stand(server);
    ASSERT_TRUE(player);
    const BlockChange out_of_reach = stone_at(cell_at(player->pos, 12, 2, 0));
    InputPacket in;
    in.x = player->pos[0], in.y = player->pos[1], in.z = player->pos[2];
    in.health = 20;
    in.held_kind = WIRE_ITEM_BLOCK;
    in.held_id = block::COBBLESTONE;
    in.block_edits = {out_of_reach};
    player->client->send_input(in);
    const std::uint64_t sent = player->client->input_sequence;
    player->client->block_changes.clear();
    player->client->settled.clear();
    player->client->leave(10s);
    const auto& words = player->client->block_changes;
    const auto refusal = std::ranges::find_if(words, [&](const BlockChange& c) {
        return c.x == out_of_reach.x && c.y == out_of_reach.y && c.z == out_of_reach.z && c.new_block == block::BEDROCK;
    });
    ASSERT_NE(refusal, words.end());
    ASSERT_FALSE(player->client->settled.empty());
    EXPECT_GE(player->client->settled.back().sequence, sent);
    EXPECT_GT(player->client->settled.back().words_before, static_cast<std::size_t>(refusal - words.begin()))
        << "told settled after the refusal";
    EXPECT_TRUE(player->client->grants.empty());
    EXPECT_FALSE(player->client->connected());
}

// Inputs overtaken by later ones and sent twice, as datagrams may come: each
// placement is kept or refused once, never dropped, never twice.
TEST_F(GuestAnswers, ReorderedAndRepeatedInputsAreAnsweredOnce) {
    auto g = join(server);
    ASSERT_TRUE(g && g->stand());
    std::vector<BlockChange> placed;
    std::vector<InputPacket> inputs;
    for (int i = 0; i < 8; ++i) {
        // In reach and out of it, by turns.
        placed.push_back(stone_at(i % 2 == 0 ? cell_at(g->at, i / 2 - 2, 2, 1) : cell_at(g->at, 12, 2, i)));
        inputs.push_back(g->input({placed.back()}));
    }
    for (const int i : {1, 0, 0, 3, 2, 1, 5, 4, 7, 6, 3, 7, 0}) g->send(inputs[static_cast<std::size_t>(i)]);
    expect_each_answered(*g, placed);
    // Nothing more comes of the repeats once all is said.
    ASSERT_TRUE(g->stand());
    std::size_t refused = 0;
    for (const auto& [cell, n] : g->refused) refused += n;
    EXPECT_GE(refused, 4u) << "the four out of reach";
    EXPECT_LT(refused, placed.size()) << "one made at least";
}

// Two guests edit one cell, the second before it heard of the first: the
// first block stands, whatever the second one was and whichever way it faced,
// and the second edit is refused; nobody is given anything. A door placed
// where another's stands open leaves it open; an empty hand's furnace facing
// turns no furnace.
TEST_F(GuestAnswers, TheSecondOfTwoEditsOfOneCellIsRefused) {
    using Held = std::pair<std::uint8_t, std::uint16_t>;
    const Held none{}, bucket{WIRE_ITEM_MATERIAL, static_cast<std::uint16_t>(MaterialId::WaterBucket)};
    auto own = [](std::uint16_t b) { return Held{WIRE_ITEM_BLOCK, b}; };
    struct Case {
        const char* what;
        std::vector<std::vector<BlockChange>> first;  // inputs; offsets from the cell: dy in y
        std::vector<BlockChange> second;
        Held first_held, second_held;
    };
    auto at = [](std::int32_t dy, std::uint16_t b, std::uint8_t meta = 0) { return BlockChange{0, dy, 0, b, meta}; };
    const std::uint8_t open = META_OPEN, upper = META_UPPER;
    const Case cases[] = {
        {"the same block", {{at(0, block::COBBLESTONE)}}, {at(0, block::COBBLESTONE)}, own(block::COBBLESTONE),
         own(block::COBBLESTONE)},
        {"another block", {{at(0, block::COBBLESTONE)}}, {at(0, block::DIRT)}, own(block::COBBLESTONE),
         own(block::DIRT)},
        {"stairs another way", {{at(0, block::STONE_STAIRS)}}, {at(0, block::STONE_STAIRS, 2)},
         own(block::STONE_STAIRS), own(block::STONE_STAIRS)},
        {"an empty hand", {{at(0, block::COBBLESTONE)}}, {at(0, block::DIRT)}, own(block::COBBLESTONE), none},
        {"a bucket", {{at(0, block::COBBLESTONE)}}, {at(0, block::WATER)}, own(block::COBBLESTONE), bucket},
        // Placed, then opened, as a game sends them: upper half first.
        {"a door where one stands open",
         {{at(1, block::OAK_DOOR, upper), at(0, block::OAK_DOOR)},
          {at(0, block::OAK_DOOR, open), at(1, block::OAK_DOOR, upper | open)}},
         {at(1, block::OAK_DOOR, upper), at(0, block::OAK_DOOR)}, own(block::OAK_DOOR), own(block::OAK_DOOR)},
        {"a furnace turned by an empty hand", {{at(0, block::FURNACE, 2)}}, {at(0, block::FURNACE, 3)},
         own(block::FURNACE), none},
    };
    // One pair for every row: where a newcomer lands depends on who is still
    // on, and guests of a row before may not have left yet.
    auto a = join(server);
    auto b = join(server);
    ASSERT_TRUE(a && b && a->stand() && b->stand());
    const auto stood = a->at;
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Cell cell = cell_at(stood, 1, 2, row++ - 3);
        auto placed = [&](std::vector<BlockChange> edits) {
            for (BlockChange& e : edits) e.x += cell[0], e.y += cell[1], e.z += cell[2];
            return edits;
        };
        auto input = [&](Guest& g, std::vector<BlockChange> edits, Held held) {
            InputPacket in = g.input(placed(std::move(edits)));
            in.held_kind = held.first;
            in.held_id = held.second;
            return in;
        };
        for (const auto& edits : c.first) a->send(input(*a, edits, c.first_held));
        ASSERT_TRUE(a->all_settled());
        const std::uint16_t first = a->cells.at(cell);
        const std::uint8_t first_meta = a->metas.at(cell);
        ASSERT_NE(first, block::AIR);
        ASSERT_TRUE(a->refused.empty()) << "the first is made";
        ASSERT_TRUE(test::wait_until([&] { b->read(); return b->cells[cell] == first; }, 10s));
        b->send(input(*b, c.second, c.second_held));
        ASSERT_TRUE(b->all_settled());
        EXPECT_EQ(b->refused[cell], 1u);
        EXPECT_EQ(b->cells[cell], first);
        b->read();
        a->read();
        EXPECT_TRUE(a->given.empty());
        EXPECT_TRUE(b->given.empty());
        EXPECT_EQ(a->cells.at(cell), first) << "the first guest's block stays";
        EXPECT_EQ(a->metas.at(cell), first_meta) << "and as it stood";
    }
}

// Two guests harvest one ripe crop within a round trip of each other: one
// harvest is made, the other refused, and each is told its own fate.
TEST_F(GuestAnswers, TwoGuestsRacingOneHarvestAreEachToldTheirFate) {
    auto a = join(server);
    auto b = join(server);
    ASSERT_TRUE(a && b && a->stand() && b->stand());
    const Cell soil = cell_at(a->at, 1, -1, 1), crop{soil[0], soil[1] + 1, soil[2]};
    const auto material = [](MaterialId m) { return std::pair{WIRE_ITEM_MATERIAL, static_cast<std::uint16_t>(m)}; };
    auto use = [&](BlockChange edit, std::pair<std::uint8_t, std::uint16_t> held) {
        InputPacket in = a->input({edit});
        in.held_kind = held.first;
        in.held_id = held.second;
        a->send(in);
        return a->all_settled() && a->refused.empty();
    };
    // Tilled, sown and grown ripe by the first guest: the server rolls each growth.
    ASSERT_TRUE(use({soil[0], soil[1], soil[2], block::TILLED_SOIL, 0},
                    {WIRE_ITEM_TOOL, static_cast<std::uint16_t>(ToolMaterial::Iron)}));
    ASSERT_TRUE(use({crop[0], crop[1], crop[2], block::WHEAT_STAGE_0, 0}, material(MaterialId::WheatSeeds)));
    for (int i = 0; i < 8 && a->cells[crop] != block::WHEAT_STAGE_3; ++i)
        ASSERT_TRUE(use({crop[0], crop[1], crop[2], static_cast<std::uint16_t>(a->cells[crop] + 1), 0},
                        material(MaterialId::Bonemeal)));
    ASSERT_EQ(a->cells[crop], block::WHEAT_STAGE_3);
    ASSERT_TRUE(test::wait_until([&] { b->read(); return b->cells[crop] == block::WHEAT_STAGE_3; }, 10s));

    const BlockChange harvest{crop[0], crop[1], crop[2], block::TILLED_SOIL, 0};
    b->send(b->input({harvest}, 0, 0));
    a->send(a->input({harvest}, 0, 0));
    ASSERT_TRUE(a->all_settled() && b->all_settled());
    EXPECT_EQ(a->refused[crop] + b->refused[crop], 1u) << "one harvest is made, one refused";
    EXPECT_EQ(a->cells[crop], block::TILLED_SOIL);
    EXPECT_EQ(b->cells[crop], block::TILLED_SOIL);
    EXPECT_TRUE(a->given.empty() && b->given.empty());
}

// A second join with a signed key that plays takes the player over: the first
// connection is told why and closed, and one player stands for the key.
TEST_F(GuestAnswers, OneKeyJoinedTwicePlaysOnce) {
    const nostr::Keys keys = nostr::generate_keys();
    auto first = join(server, keys);
    ASSERT_TRUE(first && first->stand());
    const auto stood = first->at;
    auto second = join(server, keys);
    ASSERT_TRUE(second);
    EXPECT_NEAR(second->at[0], stood[0], 1e-3f) << "it takes over the same record";
    EXPECT_NEAR(second->at[2], stood[2], 1e-3f);
    ASSERT_TRUE(test::wait_until([&] { first->read(); return first->rejected.has_value(); }, 10s));
    EXPECT_EQ(*first->rejected, TAKEN_OVER_TEXT);
    EXPECT_TRUE(test::wait_until([&] { first->read(); return first->wire->ended(); }, 10s)) << "and closed";
    ASSERT_TRUE(second->stand());
    EXPECT_TRUE(first->me == second->me || std::ranges::find(second->players, first->me) == second->players.end())
        << "no second player for the key";
}

}  // namespace
}  // namespace morvatel::guest_answers
