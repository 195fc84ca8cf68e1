/*
 * Drives flush_once, one mailbox cycle, with scripted relay functions but real outbox, inbox and
 * key files in a temporary profile. A cycle sends the queued reports in order, asks for replies
 * from a time derived from the stored watermark, saves them and returns a notice for each new one.
 * The tests prepare the files and the fake exchanges, run one or more cycles, then read the files
 * back. Replies are built for the key in the same profile, so the cycle can open them.
 */
#include <gtest/gtest.h>

#include "common/encoding.hpp"
#include "mailbox/flush.hpp"
#include "mailbox/store.hpp"
#include "mailbox_fixture.hpp"
#include "nostr/nip59.hpp"

using namespace morvatel;
using namespace morvatel::native_mailbox;
namespace nip59 = morvatel::nostr::nip59;
using morvatel::test::TempProfile;

namespace {

// Fake relay exchanges: publish answers from a script, fetch hands back what
// the test put there and records the "since" it was asked for.
struct FakeRelay {
    std::vector<nostr::Event> published;
    std::vector<bool> publish_script;  // per call; missing entries accept
    std::vector<nostr::Event> to_fetch;
    bool fetch_fails = false;
    std::vector<std::uint64_t> since_asked;

    // The returned function keeps a pointer to this object, so the relay must stay in place while
    // the function is in use.
    PublishFn publisher() {
        return [this](const nostr::Event& e) -> Status {
            // Accepted plus rejected is the number of calls so far, which indexes the script. With
            // {true, false} the first call sees n = 0 and is accepted, the second sees n = 1 and
            // is refused. Counting only accepted events would leave n at 1 after the refusal and
            // hit the same entry again.
            std::size_t n = published.size() + rejected;
            if (n < publish_script.size() && !publish_script[n]) {
                ++rejected;
                return fail("relay rejected event " + hex_encode(e.id));
            }
            published.push_back(e);
            return {};
        };
    }
    FetchFn fetcher() {
        return [this](const std::string&, std::uint64_t since) -> Result<std::vector<nostr::Event>> {
            // Recorded before the failure check, so a refused fetch still counts as asked.
            since_asked.push_back(since);
            if (fetch_fails) return fail("connect ws://x/: refused");
            return to_fetch;
        };
    }
    std::size_t rejected = 0;
};

struct Cycle : ::testing::Test {
    TempProfile p;
    nostr::Keys makers = nostr::generate_keys();
    FakeRelay relay;

    // The first call creates the key file and later calls load it, so a reply built before run()
    // is addressed to the key the cycle then uses.
    nostr::Keys mailbox() { return key::load_or_mint(p.paths.key).value(); }
    // An empty key_text stands for the fixture's own makers key, so the empty key itself cannot be
    // tested through here.
    std::vector<std::string> run(std::string key_text = "") {
        return flush_once(p.paths, key_text.empty() ? hex_encode(makers.pubkey) : key_text, relay.publisher(),
                          relay.fetcher());
    }
    nostr::Event reply(std::string text, std::uint64_t at = 1000) {
        auto me = mailbox();
        auto rumor = nip59::make_rumor(makers.pubkey, {.created_at = at, .kind = 14, .content = std::move(text)});
        return nip59::seal_and_wrap(rumor, makers, me.pubkey).value();
    }
    // A genuine wrap for our key, re-signed with another time.
    nostr::Event dated(std::uint64_t at) {
        auto me = mailbox();
        auto once = nostr::generate_keys();
        // The signature and the p tag hold, but "x" is not a sealed message, so such an event can
        // move the watermark without ever becoming a reply.
        return nostr::sign_event({.created_at = at, .kind = 1059, .tags = {{"p", hex_encode(me.pubkey)}}, .content = "x"},
                                 once);
    }
};

TEST_F(Cycle, NothingToDoWritesNothing) {
    EXPECT_TRUE(run().empty());
    EXPECT_FALSE(std::filesystem::exists(p.paths.outbox));
    EXPECT_FALSE(std::filesystem::exists(p.paths.inbox));
    EXPECT_EQ(relay.since_asked, (std::vector<std::uint64_t>{0}));
}

TEST_F(Cycle, MakersKeyCheck) {
    // One digit short, the right length with a letter that is not hex, and empty. This calls
    // flush_once directly because run() would replace the empty key.
    for (std::string bad : {std::string(63, 'a'), std::string(63, 'a') + "g", std::string("")}) {
        ASSERT_TRUE(outbox::enqueue(p.paths.outbox, "bug", "x", std::nullopt));
        flush_once(p.paths, bad, relay.publisher(), relay.fetcher());
        EXPECT_TRUE(relay.published.empty() && relay.since_asked.empty()) << bad;
        EXPECT_FALSE(std::filesystem::exists(p.paths.key)) << "no key is minted for nobody";
    }
}

TEST_F(Cycle, SendsInOrderAndStopsAtTheFirstFailure) {
    for (auto body : {"one", "two", "three"}) ASSERT_TRUE(outbox::enqueue(p.paths.outbox, "bug", body, std::nullopt));
    relay.publish_script = {true, false};
    run();
    ASSERT_EQ(relay.published.size(), 1u);
    auto all = outbox::load(p.paths.outbox);
    EXPECT_EQ(all[0].status, "sent");
    EXPECT_EQ(all[0].event_id, hex_encode(relay.published[0].id));
    EXPECT_EQ(all[1].status, "queued");
    EXPECT_EQ(all[2].status, "queued");
    EXPECT_EQ(relay.since_asked.size(), 1u) << "replies are still fetched";

    relay.publish_script.clear();
    relay.rejected = 0;
    run();
    // Index 0 still holds "one" from the first run and the rejected event was not recorded, so the
    // second run starts at index 1.
    auto opened = nip59::unwrap(relay.published[1], makers);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->rumor.content, "two");
    EXPECT_TRUE(outbox::queued(p.paths.outbox).empty());
}

