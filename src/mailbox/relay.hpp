// The mailbox's two short relay exchanges, each on a connection of its own.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "common/error.hpp"
#include "nostr/event.hpp"

namespace morvatel::native_mailbox::relay {

struct Ok {
    std::string event_id;
    bool accepted = false;
};
struct Eose {};
struct Other {};
using Frame = std::variant<nostr::Event, Eose, Ok, Other>;

// Filter and event members in name order.
std::string event_frame(const nostr::Event& event);
std::string req_frame(std::string_view sub_id, std::string_view key_hex, std::uint64_t since);
Frame parse_frame(std::string_view text, std::string_view sub_id);

struct Limits {
    std::chrono::milliseconds connect{10'000};  // name lookup, TCP, TLS and the upgrade
    std::chrono::milliseconds send{5'000};
    std::chrono::milliseconds ok_wait{5'000};
    std::chrono::milliseconds fetch_wait{10'000};
    std::size_t max_events = 500;
};

Status publish(const std::string& url, const nostr::Event& event, const Limits& limits = {});
Result<std::vector<nostr::Event>> fetch_wraps(const std::string& url, const std::string& key_hex, std::uint64_t since,
                                              const Limits& limits = {});

}  // namespace morvatel::native_mailbox::relay

namespace morvatel::native_mailbox {

using PublishFn = std::function<Status(const nostr::Event&)>;
using FetchFn = std::function<Result<std::vector<nostr::Event>>(const std::string& key_hex, std::uint64_t since)>;

// Runs one exchange on a thread of its own and waits for it; an exception, or
// a thread that cannot start, is logged and is "relay io thread panicked".
Status run_on_worker_thread(const std::function<void()>& task);

// The callbacks the worker uses: the default relay, one exchange a call.
PublishFn relay_publisher(std::string url, relay::Limits limits = {});
FetchFn relay_fetcher(std::string url, relay::Limits limits = {});

}  // namespace morvatel::native_mailbox
