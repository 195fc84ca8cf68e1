// Keys that stay the same from run to run, so a finding replays.
#pragma once

#include <cstdint>

#include "nostr/event.hpp"
#include "nostr/keys.hpp"

namespace morvatel::fuzz {

inline const nostr::Keys& fixed_keys(std::uint8_t fill) {
    static nostr::Keys keys[4];
    static bool made[4] = {};
    auto& k = keys[fill & 3];
    if (!made[fill & 3]) {
        nostr::Bytes32 secret;
        secret.fill(static_cast<std::uint8_t>(0x11 * ((fill & 3) + 1)));
        k = *nostr::keys_from_secret(secret);
        made[fill & 3] = true;
    }
    return k;
}

// Signed with no auxiliary randomness (the game's signer draws some), so a
// seed written twice comes out the same.
inline nostr::Event fixed_sign(const nostr::UnsignedEvent& draft, const nostr::Keys& keys) {
    nostr::Event e{nostr::event_id(keys.pubkey, draft.created_at, draft.kind, draft.tags, draft.content),
                   keys.pubkey, draft.created_at, draft.kind, draft.tags, draft.content, {}};
    e.sig = *nostr::schnorr_sign(keys.secret, e.id);
    return e;
}

}  // namespace morvatel::fuzz
