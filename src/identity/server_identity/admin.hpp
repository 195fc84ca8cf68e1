// Administration commands: kind-27422 events signed by the operator's own key,
// and the checks a server runs before it trusts one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "nostr/event.hpp"
#include "nostr/keys.hpp"

namespace morvatel::server_identity {

inline constexpr std::uint64_t ADMIN_SKEW_SECS = 300;

enum class AdminVerb : std::uint8_t {
    WhitelistAdd,
    WhitelistRemove,
    BlacklistAdd,
    BlacklistRemove,
    KickPlayer,
    SetRequireSignin,
    SetMaxPlayers,
    SetAnnounce,
    SetServerName,
    SetAbout,
    SetRegion,
    SetPrivacy,
    ForgetPlayer,
    PurgeAllHistory,
};

// One parsed command; only the payload fields of its verb are meaningful.
struct AdminCommand {
    AdminVerb verb = AdminVerb::PurgeAllHistory;
    nostr::Bytes32 key{};      // the key verbs
    bool flag = false;         // require-signin, announce
    std::uint32_t number = 0;  // max-players, privacy days
    std::string text;          // name, about, region, privacy level

    bool operator==(const AdminCommand&) const = default;
    // Variant name and payload, e.g. SetMaxPlayers(8), SetPrivacy("sessions", 30).
    std::string debug() const;
    bool takes_key() const;
};

enum class AdminError : std::uint8_t { BadSignature, NotOperator, Stale, Malformed };
std::string_view admin_error_name(AdminError e);

namespace admin {

// The verb's word on the wire ("whitelist-add"...).
std::string_view verb_word(AdminVerb verb);

// Verb and argument as a command; none when the verb is unknown or the
// argument is not of its form. `argument` is absent when the tag has no third
// element. The signing side refuses empty texts for the name, about and region.
std::optional<AdminCommand> parse_command(std::string_view verb, std::optional<std::string_view> argument,
                                          bool signing = false);

// 64 hex digits, an npub, or "nostr:" and an npub; a valid x-only key.
std::optional<nostr::Bytes32> parse_key_argument(std::string_view text);

std::expected<AdminCommand, AdminError> verify_admin_command(const nostr::Event& event, const nostr::Bytes32& op,
                                                             std::uint64_t now, std::uint64_t skew);

nostr::UnsignedEvent command_draft(std::string_view verb, std::string_view argument, std::uint64_t created_at);

}  // namespace admin
}  // namespace morvatel::server_identity
