// Hosting a world on the LAN: the hosted server in QUIC mode with remote players.
#include <gtest/gtest.h>

#include "loopback_port.hpp"

#include <cstdlib>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fixtures.hpp"
#include "identity/fixtures.hpp"
#include "identity/server_identity/proof.hpp"
#include "identity/varnet/auth_event.hpp"
#include "entities/entity.hpp"
#include "net/quic_transport.hpp"
#include "net/remote_entities.hpp"
#include "net/remote_client.hpp"
#include "nostr/bech32.hpp"
#include "nostr/event.hpp"
#include "server/console_telemetry.hpp"
#include "server/discovery.hpp"
#include "server/hosted_server.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The signed event is already in the channel when the receiver is handed back, so a join never
// waits for a signature. The keys are captured by copy, which lets a caller pass a temporary.
JoinSigner signer_for(const nostr::Keys& keys) {
    return [keys](const std::string& challenge, const std::string& origin) {
        auto [tx, rx] = make_channel<Result<SignedJoin>>();
        SignedJoin answer;
        answer.auth_event = varnet::auth_wire_from_event(
            nostr::sign_event(varnet::auth_event_draft(challenge, origin, telemetry_now()), keys));
        tx.send(std::move(answer));
        return std::move(rx);
    };
}

// A hosted world with one local player, four remote places and QUIC on a
// loopback-chosen port. It never announces itself: tests keep to loopback.
struct LanHost {
    test::TempWorlds worlds;
    std::uint16_t port = test::free_loopback_port();
    // Kept last so that it is destroyed first, while worlds is still alive.
    std::unique_ptr<HostedServer> hs;

