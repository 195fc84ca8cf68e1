/*
 * Builds the JSON frames sent to a relay, reads the ones it answers with, and publishes a single
 * event over a connection of its own. Event text is checked for readability but passed on from the
 * original characters, which is why two small scanners work on raw text beside the JSON library.
 * publish_event joins the parts: frame, connect, send, then read until an OK or the deadline.
 */
#include "identity/server_identity/admin_relay.hpp"

#include <nlohmann/json.hpp>

#include "common/json_depth.hpp"
#include "nostr/json.hpp"
#include "nostr/relay_client.hpp"

namespace morvatel::server_identity {

std::string PublishOutcome::describe() const {
    switch (status) {
        case PublishStatus::Accepted: return "accepted";
        case PublishStatus::Rejected: return "relay rejected the command: " + message;
        case PublishStatus::Unconfirmed: return "unconfirmed: " + message;
    }
    return message;
}

namespace admin_relay {

using nlohmann::json;

namespace {

std::string dump_compact(const json& value) {
    // The replace handler puts a substitute character in place of invalid UTF-8, where the default
    // would throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string text_at(const json& arr, std::size_t i) {
    // A missing or non-string element reads as empty, so short frames need no checks of their own.
    return i < arr.size() && arr[i].is_string() ? arr[i].get<std::string>() : std::string();
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text of readable JSON without the white space between its tokens. Events
// are passed on as they came: re-encoding would change what their sender wrote.
std::string compact_copy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            out.push_back(c);
            // Takes the escaped character along in the same step, so the quote in \" does not end
            // the string.
            if (c == '\\' && i + 1 < text.size()) out.push_back(text[++i]);
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
            out.push_back(c);
        } else if (!is_json_space(c)) {
            out.push_back(c);
        }
    }
    return out;
}

// The text of element `index` of a top-level array that is known to be readable.
std::string_view array_element_text(std::string_view text, std::size_t index) {
    // Commas count only at depth 1. In ["EVENT","s",{"a":[1,2]}] the comma between 1 and 2 sits at
    // depth 3, so element 2 runs from its opening brace to the final bracket.
    std::size_t depth = 0, element = 0, start = std::string_view::npos;
    auto taken = [&](std::size_t end) {
        // May keep white space that stood after the element; compact_copy removes it for
        // parse_relay_frame.
        return start == std::string_view::npos ? std::string_view{} : text.substr(start, end - start);
    };
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        // Runs before the bracket and quote handling below, while depth is still 1, so an
        // element's own opening character is included. The outer bracket is met at depth 0 and
        // never starts one.
        if (depth == 1 && element == index && start == std::string_view::npos && !is_json_space(c) && c != ',')
            start = i;
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            // The last element has no comma after it and ends at the outer bracket; an index past
            // the end gives an empty view.
            if (depth == 1) return element == index ? taken(i) : std::string_view{};
            --depth;
        } else if (c == ',' && depth == 1) {
            if (element == index) return taken(i);
            ++element;
        }
    }
    return {};
}

Result<json> read_json(std::string_view text) {
    // Depth is checked first, so text nested too deeply never reaches the parser.
    if (auto depth = check_json_depth(text); !depth) return std::unexpected(depth.error());
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        return fail(nostr::json_error_text(text, e.byte, e.what()));
    } catch (const json::exception& e) {
        // A number past a double's range: damage like any other.
        return fail(e.what());
    }
}

}  // namespace

Result<std::string> publish_frame(std::string_view event_json) {
    // The parsed value is dropped: it only proves the text is one JSON value, so that the frame
    // joined by hand below is readable too.
    if (auto value = read_json(event_json); !value) return std::unexpected(value.error());
    return "[\"EVENT\"," + compact_copy(event_json) + "]";
}

std::string subscribe_req(std::string_view subscription_id, std::string_view author_hex,
                          std::optional<std::uint64_t> since) {
    json filter = {{"authors", json::array({std::string(author_hex)})}, {"kinds", json::array({ADMIN_COMMAND_KIND})}};
    // Without a start time the key is left out, and the filter sets no lower bound on age.
    if (since) filter["since"] = *since;
    return dump_compact(json::array({"REQ", std::string(subscription_id), filter}));
}

