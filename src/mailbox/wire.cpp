/*
 * Turns a queued report into a sealed, gift-wrapped event, and an incoming wrap back into a reply.
 * Sending takes two calls, build_rumor and then wrap_report, both with the same mailbox identity;
 * unwrap_reply handles the other direction alone. No state is kept between calls.
 */
#include "mailbox/wire.hpp"

#include <algorithm>
#include <cctype>

#include "common/encoding.hpp"
#include "common/log.hpp"

namespace morvatel::native_mailbox::wire {

nostr::nip59::Rumor build_rumor(const nostr::Bytes32& mailbox_pubkey, const QueuedReport& report) {
    std::string kind = report.kind;
    // Goes through unsigned char because std::tolower is undefined for negative char values.
    std::transform(kind.begin(), kind.end(), kind.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    nostr::Tags tags{{"t", kind}, {"report-id", report.id}, {"client", "morvatel-native"}};
    if (report.persona_hex) tags.push_back({"persona", *report.persona_hex});
    return nostr::nip59::make_rumor(mailbox_pubkey, nostr::UnsignedEvent{.created_at = nostr::nip59::unix_now(),
                                                                         .kind = 14,
                                                                         .tags = std::move(tags),
                                                                         .content = report.body});
}

Result<nostr::Event> wrap_report(const nostr::Keys& mailbox, const nostr::Bytes32& makers,
                                 const nostr::nip59::Rumor& rumor) {
    auto wrapped = nostr::nip59::seal_and_wrap(rumor, mailbox, makers);
    if (!wrapped) return fail("gift wrap", wrapped.error());
    return wrapped;
}

std::optional<Reply> unwrap_reply(const nostr::Keys& mailbox, const nostr::Bytes32& makers, const nostr::Event& wrap) {
    auto opened = nostr::nip59::unwrap(wrap, mailbox);
    if (!opened) return std::nullopt;
    const auto& sender = opened->rumor.pubkey;
    // Anyone can address a wrap to this mailbox, so opening one does not tell who wrote it; the
    // rumor's pubkey has to equal the makers' key.
    if (sender != makers) {
        log::get("morvatel_engine::native_mailbox::wire")
            ->warn("[mailbox] dropped reply wrap from unexpected sender {}…", hex_encode(sender).substr(0, 12));
        return std::nullopt;
    }
    // The time is the rumor's, since NIP-59 shifts the timestamps of seals and wraps into the
    // past.
    Reply reply{.id = hex_encode(wrap.id), .body = opened->rumor.content, .time = opened->rumor.created_at};
    if (auto* rid = nostr::first_tag_value(opened->rumor.tags, "report-id")) reply.report_id = *rid;
    return reply;
}

}  // namespace morvatel::native_mailbox::wire
