// Our gift wraps against a second implementation: nostr-tools opens what we
// seal and wrap, and we open what it does. scripts/install-deps.sh installs it
// under tests/nostr/interop with npm ci, so the test itself needs no network.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "common/encoding.hpp"
#include "nostr/keys.hpp"
#include "nostr/nip59.hpp"

namespace morvatel::nostr {
namespace {

namespace fs = std::filesystem;

const fs::path INTEROP_DIR = MORVATEL_GIFT_WRAP_INTEROP_DIR;
// Several scripts, a quote and a character beyond the basic plane.
constexpr std::string_view TEXT = "the door \"sticks\" — ünïcode 門 🚪";

// Runs the script with `args`; its stdout when it exits 0.
std::optional<std::string> run_script(const std::string& args) {
    const std::string cmd = "node '" + (INTEROP_DIR / "gift_wrap.mjs").string() + "' " + args;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int status = ::pclose(p);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

class GiftWrapInterop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(INTEROP_DIR / "node_modules" / "nostr-tools" / "package.json"))
            GTEST_SKIP() << "nostr-tools is not installed: run scripts/install-deps.sh";
    }
    Keys sender = generate_keys(), receiver = generate_keys();
};

TEST_F(GiftWrapInterop, NostrToolsOpensOurWrap) {
    auto rumor = nip59::make_rumor(sender.pubkey, {.created_at = nip59::unix_now(),
                                                   .kind = 14,
                                                   .tags = {{"t", "bug"}, {"report-id", "0123abcd"}},
                                                   .content = std::string(TEXT)});
    auto wrap = nip59::seal_and_wrap(rumor, sender, receiver.pubkey);
    ASSERT_TRUE(wrap) << wrap.error();
    const fs::path file = fs::path(::testing::TempDir()) / ("wrap-" + std::to_string(::getpid()) + ".json");
    std::ofstream(file, std::ios::binary) << event_to_json(*wrap);

    auto out = run_script("unwrap " + hex_encode(receiver.secret.bytes) + " '" + file.string() + "'");
    fs::remove(file);
    ASSERT_TRUE(out) << "nostr-tools could not open our gift wrap";
    auto opened = nip59::rumor_from_json(*out);
    ASSERT_TRUE(opened) << opened.error() << "\n" << *out;
    EXPECT_EQ(*opened, rumor);
}

TEST_F(GiftWrapInterop, WeOpenNostrToolsWrap) {
    auto out = run_script("wrap " + hex_encode(sender.secret.bytes) + " " + hex_encode(receiver.pubkey) + " '" +
                          std::string(TEXT) + "'");
    ASSERT_TRUE(out) << "nostr-tools could not make a gift wrap";
    auto wrap = event_from_json(*out);
    ASSERT_TRUE(wrap) << wrap.error();
    EXPECT_EQ(wrap->kind, nip59::GIFT_WRAP_KIND);
    auto opened = nip59::unwrap(*wrap, receiver);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->rumor.pubkey, sender.pubkey);
    EXPECT_EQ(opened->rumor.kind, 14u);
    EXPECT_EQ(opened->rumor.content, TEXT);
    EXPECT_EQ(opened->rumor.tags, (Tags{{"report-id", "r1"}}));

    // Someone else's key opens nothing.
    EXPECT_FALSE(nip59::unwrap(*wrap, generate_keys()));
}

}  // namespace
}  // namespace morvatel::nostr
