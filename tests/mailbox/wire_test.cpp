/*
 * Checks how a queued report becomes a gift-wrapped event and how a reply is taken out of one.
 * Freshly generated keys play the player, the makers and outsiders, and the events go through real
 * sealing and opening, so a wrong sender, receiver or signature has to be noticed by the code
 * under test. Times on the outer layers are held to a window of just under two days.
 */
#include <gtest/gtest.h>

#include "common/encoding.hpp"
#include "mailbox/wire.hpp"

using namespace morvatel;
using namespace morvatel::native_mailbox;
namespace nip59 = morvatel::nostr::nip59;

namespace {

QueuedReport report(std::string kind, std::optional<std::string> persona) {
    return {"0123456789abcdef0123456789abcdef", std::move(kind), "the door sticks", std::move(persona), 1, "queued", {}};
}

// A wrap made by `sender` for `receiver`, sealing `rumor` as `sender` would.
nostr::Event wrap_from(const nostr::Keys& sender, const nostr::Bytes32& receiver, const nostr::Tags& tags,
                       std::uint32_t kind = 14) {
    // The time 1234 and the body "thanks" are what OpeningReplies expects to get back from the
    // opened reply.
    auto rumor = nip59::make_rumor(sender.pubkey, {.created_at = 1234, .kind = kind, .tags = tags, .content = "thanks"});
    return nip59::seal_and_wrap(rumor, sender, receiver).value();
}

}  // namespace

TEST(MailboxWire, RumorTagsAndTimes) {
    auto me = nostr::generate_keys();
    auto makers = nostr::generate_keys();
    struct Case {
        std::string kind;
        std::optional<std::string> persona;
        nostr::Tags tags;
    };
    const std::string id = "0123456789abcdef0123456789abcdef";
    // The second kind is given in capitals and still expects the lower-case tag. A persona adds a
    // fourth tag at the end; without one the tag is left out, not sent empty.
    const Case cases[] = {
        {"bug", std::nullopt, {{"t", "bug"}, {"report-id", id}, {"client", "morvatel-native"}}},
        {"BUG", std::string(64, 'c'),
         {{"t", "bug"}, {"report-id", id}, {"client", "morvatel-native"}, {"persona", std::string(64, 'c')}}},
    };
    for (const auto& c : cases) {
        // Read before building, with `now` read after wrapping, so the clock may tick in between
        // without breaking either bound.
        std::uint64_t before = nip59::unix_now();
        auto rumor = wire::build_rumor(me.pubkey, report(c.kind, c.persona));
        EXPECT_EQ(rumor.tags, c.tags);
        EXPECT_EQ(rumor.kind, 14u);
        EXPECT_EQ(rumor.pubkey, me.pubkey);
        EXPECT_GE(rumor.created_at, before) << "the time of sending, not of queuing";

        auto wrap = wire::wrap_report(me, makers.pubkey, rumor);
        ASSERT_TRUE(wrap) << wrap.error();
        std::uint64_t now = nip59::unix_now();
        EXPECT_EQ(wrap->kind, 1059u);
        EXPECT_EQ(wrap->tags, (nostr::Tags{{"p", hex_encode(makers.pubkey)}}));
        EXPECT_NE(wrap->pubkey, me.pubkey) << "a one-time key signs the wrap";
        EXPECT_TRUE(nostr::verify_event(*wrap));
        auto opened = nip59::unwrap(*wrap, makers);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(opened->rumor, rumor);
        EXPECT_EQ(opened->seal.pubkey, me.pubkey);
        for (auto t : {wrap->created_at, opened->seal.created_at}) {
            EXPECT_LE(t, now);
            // 172799 is two days less one second, 2 * 86400 - 1, the furthest back that a time on
            // the wrap or seal may lie.
            EXPECT_GE(t + 172799, before);
        }
    }
    // A key that is no curve point cannot be sealed for.
    nostr::Bytes32 bogus{};
    // All bits set is a number above the secp256k1 field prime, so it cannot be the x coordinate
    // of a point.
    bogus.fill(0xff);
    auto bad = wire::wrap_report(me, bogus, wire::build_rumor(me.pubkey, report("bug", {})));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("gift wrap: ")) << bad.error();
}

TEST(MailboxWire, TweakedTimesSpreadOverTheWindow) {
    std::uint64_t low = UINT64_MAX, high = 0;
    for (int i = 0; i < 400; ++i) {
        auto t = nip59::tweaked_time(1'000'000);
        low = std::min(low, t);
        high = std::max(high, t);
    }
    EXPECT_GE(low, 1'000'000u - 172799);
    EXPECT_LE(high, 1'000'000u);
    // With 400 draws over 172800 possible seconds, a spread this wide is as good as certain for
    // even draws, but fails if the times bunch together.
    EXPECT_GT(high - low, 100000u);
    // Zero has to stay zero, as taking anything from it would wrap round to a huge unsigned time.
    EXPECT_EQ(nip59::tweaked_time(0), 0u);
}

TEST(MailboxWire, OpeningReplies) {
    auto me = nostr::generate_keys();
    auto makers = nostr::generate_keys();
    auto stranger = nostr::generate_keys();
    auto other = nostr::generate_keys();

    // The first report-id tag has no value, so the lookup has to pass over it and take "x" from
    // the second.
    auto plain = wire::unwrap_reply(me, makers.pubkey, wrap_from(makers, me.pubkey, {{"report-id"}, {"report-id", "x"}}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->report_id, "x");
    EXPECT_EQ(plain->body, "thanks");
    EXPECT_EQ(plain->time, 1234u);

    auto none = wire::unwrap_reply(me, makers.pubkey, wrap_from(makers, me.pubkey, {}));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->report_id);
    EXPECT_TRUE(wire::unwrap_reply(me, makers.pubkey, wrap_from(makers, me.pubkey, {}, 7))) << "any rumor kind";

    auto ours = wrap_from(makers, me.pubkey, {});
    EXPECT_EQ(wire::unwrap_reply(me, makers.pubkey, ours)->id, hex_encode(ours.id)) << "the wrap's id, not the rumor's";

    // The stranger's wrap can be opened with our key but its seal is not from the makers; the next
    // one is from the makers but locked to another key.
    EXPECT_FALSE(wire::unwrap_reply(me, makers.pubkey, wrap_from(stranger, me.pubkey, {})));
    EXPECT_FALSE(wire::unwrap_reply(me, makers.pubkey, wrap_from(makers, other.pubkey, {})));
    auto kind_1058 = ours;
    kind_1058.kind = 1058;
    EXPECT_FALSE(wire::unwrap_reply(me, makers.pubkey, kind_1058));

    // A seal whose signature is broken, wrapped properly.
    auto rumor = nip59::make_rumor(makers.pubkey, {.created_at = 5, .kind = 14, .content = "x"});
    auto seal = nip59::seal(rumor, makers, me.pubkey).value();
    // Xor with 1 changes the byte whatever it held, where writing a fixed value could by chance
    // leave the signature intact.
    seal.sig[0] ^= 1;
    EXPECT_FALSE(wire::unwrap_reply(me, makers.pubkey, nip59::gift_wrap(seal, me.pubkey).value()));
}
