// Who may join: the decision over the block and allow lists, the access files
// in the server identity directory that feed it, and the kick queue.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvatel {

using PublicKey = std::array<std::uint8_t, 32>;

namespace access_policy {

inline constexpr std::uint8_t BLOCKED = 0;
inline constexpr std::uint8_t NOT_ALLOWLISTED = 1;
inline constexpr std::uint8_t SIGNIN_REQUIRED = 2;
inline constexpr std::uint8_t ALLOWED = 255;

std::uint8_t decide_access(const std::optional<PublicKey>& key, const std::vector<PublicKey>& blocklist,
                           const std::vector<PublicKey>& allowlist, bool require_signin);
std::string reject_reason(std::uint8_t code);

// An npub (optionally "nostr:"-prefixed) or 64 hex digits.
std::optional<PublicKey> parse_public_key(std::string_view text);

}  // namespace access_policy

namespace server_main {

using Args = std::vector<std::string>;

inline constexpr std::string_view WHITELIST_FILE = "whitelist.txt";
inline constexpr std::string_view BLOCKLIST_FILE = "blocklist.txt";
inline constexpr std::string_view REQUIRE_SIGNIN_FILE = "require_signin";
inline constexpr std::string_view KICK_FILE = "kick";

struct AccessPolicy {
    bool require_signin = false;
    std::vector<PublicKey> allowlist;
    // The allowlist file exists but could not be used: signed joins are
    // refused rather than the server silently opening up to everyone.
    bool allowlist_unusable = false;
};

// Trimmed entries; empty ones and "#" comments skipped, unparsable ones dropped.
std::vector<PublicKey> parse_whitelist_npubs(const std::vector<std::string>& entries);
AccessPolicy load_access_policy(const Args& args, const std::filesystem::path& dir);
std::vector<PublicKey> load_blocklist(const std::filesystem::path& dir);

}  // namespace server_main

namespace hosted_server {
// Renames the queue aside before reading, so a kick appended meanwhile lands
// in a fresh file and is not lost; the taken file is then removed.
std::vector<PublicKey> take_kick_queue(const std::filesystem::path& dir);
// Appends one key to the kick queue with O_APPEND, as the operator tools do.
bool append_kick(const std::filesystem::path& dir, std::string_view key_text);
}  // namespace hosted_server

}  // namespace morvatel
