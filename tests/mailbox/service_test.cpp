/*
 * Tests the service that owns the mailbox files and a worker thread running flush cycles. Queueing
 * a report writes it to the outbox and wakes the worker, whose cycle sends it, fetches replies and
 * keeps their notices until they are taken. Most tests replace the relay with in-memory functions
 * and use wait_for_cycles to know when the worker has finished. Others start the process-wide
 * service, write from two processes at once, or go through a loopback relay to a simulated makers'
 * desk and back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "common/encoding.hpp"
#include "mailbox/flush.hpp"
#include "mailbox/service.hpp"
#include "mailbox/store.hpp"
#include "mailbox/support/makers_desk.hpp"
#include "mailbox_fixture.hpp"
#include "nostr/nip59.hpp"
#include "nostr/support/loopback_relay.hpp"

// POSIX has the program declare this itself; it is copied further down to start the child
// processes.
extern char** environ;

using namespace morvatel;
using namespace morvatel::native_mailbox;
using morvatel::test::TempProfile;
using namespace std::chrono_literals;

namespace {

// Counts the exchanges a service makes without any network.
struct Counting {
    std::shared_ptr<std::atomic<int>> fetches = std::make_shared<std::atomic<int>>(0);
    // Read from the worker thread without a lock, so a test has to fill it before it creates the
    // service.
    std::shared_ptr<std::vector<nostr::Event>> replies = std::make_shared<std::vector<nostr::Event>>();
    // With an idle time of 300 seconds no idle cycle falls within a test, so each cycle after the
    // first comes from a wake.
    ServiceOptions options(std::string key, bool worker = true, std::chrono::milliseconds idle = 300s) {
        return {.makers_key = std::move(key),
                .publish = [](const nostr::Event&) -> Status { return {}; },
                .fetch = [f = fetches, r = replies](const std::string&, std::uint64_t)
                    -> Result<std::vector<nostr::Event>> {
                    ++*f;
                    return *r;
                },
                .start_worker = worker,
                .idle_cycle = idle};
    }
};

// The secret half is dropped at once: the key is good enough to encrypt to, but nobody can open
// what is sent.
std::string some_key() { return hex_encode(nostr::generate_keys().pubkey); }

}  // namespace

// First in the file: the process's own service before and after it starts.
TEST(MailboxProcessService, BeforeAndAfterInit) {
    TempProfile p;
    // Before init, queueing reports an error, while the reading calls return nothing and leave the
    // disk untouched.
    auto before = enqueue_and_flush("bug", "x", std::nullopt);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error(), "mailbox service not initialised");
    EXPECT_TRUE(list_and_mark_read().empty());
    EXPECT_EQ(unread_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(p.dir()));

    init(p.dir());
    // The second folder staying absent below shows that the first init wins.
    init(p.root() / "elsewhere");  // changes nothing
    auto queued = enqueue_and_flush("bug", "x", std::nullopt);
    ASSERT_TRUE(queued) << queued.error();
    EXPECT_TRUE(queued->worker_running);
    EXPECT_EQ(outbox::load(p.paths.outbox).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(p.root() / "elsewhere"));
}

TEST(MailboxService, ConfirmationFollowsWhatHappened) {
    struct Case {
        bool key;
        bool worker;
        Delivery delivery;
        std::string_view line;
    };
    // The key decides before delivery is promised: without one the report stays on this computer
    // even though the worker runs. With a key but no worker it waits for the next start.
    const Case cases[] = {
        {true, true, Delivery::Sending, "Queued — sending to the makers."},
        {false, true, Delivery::KeptHere, "Queued on this computer — this build has no makers' mailbox to send it to."},
        {true, false, Delivery::NextStart, "Queued — it will be sent the next time the game starts."},
    };
    for (const auto& c : cases) {
        TempProfile p;
        Counting fake;
        Service s(p.paths, fake.options(c.key ? some_key() : "", c.worker));
        auto r = s.enqueue_and_flush("idea", "lamps", std::string(64, 'a'));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->delivery, c.delivery);
        EXPECT_EQ(confirmation_line(r->delivery), c.line);
        EXPECT_EQ(r->report.persona_hex, std::string(64, 'a'));
    }
    TempProfile blocked;
    // A plain file sits where the profile folder should be, so creating the folder fails. The
    // error names just the last part of the path.
    test::write_all(blocked.root() / "profile", "a file");
    Counting fake;
    Service s(blocked.paths, fake.options(some_key()));
    auto r = s.enqueue_and_flush("bug", "x", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("mkdir profile: ")) << r.error();
}

TEST(MailboxService, CyclesAtStartOnEveryWakeAndWhenIdle) {
    TempProfile p;
    Counting fake;
    {
        // The inner scope ends this service before another one opens the same profile.
        Service s(p.paths, fake.options(some_key()));
        ASSERT_TRUE(s.wait_for_cycles(1, 10s)) << "one cycle at start";
        ASSERT_TRUE(s.enqueue_and_flush("bug", "a", std::nullopt));
        ASSERT_TRUE(s.enqueue_and_flush("bug", "b", std::nullopt));
        // The total is one cycle at start plus one for each wake. The second cycle may already
        // send both reports, but the third must still run.
        ASSERT_TRUE(s.wait_for_cycles(3, 10s)) << "wakes are counted, not merged";
        EXPECT_TRUE(outbox::queued(p.paths.outbox).empty());
    }
    // One cycle at start and two idle ones, 50 ms apart, make three.
    Service idle(p.paths, fake.options(some_key(), true, 50ms));
    EXPECT_TRUE(idle.wait_for_cycles(3, 10s)) << "cycles run without any wake";
}

TEST(MailboxService, ArrivalsAndReading) {
    TempProfile p;
    Counting fake;
    auto makers = nostr::generate_keys();
    // The key is created before the service starts, so the replies can be encrypted to it and the
    // service then loads the same one.
    auto me = key::load_or_mint(p.paths.key).value();
    for (auto text : {"one", "two"}) {
        auto rumor = nostr::nip59::make_rumor(makers.pubkey, {.created_at = 5, .kind = 14, .content = text});
        fake.replies->push_back(nostr::nip59::seal_and_wrap(rumor, makers, me.pubkey).value());
    }
    Service s(p.paths, fake.options(hex_encode(makers.pubkey)));
    // After this cycle the worker sleeps for the long idle time, so it does not rewrite the inbox
    // that the test replaces below.
    ASSERT_TRUE(s.wait_for_cycles(1, 10s));
    EXPECT_EQ(s.take_arrivals().size(), 2u);
    // Taking the notices empties the list, so each is shown once.
    EXPECT_TRUE(s.take_arrivals().empty());

    inbox::Doc doc{7, {{"a", "five", {}, 5, false}, {"b", "nine", {}, 9, true}, {"c", "nine too", {}, 9, false}}};
    ASSERT_TRUE(inbox::save(p.paths.inbox, doc));
    auto listed = s.list_and_mark_read();
    ASSERT_EQ(listed.size(), 3u);
    // Newest first: the two entries at time 9 come before the one at 5, and equal times keep their
    // stored order, b before c.
    EXPECT_EQ(listed[0].id, "b");
    EXPECT_EQ(listed[1].id, "c");
    EXPECT_EQ(listed[2].id, "a");
    // The returned copy still shows which replies were new, although the call has marked them read
    // in the file, as the count of 0 confirms.
    EXPECT_FALSE(listed[2].read) << "flags as they were";
    EXPECT_EQ(s.unread_count(), 0u);

    auto view = s.view();
    EXPECT_EQ(view.replies.size(), 3u);
    EXPECT_TRUE(view.makers_key_set);
}

TEST(MailboxService, UnreadWithoutInboxIsZeroAndWritesNothing) {
    TempProfile p;
    Counting fake;
    // The worker is off, so no cycle can create the folder while the test looks.
    Service s(p.paths, fake.options("", false));
    EXPECT_EQ(s.unread_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(p.dir()));
}

TEST(MailboxFileLock, APoisonedLockStaysPoisoned) {
    PoisonMutex m;
    try {
        // The guard is destroyed while the exception unwinds, and that is what poisons the mutex.
        auto g = m.lock();
        throw std::runtime_error("mid-write");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(m.lock().poisoned());
    // Asked twice because locking and releasing normally must not clear the mark.
    EXPECT_TRUE(m.lock().poisoned());
}

// Run by the test below in two processes at once.
TEST(MailboxService, EnqueueChild) {
    const char* dir = std::getenv("MORVATEL_MAILBOX_CHILD_DIR");
    // In an ordinary run the variable is not set and this test only skips.
    if (!dir) GTEST_SKIP() << "run by TwoProcessesLoseNothing";
    Counting fake;
    // No key and no worker, so the two processes compete over nothing but the outbox file.
    Service s(Paths::under(dir), fake.options("", false));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(s.enqueue_and_flush("bug", std::to_string(i), std::nullopt));
}

TEST(MailboxService, TwoProcessesLoseNothing) {
    TempProfile p;
    std::string env = "MORVATEL_MAILBOX_CHILD_DIR=" + p.dir().string();
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    // envp holds bare pointers, so the env string has to live until both children are started. The
    // list must end with a null pointer.
    envp.push_back(env.data());
    envp.push_back(nullptr);
    // On Linux this link leads to the running test program, which is started again with a filter
    // for the child test alone.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=MailboxService.EnqueueChild";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t kids[2];
    // Both are started before either is waited for, so that their writes overlap.
    for (auto& kid : kids) ASSERT_EQ(posix_spawn(&kid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    for (auto kid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A child that skipped would also exit with 0, so the count is the real proof: 2 times 50
    // reports. A mutex inside one process could not protect this; each read and rewrite of the
    // file needs a lock that both processes respect.
    EXPECT_EQ(outbox::load(p.paths.outbox).size(), 100u);
}

TEST(MailboxService, RoundTripThroughTheLoopbackRelay) {
    morvatel::testing::LoopbackRelay relay;
    auto makers = nostr::generate_keys();
    std::vector<std::string> seen;
    // The desk may call back from another thread. Both variables are declared before the desk, so
    // they outlive it.
    std::mutex seen_mu;
    morvatel::testing::MakersDesk desk(relay.url(), makers.secret.bytes, "Fixed in the next build", [&](const std::string& r) {
        std::lock_guard lock(seen_mu);
        seen.push_back(r);
    });
    // The desk has to be listening before the first report is published.
    ASSERT_TRUE(desk.wait_subscribed(10000));

    TempProfile p;
    Service s(p.paths, {.makers_key = desk.pubkey_hex(),
                        .publish = relay_publisher(relay.url()),
                        .fetch = relay_fetcher(relay.url()),
                        .idle_cycle = 100ms});
    auto queued = s.enqueue_and_flush("bug", "the door sticks", std::nullopt);
    ASSERT_TRUE(queued);
    std::vector<std::string> arrivals;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (arrivals.empty() && std::chrono::steady_clock::now() < deadline) {
        arrivals = s.take_arrivals();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(arrivals, std::vector<std::string>{std::string(ARRIVAL_NOTICE)});

    auto report = outbox::load(p.paths.outbox).at(0);
    EXPECT_EQ(report.status, "sent");
    auto replies = inbox::load(p.paths.inbox).entries;
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, "Fixed in the next build");
    // The reply carries the id of the report it answers, which links it to the queued entry.
    EXPECT_EQ(replies[0].report_id, queued->report.id);
    // Declared last, so the lock is released before the service and the desk are torn down.
    std::lock_guard lock(seen_mu);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("\"the door sticks\""), std::string::npos);
}
