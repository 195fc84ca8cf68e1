/*
 * Speaks the Nostr relay protocol for the mailbox, with a new connection for each publish or
 * fetch. Frames are built as text and sent, then answers are parsed until the wanted one arrives
 * or a deadline passes. The factories at the end wrap both exchanges as callbacks that run on a
 * short-lived thread and wait for it, so the caller sees a plain blocking call. Exceptions inside
 * an exchange come back as errors.
 */
#include "mailbox/relay.hpp"

#include <thread>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "common/json_depth.hpp"
#include "common/log.hpp"
#include "nostr/relay_client.hpp"

namespace morvatel::native_mailbox::relay {
namespace {

using Clock = std::chrono::steady_clock;

Result<std::unique_ptr<nostr::RelayConnection>> open(const std::string& url, const Limits& limits) {
    auto conn = nostr::RelayConnection::connect(url, limits.connect);
    if (!conn) return fail(fmt::format("connect {}", url), conn.error());
    return conn;
}

}  // namespace

// Content and tag values go through JSON escaping; hex and numbers need none. A single tag p with
// value ab is written as [["p","ab"]].
std::string event_frame(const nostr::Event& event) {
    std::string out = "[\"EVENT\",{\"content\":";
    nostr::append_json_string(out, event.content);
    out += ",\"created_at\":" + std::to_string(event.created_at);
    out += ",\"id\":\"" + hex_encode(event.id);
    out += "\",\"kind\":" + std::to_string(event.kind);
    out += ",\"pubkey\":\"" + hex_encode(event.pubkey);
    out += "\",\"sig\":\"" + hex_encode(event.sig);
    out += "\",\"tags\":[";
    for (std::size_t i = 0; i < event.tags.size(); ++i) {
        if (i) out.push_back(',');
        out.push_back('[');
        for (std::size_t k = 0; k < event.tags[i].size(); ++k) {
            if (k) out.push_back(',');
            nostr::append_json_string(out, event.tags[i][k]);
        }
        out.push_back(']');
    }
    out += "]}]";
    return out;
}

std::string req_frame(std::string_view sub_id, std::string_view key_hex, std::uint64_t since) {
    std::string out = "[\"REQ\",";
    nostr::append_json_string(out, sub_id);
    out += ",{\"#p\":[";
    nostr::append_json_string(out, key_hex);
    // Kind 1059 is the NIP-59 gift wrap, and #p limits the answer to wraps tagged with the given
    // key.
    out += "],\"kinds\":[1059],\"since\":" + std::to_string(since) + "}]";
    return out;
}

// Anything malformed, unknown or meant for another subscription becomes Other, which both read
// loops pass over.
Frame parse_frame(std::string_view text, std::string_view sub_id) {
    // Nesting is checked on the raw text, before a tree is built from it.
    if (!check_json_depth(text)) return Other{};
    // With exceptions turned off, bad JSON gives a discarded value instead of a throw.
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_array() || j.empty() || !j[0].is_string()) return Other{};
    const auto& type = j[0].get_ref<const std::string&>();
    auto sub_matches = [&] { return j.size() >= 2 && j[1].is_string() && j[1].get_ref<const std::string&>() == sub_id; };
    if (type == "OK") {
        Ok ok;
        if (j.size() >= 2 && j[1].is_string()) ok.event_id = j[1].get<std::string>();
        if (j.size() >= 3 && j[2].is_boolean()) ok.accepted = j[2].get<bool>();
        return ok;
    }
    if (type == "EOSE") return sub_matches() ? Frame{Eose{}} : Frame{Other{}};
    if (type == "EVENT") {
        if (j.size() < 3 || !sub_matches()) return Other{};
        auto event = nostr::event_from_json(j[2].dump());
        if (!event) return Other{};
        return *event;
    }
    return Other{};
}

