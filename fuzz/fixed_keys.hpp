// Keys that stay the same from run to run, so a finding replays.
#pragma once

#include <cstdint>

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

}  // namespace morvatel::fuzz
