#include "mailbox/mailbox.hpp"

namespace morvatel::native_mailbox {

Paths Paths::under(const std::filesystem::path& base_dir) {
    return {base_dir / "mailbox_key.json", base_dir / "mailbox_outbox.json", base_dir / "mailbox_inbox.json",
            base_dir / "mailbox.lock"};
}

std::string_view confirmation_line(Delivery delivery) {
    switch (delivery) {
        case Delivery::Sending: return "Queued — sending to the makers.";
        case Delivery::KeptHere: return "Queued on this computer — this build has no makers' mailbox to send it to.";
        case Delivery::NextStart: return "Queued — it will be sent the next time the game starts.";
    }
    return {};
}

void init(const std::filesystem::path&) {}

Result<Enqueued> enqueue_and_flush(std::string_view, std::string_view, const std::optional<std::string>&) {
    return fail("mailbox service not initialised");
}

std::vector<InboxEntry> list_and_mark_read() { return {}; }
std::vector<std::string> take_arrivals() { return {}; }
std::uint64_t unread_count() { return 0; }
MailboxView view() { return {}; }

const std::string& makers_key_text() {
    static const std::string none;
    return none;
}
bool makers_key_usable() { return false; }

}  // namespace morvatel::native_mailbox
