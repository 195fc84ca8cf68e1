/*
 * Runs a relay client on a background thread that opens gift wraps sent to its key and tries to
 * send one sealed reply for each it can open. The constructor fills State and then starts the
 * thread, which alone uses the connection. Callers follow progress through `subscribed` and
 * `seen`, both guarded by `mu`, while `stop` is atomic so that the loop can poll it without the
 * lock. The destructor sets `stop` and joins.
 */
#include "mailbox/support/makers_desk.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/encoding.hpp"
#include "mailbox/relay.hpp"
#include "nostr/nip59.hpp"
#include "nostr/relay_client.hpp"

namespace morvatel::testing {

struct MakersDesk::State {
    std::string url;
    nostr::Keys keys;
    std::string reply;
    std::function<void(const std::string&)> on_report;
    std::atomic<bool> stop{false};
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    bool subscribed = false;
    std::size_t seen = 0;
    std::thread thread;

    void run() {
        using Clock = std::chrono::steady_clock;
        // A failed connect or send ends the thread with `subscribed` still false, so
        // wait_subscribed then waits out its timeout and returns false.
        auto conn = nostr::RelayConnection::connect(url, std::chrono::seconds(5));
        if (!conn) return;
        std::string me = hex_encode(keys.pubkey);
        if (!(*conn)->send_text(native_mailbox::relay::req_frame("desk", me, 0))) return;
        {
            std::lock_guard lock(mu);
            subscribed = true;
        }
        cv.notify_all();
        while (!stop) {
            // The 50 ms deadline bounds how long a silent relay can keep the loop from seeing
            // `stop`, and so how long the destructor's join waits here.
            auto msg = (*conn)->read(Clock::now() + std::chrono::milliseconds(50));
            if (!msg || (*msg && (*msg)->kind == nostr::WsMessageKind::Closed)) return;
            if (!*msg || (*msg)->kind != nostr::WsMessageKind::Text) continue;
            auto frame = native_mailbox::relay::parse_frame((*msg)->data, "desk");
            auto* wrap = std::get_if<nostr::Event>(&frame);
            if (!wrap || !nostr::verify_event(*wrap)) continue;
            auto opened = nostr::nip59::unwrap(*wrap, keys);
            if (!opened) continue;
            if (on_report) on_report(nostr::nip59::rumor_to_json(opened->rumor));
            nostr::Tags tags;
            if (auto* rid = nostr::first_tag_value(opened->rumor.tags, "report-id")) tags.push_back({"report-id", *rid});
            auto rumor = nostr::nip59::make_rumor(
                keys.pubkey, {.created_at = nostr::nip59::unix_now(), .kind = 14, .tags = tags, .content = reply});
            if (auto answer = nostr::nip59::seal_and_wrap(rumor, keys, opened->rumor.pubkey))
                (void)(*conn)->send_text(native_mailbox::relay::event_frame(*answer));
            {
                // Counted after on_report has run and the answer was tried, so a report included
                // in reports_seen has been through both.
                std::lock_guard lock(mu);
                ++seen;
            }
            cv.notify_all();
        }
    }
};

MakersDesk::MakersDesk(std::string relay_url, const nostr::Bytes32& secret, std::string reply_text,
                       std::function<void(const std::string&)> on_report)
    : state_(std::make_shared<State>()) {
    state_->url = std::move(relay_url);
    state_->keys = nostr::keys_from_secret(secret).value();
    state_->reply = std::move(reply_text);
    state_->on_report = std::move(on_report);
    // Started last, because run() reads the url, keys, reply and callback without the lock. The
    // captured pointer shares ownership of State with the thread.
    state_->thread = std::thread([s = state_] { s->run(); });
}

MakersDesk::~MakersDesk() {
    state_->stop = true;
    state_->thread.join();
}

std::string MakersDesk::pubkey_hex() const { return hex_encode(state_->keys.pubkey); }

bool MakersDesk::wait_subscribed(int timeout_ms) const {
    std::unique_lock lock(state_->mu);
    return state_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return state_->subscribed; });
}

std::size_t MakersDesk::reports_seen() const {
    std::lock_guard lock(state_->mu);
    return state_->seen;
}

}  // namespace morvatel::testing
