// Joins signed as the player: the stored remote-signer session signs each
// server's challenge on a worker of its own.
#pragma once

#include <optional>

#include "common/error.hpp"
#include "net/remote_client.hpp"
#include "nostr/nip46.hpp"

namespace morvatel {

// Signs the join event for the challenge and the origin dialled; a failure
// arrives as the signer error's text.
JoinSigner native_join_sign_driver(nostr::BunkerSession session);

// The signer for a join from the lobby: none for a guest (no stored session),
// or why the stored session cannot be used.
Result<std::optional<JoinSigner>> join_signer_from_profile();

}  // namespace morvatel
