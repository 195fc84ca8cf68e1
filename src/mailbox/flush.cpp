/*
 * Runs a mailbox cycle in fixed order: load or mint the key, send the queued reports, fetch wraps,
 * store the replies, then save the watermark. File locks are taken for short reads and writes and
 * released before publish or fetch, so a slow relay doesn't hold the files. A failed send does not
 * stop the fetch, and a failed fetch leaves the inbox as it was.
 */
#include "mailbox/flush.hpp"

#include <algorithm>

#include "common/encoding.hpp"
#include "common/log.hpp"
#include "mailbox/store.hpp"
#include "mailbox/wire.hpp"

namespace morvatel::native_mailbox {
namespace {

auto flush_log() { return log::get("morvatel_engine::native_mailbox"); }

// Only a genuine gift wrap for our key may move the watermark: a junk event
// dated far ahead would otherwise hide every later reply.
bool addressed_to_us(const nostr::Event& e, const std::string& our_hex) {
    if (e.kind != nostr::nip59::GIFT_WRAP_KIND) return false;
    bool tagged = std::any_of(e.tags.begin(), e.tags.end(),
                              [&](const auto& t) { return t.size() >= 2 && t[0] == "p" && t[1] == our_hex; });
    // The signature is checked last, and just for wraps tagged with our key.
    return tagged && nostr::verify_event(e);
}

}  // namespace

std::optional<nostr::Bytes32> decode_makers_key(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    auto bytes = hex_decode(text);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    nostr::Bytes32 out;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

std::vector<std::string> flush_once(const Paths& paths, const std::string& makers_key_text, const PublishFn& publish,
                                    const FetchFn& fetch) {
    std::vector<std::string> notices;
    // Without a makers' key nothing can be sealed or opened: leave every file,
    // the key file included, as it is and never touch the relay.
    auto makers = decode_makers_key(makers_key_text);
    if (!makers) return notices;

    std::optional<nostr::Keys> mailbox;
    {
        // Held across both the load and a possible mint, so two processes on this folder don't
        // each make a key.
        FolderFlock minting(paths, true);
        auto keys = key::load_or_mint(paths.key);
        if (!keys) return notices;
        mailbox = std::move(*keys);
    }

    std::vector<QueuedReport> queue;
    {
        FileLockGuard lock(paths, false);
        if (lock.poisoned())
            flush_log()->warn("[mailbox] file lock poisoned, skipping outbox flush this cycle");
        else
            queue = outbox::queued(paths.outbox);
    }
    for (const auto& report : queue) {
        auto rumor = wire::build_rumor(mailbox->pubkey, report);
        auto wrap = wire::wrap_report(*mailbox, *makers, rumor);
        // A failed wrap concerns this report alone, so the next is tried; a failed publish ends
        // sending for the cycle.
        if (!wrap) {
            flush_log()->warn("[mailbox] wrap failed: {}", wrap.error());
            continue;
        }
        if (!publish(*wrap)) break;
        // Marked one by one, so reports already published stay marked if a later one fails.
        FileLockGuard lock(paths, true);
        if (lock.poisoned()) {
            flush_log()->warn("[mailbox] file lock poisoned, could not mark report sent");
            continue;
        }
        (void)outbox::mark_sent(paths.outbox, report.id, hex_encode(wrap->id));
    }

    std::uint64_t mark = 0;
    {
        FileLockGuard lock(paths, false);
        if (lock.poisoned()) {
            flush_log()->warn("[mailbox] file lock poisoned, skipping inbox flush this cycle");
            return notices;
        }
        mark = inbox::watermark(paths.inbox);
    }
    std::string our_hex = hex_encode(mailbox->pubkey);
    // Gift wraps carry dates shifted into the past, so a new reply can be dated before the mark;
    // the fetch reaches back by that window. The check keeps the unsigned subtraction from
    // wrapping below 0.
    std::uint64_t since = mark >= nostr::nip59::TWEAK_WINDOW ? mark - nostr::nip59::TWEAK_WINDOW : 0;
    auto fetched = fetch(our_hex, since);
    if (!fetched) return notices;

    std::uint64_t ceiling = nostr::nip59::unix_now() + FUTURE_SLACK;
    std::uint64_t highest = mark;
    std::vector<inbox::NewReply> replies;
    for (const auto& event : *fetched) {
        if (!addressed_to_us(event, our_hex)) continue;
        // With mark 1000 and ceiling 1600, a wrap dated 5000 raises highest to 1600 and one dated
        // 900 leaves it at 1000.
        highest = std::max(highest, std::min(event.created_at, std::max(ceiling, mark)));
        if (auto reply = wire::unwrap_reply(*mailbox, *makers, event))
            replies.push_back({reply->id, reply->body, reply->report_id, reply->time});
    }
    if (!replies.empty()) {
        // One read and one write for the whole fetch, not one per reply.
        FileLockGuard lock(paths, true);
        if (lock.poisoned()) {
            flush_log()->warn("[mailbox] file lock poisoned, dropping reply this cycle");
        } else if (auto added = inbox::insert_all(paths.inbox, replies)) {
            notices.assign(*added, std::string(ARRIVAL_NOTICE));
        }
    }
    // Saved after the replies: a stop in between leaves the old mark, and the next cycle asks for
    // them again.
    if (highest != mark) {
        FileLockGuard lock(paths, true);
        if (lock.poisoned())
            flush_log()->warn("[mailbox] file lock poisoned, could not persist watermark");
        else
            (void)inbox::set_watermark(paths.inbox, highest);
    }
    return notices;
}

}  // namespace morvatel::native_mailbox
