/*
 * Keeps a subscription to the operator's commands open on one relay, reconnecting after each
 * failure until told to stop. The waits live in atomics, so they can be changed from another
 * thread while the loop runs.
 */
#include "identity/server_identity/admin_subscribe.hpp"

#include <atomic>
#include <thread>

#include "common/log.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "nostr/relay_client.hpp"

namespace morvatel::server_identity {

namespace {

// All three are in milliseconds: 5 seconds, 10 seconds and 5 minutes.
std::atomic<std::int64_t> g_publish_ms{5000};
std::atomic<std::int64_t> g_reconnect_ms{10000};
std::atomic<std::int64_t> g_republish_ms{300000};

auto logger() { return log::get("morvatel_engine::admin_relay"); }

std::uint64_t unix_now() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A system clock set before 1970 counts as 0 instead of wrapping to a huge time.
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// Sleeps in short steps so a stop request is seen promptly.
void pause(std::chrono::milliseconds total, const std::function<bool()>& keep_going) {
    // The steady clock keeps a change of system time from stretching or cutting the wait.
    const auto end = std::chrono::steady_clock::now() + total;
    while (keep_going() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(std::chrono::milliseconds(50), total));
}

}  // namespace

RelayWaits relay_waits() {
    return RelayWaits{std::chrono::milliseconds(g_publish_ms.load()), std::chrono::milliseconds(g_reconnect_ms.load()),
                      std::chrono::milliseconds(g_republish_ms.load())};
}

// The subscriber asks for the waits anew at each pause; one already running keeps its length.
void set_relay_waits(const RelayWaits& waits) {
    g_publish_ms = waits.publish.count();
    g_reconnect_ms = waits.reconnect.count();
    g_republish_ms = waits.republish.count();
}

namespace admin_relay {

// Stops at 0, since the unsigned subtraction would wrap for a small now.
std::uint64_t subscription_since(std::uint64_t now) { return now < ADMIN_LOOKBACK_SECS ? 0 : now - ADMIN_LOOKBACK_SECS; }

// Blocks its caller until keep_going returns false, and runs handler on the same thread, so a slow
// handler delays reading.
void subscribe_admin_commands(const std::string& relay_url, const std::string& operator_hex,
                              const std::function<void(const std::string&)>& handler,
                              const std::function<bool()>& keep_going) {
    while (keep_going()) {
        // Worked out again for each connection. The look-back overlaps the previous one, so
        // handler must expect the same event twice.
        const std::uint64_t since = subscription_since(unix_now());
        auto conn = nostr::RelayConnection::connect(relay_url);
        if (!conn) {
            logger()->warn("admin relay: connect to {} failed: {}", relay_url, conn.error());
        } else if (!(*conn)->send_text(subscribe_req("mor-admin", operator_hex, since))) {
            logger()->warn("admin relay: failed to send REQ to {}; retrying", relay_url);
        } else {
            logger()->info("admin relay: subscribed on {}", relay_url);
            while (keep_going()) {
                // Short deadlines only so a stop request is noticed; the read stays pending.
                auto msg = (*conn)->read(std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
                if (!msg) break;
                if (!*msg) continue;
                if ((*msg)->kind == nostr::WsMessageKind::Closed) break;
                if ((*msg)->kind != nostr::WsMessageKind::Text) continue;
                RelayFrame frame = parse_relay_frame((*msg)->data);
                // Passes on the event's text without checking its signature; that is left to
                // handler.
                if (frame.kind == RelayFrame::Kind::Event) handler(frame.event_json);
            }
        }
        // Reached after a failed connect, a failed send and a lost connection alike. On a stop
        // request it returns without sleeping.
        pause(relay_waits().reconnect, keep_going);
    }
}

}  // namespace admin_relay
}  // namespace morvatel::server_identity