    LanHost() {
        // A failed start only records the failure and leaves hs null, so a test must check hs
        // before using it.
        auto started = HostedServer::start(1, "lan", 5, 4, false, port, 1);
        EXPECT_TRUE(started) << (started ? "" : started.error());
        if (started) hs = std::move(*started);
        // Keeps the host silent; AnnouncesItselfOnceASecond puts a broadcaster back.
        if (hs) hs->endpoint.broadcaster.reset();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    // Ticks the host on the calling thread between looks at pred, since the tests drive it
    // themselves and a plain sleep would leave it standing. With 2 ms between rounds, the default
    // 10 s allows at most about 5,000 ticks. On a timeout pred is asked once more after the limit,
    // so it must bear repeated calls.
    template <class Pred>
    bool run_until(Pred pred, std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            hs->tick();
            if (pred()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return pred();
    }
};

// True for any final state, good or bad, so a refused client ends the wait early instead of using
// up the limit. The caller must check which state it was.
bool settled(RemoteClient& c) {
    c.poll();
    return c.connected() || std::holds_alternative<ConnRejected>(c.state) || c.lost();
}

std::string rejection(const RemoteClient& c) {
    if (auto* r = std::get_if<ConnRejected>(&c.state)) return r->reason;
    return c.connected() ? "connected" : "no answer";
}

TEST(LanHost, SignedJoinWithPinnedOperatorAndGuestRefused) {
    LanHost host;
    ASSERT_TRUE(host.hs);
    fixtures::TempDir id_dir;
    const nostr::Keys op = nostr::generate_keys();
    auto identity = server_identity::store::generate_runtime(id_dir.path).value();
    const auto now = static_cast<std::uint64_t>(telemetry_now());
    // Runs from 100 before now to 1000 after, so it is current during the join. It is stored first
    // because the host then gets a copy of identity as it stands.
    ASSERT_TRUE(identity.store_attestation(
        id_dir.path, fixtures::make_attestation(op, identity.runtime_keys.pubkey, now - 100, now + 1000)));
    host.hs->admin.identity = identity;

    const nostr::Keys player = nostr::generate_keys();
    auto client = RemoteClient::connect_quic_authed(host.address(), "ignored", signer_for(player),
                                                    nostr::npub_encode(op.pubkey));
    ASSERT_TRUE(client);
    host.run_until([&] { return settled(**client); });
    ASSERT_TRUE((*client)->connected()) << rejection(**client);
    EXPECT_EQ((*client)->verified_operator, nostr::npub_encode(op.pubkey));

    auto guest = RemoteClient::connect_quic(host.address(), "Guest", std::nullopt);
    ASSERT_TRUE(guest);
    host.run_until([&] { return settled(**guest); });
    EXPECT_EQ(rejection(**guest), "This server requires sign-in (verified Varnet identity).");
}

// A machine in the middle terminates QUIC with its own certificate and relays
// the real server's proof: the proof was made for another certificate.
TEST(LanHost, ProofForAnotherCertificateIsRefused) {
    fixtures::TempDir dir;
    const nostr::Keys op = nostr::generate_keys();
    auto identity = server_identity::store::generate_runtime(dir.path).value();
    ASSERT_TRUE(identity.store_attestation(dir.path,
                                           fixtures::make_attestation(op, identity.runtime_keys.pubkey, 100, 200)));
    const std::vector<std::uint8_t> nonce(32, 7);
    CertificateDigest real{}, relay{};
    real.fill(1);
    relay.fill(2);
    const auto context = server_identity::SERVER_IDENTITY_CONTEXT;
    const auto proof = server_identity::proof::identity_proof(
        identity, certificate_bound_nonce(nonce, real),
        std::span(reinterpret_cast<const std::uint8_t*>(context.data()), context.size()));
    const auto pinned = nostr::npub_encode(op.pubkey);
    using Kind = IdentityVerdict::Kind;
    // The two checks differ only in the digest bound into the nonce. The first is the control: the
    // pin, the attestation and the time 150, inside 100 to 200, all pass, so the refusal after it
    // comes from the certificate alone.
    EXPECT_EQ(remote_client::identity_module_check(pinned, proof, certificate_bound_nonce(nonce, real), 150).kind,
              Kind::Verified);
    EXPECT_EQ(remote_client::identity_module_check(pinned, proof, certificate_bound_nonce(nonce, relay), 150).kind,
              Kind::Refused);
}

// A herd around the host is far more than one datagram holds: every mob must
// still reach the joined player's mirror, and leave it again on despawn.
TEST(LanHost, HundredMobsNearTheHostReachTheJoinedPlayer) {
    LanHost host;
    ASSERT_TRUE(host.hs);
    EntityStore& store = host.hs->server.sim.entities;
    // Turned off, and the mobs already there removed, so that the mirror can reach exactly the 100
    // placed below.
    host.hs->server.sim.world.mobs_enabled = false;
    for (Entity e : store.collect<MobKind>()) store.despawn(e);
    const auto at = host.hs->server.players[0].position;
    // A 10 by 10 grid one block apart, with offsets from -5 to 4 on both axes; even numbers are
    // sheep and odd ones fish, 50 of each. Mob 37 is a fish at x + 2, z - 2.
    for (int i = 0; i < 100; ++i)
        spawn_mob(store, i % 2 ? MobType::Fish : MobType::Sheep,
                  {at[0] + static_cast<float>(i % 10) - 5, at[1], at[2] + static_cast<float>(i / 10) - 5});

    auto client = RemoteClient::connect_quic_authed(host.address(), "ignored", signer_for(nostr::generate_keys()),
                                                    std::nullopt);
    ASSERT_TRUE(client);
    RemoteEntities mirror;
    auto take = [&] {
        RemoteClient& c = **client;
        c.poll();
        // The exchange empties the client's lists as they are read, so each spawn, update and
        // despawn is applied once although take runs every round.
        mirror.apply(std::exchange(c.spawns, {}), std::exchange(c.updates, {}), std::exchange(c.despawns, {}));
    };
    ASSERT_TRUE(host.run_until([&] { take(); return mirror.mobs.size() == 100; }, 20s))
        << mirror.mobs.size() << " mobs, " << rejection(**client);
    std::size_t fish = 0;
    for (const auto& [id, mob] : mirror.mobs) fish += mob.kind == MobType::Fish;
    EXPECT_EQ(fish, 50u) << "kinds past the cart keep their own";

    for (Entity e : store.collect<MobKind>()) store.despawn(e);
    EXPECT_TRUE(host.run_until([&] { take(); return mirror.mobs.empty(); }, 10s));
}

TEST(LanHost, FifthRemotePlayerWaitsForALeave) {
    LanHost host;
    ASSERT_TRUE(host.hs);
    test::LogCapture log("morvatel_engine::hosted_server");
    std::vector<std::unique_ptr<QuicClientTransport>> players;
    for (int i = 0; i < 4; ++i) {
        auto c = connect_quic(host.address());
        ASSERT_TRUE(c);
        players.push_back(std::move(*c));
    }
    // The count includes the local player: 1 + 4 = 5.
    ASSERT_TRUE(host.run_until([&] { return host.hs->session_count() == 5; }));
    auto fifth = connect_quic(host.address());
    ASSERT_TRUE(host.run_until([&] { return (*fifth)->ended(); }));
    EXPECT_FALSE((*fifth)->handshake_done());
    EXPECT_EQ(log.count_containing("Rejecting connection — server full"), 1u);

    players[0]->send_to_server(single_byte_message(PacketType::Leave));
    players[0].reset();
    // This counter leaves out the local player: 4 - 1 = 3. Without the wait, the next client could
    // dial before the place is free and be refused like the fifth.
    ASSERT_TRUE(host.run_until([&] { return host.hs->endpoint.accept_shared->connected.load() == 3; }));
    auto next = connect_quic(host.address());
    EXPECT_TRUE(host.run_until([&] { return (*next)->handshake_done(); }));
}

TEST(LanHost, VanishedPlayerLeavesTheGame) {
    LanHost host;
    ASSERT_TRUE(host.hs);
    QuicOptions quick;
    // QUIC applies the shorter of the idle timeouts the two ends advertise, so one second set on
    // the client also shortens how long the host waits for a silent peer.
    quick.idle_timeout = 1s;
    auto c = connect_quic(host.address(), quick);
    ASSERT_TRUE(host.run_until([&] { return host.hs->session_count() == 2; }));
    (*c)->vanish();
    EXPECT_TRUE(host.run_until([&] { return host.hs->session_count() == 1; }, 35s));
    EXPECT_EQ(host.hs->endpoint.accept_shared->connected.load(), 0u);
}

TEST(LanHost, SecondHostOnThePortFailsAndSaysSo) {
    LanHost host;
    ASSERT_TRUE(host.hs);
    auto second = HostedServer::start(1, "lan2", 5, 4, false, host.port, 1);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("Failed to create QUIC endpoint"), std::string::npos) << second.error();
}

// The announcement goes to the whole LAN, so it is watched only inside a
// private network namespace whose LAN is a veth pair of its own.
TEST(LanHost, AnnouncesItselfOnceASecond) {
    // The test runs in two roles. Without the variable it starts its own binary again in a new
    // network namespace with the variable set; that child takes this branch, listens, and reports
    // through its exit status.
    if (std::getenv("MORVATEL_PRIVATE_LAN")) {
        LanHost host;
        ASSERT_TRUE(host.hs);
        host.hs->endpoint.broadcaster.emplace(host.port);
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(DISCOVERY_PORT);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        std::vector<ServerAnnouncePacket> heard;
        // At one announcement a second, 2.5 s holds two or three: at 0, 1 and 2 s if the first
        // goes out at once, at 1 and 2 s if it comes after a second.
        const auto end = Clock::now() + 2500ms;
        while (Clock::now() < end) {
            host.hs->tick();
            std::uint8_t buf[512];
            while (true) {
                auto n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                // An empty queue gives -1 and ends the inner loop. A datagram of one byte or none
                // ends it too, as the body starts after the first byte.
                if (n <= 1) break;
                auto p = decode_body<ServerAnnouncePacket>(std::span(buf + 1, static_cast<std::size_t>(n - 1)), 512);
                if (p) heard.push_back(*p);
            }
            std::this_thread::sleep_for(50ms);
        }
        ::close(fd);
        ASSERT_GE(heard.size(), 2u);
        EXPECT_LE(heard.size(), 3u);
        EXPECT_EQ(heard[0].port, host.port);
        EXPECT_EQ(heard[0].name, "lan");
        EXPECT_EQ(heard[0].max_players, 5);
        return;
    }
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no private network namespace here";
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // A new namespace starts with loopback down, so lo is raised for the host's own address, and
    // the default route through the veth pair gives broadcasts a way out. exec puts the test
    // binary in the shell's place, so its exit status reaches std::system.
    const std::string cmd =
        "unshare -rn sh -c 'ip link set lo up && ip link add v0 type veth peer name v1 && "
        "ip addr add 10.77.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up && ip route add default dev v0 && "
        "MORVATEL_PRIVATE_LAN=1 exec \"" + std::string(self) +
        "\" --gtest_filter=LanHost.AnnouncesItselfOnceASecond' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(LanHost, StoppingEndsTheAcceptThreadPromptly) {
    LanHost host;
    ASSERT_TRUE(host.hs);
    const auto start = Clock::now();
    // Destroying the server here puts its whole shutdown inside the measured time and leaves
    // nothing for the end of the scope.
    host.hs.reset();
    EXPECT_LT(Clock::now() - start, 1200ms);
}

}  // namespace
}  // namespace morvatel
