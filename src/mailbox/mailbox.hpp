// The relay mailbox: bug reports and ideas for the makers, kept in profile/ and
// sent sealed through the relay by one background worker; the makers' answers
// come back the same way. The rest of the program reaches it only through the
// calls below, all made on the main thread; none of them touches the network.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace morvatel::native_mailbox {

// The three files under the base folder; building them reads nothing.
struct Paths {
    std::filesystem::path key;
    std::filesystem::path outbox;
    std::filesystem::path inbox;
    std::filesystem::path lock;  // advisory flock shared by every process on this folder

    static Paths under(const std::filesystem::path& base_dir);
};

// One report as the outbox keeps it.
struct QueuedReport {
    std::string id;    // 32 lower-case hex digits
    std::string kind;  // "bug", "idea", "playtest", ...
    std::string body;
    std::optional<std::string> persona_hex;
    std::uint64_t created_at = 0;
    std::string status = "queued";  // "queued", "sent", or anything an older build wrote
    std::optional<std::string> event_id;

    bool operator==(const QueuedReport&) const = default;
};

// One reply of the makers as the inbox keeps it.
struct InboxEntry {
    std::string id;  // the gift wrap's id, 64 lower-case hex digits
    std::string body;
    std::optional<std::string> report_id;
    std::uint64_t ts = 0;
    bool read = false;

    bool operator==(const InboxEntry&) const = default;
};

// What became of a report handed to enqueue_and_flush once it is stored.
enum class Delivery {
    Sending,      // a worker runs and a makers' key is set
    KeptHere,     // no usable makers' key: it stays on this computer
    NextStart,    // stored, but no worker runs in this process
};

struct Enqueued {
    QueuedReport report;
    Delivery delivery = Delivery::Sending;
    bool worker_running = false;
    bool makers_key_set = false;
};

// The player's confirmation for a stored report, without the "({kind})" tail.
std::string_view confirmation_line(Delivery delivery);

// Starts the service and its worker on `base_dir` ("profile"); a second call
// does nothing. Reads and creates no file itself.
void init(const std::filesystem::path& base_dir);

// Appends the report to the outbox and wakes the worker. The error is the
// text to show after "Report not queued: ".
Result<Enqueued> enqueue_and_flush(std::string_view kind, std::string_view body,
                                   const std::optional<std::string>& persona);

// Every reply, newest first, with the read flags they had; marks all read.
std::vector<InboxEntry> list_and_mark_read();

// The notice lines of replies stored since the last call.
std::vector<std::string> take_arrivals();

std::uint64_t unread_count();

// The lobby's look at the mailbox: reports and replies newest first. Marks nothing.
struct MailboxView {
    std::vector<QueuedReport> reports;
    std::vector<InboxEntry> replies;
    bool makers_key_set = false;
};
MailboxView view();

// The makers' key setting as given (MORVATEL_MAKERS_KEY, else the build's
// default); empty when none.
const std::string& makers_key_text();
// The 32 bytes of a usable makers' key, either case accepted.
bool makers_key_usable();

}  // namespace morvatel::native_mailbox
