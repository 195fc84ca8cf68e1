// The server identity proof: built by the server, judged by the client.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "identity/server_identity/proof.hpp"
#include "nostr/bech32.hpp"

using namespace morvatel;
using namespace morvatel::server_identity;
using Kind = ServerIdentityCheck::Kind;

namespace {

// An operator key and a server whose runtime key that operator has attested. The window of 100 to
// 200 can be this small because the tests pass the current time as an argument and do not read the
// clock.
struct Paired {
    fixtures::TempDir dir;
    nostr::Keys op = nostr::generate_keys();
    ServerIdentity id;
    Paired(std::uint64_t from = 100, std::uint64_t until = 200) {
        id = store::generate_runtime(dir.path).value();
        // A gtest ASSERT cannot be used in a constructor, as it returns from the function, so this
        // is an EXPECT. The tests go on with this same object and do not load it again.
        EXPECT_TRUE(id.store_attestation(dir.path, fixtures::make_attestation(op, id.runtime_keys.pubkey, from, until)));
    }
    std::string npub() const { return nostr::npub_encode(op.pubkey); }
};

// Two fill values stand for two joins; the same value gives the same 32 bytes.
std::vector<std::uint8_t> nonce(std::uint8_t fill) { return std::vector<std::uint8_t>(32, fill); }

// The client's check takes no context argument, so the server has to sign with this agreed
// constant for a proof to pass.
std::optional<ServerIdentityProof> prove(const ServerIdentity& id, const std::vector<std::uint8_t>& n) {
    return proof::identity_proof(id, n, as_bytes(SERVER_IDENTITY_CONTEXT));
}

// Builds the whole expected result, so a comparison covers both the kind and the exact reason
// text.
ServerIdentityCheck refused(std::string_view why) { return {Kind::Refused, "server identity check failed: " + std::string(why)}; }

}  // namespace

TEST(IdentityProof, AcceptedReplayedAndExpired) {
    Paired s;
    auto p = prove(s.id, nonce(1));
    ASSERT_TRUE(p);
    EXPECT_EQ(p, prove(s.id, nonce(1)));  // deterministic per nonce

    EXPECT_EQ(proof::evaluate_server_identity(s.npub(), p, nonce(1), 150), (ServerIdentityCheck{Kind::Verified, s.npub()}));
    // The end of the window is inclusive: 200 still passes and 201 does not. Too early and too
    // late share one reason.
    EXPECT_EQ(proof::evaluate_server_identity(s.npub(), p, nonce(1), 200).kind, Kind::Verified);
    // A proof captured from one join does not pass on a later join's nonce.
    EXPECT_EQ(proof::evaluate_server_identity(s.npub(), p, nonce(2), 150), refused("BadChallengeSig"));
    EXPECT_EQ(proof::evaluate_server_identity(s.npub(), p, nonce(1), 201), refused("AttestationInvalid"));
    EXPECT_EQ(proof::evaluate_server_identity(s.npub(), p, nonce(1), 99), refused("AttestationInvalid"));

    // Without a pin nothing is looked at; with one, a missing proof is refused.
    ServerIdentityProof forged{"not json", {}};
    // No proof, a good proof and one that cannot be parsed all give the same answer without a pin,
    // so a bad proof must not turn an unpinned join into a refusal.
    for (const auto& offered : {std::optional<ServerIdentityProof>{}, p, std::optional(forged)})
        EXPECT_EQ(proof::evaluate_server_identity(std::nullopt, offered, nonce(1), 150).kind, Kind::Unpinned);
    EXPECT_EQ(proof::evaluate_server_identity(s.npub(), std::nullopt, nonce(1), 150),
              (ServerIdentityCheck{Kind::Refused, std::string(NO_PROOF_REASON)}));

    // A server without attestation offers nothing.
    fixtures::TempDir bare;
    EXPECT_FALSE(prove(store::generate_runtime(bare.path).value(), nonce(1)));
}

// When several things are wrong the first failing check names the reason, so these cases fix the
// order as well as the outcome.
TEST(IdentityProof, RefusalOrder) {
    Paired s;
    auto p = *prove(s.id, nonce(1));
    const std::string other_op = nostr::npub_encode(nostr::generate_keys().pubkey);

    // The signature is one byte short of 64. With the wrong operator pinned the mismatch is
    // reported first; with the right one the length shows up as Malformed.
    auto short_sig = p;
    short_sig.signature.resize(63);
    EXPECT_EQ(proof::evaluate_server_identity(other_op, short_sig, nonce(1), 150), refused("OperatorMismatch"));
    EXPECT_EQ(proof::evaluate_server_identity(s.npub(), short_sig, nonce(1), 150), refused("Malformed"));

    std::string upper = s.npub();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The pin is compared as exact text. Bech32 allows an all upper-case form of the same key, but
    // that form is refused here, and so is a leading space.
    EXPECT_EQ(proof::evaluate_server_identity(upper, p, nonce(1), 150), refused("OperatorMismatch"));
    EXPECT_EQ(proof::evaluate_server_identity(" " + s.npub(), p, nonce(1), 150), refused("OperatorMismatch"));

    // Works on a copy of the good proof and swaps the attestation alone, so the challenge
    // signature still belongs to the first server.
    auto with_attestation = [&](const nostr::Event& e) {
        auto q = p;
        q.attestation = nostr::event_to_json(e);
        return q;
    };
    // Sixty-four f digits have the right shape but exceed the secp256k1 field prime, so they name
    // no public key. That counts as an invalid attestation, while the 63 digits of the next case
    // count as malformed.
    auto not_a_point = fixtures::make_attestation(s.op, s.id.runtime_keys.pubkey, 100, 200, [](auto& d) {
        d.tags[0][1] = std::string(64, 'f');
    });
    auto short_d = fixtures::make_attestation(s.op, s.id.runtime_keys.pubkey, 100, 200, [](auto& d) {
        d.tags[0][1].pop_back();
    });
    EXPECT_EQ(proof::evaluate_server_identity(s.npub(), with_attestation(not_a_point), nonce(1), 150),
              refused("AttestationInvalid"));
    EXPECT_EQ(proof::evaluate_server_identity(s.npub(), with_attestation(short_d), nonce(1), 150), refused("Malformed"));
    EXPECT_EQ(proof::evaluate_server_identity(s.npub(), ServerIdentityProof{"{", p.signature}, nonce(1), 150),
              refused("Malformed"));

    // Another server's valid proof under the same operator fails on the signature.
    Paired twin;
    // This attestation is genuine, in date and from the pinned operator, but it names the twin's
    // runtime key. The signature was made with the first server's key, so only the challenge check
    // can catch the mix.
    auto twin_att = fixtures::make_attestation(s.op, twin.id.runtime_keys.pubkey, 100, 200);
    EXPECT_EQ(proof::evaluate_server_identity(s.npub(), with_attestation(twin_att), nonce(1), 150),
              refused("BadChallengeSig"));
}

TEST(IdentityProof, NonceText) {
    // Two hex digits make one byte, in either case. Empty text is refused and not read as a nonce
    // of no bytes; odd lengths and other letters fail as well.
    EXPECT_EQ(proof::decode_nonce("0aFF"), (std::vector<std::uint8_t>{0x0a, 0xff}));
    for (std::string_view bad : {"", "a", "abc", "zz"}) EXPECT_FALSE(proof::decode_nonce(bad)) << bad;
}
