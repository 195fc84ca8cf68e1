/*
 * Runs sign-in attempts for a dialog that polls. A start function pairs on the caller's thread,
 * then a detached worker asks for the user's key, saves the sign-in and queues one event; poll
 * turns that event into the status that status() returns. The manager owns the channel and the
 * worker holds a weak reference, so a reset or a newer attempt cuts the older one off from the
 * status. Saving is governed separately, by the sign-in epoch.
 */
#include "identity/varnet/native_signin.hpp"

#include <cctype>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "common/encoding.hpp"
#include "common/process_settings.hpp"
#include "identity/varnet/native_signer.hpp"

namespace morvatel::varnet::signin {

namespace {

struct Completed {
    std::string pubkey_hex;
};
using SignInEvent = std::variant<Completed, SignerError>;

// One attempt's channel. The manager dropping its end abandons the attempt:
// the worker's event then goes nowhere.
struct Channel {
    std::mutex mu;
    std::deque<SignInEvent> events;
};

struct Manager {
    std::mutex mu;
    SignInStatus status = Idle{};
    std::shared_ptr<Channel> receiver;
    Options options;
};

Manager& manager() {
    static Manager m;
    return m;
}

// Takes the manager's lock itself, so callers must have released it. Dropping the receiver also
// detaches any earlier attempt.
void set_failed(const SignerError& e) {
    auto& m = manager();
    std::lock_guard lock(m.mu);
    m.status = Failed{signer_error_text(e)};
    m.receiver.reset();
}

void send(const std::weak_ptr<Channel>& to, SignInEvent ev) {
    if (auto ch = to.lock()) {
        // Only the channel's lock is taken here, while poll takes the manager's and then the
        // channel's, so the two cannot deadlock.
        std::lock_guard lock(ch->mu);
        ch->events.push_back(std::move(ev));
    }
}

void attempt(nostr::BunkerSession session, std::weak_ptr<Channel> to, std::uint64_t epoch, std::filesystem::path dir) {
    auto key = session.user_public_key();
    if (!key) return send(to, signer_error_of(key.error()));
    auto record = session.persist();
    if (!record) return send(to, signer_error_of(record.error()));
    const std::string hex = hex_encode(*key);
    // Written even when the dialog was closed; not when the player signed out.
    auto done = complete_sign_in(*record, hex, epoch, dir);
    if (!done) return send(to, SignerOther{done.error()});
    session.shutdown();
    send(to, Completed{hex});
}

void spawn_worker(nostr::BunkerSession session, SignInStatus start) {
    auto& m = manager();
    auto channel = std::make_shared<Channel>();
    std::filesystem::path dir;
    {
        std::lock_guard lock(m.mu);
        m.status = std::move(start);
        // Replacing the receiver drops the previous channel, so an older worker can no longer
        // overwrite this attempt's status.
        m.receiver = channel;
        dir = m.options.profile_dir;
    }
    // The epoch is read on this thread, before the worker runs, so a sign-out after this point
    // voids the attempt however late the worker starts.
    std::thread(attempt, std::move(session), std::weak_ptr<Channel>(channel), signin_epoch(), std::move(dir)).detach();
}

std::string_view trim(std::string_view s) {
    const auto ws = " \t\r\n\v\f";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    // For "  ab " the first kept index is 2 and the last 3, giving length 2. The result views the
    // caller's text and copies nothing.
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

void set_options(Options options) {
    auto& m = manager();
    std::lock_guard lock(m.mu);
    m.options = std::move(options);
}

void start_qr(const std::string& relay) {
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(manager().mu);
        // Copied so that pairing runs without the lock; status and poll would otherwise wait for
        // as long as it takes.
        timeout = manager().options.timeout;
    }
    auto paired = nostr::BunkerSession::pair_nostrconnect({relay}, APP_NAME, timeout);
    if (!paired) return set_failed(signer_error_of(paired.error()));
    spawn_worker(std::move(paired->first), AwaitingScan{std::move(paired->second)});
}

void start_paste(std::string_view text) {
    const auto link = trim(text);
    if (link.empty()) return set_failed(SignerOther{"paste a bunker:// link first"});
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(manager().mu);
        timeout = manager().options.timeout;
    }
    auto session = pair(link, timeout);
    // pair has already reduced the error to text, so it is shown whole after "signer error: ", not
    // sorted by kind as in start_qr.
    if (!session) return set_failed(SignerOther{session.error()});
    spawn_worker(std::move(*session), AwaitingApproval{});
}

void poll() {
    auto& m = manager();
    std::lock_guard lock(m.mu);
    // After reset there is no receiver, so the status stays Idle even if the abandoned worker goes
    // on to save the sign-in.
    if (!m.receiver) return;
    std::deque<SignInEvent> events;
    {
        std::lock_guard ch(m.receiver->mu);
        events.swap(m.receiver->events);
    }
    for (auto& ev : events) {
        if (auto* c = std::get_if<Completed>(&ev)) m.status = SignedIn{npub_of(c->pubkey_hex)};
        else m.status = Failed{signer_error_text(std::get<SignerError>(ev))};
    }
}

SignInStatus status() {
    std::lock_guard lock(manager().mu);
    return manager().status;
}

void reset() {
    auto& m = manager();
    std::lock_guard lock(m.mu);
    m.status = Idle{};
    m.receiver.reset();
}

void preview_awaiting_scan(std::string uri) {
    auto& m = manager();
    std::lock_guard lock(m.mu);
    m.status = AwaitingScan{std::move(uri)};
    // Without a receiver, poll leaves the previewed status alone.
    m.receiver.reset();
}

namespace {

std::string url_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned because a negative char would be invalid for isalnum and would index HEX
    // out of range. ':' is 0x3A and becomes "%3A".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string sample_pairing_uri() {
    const std::string client_key = "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
    // Both values are encoded so that characters such as '&' or '=' inside them cannot be read as
    // query separators. No session stands behind this link.
    return "nostrconnect://" + client_key + "?relay=" + url_encode(DEFAULT_RELAY) +
           "&metadata=" + url_encode("{\"name\":\"" + std::string(APP_NAME) + "\"}");
}

}  // namespace morvatel::varnet::signin
