/*
 * Checks who may join a hosted server and how a player leaves it. The first tests call the access
 * decision and the loaders of the list files directly. The rest drive a real HostedServer through
 * in-process channels: connect() delivers a challenge, a join answers it, and the next tick()
 * handles what was sent. Slots follow the order of connection from 0, and the tests find sessions
 * by that number. Nothing sent by a client takes effect before a tick, so each check comes after
 * one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "common/encoding.hpp"
#include "fixtures.hpp"
#include "identity/varnet/auth_event.hpp"
#include "nostr/bech32.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"
#include "server/access_policy.hpp"
#include "server/hosted_server.hpp"
#include "common/process_settings.hpp"

namespace morvatel {
namespace {

using namespace std::chrono_literals;

// A key filled with one byte is enough for the list tests, which compare keys and sign nothing.
// The join tests use generated keys instead.
PublicKey key_of(std::uint8_t b) {
    PublicKey k{};
    k.fill(b);
    return k;
}

// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller reads it back.
void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// 255 admits and the other codes name the reason for refusal. The blocklist is asked first, so it
// wins over the allowlist. A guest has no key to look up and is refused with 2 as soon as sign-in
// is required or an allowlist exists. A signed-in key missing from a non-empty allowlist gets 1.
TEST(AccessPolicy, DecisionTable) {
    const PublicKey a = key_of(1), b = key_of(2);
    struct Case {
        std::optional<PublicKey> key;
        std::vector<PublicKey> block, allow;
        bool signin;
        std::uint8_t code;
    };
    const Case cases[] = {
        {a, {a}, {a}, false, 0},     // on both lists: blocked wins
        {a, {}, {}, false, 255},     // open server
        {std::nullopt, {}, {}, false, 255},
        {std::nullopt, {a}, {}, false, 255},  // guests never meet the blocklist
        {std::nullopt, {}, {a}, false, 2},
        {std::nullopt, {}, {}, true, 2},
        {b, {}, {a}, false, 1},
        {a, {}, {a}, true, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(access_policy::decide_access(c.key, c.block, c.allow, c.signin), c.code);
    EXPECT_EQ(access_policy::reject_reason(0), "You are blocked from this server.");
    EXPECT_EQ(access_policy::reject_reason(1), "Your npub is not on this server's allowlist.");
    // 7 is not among the codes in the table. It gets the sign-in text.
    EXPECT_EQ(access_policy::reject_reason(7), "This server requires sign-in (verified Varnet identity).");
}

TEST(AccessPolicy, AccessFiles) {
    test::TempWorlds worlds;
    auto dir = worlds.dir();
    const PublicKey a = key_of(0xA1), b = key_of(0xB2), c = key_of(0xC3);
    const std::string npub_a = nostr::npub_encode(a);

    // The environment's keys come first; hex and npub forms are one key.
    setenv("MORVATEL_WHITELIST", (npub_a + " , " + hex_encode(b)).c_str(), 1);
    // The settings are a snapshot of the environment, so they must be taken again after the
    // variable is set, and once more after it is removed. Otherwise the two keys would stay in the
    // later checks.
    set_process_settings(settings_from_environment());
    write(dir / "whitelist.txt", "  " + hex_encode(c) + "  \r\n# comment\n\nnot a key\n" + npub_a + "\n");
    auto policy = server_main::load_access_policy({}, dir);
    unsetenv("MORVATEL_WHITELIST");
    set_process_settings(settings_from_environment());
    // The result is a and b from the environment, then c and a from the file. The duplicate stays,
    // spaces and the carriage return are trimmed, and the line that is no key is skipped.
    EXPECT_EQ(policy.allowlist, (std::vector<PublicKey>{a, b, c, a}));
    EXPECT_FALSE(policy.allowlist_unusable);

    // Every entry unparsable: the server must not fall open to everyone.
    write(dir / "whitelist.txt", "# only a comment\nnpub1garbage\n");
    policy = server_main::load_access_policy({}, dir);
    EXPECT_TRUE(policy.allowlist.empty());
    EXPECT_TRUE(policy.allowlist_unusable);
    // A file with nothing but comments asks for no restriction, so it counts like a missing file.
    // Only entries that were all rejected make the list unusable.
    write(dir / "whitelist.txt", "# only comments\n\n");
    EXPECT_FALSE(server_main::load_access_policy({}, dir).allowlist_unusable);
    std::filesystem::remove(dir / "whitelist.txt");
    EXPECT_FALSE(server_main::load_access_policy({}, dir).allowlist_unusable);

    struct SigninCase {
        std::optional<std::string> file;
        std::vector<std::string> args;
        bool on;
    };
    // The file wins over the command line when its content is understood: "false" switches off an
    // option given as 1. Case and surrounding white space do not matter. Without a file, or with
    // unknown content, the option decides.
    const SigninCase signin[] = {
        {" TRUE\n", {}, true},
        {"1", {}, true},
        {"false", {"--require-signin", "1"}, false},
        {"maybe", {"--require-signin", "1"}, true},  // unknown content keeps the option
        {"maybe", {}, false},
        {std::nullopt, {"--require-signin", "True"}, true},
        {std::nullopt, {}, false},
    };
    for (const auto& s : signin) {
        // The file of the previous case has to go first, since a case without one tests its
        // absence.
        std::filesystem::remove(dir / "require_signin");
        if (s.file) write(dir / "require_signin", *s.file);
        EXPECT_EQ(server_main::load_access_policy(s.args, dir).require_signin, s.on) << s.file.value_or("(none)");
    }

    write(dir / "blocklist.txt", "# blocked\n" + hex_encode(b) + "\n");
    EXPECT_EQ(server_main::load_blocklist(dir), std::vector<PublicKey>{b});
}

// A dedicated-style hosted server fed in-process connections.
struct Host {
    // Declared first, so it is built before the server starts and destroyed after it.
    test::TempWorlds worlds;
    std::unique_ptr<HostedServer> hs;
    Sender<std::unique_ptr<ServerTransport>> connect_tx;

    Host() {
        auto started = HostedServer::start(0, "w", 5, 8, true, 0, 1);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(started);
        hs = std::move(*started);
        auto [tx, rx] = make_channel<std::unique_ptr<ServerTransport>>();
        // Replaces the server's source of new connections with a channel, so connect() can hand
        // one over without a network.
        hs->endpoint.new_transports = std::move(rx);
        connect_tx = std::move(tx);
    }

    std::pair<ChannelClientTransport, ChallengePacket> connect() {
        auto pair = make_channel_pair();
        connect_tx.send(std::move(pair.server));
        // One tick lets the server take the connection and send its challenge. The loop then
        // empties the queue, so a test starts with no older messages waiting.
        hs->tick();
        ChallengePacket ch;
        while (auto m = pair.client.try_recv_from_server())
            if ((*m)[0] == static_cast<std::uint8_t>(PacketType::Challenge))
                ch = *decode_body<ChallengePacket>(std::span(*m).subspan(1), 1 << 20);
        return {std::move(pair.client), ch};
    }
};

// The signed event covers this connection's challenge and origin and the current time, so it
// answers that one challenge and cannot stand in for another.
Message signed_join(const ChallengePacket& ch, const nostr::Keys& keys) {
    JoinRequestPacket req;
    req.nonce = std::string(64, 'a');
    req.auth_event = varnet::auth_wire_from_event(
        nostr::sign_event(varnet::auth_event_draft(ch.challenge, ch.origin, telemetry_now()), keys));
    return serialize_packet(PacketType::JoinRequest, req);
}

// Without an auth_event the join is a guest's, whatever name it gives.
Message guest_join(const std::string& name) {
    JoinRequestPacket req;
    req.name = name;
    return serialize_packet(PacketType::JoinRequest, req);
}

// Empties the queue and drops other messages, so a second call on the same client sees only
// rejects sent since the first.
std::vector<std::string> rejects(ClientTransport& c) {
    std::vector<std::string> out;
    while (auto m = c.try_recv_from_server())
        if ((*m)[0] == static_cast<std::uint8_t>(PacketType::JoinReject))
            out.push_back(decode_body<JoinRejectPacket>(std::span(*m).subspan(1), 1 << 20)->reason);
    return out;
}

TEST(AccessPolicy, JoinRejectsByPolicyAndChallenge) {
    Host host;
    const nostr::Keys blocked = nostr::generate_keys(), outsider = nostr::generate_keys(),
                      member = nostr::generate_keys();
    host.hs->admin.blocklist = {blocked.pubkey};
    // The blocked key is on both lists to show through a real join that the blocklist wins.
    host.hs->admin.allowlist = {member.pubkey, blocked.pubkey};

    auto [c1, ch1] = host.connect();
    c1.send_to_server(signed_join(ch1, blocked));
    auto [c2, ch2] = host.connect();
    c2.send_to_server(signed_join(ch2, outsider));
    auto [c3, ch3] = host.connect();
    c3.send_to_server(guest_join("Guest"));
    host.hs->tick();
    EXPECT_EQ(rejects(c1), std::vector<std::string>{"You are blocked from this server."});
    EXPECT_EQ(rejects(c2), std::vector<std::string>{"Your npub is not on this server's allowlist."});
    EXPECT_EQ(rejects(c3), std::vector<std::string>{"This server requires sign-in (verified Varnet identity)."});

    // A second join on a connection whose challenge is spent.
    c2.send_to_server(signed_join(ch2, member));
    host.hs->tick();
    // The member is on the allowlist, so the refusal comes from the challenge alone: the
    // outsider's attempt used it up, although that join was rejected.
    EXPECT_EQ(rejects(c2), std::vector<std::string>{"no live challenge for this connection"});

    // The challenge outlived.
    host.hs->sessions.challenges = varnet::ChallengeTable(std::chrono::milliseconds(1), 128);
    auto [c4, ch4] = host.connect();
    // The challenge now lives for 1 ms, so waiting 5 ms makes sure it has expired before the join
    // is handled.
    std::this_thread::sleep_for(5ms);
    c4.send_to_server(signed_join(ch4, member));
    host.hs->tick();
    EXPECT_EQ(rejects(c4), std::vector<std::string>{"no live challenge for this connection"});

    // An allowlist file that could not be used refuses even listed players.
    host.hs->sessions.challenges = varnet::ChallengeTable(std::chrono::seconds(30), 128);
    host.hs->admin.allowlist_unusable = true;
    auto [c5, ch5] = host.connect();
    c5.send_to_server(signed_join(ch5, member));
    host.hs->tick();
    EXPECT_EQ(rejects(c5), std::vector<std::string>{"Your npub is not on this server's allowlist."});
    host.hs->admin.allowlist_unusable = false;
    auto [c6, ch6] = host.connect();
    c6.send_to_server(signed_join(ch6, member));
    host.hs->tick();
    // This is the sixth connection and has slot 5, so the five refused before it have not given
    // their numbers back.
    ASSERT_TRUE(host.hs->session_of(5));
    EXPECT_TRUE(host.hs->session_of(5)->serving());
}

TEST(AccessPolicy, KickEndsTheLiveSlotOfTheKeyAsALeave) {
    Host host;
    test::LogCapture log("morvatel_engine::hosted_server");
    const nostr::Keys player = nostr::generate_keys();
    auto [watcher, wch] = host.connect();
    watcher.send_to_server(guest_join("Watcher"));
    auto [first, ch1] = host.connect();
    first.send_to_server(signed_join(ch1, player));
    auto [second, ch2] = host.connect();
    second.send_to_server(signed_join(ch2, player));
    host.hs->tick();
    // One key plays on one slot: the second join took the player over.
    ASSERT_FALSE(host.hs->session_of(1) && host.hs->session_of(1)->serving());
    ASSERT_TRUE(host.hs->session_of(2) && host.hs->session_of(2)->serving());
    // Both queues are emptied here, so the messages counted below come from the kick and not from
    // the joins.
    while (watcher.try_recv_from_server()) {
    }
    while (second.try_recv_from_server()) {
    }
    std::size_t before = host.hs->endpoint.accept_shared->connected.load();
    // In-process connections do not pass through the listener, so the count is raised by hand. It
    // must then fall by exactly one, from before + 3 to before + 2, although the key had used two
    // slots.
    host.hs->endpoint.accept_shared->connected = before + 3;

    auto dir = host.worlds.dir() / ".identity";
    std::filesystem::create_directories(dir);
    // A line that is no key must not stop the valid one after it from being handled.
    ASSERT_TRUE(hosted_server::append_kick(dir, "# not a key"));
    ASSERT_TRUE(hosted_server::append_kick(dir, nostr::npub_encode(player.pubkey)));
    host.hs->process_pending_kicks(dir);
    EXPECT_FALSE(std::filesystem::exists(dir / "kick"));
    EXPECT_EQ(host.hs->session_of(1), nullptr);
    EXPECT_EQ(host.hs->session_of(2), nullptr);
    // The watcher has another key and keeps its slot.
    EXPECT_NE(host.hs->session_of(0), nullptr);
    EXPECT_EQ(host.hs->endpoint.accept_shared->connected.load(), before + 2);
    // The player gave up slot 1 and was kicked from slot 2, but the others may hear of one
    // departure only.
    std::size_t lefts = 0;
    while (auto m = watcher.try_recv_from_server())
        if ((*m)[0] == static_cast<std::uint8_t>(PacketType::PlayerEvent) &&
            decode_body<PlayerEventPacket>(std::span(*m).subspan(1), 1 << 20)->event == PlayerEventPacket::Kind::Left)
            ++lefts;
    EXPECT_EQ(lefts, 1u);
    // The kicked game is told why, last, before its connection closes.
    std::optional<Message> last;
    while (auto m = second.try_recv_from_server()) last = std::move(m);
    ASSERT_TRUE(last && (*last)[0] == static_cast<std::uint8_t>(PacketType::JoinReject));
    EXPECT_EQ(decode_body<JoinRejectPacket>(std::span(*last).subspan(1), 1 << 20)->reason, KICKED_TEXT);
    EXPECT_EQ(log.count_containing("kick: disconnected slot"), 1u);
    // The queue is gone once read: nothing happens twice.
    host.hs->process_pending_kicks(dir);
    EXPECT_EQ(log.count_containing("kick: disconnected slot"), 1u);
}

TEST(HostedServer, LeaveThenInputAndDoubleLeave) {
    Host host;
    auto [a, cha] = host.connect();
    a.send_to_server(guest_join("A"));
    auto [b, chb] = host.connect();
    b.send_to_server(guest_join("B"));
    host.hs->tick();
    // Set by hand to match the two players, so that the two leaves would show as 0 if both were
    // counted.
    host.hs->endpoint.accept_shared->connected = 2;
    // The loop at the end counts PlayerEvent messages of whatever kind, so those from the joins
    // have to be gone first.
    while (b.try_recv_from_server()) {
    }
    InputPacket in;
    in.sequence = 1;
    in.x = 0.5f;
    in.y = 80;
    in.z = 0.5f;
    in.yaw = 1.25f;
    // The three messages are handled in one tick, in the order sent. The first leave ends the
    // session, the input behind it still reaches the player's record, and the second leave finds
    // nothing more to end.
    a.send_to_server(single_byte_message(PacketType::Leave));
    a.send_to_server(serialize_packet(PacketType::Input, in));
    a.send_to_server(single_byte_message(PacketType::Leave));
    host.hs->tick();
    EXPECT_EQ(host.hs->session_of(0), nullptr);
    EXPECT_EQ(host.hs->server.players[0].yaw, 1.25f) << "the input after the leave still counts";
    EXPECT_EQ(host.hs->endpoint.accept_shared->connected.load(), 1u) << "two leaves count once";
    std::size_t lefts = 0;
    while (auto m = b.try_recv_from_server())
        if ((*m)[0] == static_cast<std::uint8_t>(PacketType::PlayerEvent)) ++lefts;
    EXPECT_EQ(lefts, 1u);
}

}  // namespace
}  // namespace morvatel
