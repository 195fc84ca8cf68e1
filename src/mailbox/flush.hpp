// One flush cycle: send what is queued, fetch and keep what the makers sent.
#pragma once

#include <string>
#include <vector>

#include "mailbox/mailbox.hpp"
#include "mailbox/relay.hpp"

namespace morvatel::native_mailbox {

inline constexpr std::string_view ARRIVAL_NOTICE = "📬 Message from the makers — type /mailbox to read it";
// A wrap dated further ahead than this moves the watermark no further.
inline constexpr std::uint64_t FUTURE_SLACK = 600;

// Never fails: whatever is not done stays in the files for the next cycle.
// Returns one notice per reply newly stored.
std::vector<std::string> flush_once(const Paths& paths, const std::string& makers_key_text, const PublishFn& publish,
                                    const FetchFn& fetch);

// The 32 bytes of a makers' key text of exactly 64 hex digits, either case.
std::optional<nostr::Bytes32> decode_makers_key(std::string_view text);

}  // namespace morvatel::native_mailbox
