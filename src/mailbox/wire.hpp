// Report and reply messages: a report travels as a kind-14 rumor, sealed and
// gift-wrapped for the makers' key; a reply comes back the same way.
#pragma once

#include <optional>
#include <string>

#include "common/error.hpp"
#include "mailbox/mailbox.hpp"
#include "nostr/nip59.hpp"

namespace morvatel::native_mailbox::wire {

struct Reply {
    std::string id;  // the gift wrap's id
    std::string body;
    std::optional<std::string> report_id;
    std::uint64_t time = 0;
};

nostr::nip59::Rumor build_rumor(const nostr::Bytes32& mailbox_pubkey, const QueuedReport& report);
// Error: "gift wrap: {}".
Result<nostr::Event> wrap_report(const nostr::Keys& mailbox, const nostr::Bytes32& makers, const nostr::nip59::Rumor& rumor);
// Nothing unless the wrap opens and its seal is the makers'; a sealed wrap
// from anyone else is logged once with the start of the sender's key.
std::optional<Reply> unwrap_reply(const nostr::Keys& mailbox, const nostr::Bytes32& makers, const nostr::Event& wrap);

}  // namespace morvatel::native_mailbox::wire
