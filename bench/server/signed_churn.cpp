// A signed-in player's churn from outside, as a stranger's script would make
// it against a dedicated server on loopback: each visit a fresh key (or, with
// a seed, the same keys again), signed in over WebSocket, a stay, a leave.
//
//   morvatel-signed-churn <ws url> [visits=10] [stay ms=1000] [together=1] [key seed] [idle|play]
//
// `together` visits are on at once; with a key seed the keys are the same in
// every run, so a player can come back; "seed:n" starts at the seed's n-th
// key ("-" is no seed). A visit that plays sprints away from
// the spawn and, every tick, makes as many edits as the server takes from one
// input: it digs the ground beside where the server says it stands and puts
// dirt back the next tick. It reports what the server made of them.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "identity/varnet/auth_event.hpp"
#include "net/protocol.hpp"
#include "net/ws_transport.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "server/console_telemetry.hpp"
#include "server/server.hpp"
#include "world/block_ids.hpp"

using namespace morvatel;
using namespace std::chrono_literals;

namespace {

std::optional<Message> wait_type(ClientTransport& c, PacketType type, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        while (auto m = c.try_recv_from_server()) {
            if (!m->empty() && (*m)[0] == static_cast<std::uint8_t>(type)) return m;
            if (!m->empty() && (*m)[0] == static_cast<std::uint8_t>(PacketType::JoinReject)) return std::nullopt;
        }
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

// One signed-in visit on, and what it plays.
struct Visit {
    std::unique_ptr<WebSocketClientTransport> transport;
    std::uint32_t index = 0;
    std::uint64_t sequence = 0;
    float yaw = 0;
    std::optional<std::array<float, 3>> at;  // where the server last said it stands
    bool dead = false;
    std::vector<BlockChange> dug;             // to be filled again next tick
    std::uint64_t sent = 0, refused = 0;
};

// Reads all the server sent: where it stands, whether it lives, and every
// edit it answered with the cell as it is (one per refusal).
void read_all(Visit& v) {
    while (auto m = v.transport->try_recv_from_server()) {
        if (m->empty()) continue;
        const auto type = static_cast<PacketType>((*m)[0]);
        if (type == PacketType::Ping) {
            v.transport->send_to_server(single_byte_message(PacketType::Pong));
        } else if (type == PacketType::StateUpdate) {
            auto u = decode_body<StateUpdatePacket>(std::span(*m).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
            if (!u) continue;
            for (const PlayerState& p : u->players)
                if (p.player_index == v.index) {
                    v.at = std::array<float, 3>{p.x, p.y, p.z};
                    v.dead = p.health <= 0.0f;
                }
        }
    }
}

// One tick of play: sprint on (jumping over what is in the way), and four
// edits: the ground dug the tick before filled again, or four cells of it dug.
void play_tick(Visit& v) {
    InputPacket in;
    in.sequence = ++v.sequence;
    in.yaw = v.yaw;
    in.move_forward = 1;
    in.sprint = true;
    in.jump = true;
    in.health = v.dead ? 0.0f : 20.0f;
    if (v.at) in.x = (*v.at)[0], in.y = (*v.at)[1], in.z = (*v.at)[2];
    if (!v.dug.empty()) {
        in.held_kind = WIRE_ITEM_BLOCK;
        in.held_id = block::DIRT;
        in.held_block = block::DIRT;
        for (BlockChange c : std::exchange(v.dug, {})) {
            c.new_block = block::DIRT;
            in.block_edits.push_back(c);
        }
    } else if (v.at && !v.dead) {
        const int x = static_cast<int>(std::floor((*v.at)[0])), y = static_cast<int>(std::floor((*v.at)[1])) - 1,
                  z = static_cast<int>(std::floor((*v.at)[2]));
        for (auto [dx, dz] : {std::pair{2, 0}, {-2, 0}, {0, 2}, {0, -2}})
            v.dug.push_back(BlockChange{x + dx, y, z + dz, block::AIR, 0});
        in.block_edits = v.dug;
    }
    v.sent += in.block_edits.size();
    v.transport->send_to_server(serialize_packet(PacketType::Input, in));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <ws url> [visits=10] [stay ms=1000] [together=1] [key seed] [idle|play]\n",
                     argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const int visits = argc > 2 ? std::atoi(argv[2]) : 10;
    const int stay_ms = argc > 3 ? std::atoi(argv[3]) : 1000;
    const int together = std::max(1, argc > 4 ? std::atoi(argv[4]) : 1);
    std::mt19937_64 random(argc > 5 && std::strcmp(argv[5], "-") != 0 ? std::strtoull(argv[5], nullptr, 10)
                                                                       : std::random_device{}());
    // A key is 32 draws, whether or not it makes a key.
    if (const char* skip = argc > 5 ? std::strchr(argv[5], ':') : nullptr)
        random.discard(32 * std::strtoull(skip + 1, nullptr, 10));
    const bool play = argc > 6 && std::string_view(argv[6]) == "play";
    int joined = 0;
    std::uint64_t sent = 0;
    for (int v = 0; v < visits; v += together) {
        std::vector<Visit> on;
        for (int k = 0; k < together && v + k < visits; ++k) {
            nostr::Bytes32 secret{};
            for (auto& b : secret) b = static_cast<std::uint8_t>(random());
            auto keys = nostr::keys_from_secret(secret);
            auto client = connect_ws(url);
            if (!keys || !client) continue;
            auto ch_message = wait_type(**client, PacketType::Challenge);
            if (!ch_message) continue;
            auto ch = decode_body<ChallengePacket>(std::span(*ch_message).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
            if (!ch) continue;
            JoinRequestPacket req;
            req.nonce = std::string(64, 'a');
            req.auth_event = varnet::auth_wire_from_event(
                nostr::sign_event(varnet::auth_event_draft(ch->challenge, ch->origin, telemetry_now()), *keys));
            (*client)->send_to_server(serialize_packet(PacketType::JoinRequest, req));
            auto accept_message = wait_type(**client, PacketType::JoinAccept);
            if (!accept_message) continue;
            auto accept = decode_body<JoinAcceptPacket>(std::span(*accept_message).subspan(1), CLIENT_MESSAGE_BODY_LIMIT);
            if (!accept) continue;
            ++joined;
            Visit visit{std::move(*client), accept->player_index};
            // Each its own way out of the spawn.
            visit.yaw = static_cast<float>(v + k) * 2.399963f;
            on.push_back(std::move(visit));
        }
        // Stay, reading what the server sends so it never waits on us, and
        // playing a tick every 50 ms when asked.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(stay_ms);
        auto next = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end) {
            for (auto& c : on) {
                read_all(c);
                if (play) play_tick(c);
            }
            next += play ? 50ms : 20ms;
            std::this_thread::sleep_until(next);
        }
        for (auto& c : on) {
            read_all(c);
            sent += c.sent;
            c.transport->send_to_server(single_byte_message(PacketType::Leave));
        }
        std::this_thread::sleep_for(50ms);
    }
    std::printf("joined %d of %d visits\n", joined, visits);
    if (play) std::printf("edits sent %llu\n", static_cast<unsigned long long>(sent));
    return 0;
}
