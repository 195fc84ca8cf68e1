// The files that hold who the player or the server is: the player's stored
// identity and signer session, the server's runtime key and attestation, and
// the mailbox key. The first byte picks the file.
#include "identity/server_identity/store.hpp"
#include "identity/varnet/native_identity.hpp"
#include "mailbox/store.hpp"
#include "nostr/nip46.hpp"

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
