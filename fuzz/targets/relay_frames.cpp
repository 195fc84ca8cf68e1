// Frames a relay sends: to the admin listener (a command from the operator),
// to the mailbox (a reply wrapped for us) and to a server lookup (cards).
#include "common/json_depth.hpp"
#include "fixed_keys.hpp"
#include "fuzz_target.hpp"
#include "identity/server_identity/admin.hpp"
#include "identity/server_identity/admin_relay.hpp"
#include "mailbox/relay.hpp"
#include "mailbox/wire.hpp"
#include "nostr/event.hpp"

namespace {

using namespace morvatel;

// Takes the listener's path: frame, nesting depth, event, then command check. Each step runs only
// if the one before it passed.
void as_admin_frame(std::string_view text) {
    auto frame = server_identity::admin_relay::parse_relay_frame(text);
    if (frame.kind != server_identity::RelayFrame::Kind::Event) return;
    // Checked before event_from_json, so text nested past the limit never reaches that parser.
    if (!check_json_depth(frame.event_json)) return;
    auto event = nostr::event_from_json(frame.event_json);
    if (!event) return;
    (void)server_identity::admin::verify_admin_command(*event, fuzz::fixed_keys(0).pubkey, 1700000000,
                                                       server_identity::ADMIN_SKEW_SECS);
}

// Only the Event alternative of the parsed frame goes on to be unwrapped; other frames end here.
void as_mailbox_frame(std::string_view text, std::string_view sub_id) {
    auto frame = native_mailbox::relay::parse_frame(text, sub_id);
    if (auto* event = std::get_if<nostr::Event>(&frame))
        (void)native_mailbox::wire::unwrap_reply(fuzz::fixed_keys(1), fuzz::fixed_keys(0).pubkey, *event);
}

}  // namespace

MORVATEL_FUZZ_TARGET(relay_frames) {
    auto text = fuzz::as_text(data, size);
    as_admin_frame(text);
    as_mailbox_frame(text, "mb");
    // The same text again under an empty subscription id, so the parser also runs with that value.
    as_mailbox_frame(text, "");
    return 0;
}

MORVATEL_FUZZ_SEEDS(relay_frames) {
    // The key whose public half as_admin_frame checks commands against. The command is also
    // stamped 1700000000, the time passed there, so the two times differ by zero.
    const auto& op = fuzz::fixed_keys(0);
    auto command =
        fuzz::fixed_sign(server_identity::admin::command_draft("kick", std::string(64, 'b'), 1700000000), op);
    auto event_frame = native_mailbox::relay::event_frame(command);
    // The first seed comes from the mailbox's own frame writer. The next two put a subscription id
    // before the event, and "mb" matches the id the target passes to as_mailbox_frame.
    return {{"event", fuzz::bytes_of(event_frame)},
            {"admin_event", fuzz::bytes_of("[\"EVENT\",\"mor-admin\"," + nostr::event_to_json(command) + "]")},
            {"mailbox_event", fuzz::bytes_of("[\"EVENT\",\"mb\"," + nostr::event_to_json(command) + "]")},
            {"eose", fuzz::bytes_of(R"(["EOSE","mb"])")},
            {"ok", fuzz::bytes_of(R"(["OK","0000000000000000000000000000000000000000000000000000000000000000",true,""])")},
            {"notice", fuzz::bytes_of(R"(["NOTICE","slow down"])")}};
}
