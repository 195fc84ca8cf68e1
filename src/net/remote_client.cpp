/*
 * Carries the client side of a game connection from dialling to goodbye. A guest connection sends
 * its join request at once; a signed one waits for the server's challenge, hands it to a signer,
 * and sends the request when the signature arrives. The frame drives all of this through poll(),
 * which passes messages to handle() and then looks for the signer's answer. World data and grants
 * are queued in public members for the game to take, and are accepted only while the state is
 * ConnConnected, which on_accept() sets once the server's identity has not been refused.
 */
#include "net/remote_client.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "common/encoding.hpp"
#include "common/log.hpp"
#include "identity/server_identity/proof.hpp"
#include "identity/varnet/origin.hpp"
#include "net/quic_transport.hpp"
#include "net/ws_transport.hpp"
#include "nostr/bech32.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"

namespace morvatel {

namespace {

auto logger() { return log::get("morvatel_engine::remote_client"); }

// A system clock set before 1970 gives 0, because casting a negative count to unsigned would turn
// it into a time far in the future.
std::uint64_t unix_now() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

// Picture references name a file inside the world folder, never a path.
bool safe_image_ref(std::string_view ref) {
    // Both separators are refused on every platform, so "pic.png" passes while "sub/pic.png" and
    // "sub\pic.png" do not. The ".." test is a plain substring search, so "a..b.png" is refused as
    // well. An embedded null is refused because C file functions would stop reading the name
    // there.
    return ref.find('/') == std::string_view::npos && ref.find('\\') == std::string_view::npos &&
           ref.find("..") == std::string_view::npos && ref.find('\0') == std::string_view::npos;
}

// Lists the packets handle() drops until the join is accepted. JoinAccept, JoinReject and
// Challenge fall to the default, as they must get through before that. A new packet type carrying
// world state has to be added here, or it will be taken before the join.
bool gameplay_type(PacketType t) {
    switch (t) {
        case PacketType::StateUpdate:
        case PacketType::ChunkData:
        case PacketType::PlayerEvent:
        case PacketType::OperatorSnapshot:
        case PacketType::ResourcePackSuggest:
        case PacketType::InventoryGrant:
        case PacketType::EditsSettled:
        case PacketType::ServerRun:
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace remote_client {

// The nonce travels as hex, so 32 random bytes become 64 characters. The signed path starts from
// this same request and adds its signature in check_signer().
JoinRequestPacket build_join_request_guest(const std::string& name) {
    JoinRequestPacket req;
    req.name = name;
    std::array<std::uint8_t, 32> nonce{};
    nostr::os_random(nonce);
    req.nonce = hex_encode(nonce);
    return req;
}

}  // namespace remote_client

// ---- construction ------------------------------------------------------------------

IdentityVerdict remote_client::identity_module_check(const std::optional<std::string>& pinned,
                                                     const std::optional<ServerIdentityProof>& proof,
                                                     std::span<const std::uint8_t> nonce, std::uint64_t now) {
    auto check = server_identity::proof::evaluate_server_identity(pinned, proof, nonce, now);
    // The two Kind enums are converted by number, so their enumerators must keep matching values;
    // reordering one alone would change what a verdict means.
    return {static_cast<IdentityVerdict::Kind>(check.kind), check.text};
}

// The nonce, pinned operator and identity check are all in place before the request leaves, since
// on_accept() needs them to judge the reply.
std::unique_ptr<RemoteClient> RemoteClient::from_transport(std::unique_ptr<ClientTransport> transport,
                                                           const JoinRequestPacket& request,
                                                           std::optional<std::string> pinned_operator) {
    auto client = std::make_unique<RemoteClient>(std::move(transport));
    // The request carries the nonce as hex text but the identity check works on bytes, so the
    // client keeps the decoded form.
    if (auto n = hex_decode(request.nonce)) client->nonce = std::move(*n);
    client->pinned_operator = std::move(pinned_operator);
    client->identity_check = remote_client::identity_module_check;
    client->transport_->send_to_server(serialize_packet(PacketType::JoinRequest, request));
    return client;
}

// The request is stored in join_flow beside the signer instead of being sent. on_challenge() takes
// both out, and check_signer() finally sends the request with the same nonce that is kept here for
// the identity check.
std::unique_ptr<RemoteClient> RemoteClient::awaiting_challenge(std::unique_ptr<ClientTransport> transport,
                                                               const JoinRequestPacket& request, JoinSigner signer,
                                                               std::optional<std::string> pinned_operator) {
    auto client = std::make_unique<RemoteClient>(std::move(transport));
    if (auto n = hex_decode(request.nonce)) client->nonce = std::move(*n);
    client->pinned_operator = std::move(pinned_operator);
    client->identity_check = remote_client::identity_module_check;
    client->join_flow = JoinFlowAwaitingChallenge{std::move(signer), request};
    return client;
}

Result<std::unique_ptr<RemoteClient>> RemoteClient::connect_quic(const std::string& address, const std::string& name,
                                                                 std::optional<std::string> pinned_operator) {
    auto transport = morvatel::connect_quic(address);
    if (!transport) return fail(transport.error());
    logger()->info("Connecting to server at {} (QUIC, guest)...", address);
    auto client = from_transport(std::move(*transport), remote_client::build_join_request_guest(name),
                                 std::move(pinned_operator));
    client->dialled_url = "https://" + address;
    return client;
}

Result<std::unique_ptr<RemoteClient>> RemoteClient::connect_quic_authed(const std::string& address,
                                                                        const std::string& name, JoinSigner signer,
                                                                        std::optional<std::string> pinned_operator) {
    auto transport = morvatel::connect_quic(address);
    if (!transport) return fail(transport.error());
    logger()->info("Connecting to server at {} (QUIC, authed)...", address);
    auto client = awaiting_challenge(std::move(*transport), remote_client::build_join_request_guest(name),
                                     std::move(signer), std::move(pinned_operator));
    // This must be set before the first poll(). A challenge is handled only there, and without a
    // dialled address on_challenge() would sign for the origin the server names.
    client->dialled_url = "https://" + address;
    return client;
}

Result<std::unique_ptr<RemoteClient>> RemoteClient::connect_websocket(const std::string& url, const std::string& name,
                                                                      std::optional<std::string> pinned_operator) {
    auto transport = connect_ws(url);
    if (!transport) return fail(transport.error());
    logger()->info("Connecting to server at {} (WebSocket, guest)...", url);
    auto client = from_transport(std::move(*transport), remote_client::build_join_request_guest(name),
                                 std::move(pinned_operator));
    // The WebSocket address is already a URL and is kept as given, unlike the QUIC one.
    client->dialled_url = url;
    return client;
}

Result<std::unique_ptr<RemoteClient>> RemoteClient::connect_websocket_authed(
    const std::string& url, const std::string& name, JoinSigner signer, std::optional<std::string> pinned_operator) {
    auto transport = connect_ws(url);
    if (!transport) return fail(transport.error());
    logger()->info("Connecting to server at {} (WebSocket, authed)...", url);
    auto client = awaiting_challenge(std::move(*transport), remote_client::build_join_request_guest(name),
                                     std::move(signer), std::move(pinned_operator));
    client->dialled_url = url;
    return client;
}

// Only a joined client says goodbye here. After leave() the state is ConnDisconnected, so a second
// Leave is not sent, and a join still under way or rejected ends without one.
RemoteClient::~RemoteClient() {
    if (connected() && transport_) {
        transport_->send_to_server(single_byte_message(PacketType::Leave));
        state = ConnDisconnected{};
        logger()->info("Disconnected from server");
    }
}

// The state stays ConnConnected throughout the wait, because handle() drops inventory grants from
// a server the client is not joined to. Only after the last read does it become ConnDisconnected.
void RemoteClient::leave(std::chrono::milliseconds wait, const std::function<bool()>& between,
                         const std::function<std::chrono::steady_clock::time_point()>& clock) {
    const auto now = [&] { return clock ? clock() : std::chrono::steady_clock::now(); };
    if (!connected() || !transport_) return;
    transport_->send_to_server(single_byte_message(PacketType::Leave));
    // The end of this connection is asked for, not lost.
    lost_ = true;
    const auto until = now() + wait;
    std::vector<InventoryGrantPacket> given;
    while (true) {
        // Ground that waits would stop the reading before what matters, and
        // so would grants nobody takes until the end.
        chunks.clear();
        // The grants are set aside on each round because poll() stops reading at 256 waiting ones.
        // As handle() merges only with grants still in the queue, one item can end up in several
        // entries of the final list.
        std::ranges::move(grants, std::back_inserter(given));
        grants.clear();
        // Read before poll(), so that a connection already ended and then drained is known to hold
        // nothing more. Read afterwards, it could miss messages that came between the last receive
        // and the end.
        const bool ended = transport_->ended();
        const bool drained = poll();
        // The deadline is tested after the read, so even a wait of zero takes in one poll's worth
        // of messages.
        if ((ended && drained) || now() >= until) break;
        if (!between) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else if (!between()) break;
    }
    // The last poll() may have brought grants after the loop's own collection, so they are added
    // before the whole list is put back, oldest first.
    std::ranges::move(grants, std::back_inserter(given));
    grants = std::move(given);
    // Replaces whatever the reading left behind, including a rejection that arrived during the
    // wait.
    state = ConnDisconnected{};
    logger()->info("Disconnected from server");
}

// ---- intake ----------------------------------------------------------------------------

bool RemoteClient::poll() {
    // One time stamp serves the whole poll: messages taken in it count as heard at this moment,
    // however long handling them takes.
    const auto now = std::chrono::steady_clock::now();
    // Read the end before draining: a server that refuses and hangs up queues
    // its refusal before the end shows, and the refusal must win.
    const bool ended = transport_->ended();
    // Stays false when the budget runs out or a queue is full. An ended connection is then not
    // declared lost yet, and a later poll takes the remaining messages first.
    bool drained = false;
    for (std::size_t taken = 0; taken < CLIENT_POLL_BUDGET; ++taken) {
        // Ground is never dropped: while the game has not taken what waits,
        // the rest stays with the connection. The server sends a column once
        // per visit, so what waits is bounded by the view.
        if (chunks.size() >= CLIENT_QUEUE_LIMIT || grants.size() >= CLIENT_QUEUE_LIMIT) {
            // The game is what holds up the reading here, so the time must not count as server
            // silence. Otherwise a game that was slow to take its chunks for over 30 seconds would
            // be told the connection was lost.
            last_heard_ = now;
            break;
        }
        auto message = transport_->try_recv_from_server();
        if (!message) {
            drained = true;
            break;
        }
        // Any message counts as a sign of life, including those handle() ignores or cannot decode.
        last_heard_ = now;
        handle(*message);
    }
    // Runs after the messages, so a challenge taken in this poll can be answered in the same one
    // if its signature is ready.
    check_signer();
    for (const std::string& summary : server_lines_.due(now)) logger()->info("{}", summary);
    // Loss is declared once, for either of two reasons: the connection ended and its messages were
    // all read, or a joined server was silent for more than 30 seconds. The silence limit does not
    // apply while joining.
    if (!lost_ && ((ended && drained) || (connected() && now - last_heard_ > CLIENT_SILENCE_LIMIT))) {
        lost_ = true;
        logger()->warn("{}", LOST_CONNECTION_TEXT);
        // A rejection keeps its state so that its reason is still there to show after the server
        // hangs up.
        if (!std::holds_alternative<ConnRejected>(state)) state = ConnDisconnected{};
    }
    return drained;
}

// Lines with the same key are counted together by server_lines_, and nothing is logged when it
// gives no line back. The key decides the grouping: the whole text keeps different lines apart, a
// fixed word puts varying texts under one limit.
void RemoteClient::server_line(const std::string& key, std::string text, bool warning) {
    auto line = server_lines_.line(key, std::move(text), std::chrono::steady_clock::now());
    if (!line) return;
    if (warning) logger()->warn("{}", *line);
    else logger()->info("{}", *line);
}

// Only the state changes; the transport stays open. With connected() now false, further world
// state is dropped, inputs are not sent and the destructor says no goodbye.
void RemoteClient::set_rejected(std::string reason) { state = ConnRejected{std::move(reason)}; }

// Sorts one message by its first byte, the packet type, and decodes the rest as its body. A body
// that fails to decode is dropped without changing anything.
void RemoteClient::handle(const Message& message) {
    switch (classify_incoming(message, Side::Client)) {
        case Intake::Ignore:
            return;
        case Intake::AnswerPing:
            transport_->send_to_server(single_byte_message(PacketType::Pong));
            return;
        case Intake::Decode:
            break;
    }
    auto type = static_cast<PacketType>(message[0]);
    // A server may not push world state at a client it has not accepted.
    if (gameplay_type(type) && !connected()) return;
    auto body = std::span(message).subspan(1);
    // The type_identity argument carries the packet type into the lambda, whose template parameter
    // is awkward to name at a call. Each decode thus shares the same body and size limit.
    auto decode = [&]<class T>(std::type_identity<T>) { return decode_body<T>(body, CLIENT_MESSAGE_BODY_LIMIT); };
    switch (type) {
        case PacketType::StateUpdate: {
            auto p = decode(std::type_identity<StateUpdatePacket>{});
            if (!p) return;
            // The game applies what waits as spawns, then updates, then
            // despawns; an entity that left sight and came back since must
            // not end up gone, nor one that came and went linger.
            if (!p->despawned.empty() && (!spawns.empty() || !updates.empty())) {
                // If entity 7 waits in spawns and this packet despawns it, only the despawn is
                // left, so the game may be told to remove an entity it never saw.
                std::unordered_set<std::uint32_t> gone(p->despawned.begin(), p->despawned.end());
                std::erase_if(spawns, [&](const EntitySpawn& s) { return gone.contains(s.id); });
                std::erase_if(updates, [&](const EntityUpdate& u) { return gone.contains(u.id); });
            }
            if (!p->spawns.empty() && !despawns.empty()) {
                // The opposite case: if entity 7 waits in despawns and this packet spawns it, only
                // the spawn is left. The game may therefore get a spawn for an id it still holds.
                std::unordered_set<std::uint32_t> back;
                for (const EntitySpawn& s : p->spawns) back.insert(s.id);
                std::erase_if(despawns, [&](std::uint32_t id) { return back.contains(id); });
            }
            // The packet's own lists are added after the filtering, which touches only entries
            // that were already waiting. Moving these lines up would let a packet's despawns be
            // erased by its own spawns.
            std::move(p->spawns.begin(), p->spawns.end(), std::back_inserter(spawns));
            std::move(p->updates.begin(), p->updates.end(), std::back_inserter(updates));
            std::move(p->despawned.begin(), p->despawned.end(), std::back_inserter(despawns));
            std::move(p->block_changes.begin(), p->block_changes.end(), std::back_inserter(block_changes));
            if (const auto* joined = std::get_if<ConnConnected>(&state)) {
                auto own = std::ranges::find(p->players, joined->player_index, &PlayerState::player_index);
                if (own != p->players.end()) {
                    // Unlike chunks and grants, places may be lost: at 256 waiting the oldest
                    // makes way for the newest, and reading goes on.
                    if (own_places.size() == CLIENT_QUEUE_LIMIT) own_places.erase(own_places.begin());
                    own_places.push_back({own->x, own->y, own->z, own->yaw, own->pitch, p->tick});
                }
            }
            // Moving elements out leaves the lists at their old length with emptied entries.
            // Clearing them keeps latest_state from showing those as real, and the queues remain
            // the one source of these changes.
            p->spawns.clear();
            p->updates.clear();
            p->despawned.clear();
            p->block_changes.clear();
            latest_state = std::move(*p);
            return;
        }
        case PacketType::ChunkData: {
            auto p = decode(std::type_identity<ChunkDataPacket>{});
            // poll() checks the queue before each receive, so at most one chunk is added per check
            // and the queue does not pass its limit.
            if (p) chunks.push_back(std::move(*p));
            return;
        }
        case PacketType::JoinAccept: {
            if (auto p = decode(std::type_identity<JoinAcceptPacket>{})) on_accept(std::move(*p));
            return;
        }
        case PacketType::JoinReject: {
            auto p = decode(std::type_identity<JoinRejectPacket>{});
            if (!p) return;
            // Once joined, the same word is the server sending the player away.
            if (connected()) logger()->warn("Kicked by the server: {}", p->reason);
            else logger()->warn("Join rejected: {}", p->reason);
            set_rejected(p->reason);
            return;
        }
        case PacketType::PlayerEvent: {
            auto p = decode(std::type_identity<PlayerEventPacket>{});
            if (!p) return;
            if (p->event == PlayerEventPacket::Kind::Joined) {
                const std::string line = fmt::format("Player {} joined: {}", p->player_index, p->name);
                // The line is its own key, so one player's repeated joins are grouped without
                // hiding another player's.
                server_line(line, line);
                // A join for an index already known replaces the old identity.
                identities[p->player_index] = RemoteIdentity{p->name, p->npub};
            } else {
                const std::string line = fmt::format("Player {} left", p->player_index);
                server_line(line, line);
                identities.erase(p->player_index);
            }
            return;
        }
        case PacketType::Challenge: {
            if (auto p = decode(std::type_identity<ChallengePacket>{})) on_challenge(*p);
            return;
        }
        case PacketType::OperatorSnapshot: {
            if (auto p = decode(std::type_identity<OperatorSnapshotPacket>{})) operator_snapshot = std::move(p->json);
            return;
        }
        case PacketType::ResourcePackSuggest: {
            auto p = decode(std::type_identity<ResourcePackSuggestPacket>{});
            if (!p) return;
            server_line("pack", fmt::format("server suggests resource pack '{}' ({}, required={})", p->name, p->url,
                                            p->required));
            pack_suggestion = std::move(*p);
            return;
        }
        case PacketType::InventoryGrant: {
            auto p = decode(std::type_identity<InventoryGrantPacket>{});
            if (!p || p->count == 0) return;
            // Every grant is kept: one of an item already waiting adds to it.
            auto same = std::ranges::find_if(grants, [&](const InventoryGrantPacket& g) {
                return g.kind == p->kind && g.id == p->id && g.count < 255;
            });
            // Counts are one byte, so a stack is filled to 255 and the rest starts a new entry.
            // With 200 waiting and 100 granted, room is 55: the waiting entry becomes 255 and the
            // remaining 45 are pushed below. Full entries are skipped by the search, so room is at
            // least 1.
            if (same != grants.end()) {
                const auto room = static_cast<std::uint8_t>(255 - same->count);
                const auto added = std::min(room, p->count);
                same->count = static_cast<std::uint8_t>(same->count + added);
                p->count = static_cast<std::uint8_t>(p->count - added);
            }
            if (p->count > 0) grants.push_back(*p);
            return;
        }
        case PacketType::EditsSettled: {
            // A mark records how many block changes were waiting when it came. With 3 waiting,
            // sequence 10 gives {3, 10}; sequence 12 with no change between turns that into {3,
            // 12}; after 2 more changes, sequence 14 adds {5, 14}. The larger sequence is kept, so
            // a mark does not go backwards when merged.
            auto p = decode(std::type_identity<EditsSettledPacket>{});
            if (!p) return;
            // Two with no word between say no more than the later one.
            if (!settled.empty() && settled.back().words_before == block_changes.size())
                settled.back().sequence = std::max(settled.back().sequence, p->sequence);
            else
                settled.push_back({block_changes.size(), p->sequence});
            return;
        }
        case PacketType::ServerRun: {
            // A run numbered 0 names none; a second word on it changes nothing.
            if (auto p = decode(std::type_identity<ServerRunPacket>{}); p && p->run != 0 && !run) run = *p;
            return;
        }
        default:
            return;
    }
}

// Judges the server first and stores the join data only if it is not refused. A refusal returns
// early, leaving the spawn point, play mode and exhibits untouched.
void RemoteClient::on_accept(JoinAcceptPacket accept) {
    // Starts as Unpinned, which lets the join go on. That is the result when there is neither an
    // identity check nor a pinned operator.
    IdentityVerdict verdict;
    if (identity_check) {
        // Over QUIC the proof covers the certificate this connection saw.
        const auto certificate = transport_->server_certificate();
        // When the transport reports no certificate, the proof is checked against the bare nonce.
        const auto signed_nonce = certificate ? certificate_bound_nonce(nonce, *certificate) : nonce;
        verdict = identity_check(pinned_operator, accept.proof, signed_nonce, unix_now());
    } else if (pinned_operator) {
        verdict = {IdentityVerdict::Kind::Refused, "this build cannot check the server's identity"};
    }
    if (verdict.kind == IdentityVerdict::Kind::Refused) {
        logger()->warn("Refusing server (identity): {}", verdict.text);
        set_rejected(verdict.text);
        return;
    }
    if (verdict.kind == IdentityVerdict::Kind::Verified) {
        logger()->info("Server identity verified: operator {}", verdict.text);
        verified_operator = verdict.text;
        proved_operator = verdict.text;
    } else if (identity_check && accept.proof) {
        // Unpinned, the server may still prove whose it is: checked against the
        // operator its attestation names, it is that operator's under any address.
        if (auto event = nostr::event_from_json(accept.proof->attestation)) {
            const auto certificate = transport_->server_certificate();
            const auto signed_nonce = certificate ? certificate_bound_nonce(nonce, *certificate) : nonce;
            // The operator named in the attestation is only a claim until this second check, which
            // passes it as if it were pinned. Failing here does not refuse the join;
            // proved_operator just stays unset.
            auto named = identity_check(nostr::npub_encode(event->pubkey), accept.proof, signed_nonce, unix_now());
            if (named.kind == IdentityVerdict::Kind::Verified) proved_operator = named.text;
        }
    }
    logger()->info("Joined server as player {} (seed: {}, mode: {})", accept.player_index, accept.seed,
                   static_cast<int>(accept.play_mode));
    spawn_point = std::array<float, 3>{accept.spawn_x, accept.spawn_y, accept.spawn_z};
    play_mode = accept.play_mode;
    std::vector<Exhibit> kept;
    for (auto& e : accept.exhibits) {
        if (safe_image_ref(e.image_ref)) {
            kept.push_back(std::move(e));
        } else {
            // The key is fixed while the text holds the position, so a long list of refused
            // exhibits counts as one repeated line.
            server_line("exhibit path",
                        fmt::format("Exhibit at {} {} {} refused: its picture reference is a path", e.x, e.y, e.z), true);
        }
    }
    // Set even when nothing was kept: an empty list means the server's exhibits are known, while
    // no value means no join has been accepted.
    exhibits = std::move(kept);
    // Done last, as this is what makes connected() true. World state behind the accept in the same
    // poll is then taken.
    state = ConnConnected{accept.player_index, accept.seed};
}

// Only a client waiting for a challenge answers one. The flow moves on with the first, so a
// repeated challenge is ignored, as is one sent to a guest.
void RemoteClient::on_challenge(const ChallengePacket& challenge) {
    auto* flow = std::get_if<JoinFlowAwaitingChallenge>(&join_flow);
    if (!flow) return;
    // The join is signed for the address dialled, never for the origin the
    // server names: a server that relayed it elsewhere would hand on a join
    // the other server refuses. The server may name any of its addresses.
    std::string origin = challenge.origin;
    if (dialled_url) {
        auto dialled = varnet::origin_of_url(*dialled_url);
        if (!dialled) {
            logger()->warn("Refusing to sign: the dialled address {} has no origin ({})", *dialled_url,
                           dialled.error());
            join_flow = JoinFlowNone{};
            set_rejected("The address you dialled cannot be signed for.");
            return;
        }
        origin = std::move(*dialled);
    }
    // Moved out before join_flow is assigned, because flow points into that variant and the
    // assignment destroys what it points to.
    auto taken = std::move(*flow);
    join_flow = JoinFlowNone{};
    // The signer only starts the work and hands back a receiver, so the frame does not wait here;
    // check_signer() looks for the answer on each poll.
    auto rx = taken.signer(challenge.challenge, origin);
    join_flow = JoinFlowAwaitingSignature{std::move(taken.request), std::move(rx)};
}

// Looks for the signature without blocking. Until an answer comes the flow is left as it is and
// the next poll() looks again; an answer, an error or a vanished signer ends the flow.
void RemoteClient::check_signer() {
    auto* flow = std::get_if<JoinFlowAwaitingSignature>(&join_flow);
    if (!flow) return;
    std::optional<Result<SignedJoin>> answer;
    Result<SignedJoin> got;
    switch (flow->signed_join.try_recv(got)) {
        case RecvStatus::Message:
            answer = std::move(got);
            break;
        case RecvStatus::Disconnected:
            join_flow = JoinFlowNone{};
            set_rejected("signer stopped before producing a signature");
            return;
        default:
            return;
    }
    if (!*answer) {
        logger()->warn("Join signing failed: {}", answer->error());
        std::string text = answer->error();
        join_flow = JoinFlowNone{};
        set_rejected(std::move(text));
        return;
    }
    // The request must be taken out before join_flow is reset below, which destroys the object
    // flow points to. It still carries the nonce made at connect time, the one on_accept() will
    // check the proof against.
    JoinRequestPacket request = std::move(flow->request);
    request.auth_event = (*answer)->auth_event;
    request.credential = (*answer)->credential;
    signed_as = hex_encode((*answer)->auth_event.pubkey);
    join_flow = JoinFlowNone{};
    // This is where the signed path sends its join request; until now the server has had no name
    // or nonce from it.
    transport_->send_to_server(serialize_packet(PacketType::JoinRequest, request));
}

// Numbers are given here and override the caller's own sequence. The first input sent is 1, and
// one refused for lack of a connection uses no number, so the count follows what was really sent.
void RemoteClient::send_input(const InputPacket& input) {
    if (!connected()) return;
    input_sequence += 1;
    InputPacket copy = input;
    copy.sequence = input_sequence;
    transport_->send_to_server(serialize_packet(PacketType::Input, copy));
}

}  // namespace morvatel
