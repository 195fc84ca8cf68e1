// A signed-in player's churn from outside, as a stranger's script would make
// it against a dedicated server on loopback: each visit a fresh key (or, with
// a seed, the same keys again), signed in over WebSocket, a stay, a leave.
//
//   morvatel-signed-churn <ws url> [visits=10] [stay ms=1000] [together=1] [key seed]
//
// `together` visits are on at once; with a key seed the keys are the same in
// every run, so a player can come back.

#include <chrono>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <ws url> [visits=10] [stay ms=1000] [together=1] [key seed]\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const int visits = argc > 2 ? std::atoi(argv[2]) : 10;
    const int stay_ms = argc > 3 ? std::atoi(argv[3]) : 1000;
    const int together = std::max(1, argc > 4 ? std::atoi(argv[4]) : 1);
    std::mt19937_64 random(argc > 5 ? std::strtoull(argv[5], nullptr, 10) : std::random_device{}());
    int joined = 0;
    for (int v = 0; v < visits; v += together) {
        std::vector<std::unique_ptr<WebSocketClientTransport>> on;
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
            if (!wait_type(**client, PacketType::JoinAccept)) continue;
            ++joined;
            on.push_back(std::move(*client));
        }
        // Stay, reading what the server sends so it never waits on us.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(stay_ms);
        while (std::chrono::steady_clock::now() < end) {
            for (auto& c : on)
                while (c->try_recv_from_server()) {
                }
            std::this_thread::sleep_for(20ms);
        }
        for (auto& c : on) c->send_to_server(single_byte_message(PacketType::Leave));
        std::this_thread::sleep_for(50ms);
    }
    std::printf("joined %d of %d visits\n", joined, visits);
    return 0;
}
