// The mailbox's outbox and inbox files, read from the profile as the mailbox
// does. The first byte picks the file.
#include "mailbox/store.hpp"

#include "fuzz_target.hpp"
#include "scratch_folder.hpp"

MORVATEL_FUZZ_TARGET(mailbox_files) {
    if (size == 0) return 0;
    auto dir = morvatel::fuzz::fresh_folder("mailbox");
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
