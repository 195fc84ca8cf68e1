// The mailbox's outbox and inbox files, read from the profile as the mailbox
// does. The first byte picks the file.
#include "mailbox/store.hpp"

#include "fuzz_target.hpp"
#include "scratch_folder.hpp"

// Puts the input after its first byte into a file in a fresh folder, so the mailbox store reads it
// by path. What loads undamaged is then encoded again, and the result is dropped.
MORVATEL_FUZZ_TARGET(mailbox_files) {
    // An empty input has no byte to pick with, and size - 1 below would wrap round.
    if (size == 0) return 0;
    auto dir = morvatel::fuzz::fresh_folder("mailbox");
    // An odd first byte names the inbox, an even one the outbox: 3 % 2 is 1, so inbox. The branch
    // below must use the same test, or the wrong reader gets the file.
    auto path = dir / (data[0] % 2 ? "mailbox_inbox.json" : "mailbox_outbox.json");
    morvatel::fuzz::write_bytes(path, data + 1, size - 1);
    if (data[0] % 2) {
        auto loaded = morvatel::native_mailbox::inbox::load_checked(path);
        if (!loaded.damaged) (void)morvatel::native_mailbox::inbox::encode(loaded.doc);
    } else {
        auto loaded = morvatel::native_mailbox::outbox::load_checked(path);
        if (!loaded.damaged) (void)morvatel::native_mailbox::outbox::encode(loaded.reports);
    }
    return 0;
}

MORVATEL_FUZZ_SEEDS(mailbox_files) {
    using morvatel::fuzz::picked;
    namespace mb = morvatel::native_mailbox;
    // One report leaves both optional fields out and the other fills them.
    const std::vector<mb::QueuedReport> reports = {
        {"0123456789abcdef0123456789abcdef", "bug", "It fell over\n\"twice\"", std::nullopt, 1700000000, "queued",
         std::nullopt},
        {"fedcba9876543210fedcba9876543210", "idea", "More cats ✓", std::string(64, 'a'), 1700000001, "sent",
         std::string(64, 'b')}};
    const mb::inbox::Doc inbox{1700000005,
                               {{std::string(64, 'c'), "Thanks!", reports[0].id, 1700000004, false},
                                {std::string(64, 'd'), "Fixed", std::nullopt, 1700000006, true}}};
    return {{"outbox", picked(0, mb::outbox::encode(reports))},
            {"inbox", picked(1, mb::inbox::encode(inbox))},
            {"empty_outbox", picked(0, mb::outbox::encode({}))}};
}
