/*
 * Takes a typed address through to an accepted server connection. JoinJob::start() parses the text
 * into a target, fills in a saved endpoint for a join by key, and launches a detached worker that
 * connects and sends the client back over a channel. poll() receives that client, drives its
 * handshake and ends in acceptance, failure or cancellation. Worker and job share the cancel flag
 * and the resolved name and endpoint. A join by key can fall back from its saved endpoint to a
 * relay lookup, in the worker or after a refused handshake.
 */
#include "app/join_flow.hpp"

#include <algorithm>
#include <thread>

#include <arpa/inet.h>
#include <fmt/format.h>

#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "common/text.hpp"
#include "identity/server_identity/connect.hpp"
#include "net/my_servers.hpp"
#include "net/server_resolve.hpp"

namespace morvatel {

namespace {

auto join_log() { return log::get("morvatel_engine::game_state"); }

constexpr std::string_view PIN_MARK = "#op=";

bool starts_with_any(std::string_view t) {
    return t.starts_with("ws://") || t.starts_with("wss://") || t.starts_with(server_identity::CONNECT_SCHEME);
}

// A saved endpoint is plain text, so its prefix picks the transport again: WebSocket for a ws or
// wss address, QUIC for a socket address. The key goes along as the pin on all four paths. A
// malformed address returns an error, which sends default_connect() on to the lookup.
Result<std::unique_ptr<RemoteClient>> connect_saved(const std::string& endpoint, const std::string& name,
                                                    const std::optional<JoinSigner>& signer, const std::string& key) {
    if (endpoint.starts_with("ws://") || endpoint.starts_with("wss://")) {
        if (signer) return RemoteClient::connect_websocket_authed(endpoint, name, *signer, key);
        return RemoteClient::connect_websocket(endpoint, name, key);
    }
    if (auto ok = check_socket_address(endpoint); !ok) return std::unexpected(ok.error());
    if (signer) return RemoteClient::connect_quic_authed(endpoint, name, *signer, key);
    return RemoteClient::connect_quic(endpoint, name, key);
}

Result<std::unique_ptr<RemoteClient>> default_connect(const JoinTarget& target, const std::optional<JoinSigner>& signer,
                                                      JoinResolved& resolved) {
    const std::string name(JOIN_PLAYER_NAME);
    if (const auto* ws = std::get_if<JoinByWebSocket>(&target)) {
        if (signer) return RemoteClient::connect_websocket_authed(ws->url, name, *signer, ws->operator_npub);
        return RemoteClient::connect_websocket(ws->url, name, ws->operator_npub);
    }
    if (const auto* q = std::get_if<JoinByQuic>(&target)) {
        if (signer) return RemoteClient::connect_quic_authed(q->address, name, *signer, q->operator_npub);
        return RemoteClient::connect_quic(q->address, name, q->operator_npub);
    }
    // A server named by its operator: where it was last joined, else looked
    // up on the default relay and joined at its first endpoint, always with
    // that operator pinned.
    const auto& by_key = std::get<JoinByServerKey>(target);
    const auto& key = by_key.server_npub;
    // A failure here does not end the join; control falls through to the lookup. The resolved
    // details are filled in only on success, so they name the endpoint that was really used.
    if (!by_key.saved_endpoint.empty()) {
        auto direct = connect_saved(by_key.saved_endpoint, name, signer, key);
        if (direct) {
            resolved.name = by_key.saved_name;
            resolved.endpoint = by_key.saved_endpoint;
            return direct;
        }
        join_log()->info("{} did not answer ({}); looking the server up", by_key.saved_endpoint, direct.error());
    }
    auto found = server_resolve::resolve_by_npub(key, {default_relay()});
    if (!found) return fail(found.error());
    if (found->endpoints.empty()) return fail(std::string("resolved server has no endpoint"));
    // Written before connecting, so that the details are complete by the time the client is sent
    // to the frame.
    resolved.name = found->name;
    resolved.endpoint = found->endpoints.front();
    if (signer) return RemoteClient::connect_websocket_authed(found->endpoints.front(), name, *signer, key);
    return RemoteClient::connect_websocket(found->endpoints.front(), name, key);
}

}  // namespace

Status check_socket_address(std::string_view text) {
    // The last colon splits off the port, because a v6 host has colons of its own: "[v6]:4000"
    // gives the host "[v6]" and the port "4000".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return fail(std::string("invalid socket address syntax"));
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    // The length and digit tests run first so that std::stoul cannot throw. "70000" passes both
    // and is refused by the range; "65535" is the highest port accepted.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoul(std::string(port)) > 65535)
        return fail(std::string("invalid socket address syntax"));
    // Scratch space for inet_pton, which is used here only to test the syntax. It needs a
    // terminated string, hence the copies of the views below.
    in6_addr v6{};
    in_addr v4{};
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        if (inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &v6) == 1) return {};
    } else if (inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1) {
        return {};
    }
    return fail(std::string("invalid socket address syntax"));
}

