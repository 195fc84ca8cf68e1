// The files that hold who the player or the server is: the player's stored
// identity and signer session, the server's runtime key and attestation, and
// the mailbox key. The first byte picks the file.
#include "common/encoding.hpp"
#include "identity/server_identity/pairing.hpp"
#include "identity/server_identity/store.hpp"
#include "identity/varnet/native_identity.hpp"
#include "mailbox/store.hpp"
#include "nostr/nip46.hpp"

#include "fixed_keys.hpp"
#include "fuzz_target.hpp"
#include "scratch_folder.hpp"

namespace {

// A fixed runtime key, so the attestation seeds (signed for it) read past the
// key check.
constexpr std::string_view RUNTIME_KEY =
    "{\"secret_key_hex\":\"0101010101010101010101010101010101010101010101010101010101010101\"}";

}  // namespace

MORVATEL_FUZZ_TARGET(identity_files) {
    if (size == 0) return 0;
    const std::uint8_t* rest = data + 1;
    std::size_t n = size - 1;
    switch (data[0] % 5) {
        case 0: (void)morvatel::varnet::parse_identity_file(morvatel::fuzz::as_text(rest, n)); break;
        case 1: (void)morvatel::nostr::persisted_from_json(morvatel::fuzz::as_text(rest, n)); break;
        case 2: {
            auto dir = morvatel::fuzz::fresh_folder("server");
            morvatel::fuzz::write_bytes(dir / morvatel::server_identity::RUNTIME_KEY_FILE, rest, n);
            (void)morvatel::server_identity::store::load(dir);
            break;
        }
        case 3: {
            auto dir = morvatel::fuzz::fresh_folder("server");
            morvatel::fuzz::write_bytes(dir / morvatel::server_identity::RUNTIME_KEY_FILE,
                                        reinterpret_cast<const std::uint8_t*>(RUNTIME_KEY.data()), RUNTIME_KEY.size());
            morvatel::fuzz::write_bytes(dir / morvatel::server_identity::ATTESTATION_FILE, rest, n);
            (void)morvatel::server_identity::store::load(dir);
            break;
        }
        default: {
            auto dir = morvatel::fuzz::fresh_folder("mailbox-key");
            morvatel::fuzz::write_bytes(dir / "mailbox_key.json", rest, n);
            (void)morvatel::native_mailbox::key::load_or_mint(dir / "mailbox_key.json");
            break;
        }
    }
    return 0;
}

// The runtime key file is written only with a fresh random key, so its seed
// stays the hand-made one that the attestation below is signed for.
MORVATEL_FUZZ_SEEDS(identity_files) {
    using morvatel::fuzz::picked;
    namespace si = morvatel::server_identity;
    const auto& op = morvatel::fuzz::fixed_keys(0);
    const std::string op_hex = morvatel::hex_encode(op.pubkey);

    morvatel::nostr::Bytes32 runtime_secret;
    runtime_secret.fill(1);
    si::ServerIdentity server{*morvatel::nostr::keys_from_secret(runtime_secret), std::nullopt};
    auto tags = si::pairing::attestation_tags(server.runtime_keys.pubkey, 1700000000,
                                              si::pairing::valid_until(1700000000, 365), "Fuzz server",
                                              std::string("play.example.com"));
    auto attestation = morvatel::fuzz::fixed_sign({1700000000, si::ATTESTATION_KIND, std::move(tags), ""}, op);
    auto dir = morvatel::fuzz::fresh_folder("server-seed");
    if (!server.store_attestation(dir, attestation)) return {};

    morvatel::nostr::Bytes32 mailbox_secret;
    mailbox_secret.fill(2);
    const morvatel::nostr::PersistedSession session{
        morvatel::hex_encode(morvatel::fuzz::fixed_keys(1).secret.bytes),
        "bunker://" + op_hex + "?relay=wss%3A%2F%2Frelay.example"};
    return {{"identity", picked(0, morvatel::varnet::identity_file_text(op_hex))},
            {"session", picked(1, morvatel::nostr::persisted_to_json(session))},
            {"attestation", picked(3, morvatel::fuzz::read_text(dir / si::ATTESTATION_FILE))},
            {"mailbox_key", picked(4, morvatel::native_mailbox::key::encode(mailbox_secret))}};
}