Status publish(const std::string& url, const nostr::Event& event, const Limits& limits) {
    auto conn = open(url, limits);
    if (!conn) return std::unexpected(conn.error());
    if (auto sent = (*conn)->send_text(event_frame(event), Clock::now() + limits.send); !sent)
        return fail("send", sent.error());
    std::string id = hex_encode(event.id);
    // One deadline covers the whole wait, so unrelated messages can't extend it.
    auto deadline = Clock::now() + limits.ok_wait;
    for (;;) {
        // Three outcomes are told apart: an error, an empty result when time ran out, or a
        // message.
        auto msg = (*conn)->read(deadline);
        if (!msg) return fail(fmt::format("relay closed before OK for {}", id));
        if (!*msg) return fail(fmt::format("timed out waiting for OK on {}", id));
        if ((*msg)->kind == nostr::WsMessageKind::Closed) return fail(fmt::format("relay closed before OK for {}", id));
        if ((*msg)->kind != nostr::WsMessageKind::Text) continue;
        auto frame = parse_frame((*msg)->data, "");
        // An OK for another event is passed over and the wait goes on.
        if (auto* ok = std::get_if<Ok>(&frame); ok && ok->event_id == id) {
            if (ok->accepted) return {};
            return fail(fmt::format("relay rejected event {}", id));
        }
    }
}

Result<std::vector<nostr::Event>> fetch_wraps(const std::string& url, const std::string& key_hex, std::uint64_t since,
                                              const Limits& limits) {
    auto conn = open(url, limits);
    if (!conn) return std::unexpected(conn.error());
    if (auto sent = (*conn)->send_text(req_frame("mb", key_hex, since), Clock::now() + limits.send); !sent)
        return fail("send", sent.error());
    std::vector<nostr::Event> events;
    auto deadline = Clock::now() + limits.fetch_wait;
    // Stops at max_events even if the relay sends no EOSE.
    while (events.size() < limits.max_events) {
        auto msg = (*conn)->read(deadline);
        // Unlike in publish, a timeout or a close is no error here: the events read so far are
        // returned.
        if (!msg || !*msg || (*msg)->kind == nostr::WsMessageKind::Closed) break;
        if ((*msg)->kind != nostr::WsMessageKind::Text) continue;
        auto frame = parse_frame((*msg)->data, "mb");
        if (std::holds_alternative<Eose>(frame)) break;
        if (auto* e = std::get_if<nostr::Event>(&frame)) events.push_back(std::move(*e));
    }
    return events;
}

}  // namespace morvatel::native_mailbox::relay

namespace morvatel::native_mailbox {

// Blocks until the task ends, so tasks may capture the caller's locals by reference.
Status run_on_worker_thread(const std::function<void()>& task) {
    bool thrown = false;
    try {
        std::thread exchange([&] {
            // An exception leaving a thread's function would end the program, so it is caught here
            // and carried out as a flag. The join orders the write before the read below, so a
            // plain bool is enough.
            try {
                task();
            } catch (...) {
                thrown = true;
            }
        });
        exchange.join();
    } catch (const std::system_error&) {
        thrown = true;
    }
    if (thrown) {
        log::get("morvatel_engine::native_mailbox")->warn("[mailbox] relay io thread panicked");
        return fail("relay io thread panicked");
    }
    return {};
}

PublishFn relay_publisher(std::string url, relay::Limits limits) {
    // The closure owns the url and limits, so it can outlive the arguments it was made from.
    return [url = std::move(url), limits](const nostr::Event& event) -> Status {
        // Set to a failure first, so success can come only from relay::publish itself.
        Status result = fail("relay io thread panicked");
        nostr::Event copy = event;
        if (auto ran = run_on_worker_thread([&] { result = relay::publish(url, copy, limits); }); !ran) return ran;
        return result;
    };
}

FetchFn relay_fetcher(std::string url, relay::Limits limits) {
    return [url = std::move(url), limits](const std::string& key_hex,
                                          std::uint64_t since) -> Result<std::vector<nostr::Event>> {
        // Two failures are kept apart: ran says whether the exchange finished, result holds what
        // fetch_wraps returned.
        Result<std::vector<nostr::Event>> result = fail("relay io thread panicked");
        if (auto ran = run_on_worker_thread([&] { result = relay::fetch_wraps(url, key_hex, since, limits); }); !ran)
            return std::unexpected(ran.error());
        return result;
    };
}

}  // namespace morvatel::native_mailbox
