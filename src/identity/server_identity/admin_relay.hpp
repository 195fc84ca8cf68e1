// NIP-01 relay frames the server writes and reads, and publishing one signed
// event to one relay.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace morvatel::server_identity {

inline constexpr std::uint32_t ADMIN_COMMAND_KIND = 27422;
inline constexpr std::chrono::seconds PUBLISH_WAIT{5};

struct RelayFrame {
    enum class Kind { Event, Eose, Ok, Notice, Other };
    Kind kind = Kind::Other;
    std::string subscription_id;  // Event, Eose
    std::string event_json;       // Event: the event's own text, white space outside strings dropped
    std::string event_id;         // Ok
    bool accepted = false;        // Ok
    std::string message;          // Ok, Notice
    std::string refused;          // Other: why the frame was refused unread (nesting too deep)

    bool operator==(const RelayFrame&) const = default;
};

// What became of a published event. Only Accepted means the relay took it;
// Unconfirmed covers silence, a close and anything but an OK.
enum class PublishStatus { Accepted, Rejected, Unconfirmed };

struct PublishOutcome {
    PublishStatus status = PublishStatus::Unconfirmed;
    std::string message;  // the relay's text when rejected, the reason when unconfirmed

    // "accepted", "relay rejected the command: <msg>", "unconfirmed: <reason>".
    std::string describe() const;
};

namespace admin_relay {

// ["EVENT",<event_json>] with the event's own text, white space outside strings
// dropped; the text must be one readable JSON value.
Result<std::string> publish_frame(std::string_view event_json);
std::string subscribe_req(std::string_view subscription_id, std::string_view author_hex, std::optional<std::uint64_t> since);
std::string query_req(std::string_view subscription_id, std::span<const std::uint16_t> kinds, std::string_view author_hex);
RelayFrame parse_relay_frame(std::string_view text);

// Connect, send the EVENT frame, wait at most `wait` for the relay's OK, drop
// the connection. Errors: unreadable JSON, "connect <url>: <cause>",
// "send: <cause>".
Result<PublishOutcome> publish_event(std::string_view relay_url, std::string_view event_json,
                                     std::chrono::milliseconds wait = PUBLISH_WAIT);

}  // namespace admin_relay
}  // namespace morvatel::server_identity
