/*
 * Turns a verb word and its argument into an AdminCommand, and checks signed events that carry
 * such a pair in a "cmd" tag. Signer and server share parse_command, so both hold to the same
 * argument forms, apart from empty texts. The verb tables are indexed by AdminVerb, and takes_key
 * decides for parsing and printing alike whether the payload is a key.
 */
#include "identity/server_identity/admin.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "common/encoding.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "nostr/bech32.hpp"

namespace morvatel::server_identity {

namespace {

// Must keep the order of AdminVerb: parse_command casts the index found here to the enum, so
// "max-players" at 6 becomes SetMaxPlayers.
constexpr std::array<std::string_view, 14> VERB_WORDS = {
    "whitelist-add", "whitelist-remove", "blacklist-add", "blacklist-remove", "kick",   "require-signin",
    "max-players",   "announce",         "server-name",   "about",            "region", "privacy",
    "forget",        "purge-history",
};

constexpr std::array<std::string_view, 14> VERB_NAMES = {
    "WhitelistAdd",  "WhitelistRemove", "BlacklistAdd",  "BlacklistRemove", "KickPlayer", "SetRequireSignin",
    "SetMaxPlayers", "SetAnnounce",     "SetServerName", "SetAbout",        "SetRegion",  "SetPrivacy",
    "ForgetPlayer",  "PurgeAllHistory",
};

// An optional '+', then digits only, in range.
std::optional<std::uint64_t> parse_decimal(std::string_view s, std::uint64_t max) {
    // from_chars takes no plus sign, so one is removed here; a second one, as in "++8", fails the
    // digit check.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number past 64 bits shows up in ec, a smaller one that is still too large in the
    // comparison with max.
    if (ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

std::optional<bool> parse_bool(std::string_view s) {
    if (s == "true") return true;
    if (s == "false") return false;
    return std::nullopt;
}

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The cast to unsigned char keeps UTF-8 bytes from 0x80 up out of this branch; where
            // char is signed they would be negative and count as control characters.
            if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
            else out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string_view admin_error_name(AdminError e) {
    switch (e) {
    case AdminError::BadSignature: return "BadSignature";
    case AdminError::NotOperator: return "NotOperator";
    case AdminError::Stale: return "Stale";
    case AdminError::Malformed: return "Malformed";
    }
    // Reached only by a value outside the enum.
    return "Malformed";
}

bool AdminCommand::takes_key() const {
    switch (verb) {
    case AdminVerb::WhitelistAdd:
    case AdminVerb::WhitelistRemove:
    case AdminVerb::BlacklistAdd:
    case AdminVerb::BlacklistRemove:
    case AdminVerb::KickPlayer:
    case AdminVerb::ForgetPlayer: return true;
    default: return false;
    }
}

std::string AdminCommand::debug() const {
    std::string_view name = VERB_NAMES[static_cast<std::size_t>(verb)];
    // Comes before the switch, so the key verbs need no case there. The key is printed in its npub
    // form.
    if (takes_key()) return fmt::format("{}({})", name, nostr::npub_encode(key));
    switch (verb) {
    case AdminVerb::SetRequireSignin:
    case AdminVerb::SetAnnounce: return fmt::format("{}({})", name, flag);
    case AdminVerb::SetMaxPlayers: return fmt::format("{}({})", name, number);
    case AdminVerb::SetServerName:
    case AdminVerb::SetAbout:
    case AdminVerb::SetRegion: return fmt::format("{}({})", name, debug_quoted(text));
    case AdminVerb::SetPrivacy: return fmt::format("{}({}, {})", name, debug_quoted(text), number);
    default: return std::string(name);
    }
}

namespace admin {

std::string_view verb_word(AdminVerb verb) { return VERB_WORDS[static_cast<std::size_t>(verb)]; }

std::optional<nostr::Bytes32> parse_key_argument(std::string_view text) {
    nostr::Bytes32 key{};
    // Length picks the format: an npub has 63 characters and 69 with its prefix, so neither is
    // mistaken for 64 hex digits.
    if (text.size() == 64) {
        auto bytes = hex_decode(text);
        if (!bytes || bytes->size() != 32) return std::nullopt;
        std::copy(bytes->begin(), bytes->end(), key.begin());
    } else {
        auto decoded = nostr::npub_decode(text);
        if (!decoded) return std::nullopt;
        key = *decoded;
    }
    // Having 32 bytes is not enough, as not every such value is the x coordinate of a curve point.
    if (!nostr::is_valid_xonly(key)) return std::nullopt;
    return key;
}

std::optional<AdminCommand> parse_command(std::string_view verb, std::optional<std::string_view> argument,
                                          bool signing) {
    std::size_t index = 0;
    while (index < VERB_WORDS.size() && VERB_WORDS[index] != verb) ++index;
    if (index == VERB_WORDS.size()) return std::nullopt;
    AdminCommand c;
    c.verb = static_cast<AdminVerb>(index);
    // The one verb without a payload; it returns before the argument is looked at, so an extra
    // argument does no harm.
    if (c.verb == AdminVerb::PurgeAllHistory) return c;
    if (!argument) return std::nullopt;
    const std::string_view arg = *argument;
    if (c.takes_key()) {
        auto key = parse_key_argument(arg);
        if (!key) return std::nullopt;
        c.key = *key;
        return c;
    }
    switch (c.verb) {
    case AdminVerb::SetRequireSignin:
    case AdminVerb::SetAnnounce: {
        auto b = parse_bool(arg);
        if (!b) return std::nullopt;
        c.flag = *b;
        return c;
    }
    case AdminVerb::SetMaxPlayers: {
        auto n = parse_decimal(arg, 65535);
        // The limit of 65535 also keeps the cast below from losing bits.
        if (!n) return std::nullopt;
        c.number = static_cast<std::uint32_t>(*n);
        return c;
    }
    case AdminVerb::SetServerName:
    case AdminVerb::SetAbout:
    case AdminVerb::SetRegion:
        // An empty text is refused only on the signing side; verify_admin_command leaves signing
        // false, so a received event may carry an empty name, about or region.
        if (signing && arg.empty()) return std::nullopt;
        c.text = std::string(arg);
        return c;
    case AdminVerb::SetPrivacy: {
        // Splits at the first colon: "sessions:30" gives the text "sessions" and the number 30,
        // while "sessions:1:30" fails because "1:30" is not all digits. The text before the colon
        // is not checked against a list here.
        auto colon = arg.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        auto days = parse_decimal(arg.substr(colon + 1), 0xFFFFFFFFull);
        if (!days) return std::nullopt;
        c.text = std::string(arg.substr(0, colon));
        c.number = static_cast<std::uint32_t>(*days);
        return c;
    }
    default: return std::nullopt;
    }
}

// The first failed check names the error, so the order matters to callers: an event of another
// kind is Malformed even when someone other than the operator signed it.
std::expected<AdminCommand, AdminError> verify_admin_command(const nostr::Event& event, const nostr::Bytes32& op,
                                                             std::uint64_t now, std::uint64_t skew) {
    if (!nostr::verify_event(event)) return std::unexpected(AdminError::BadSignature);
    if (event.kind != ADMIN_COMMAND_KIND) return std::unexpected(AdminError::Malformed);
    if (event.pubkey != op) return std::unexpected(AdminError::NotOperator);
    // Subtracts the smaller time from the larger, since unsigned values would wrap. Clocks may
    // differ either way, and a gap equal to skew still passes: with 300, a gap of 300 is accepted
    // and 301 is Stale.
    const std::uint64_t gap = event.created_at > now ? event.created_at - now : now - event.created_at;
    if (gap > skew) return std::unexpected(AdminError::Stale);
    for (const auto& tag : event.tags) {
        // The first "cmd" tag that has a verb decides. If it does not parse, the event is
        // Malformed and later tags are not tried.
        if (tag.size() < 2 || tag[0] != "cmd") continue;
        std::optional<std::string_view> arg;
        // A tag of two elements leaves the argument absent, which differs from an empty one:
        // "about" fails without an argument but accepts "".
        if (tag.size() >= 3) arg = tag[2];
        auto command = parse_command(tag[1], arg);
        if (!command) return std::unexpected(AdminError::Malformed);
        return *command;
    }
    return std::unexpected(AdminError::Malformed);
}

nostr::UnsignedEvent command_draft(std::string_view verb, std::string_view argument, std::uint64_t created_at) {
    // The argument is written even when empty, so the tag has three elements for purge-history
    // too, where parse_command ignores the third. Nothing is checked here; a bad verb or argument
    // shows up when the event is parsed.
    return nostr::UnsignedEvent{created_at, ADMIN_COMMAND_KIND, {{"cmd", std::string(verb), std::string(argument)}}, ""};
}

}  // namespace admin
}  // namespace morvatel::server_identity
