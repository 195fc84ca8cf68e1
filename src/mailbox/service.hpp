// The service behind the mailbox's free functions. The process has one, made
// by init; tests make their own on a temp folder with fake relay exchanges.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "mailbox/mailbox.hpp"
#include "mailbox/relay.hpp"

namespace morvatel::native_mailbox {

struct ServiceOptions {
    std::string makers_key;
    PublishFn publish;
    FetchFn fetch;
    bool start_worker = true;
    std::chrono::milliseconds idle_cycle{300'000};  // a cycle after this long without a wake
};

class Service {
public:
    Service(Paths paths, ServiceOptions options);
    // Stops the worker and waits for it; the process's own service is never destroyed.
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    Result<Enqueued> enqueue_and_flush(std::string_view kind, std::string_view body,
                                       const std::optional<std::string>& persona);
    std::vector<InboxEntry> list_and_mark_read();
    std::vector<std::string> take_arrivals();
    std::uint64_t unread_count();
    MailboxView view();

    // Asks the worker to finish (it writes any report still only swapped in)
    // and waits up to `timeout`; true once it has finished.
    bool stop_worker(std::chrono::milliseconds timeout);
    bool worker_running() const;
    std::uint64_t cycles_finished() const;
    // Blocks until at least `n` cycles have finished or `timeout` passes.
    bool wait_for_cycles(std::uint64_t n, std::chrono::milliseconds timeout) const;
    const Paths& paths() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace morvatel::native_mailbox
