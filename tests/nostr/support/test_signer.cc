/*
 * Acts as a remote signer connected to a relay as an ordinary client. A worker thread subscribes
 * to requests addressed to the signer key, decrypts each one, lets the mode shape the answer and
 * sends it back encrypted. Between reads the same thread repeats the pairing replies queued by
 * accept_uri. The constructor waits for the subscription to be confirmed, so requests sent
 * afterwards find a listener.
 */
#include "nostr/support/test_signer.hpp"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "nostr/event.hpp"
#include "nostr/nip44.hpp"
#include "nostr/nip46.hpp"
#include "nostr/relay_client.hpp"

namespace morvatel::testing {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace morvatel::nostr;

struct TestSigner::State {
    std::string relay;
    SignerMode mode;
    Keys user = generate_keys();
    Keys signer = generate_keys();
    Keys stranger = generate_keys();
    Keys other_user = generate_keys();

    // Guards pairings, which the test fills and the worker reads and prunes. The relay, mode and
    // keys are set before the worker starts and do not change after that.
    std::mutex mu;
    // Pending QR answers: the app key and its secret; repeated until the app
    // talks to us, since its subscription may not be open yet.
    std::vector<std::pair<Bytes32, std::string>> pairings;
    std::atomic<int> requests{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false};
    std::thread worker;

    // Encrypts the body for the recipient, signs the event as the sender and adds the "p" tag by
    // which the recipient's subscription finds it. An encryption failure is returned before
    // anything is sent.
    Status send_message(RelayConnection& c, const Keys& from, const Bytes32& to, const json& body) {
        auto ck = nip44::conversation_key(from.secret, to);
        if (!ck) return fail(ck.error());
        auto content = nip44::encrypt(body.dump(), *ck);
        if (!content) return fail(content.error());
        UnsignedEvent d{static_cast<std::uint64_t>(std::time(nullptr)), NIP46_KIND, {{"p", hex_encode(to)}}, *content};
        return c.send_text("[\"EVENT\"," + event_to_json(sign_event(d, from)) + "]");
    }

    // The request must have an id, which run() has checked; the reply repeats it so that the app
    // can pair the two. Decline comes first and therefore refuses connect and ping as well.
    json answer(const json& req) {
        const std::string method = req.value("method", "");
        json reply = {{"id", req["id"]}};
        if (mode == SignerMode::Decline) {
            reply["error"] = "user rejected the request";
            return reply;
        }
        if (method == "connect") {
            reply["result"] = "ack";
        } else if (method == "get_public_key") {
            reply["result"] = hex_encode(user.pubkey);
        } else if (method == "sign_event" && req["params"].is_array() && !req["params"].empty()) {
            // The draft arrives as JSON text inside the first parameter, hence the second parse.
            // Fields the draft leaves out become 0 or empty.
            json draft = json::parse(req["params"][0].get<std::string>(), nullptr, false);
            UnsignedEvent d{draft.value("created_at", std::uint64_t{0}), draft.value("kind", 0u),
                            draft.value("tags", Tags{}), draft.value("content", std::string{})};
            // In WrongKey mode get_public_key still reports the user key, so the app receives a
            // well-signed event from a different author.
            reply["result"] = event_to_json(sign_event(d, mode == SignerMode::WrongKey ? other_user : user));
        } else if (method == "ping") {
            reply["result"] = "pong";
        } else {
            reply["error"] = "unsupported method";
        }
        return reply;
    }

