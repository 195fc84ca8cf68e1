// The signed-in player's remote-signer session on disk, the process-wide
// owner key, and the texts signer failures are shown with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/error.hpp"
#include "identity/varnet/native_identity.hpp"
#include "nostr/nip46.hpp"

namespace morvatel::varnet {

struct SignerNotSignedIn {};
struct SignerTimedOut {};
struct SignerDeclined {};
struct SignerOther {
    std::string text;
};
using SignerError = std::variant<SignerNotSignedIn, SignerTimedOut, SignerDeclined, SignerOther>;

std::string signer_error_text(const SignerError& e);
// Time-out words win over refusal words; anything else is shown as it came.
SignerError classify_signer_error(std::string_view text);
// Session errors by kind: bad links and keys are shown, signer replies classified.
SignerError signer_error_of(const nostr::Nip46Error& e);

// The signed-in player's key (hex), or none for a guest.
void set_owner_pubkey(std::optional<std::string> key);
std::optional<std::string> current_owner_pubkey();

// Each sign-out starts a new sign-in epoch; an attempt started in an older one
// writes nothing when it finishes.
std::uint64_t signin_epoch();

// Writes the session (0600 from the first byte) and then the identity file,
// and publishes the key; both under one lock. Refused when the player signed
// out since `epoch`: "sign-in abandoned: signed out meanwhile".
Result<std::string> complete_sign_in(const nostr::PersistedSession& session, std::string_view pubkey_hex,
                                     std::uint64_t epoch, const std::filesystem::path& profile_dir = PROFILE_DIR);

// The stored session, none without a session file, or why it cannot be used.
Result<std::optional<nostr::BunkerSession>> restore_signer(const std::filesystem::path& profile_dir = PROFILE_DIR,
                                                           std::chrono::milliseconds timeout = nostr::SIGNER_TIMEOUT);

Result<nostr::BunkerSession> pair(std::string_view link, std::chrono::milliseconds timeout = nostr::SIGNER_TIMEOUT);

// Clears the owner key, ends the sign-in epoch and removes both files.
Status sign_out_player(const std::filesystem::path& profile_dir = PROFILE_DIR);

}  // namespace morvatel::varnet