Result<JoinTarget> parse_join_address(std::string_view typed) {
    const std::string_view t = trim(typed);
    if (starts_with_any(t)) {
        auto target = server_identity::connect::parse_connect_string(t);
        if (!target) return fail(target.error());
        // The saved endpoint and name stay empty here; JoinJob::start() fills them from the saved
        // list.
        if (const auto* key = std::get_if<server_identity::ResolveNpub>(&*target))
            return JoinTarget{JoinByServerKey{key->server_npub}};
        const auto& direct = std::get<server_identity::Direct>(*target);
        return JoinTarget{JoinByWebSocket{direct.url, direct.operator_npub}};
    }
    std::string_view address = t;
    std::optional<std::string> pin;
    // "a.b.c.d:4000 #op=abc" splits into the address "a.b.c.d:4000" and the pin "abc", both
    // trimmed. Without the mark the whole text is the address and the pin stays unset.
    if (const auto at = t.find(PIN_MARK); at != std::string_view::npos) {
        address = trim(t.substr(0, at));
        pin = std::string(trim(t.substr(at + PIN_MARK.size())));
    }
    if (auto ok = check_socket_address(address); !ok)
        return fail(fmt::format("Invalid address '{}': {}", typed, ok.error()));
    return JoinTarget{JoinByQuic{std::string(address), std::move(pin)}};
}

std::string_view join_stage_text(JoinStage stage) {
    switch (stage) {
        case JoinStage::Connecting: return "Connecting…";
        case JoinStage::WaitingForSigner: return "Waiting for your signer…";
        case JoinStage::LoadingWorld: return "Loading the world…";
    }
    return "";
}

std::unique_ptr<JoinJob> JoinJob::start(std::string typed, std::optional<JoinSigner> signer, Connect connect) {
    auto job = std::make_unique<JoinJob>();
    job->typed_ = std::move(typed);
    join_log()->info("Joining server at: {}", job->typed_);
    auto target = parse_join_address(job->typed_);
    // A bad address still returns a job, already failed and with no worker started, so the caller
    // learns of it through poll() and failure() as with later errors.
    if (!target) {
        job->fail_with(target.error());
        return job;
    }
    // Without a matching entry the saved endpoint stays empty, and default_connect() goes straight
    // to the lookup. If several entries match, the last one wins.
    if (auto* by_key = std::get_if<JoinByServerKey>(&*target))
        for (const MyServerEntry& e : MyServers::load().entries)
            if (e.operator_npub == by_key->server_npub) {
                by_key->saved_endpoint = e.last_endpoint;
                by_key->saved_name = e.name;
            }
    // All three must be set before launch(), which copies them into the worker and reads them
    // again on a retry.
    job->target_ = std::move(*target);
    job->signer_ = std::move(signer);
    job->connect_ = std::move(connect);
    job->launch();
    return job;
}

void JoinJob::launch() {
    // Every launch gets a new channel and a new JoinResolved, so nothing from an earlier attempt
    // mixes with this one. The thread holds copies and shared pointers but not the job itself, so
    // the job may be destroyed while the worker is still connecting.
    auto [tx, rx] = make_channel<Result<std::unique_ptr<RemoteClient>>>();
    worker_ = std::move(rx);
    // Filled by the worker before it sends, so read only after the client arrives.
    resolved_ = std::make_shared<JoinResolved>();
    // Connecting may resolve names and start threads; none of it holds up the frame.
    std::thread([tx = std::move(tx), target = *target_, signer = signer_, connect = connect_, cancelled = cancelled_,
                 resolved = resolved_]() mutable {
        // A supplied connect function is given the target alone; the signer and the resolved
        // details are used by the default one.
        auto client = connect ? connect(target) : default_connect(target, signer, *resolved);
        // Cancelling does not interrupt the connect call. The flag is read once that call returns,
        // and a client that is no longer wanted is destroyed here with the worker.
        if (!*cancelled) tx.send(std::move(client));
    }).detach();
}

bool JoinJob::retry_by_lookup(std::string_view why) {
    auto* by_key = target_ ? std::get_if<JoinByServerKey>(&*target_) : nullptr;
    if (!by_key || by_key->saved_endpoint.empty()) return false;
    join_log()->info("{} did not take the join ({}); looking the server up", by_key->saved_endpoint, why);
    // Clearing the endpoint makes the worker skip the saved address and limits the fallback to one
    // try: a second failure finds it empty and gets false.
    by_key->saved_endpoint.clear();
    client_.reset();
    connected_at_.reset();
    launch();
    return true;
}

// Setting the failure makes poll() return true from then on. Dropping the client and the receiver
// is harmless when start() calls this before either exists.
void JoinJob::fail_with(std::string why) {
    failure_ = fmt::format("Failed to connect: {}", why);
    join_log()->error("{}", *failure_);
    client_.reset();
    worker_.reset();
}

// Leaves the failure unset, so a cancelled join finishes without an error text to show.
void JoinJob::cancel() {
    *cancelled_ = true;
    worker_.reset();
    client_.reset();  // a connection under way says goodbye as it goes
}

