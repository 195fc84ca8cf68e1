// The desktop player's signed-in identity, kept between runs as a public key
// only (the secret stays in the player's signer app), and signing out.
// Depends on nostr (npub texts). Plain functions: any thread may call them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace morvatel::varnet {

// The profile folder is taken relative to the working directory.
inline constexpr std::string_view PROFILE_DIR = "profile";
inline constexpr std::string_view IDENTITY_FILE_NAME = "varnet_identity.json";
inline constexpr std::string_view SESSION_FILE_NAME = "varnet_session.json";

struct SignedInIdentity {
    std::string pubkey_hex;  // 64 hex digits, in the letter case they were stored in
    std::string npub;        // the same key as people see it

    bool operator==(const SignedInIdentity&) const = default;
};

// The key in an identity file: one object naming "pubkey_hex" exactly once
// (other members are skipped) as 64 hex digits. The error says why not.
Result<std::string> parse_identity_file(std::string_view text);
// {"pubkey_hex":"<key>"}, compact.
std::string identity_file_text(std::string_view pubkey_hex);

// The identity cached in the profile folder; none for a guest. A missing file
// is silent; a file that is refused is logged as a warning and counts as none.
std::optional<SignedInIdentity> load_identity(const std::filesystem::path& profile_dir = PROFILE_DIR);

// The npub of 64 hex digits; the text itself when it is not 32 bytes of hex.
std::string npub_of(std::string_view pubkey_hex);

// Forgets this device's sign-in: removes the session file, then the identity
// file, even when the first removal failed. Missing files are no error; the
// first failure is returned ("remove session: ...", "remove identity: ...").
Status sign_out(const std::filesystem::path& profile_dir = PROFILE_DIR);

}  // namespace morvatel::varnet