    void run() {
        auto conn = RelayConnection::connect(relay, std::chrono::seconds(5));
        // Sets ready even on failure, so that the constructor does not wait out its five seconds.
        if (!conn) { ready = true; return; }
        auto& c = **conn;
        json filter = {{"kinds", {NIP46_KIND}}, {"#p", {hex_encode(signer.pubkey)}}};
        (void)c.send_text(json::array({"REQ", "signer", filter}).dump());
        // Set one second back so that the 200 ms check below passes the first time it is reached.
        auto last_pairing = Clock::now() - std::chrono::seconds(1);
        while (!stop) {
            // The short deadline brings the loop round to check stop and the pairings even when
            // the relay is quiet.
            auto m = c.read(Clock::now() + std::chrono::milliseconds(20));
            if (!m) return;
            if (*m && (*m)->kind == WsMessageKind::Closed) return;
            if (*m) {
                json frame = json::parse((*m)->data, nullptr, false);
                if (frame.is_array() && frame.size() >= 2 && frame[0] == "EOSE") ready = true;
                if (frame.is_array() && frame.size() >= 3 && frame[0] == "EVENT") {
                    auto ev = event_from_json(frame[2].dump());
                    if (!ev) continue;
                    {
                        std::lock_guard lock(mu);
                        // Any parsed event from the app's key ends its pairing replies, before it
                        // is known whether the content decrypts.
                        std::erase_if(pairings, [&](const auto& p) { return p.first == ev->pubkey; });
                    }
                    auto ck = nip44::conversation_key(signer.secret, ev->pubkey);
                    auto plain = ck ? nip44::decrypt(ev->content, *ck) : Result<std::string>(fail("no key"));
                    if (!plain) continue;
                    json req = json::parse(*plain, nullptr, false);
                    if (!req.is_object() || !req.contains("id")) continue;
                    // Counted before the Silent check, so a test can see that an unanswered
                    // request did arrive. Content that does not decrypt is not counted.
                    ++requests;
                    if (mode == SignerMode::Silent) continue;
                    (void)send_message(c, signer, ev->pubkey, answer(req));
                }
            }
            if (Clock::now() - last_pairing > std::chrono::milliseconds(200)) {
                last_pairing = Clock::now();
                // Copied so that the lock is not held while sending.
                std::vector<std::pair<Bytes32, std::string>> todo;
                {
                    std::lock_guard lock(mu);
                    todo = pairings;
                }
                for (const auto& [app, secret] : todo) {
                    // The stranger's "ack" goes out ahead of the real reply, which carries the
                    // secret from the QR. An app that does not compare the secret would pair with
                    // the wrong key.
                    if (mode == SignerMode::StrangerFirst)
                        (void)send_message(c, stranger, app, json{{"id", "s"}, {"result", "ack"}});
                    if (mode != SignerMode::Silent)
                        (void)send_message(c, signer, app, json{{"id", hex_encode(random32()).substr(0, 8)}, {"result", secret}});
                }
            }
        }
    }
};

TestSigner::TestSigner(std::string relay_url, SignerMode mode) : state_(std::make_shared<State>()) {
    state_->relay = std::move(relay_url);
    state_->mode = mode;
    state_->worker = std::thread([s = state_] { s->run(); });
    // Gives up after five seconds without reporting an error.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!state_->ready && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TestSigner::~TestSigner() {
    state_->stop = true;
    if (state_->worker.joinable()) state_->worker.join();
}

const Bytes32& TestSigner::user_pubkey() const { return state_->user.pubkey; }
const Bytes32& TestSigner::signer_pubkey() const { return state_->signer.pubkey; }
const Bytes32& TestSigner::stranger_pubkey() const { return state_->stranger.pubkey; }

std::string TestSigner::bunker_uri(const std::optional<std::string>& secret) const {
    // Cuts one trailing slash, which LoopbackRelay::url() always adds.
    return format_bunker_uri(state_->signer.pubkey, {state_->relay.ends_with('/') ? state_->relay.substr(0, state_->relay.size() - 1) : state_->relay}, secret);
}

// Also false for a URI of the other kind or one without a secret. It only queues the pairing; the
// worker sends the reply.
bool TestSigner::accept_uri(const std::string& uri) {
    auto parsed = parse_nip46_uri(uri);
    if (!parsed || !parsed->nostrconnect || !parsed->secret) return false;
    std::lock_guard lock(state_->mu);
    state_->pairings.emplace_back(parsed->key, *parsed->secret);
    return true;
}

int TestSigner::requests() const { return state_->requests; }

}  // namespace morvatel::testing