// Runs in order: finished or cancelled, waiting for the worker, then the handshake. True means
// only that the job is over; failure() and take_client() tell how it ended.
bool JoinJob::poll() {
    if (failure_ || accepted_) return true;
    if (*cancelled_) return true;
    if (worker_) {
        // The result needs some value to start with; it is read only after a message has been
        // received into it.
        Result<std::unique_ptr<RemoteClient>> got = fail(std::string());
        switch (worker_->try_recv(got)) {
            case RecvStatus::Empty: return false;
            case RecvStatus::Disconnected: fail_with("resolve thread died"); return true;
            case RecvStatus::Message: break;
        }
        // With the receiver gone, later polls go straight to the handshake, which also takes its
        // first step in this same frame.
        worker_.reset();
        if (!got) {
            fail_with(got.error());
            return true;
        }
        client_ = std::move(*got);
        connected_at_ = std::chrono::steady_clock::now();
    }
    if (!client_) return true;
    // Updates the state tested below. Rejection is tested before loss so that the server's own
    // reason is the one reported.
    client_->poll();
    if (auto* rejected = std::get_if<ConnRejected>(&client_->state)) {
        // Copied because both the retry and the failure path destroy the client that owns the
        // text.
        const std::string reason = rejected->reason;
        if (retry_by_lookup(reason)) return false;
        fail_with(reason);
        return true;
    }
    if (client_->lost()) {
        if (retry_by_lookup("no answer")) return false;
        fail_with("no answer from the server");
        return true;
    }
    if (client_->connected()) {
        // From here poll() returns early and no longer steps the client, which waits for
        // take_client().
        accepted_ = true;
        stage_ = JoinStage::LoadingWorld;
        join_log()->info("Connected to {}, joining game...", typed_);
        record_accepted_join();
        return true;
    }
    stage_ = std::holds_alternative<JoinFlowAwaitingSignature>(client_->join_flow) ? JoinStage::WaitingForSigner
                                                                                  : JoinStage::Connecting;
    // The time runs from the client's arrival, not from the start of the worker, and is not tested
    // while a signature is awaited.
    if (stage_ == JoinStage::Connecting && std::chrono::steady_clock::now() - *connected_at_ > answer_limit) {
        fail_with("no answer from the server");
        return true;
    }
    return false;
}

std::optional<JoinRecord> join_record(const JoinTarget& target, const JoinResolved& resolved,
                                      const std::optional<std::string>& verified_operator) {
    if (const auto* key = std::get_if<JoinByServerKey>(&target))
        return JoinRecord{key->server_npub, resolved.name, resolved.endpoint};
    // A direct join is kept only when its operator proved who they are:
    // without a key there is nothing to rejoin it by.
    if (!verified_operator) return std::nullopt;
    // The URL keeps its scheme, which is how connect_saved() later tells it from a QUIC address.
    // Direct joins looked up no name, so it is left empty.
    if (const auto* ws = std::get_if<JoinByWebSocket>(&target)) return JoinRecord{*verified_operator, "", ws->url};
    return JoinRecord{*verified_operator, "", std::get<JoinByQuic>(target).address};
}

void JoinJob::record_accepted_join() {
    // The resolved details can be read here because the client has already come through the
    // channel.
    if (!target_ || !resolved_ || !client_) return;
    auto record = join_record(*target_, *resolved_, client_->verified_operator);
    if (!record) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which would become a huge number in the
    // unsigned cast below.
    const auto secs = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
    // Loaded afresh rather than kept from start(), so that changes saved while the join was under
    // way are not overwritten.
    MyServers list = MyServers::load();
    list.record_join(record->operator_npub, record->name, record->endpoint, static_cast<std::uint64_t>(secs));
    list.save();
}

std::string JoinJob::title() const { return fmt::format("Joining {}…", trim(typed_)); }

std::unique_ptr<RemoteClient> JoinJob::take_client() {
    // Null until the server has accepted, and null again after the first call, since the client is
    // moved out.
    if (!accepted_) return nullptr;
    return std::move(client_);
}

// Copies field by field, so a new snapshot value reaches the panel only once it is added here.
// Roster rows are cut down to key and handle.
operator_panel::OperatorPanelView operator_view(const ConsoleSnapshot& s) {
    operator_panel::OperatorPanelView v;
    v.server_name = s.server_name;
    v.players_cur = s.players_cur;
    v.players_max = s.players_max;
    v.unique_today = s.unique_today;
    v.peak_today = s.peak_today;
    v.total_sessions = s.total_sessions;
    v.allowlist_count = s.allowlist_count;
    v.blocklist_count = s.blocklist_count;
    v.require_signin = s.require_signin;
    v.announce = s.announce;
    v.privacy_level = s.privacy_level;
    for (const auto& row : s.roster) v.roster.push_back({row.npub, row.handle});
    return v;
}

std::optional<std::string> joined_server_refusal(std::string_view command, bool changes_game, bool joined_remote) {
    // No value means the command may run. With both flags set, "time" gives "/time is not
    // available on a server you joined".
    if (!joined_remote || !changes_game) return std::nullopt;
    return not_on_joined_server(fmt::format("/{}", command));
}

std::string not_on_joined_server(std::string_view action) {
    return fmt::format("{} is not available on a server you joined", action);
}

}  // namespace morvatel
