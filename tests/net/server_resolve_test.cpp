/*
 * Resolves an operator's public name to the endpoints of its server. The chain has two links: the
 * operator's key signs an attestation that names a runtime key, and the runtime key signs a card
 * that lists endpoints. The first tests hand such events as text to the parsing and choosing code;
 * the later ones put them on a loopback relay or face a socket that never answers.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/encoding.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "net/server_resolve.hpp"
#include "nostr/bech32.hpp"
#include "nostr/event.hpp"
#include "nostr/support/loopback_relay.hpp"

namespace morvatel {
namespace {

using namespace server_resolve;
using namespace std::chrono_literals;

// An operator, the runtime key it delegated, and events as a relay holds them.
struct Operator {
    nostr::Keys op = nostr::generate_keys();
    nostr::Keys runtime = nostr::generate_keys();
    std::string hex() const { return hex_encode(op.pubkey); }
    std::string npub() const { return nostr::npub_encode(op.pubkey); }

    // The d tag holds the delegated runtime key in hex, and the operator's own key signs; the card
    // below is signed by the runtime key instead.
    std::string attestation(std::uint64_t at, const std::string& runtime_hex) const {
        return nostr::event_to_json(nostr::sign_event({at, ATTESTATION_KIND, {{"d", runtime_hex}}, ""}, op));
    }
    std::string card(std::uint64_t at, nostr::Tags tags) const {
        return nostr::event_to_json(nostr::sign_event({at, CARD_KIND, std::move(tags), ""}, runtime));
    }
};

TEST(ServerResolve, CardsAndAttestationsAsTheyAreRead) {
    Operator o;
    const std::string runtime = hex_encode(o.runtime.pubkey);
    const std::string other = hex_encode(nostr::generate_keys().pubkey);
    struct Case {
        const char* what;
        std::vector<std::string> attestations;
        std::vector<std::string> cards;
        std::optional<ResolveError> error;
    } cases[] = {
        {"newest attestation wins wherever it stands",
         {o.attestation(200, runtime), o.attestation(100, other)},
         {o.card(5, {{"op", o.hex()}, {"endpoint", "ws://a/ws"}})},
         std::nullopt},
        {"newest attestation names another key", {o.attestation(100, runtime), o.attestation(200, other)},
         {o.card(5, {{"op", o.hex()}, {"endpoint", "ws://a/ws"}})}, ResolveError::NoCard},
        {"no attestation", {}, {}, ResolveError::NoAttestation},
        {"first op tag names another operator",
         {o.attestation(1, runtime)},
         {o.card(5, {{"op", other}, {"op", o.hex()}, {"endpoint", "ws://a/ws"}})},
         ResolveError::OperatorMismatch},
        {"card without endpoint", {o.attestation(1, runtime)}, {o.card(5, {{"op", o.hex()}})}, ResolveError::NoEndpoint},
    };
    for (const auto& c : cases) {
        // In the first case the runtime key's attestation has time 200 and the other key's 100, so
        // it wins though listed first. The second case swaps the times, and the same card no
        // longer counts, as its signer is not the key attested last.
        auto r = resolve_from_raw(o.hex(), o.npub(), parse_raw_events(c.attestations), parse_raw_events(c.cards));
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.server.has_value(), !c.error) << c.what;
    }

    // Repeated endpoint tags add up in their order, even with another tag between. The first
    // players tag has one number, so the current count is 3 and the maximum stays 0; the second
    // tag changes neither.
    auto full = resolve_from_raw(
        o.hex(), o.npub(), parse_raw_events({o.attestation(1, runtime)}),
        parse_raw_events({o.card(5, {{"op", o.hex()}, {"endpoint", "ws://a/ws"}, {"name", "Hill"}, {"endpoint", "ws://b/ws"},
                                     {"players", "3"}, {"players", "+3", "x"}, {"protocol", "58"}})}));
    ASSERT_TRUE(full.server);
    EXPECT_EQ(full.server->endpoints, (std::vector<std::string>{"ws://a/ws", "ws://b/ws"}));
    EXPECT_EQ(full.server->name, "Hill");
    EXPECT_EQ(full.server->players_cur, 3);
    EXPECT_EQ(full.server->players_max, 0);
    EXPECT_EQ(full.server->protocol, 58u);
}

TEST(ServerResolve, UnreadableEventsAreDropped) {
    // In order: a kind above 65535, no pubkey, a number inside a tag, a repeated key, and text
    // after the object. Only the last one is kept, and its missing created_at reads as 0.
    const std::vector<std::string> texts = {
        R"({"pubkey":"aa","kind":70000})",
        R"({"kind":1})",
        R"({"pubkey":"aa","tags":[["d",5]]})",
        R"({"pubkey":"aa","pubkey":"bb"})",
        R"({"pubkey":"aa"} x)",
        R"({"pubkey":"aa","kind":30420})",
    };
    auto events = parse_raw_events(texts);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].created_at, 0u);
}

TEST(ServerResolve, OnTheLoopbackRelay) {
    testing::LoopbackRelay relay;
    Operator o;
    const std::string runtime = hex_encode(o.runtime.pubkey);
    // The relay has to accept each event before the resolver asks. The attestation for an
    // unrelated key is older, so the newer one must be chosen.
    for (const auto& e : {o.attestation(100, hex_encode(nostr::generate_keys().pubkey)), o.attestation(200, runtime),
                          o.card(5, {{"op", o.hex()}, {"endpoint", "ws://127.0.0.1:1/ws"}, {"name", "Hill"}})})
        ASSERT_EQ(server_identity::admin_relay::publish_event(relay.url(), e, 2s)->status,
                  server_identity::PublishStatus::Accepted);

    auto found = resolve_by_npub(o.npub(), {relay.url()});
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->endpoints.front(), "ws://127.0.0.1:1/ws");
    EXPECT_EQ(found->operator_npub, o.npub());

    Operator stranger;
    auto missing = resolve_by_npub(stranger.npub(), {relay.url()});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "could not resolve " + stranger.npub() + " on any relay");

    // A broken checksum is caught before any connection.
    const auto asked = relay.received().size();
    std::string broken = o.npub();
    // Swaps the last character for another from the bech32 alphabet, so length and letters stay
    // valid and just the checksum fails.
    broken.back() = broken.back() == 'q' ? 'p' : 'q';
    auto bad = resolve_by_npub(broken, {relay.url()});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("bad operator npub: ")) << bad.error();
    EXPECT_EQ(relay.received().size(), asked);
}

TEST(ServerResolve, ARelayThatNeverAnswersIsCutAtTheWindow) {
    // This socket listens but the test never calls accept: the kernel completes the TCP connection
    // by itself, and the WebSocket handshake then waits for an answer that does not come.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(fd, 4);
    // Binding to port 0 lets the system choose a port, and getsockname writes it back into a.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string url = "ws://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    const auto start = std::chrono::steady_clock::now();
    auto r = resolve_by_npub(Operator{}.npub(), {url}, 300ms);
    EXPECT_FALSE(r);
    // The window is 300 ms; the bound of 2 s leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ::close(fd);
}

}  // namespace
}  // namespace morvatel