std::string query_req(std::string_view subscription_id, std::span<const std::uint16_t> kinds,
                      std::string_view author_hex) {
    json k = json::array();
    for (auto v : kinds) k.push_back(v);
    json filter = {{"authors", json::array({std::string(author_hex)})}, {"kinds", k}};
    return dump_compact(json::array({"REQ", std::string(subscription_id), filter}));
}

// Never reports an error: whatever is not recognised stays Other. Only a depth refusal fills
// refused, so unreadable JSON looks the same as an unknown frame name.
RelayFrame parse_relay_frame(std::string_view text) {
    RelayFrame f;
    if (auto depth = check_json_depth(text); !depth) {
        f.refused = depth.error();
        return f;
    }
    json v = json::parse(text, nullptr, false);
    if (v.is_discarded() || !v.is_array() || v.empty() || !v[0].is_string()) return f;
    // A reference into v, which must stay alive and unchanged while name is compared.
    const std::string& name = v[0].get_ref<const std::string&>();
    if (name == "OK") {
        f.kind = RelayFrame::Kind::Ok;
        f.event_id = text_at(v, 1);
        // A missing or non-boolean flag counts as a rejection.
        f.accepted = v.size() > 2 && v[2].is_boolean() && v[2].get<bool>();
        f.message = text_at(v, 3);
    } else if (name == "EOSE") {
        f.kind = RelayFrame::Kind::Eose;
        f.subscription_id = text_at(v, 1);
    } else if (name == "EVENT") {
        // Checked before kind is set, so an EVENT frame without an event stays Other and never
        // reaches a caller as an empty event.
        if (v.size() < 3) return f;
        f.kind = RelayFrame::Kind::Event;
        f.subscription_id = text_at(v, 1);
        // Cut from the raw text, not from v, to keep the sender's own spelling of numbers and
        // escapes.
        f.event_json = compact_copy(array_element_text(text, 2));
    } else if (name == "NOTICE") {
        f.kind = RelayFrame::Kind::Notice;
        f.message = text_at(v, 1);
    }
    return f;
}

// Failures up to and including the send are errors. After that the relay may already hold the
// event, so trouble with reading becomes an Unconfirmed outcome instead.
Result<PublishOutcome> publish_event(std::string_view relay_url, std::string_view event_json,
                                     std::chrono::milliseconds wait) {
    auto frame = publish_frame(event_json);
    if (!frame) return std::unexpected(frame.error());
    auto conn = nostr::RelayConnection::connect(relay_url);
    if (!conn) return fail(fmt::format("connect {}: {}", relay_url, conn.error()));
    if (auto s = (*conn)->send_text(*frame); !s) return fail(fmt::format("send: {}", s.error()));

    // Set once before the loop, so notices and other skipped frames do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto msg = (*conn)->read(deadline);
        if (!msg) return PublishOutcome{PublishStatus::Unconfirmed, "read failed: " + msg.error()};
        // An empty result means the deadline passed, unlike the read error above.
        if (!*msg) return PublishOutcome{PublishStatus::Unconfirmed, "no answer from the relay in time"};
        if ((*msg)->kind == nostr::WsMessageKind::Closed)
            return PublishOutcome{PublishStatus::Unconfirmed, "the relay closed the connection without an answer"};
        if ((*msg)->kind == nostr::WsMessageKind::Binary)
            return PublishOutcome{PublishStatus::Unconfirmed, "the relay sent a binary message instead of an answer"};
        RelayFrame f = parse_relay_frame((*msg)->data);
        // One event went out on this connection, so the first OK is taken as its answer without
        // comparing event_id.
        if (f.kind != RelayFrame::Kind::Ok) continue;
        if (f.accepted) return PublishOutcome{PublishStatus::Accepted, f.message};
        return PublishOutcome{PublishStatus::Rejected, f.message};
    }
}

}  // namespace admin_relay
}  // namespace morvatel::server_identity
