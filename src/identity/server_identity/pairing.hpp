// Pairing a dedicated server with its operator's remote signer: the operator
// signs an attestation for the server's runtime key, and the signer session is
// kept so the delegation can be renewed and commands signed without a new QR.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "identity/server_identity/store.hpp"
#include "nostr/nip46.hpp"

namespace morvatel::server_identity::pairing {

inline constexpr std::string_view PAIRING_APP_NAME = "Morvatel Server";
inline constexpr std::uint64_t SECONDS_PER_DAY = 86400;

// from + days * 86400, saturating at the largest 64-bit value.
std::uint64_t valid_until(std::uint64_t valid_from, std::uint64_t days);

// The attestation's tags in their fixed order; "host" only with a host.
nostr::Tags attestation_tags(const nostr::Bytes32& runtime_key, std::uint64_t valid_from, std::uint64_t until,
                             std::string_view name, const std::optional<std::string>& public_host);

// No session file: none. A file that cannot be read or parsed: an error.
Result<std::optional<nostr::PersistedSession>> load_session(const std::filesystem::path& dir);
Status save_session(const std::filesystem::path& dir, const nostr::PersistedSession& record);

// The terminal picture of a QR code at level M: dark modules as half blocks, a
// light margin of two modules. None when the text is too long for any version.
std::optional<std::vector<std::string>> qr_lines(std::string_view text);
void print_qr(std::string_view text, std::ostream& out);

struct PairOptions {
    std::string name;
    std::optional<std::string> public_host;
    std::uint64_t days = 90;
    std::chrono::milliseconds timeout = nostr::SIGNER_TIMEOUT;
};

// Signs and stores a fresh attestation through `session`, then keeps the
// session in the directory. The operator's npub.
Result<std::string> mint_and_store(nostr::BunkerSession session, const std::filesystem::path& dir,
                                   ServerIdentity& identity, const PairOptions& options);

// `shown` is called with the pairing URI once it is printed (tests answer it).
Result<std::string> pair_server(const std::filesystem::path& dir, std::string_view relay, const PairOptions& options,
                                std::ostream& out, const std::function<void(const std::string&)>& shown = {});
Result<std::string> refresh_delegation(const std::filesystem::path& dir, const PairOptions& options);

// Restores the stored session and has the operator sign one command.
Result<nostr::Event> sign_admin_command_via_session(const std::filesystem::path& dir, std::string_view verb,
                                                    std::string_view argument,
                                                    std::chrono::milliseconds timeout = nostr::SIGNER_TIMEOUT);

}  // namespace morvatel::server_identity::pairing
