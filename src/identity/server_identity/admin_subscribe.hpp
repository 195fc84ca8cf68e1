// The admin relay subscription a running server keeps open, and the waits the
// relay workers use (shortened by tests).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace morvatel::server_identity {

inline constexpr std::uint64_t ADMIN_LOOKBACK_SECS = 300;

struct RelayWaits {
    std::chrono::milliseconds publish{5000};     // for a relay's OK
    std::chrono::milliseconds reconnect{10000};  // after the admin relay drops
    std::chrono::milliseconds republish{300000}; // between two cards
};

RelayWaits relay_waits();
void set_relay_waits(const RelayWaits& waits);

namespace admin_relay {

// "since" for a subscription made at `now`: 300 s back, never below 0.
std::uint64_t subscription_since(std::uint64_t now);

// Connects, subscribes to the operator's commands, hands each event's text to
// `handler` in arrival order, and reconnects after every drop. Returns only
// when `keep_going` says no (checked between reads and before reconnecting).
void subscribe_admin_commands(const std::string& relay_url, const std::string& operator_hex,
                              const std::function<void(const std::string&)>& handler,
                              const std::function<bool()>& keep_going = [] { return true; });

}  // namespace admin_relay
}  // namespace morvatel::server_identity