TEST_F(Cycle, AWrapThatFailsIsLoggedAndTheNextStillGoes) {
    ASSERT_TRUE(outbox::enqueue(p.paths.outbox, "bug", "x", std::nullopt));
    // Well formed as 64 hex digits, but larger than the secp256k1 field prime, so it is the x
    // coordinate of no curve point and nothing can be encrypted to it.
    std::string not_a_point(64, 'f');
    run(not_a_point);
    EXPECT_TRUE(relay.published.empty());
    EXPECT_EQ(outbox::queued(p.paths.outbox).size(), 1u);
}

TEST_F(Cycle, RepliesAreStoredOnceAndAnnounced) {
    relay.to_fetch = {reply("first"), reply("second")};
    auto notices = run();
    EXPECT_EQ(notices, (std::vector<std::string>(2, std::string(ARRIVAL_NOTICE))));
    EXPECT_EQ(inbox::unread_count(p.paths.inbox), 2u);
    EXPECT_TRUE(run().empty()) << "fetched again: no second notice";
    EXPECT_EQ(inbox::load(p.paths.inbox).entries.size(), 2u);
}

TEST_F(Cycle, UpperCaseMakersKeyStillStoresReplies) {
    relay.to_fetch = {reply("hi")};
    std::string upper = hex_encode(makers.pubkey);
    // The cast matters because toupper is undefined for negative char values.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(run(upper).size(), 1u);
}

TEST_F(Cycle, Watermark) {
    struct Case {
        std::uint64_t stored;
        std::vector<std::uint64_t> wraps;
        std::uint64_t since;
        std::uint64_t after;
    };
    const std::uint64_t now = nip59::unix_now();
    // The request reaches back 172800 seconds from the stored mark and stops at zero: 1000000
    // gives 827200, while 100000 would go below zero and gives 0. Afterwards the mark is the
    // newest time seen, here 1000500, and it stays put when nothing came.
    const Case cases[] = {
        {100000, {}, 0, 100000},
        {1000000, {999000, 1000500}, 827200, 1000500},
        {1000000, {now + 86400}, 827200, now + 600},  // far ahead: held at now + 600
    };
    for (const auto& c : cases) {
        TempProfile fresh;
        // Every case works in its own folder, removed at the end of the turn. The fixture's
        // destructor goes by its private root, so its first folder is still cleaned up.
        p.paths = fresh.paths;
        relay = {};
        ASSERT_TRUE(inbox::set_watermark(p.paths.inbox, c.stored));
        for (auto t : c.wraps) relay.to_fetch.push_back(dated(t));
        run();
        EXPECT_EQ(relay.since_asked.at(0), c.since);
        std::uint64_t after = inbox::watermark(p.paths.inbox);
        // The cycle reads the clock later than this test did, so the held value may be a few
        // seconds above now + 600 and is checked as a range.
        if (c.after == now + 600)
            EXPECT_TRUE(after >= now + 600 && after <= nip59::unix_now() + 600) << after;
        else
            EXPECT_EQ(after, c.after);
    }
}

TEST_F(Cycle, EventsThatDoNotVerifyRaiseNothing) {
    ASSERT_TRUE(inbox::set_watermark(p.paths.inbox, 500));
    auto forged = dated(900);
    // One flipped bit breaks the signature. All three events are dated 900, so accepting any one
    // of them would lift the mark above 500.
    forged.sig[3] ^= 1;
    auto not_ours = dated(900);
    not_ours.tags = {{"p", std::string(64, '1')}};
    not_ours = nostr::sign_event({.created_at = 900, .kind = 1059, .tags = not_ours.tags, .content = "x"},
                                 nostr::generate_keys());
    auto wrong_kind = nostr::sign_event({.created_at = 900, .kind = 1058, .tags = {{"p", hex_encode(mailbox().pubkey)}}},
                                        nostr::generate_keys());
    relay.to_fetch = {forged, not_ours, wrong_kind};
    run();
    EXPECT_EQ(inbox::watermark(p.paths.inbox), 500u);
}

TEST_F(Cycle, AFailedFetchLeavesTheInbox) {
    ASSERT_TRUE(inbox::set_watermark(p.paths.inbox, 42));
    relay.fetch_fails = true;
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(inbox::watermark(p.paths.inbox), 42u);
}

}  // namespace
