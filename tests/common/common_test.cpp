/*
 * Checks the shared helpers: channels between threads, hex and base64, file writing, kept copies
 * of damaged files, hash mixers and the texture key table. The parts are independent of each
 * other, except that the kept-copy test writes and reads its files through the file helpers. Each
 * test that touches the disk works in its own temporary folder, named after the process id so that
 * runs side by side don't collide, and deletes it at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "common/channel.hpp"
#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "common/hash.hpp"
#include "common/texture_keys.hpp"

namespace morvatel {
namespace {

TEST(Channel, DeliversInOrderAndReportsTheOtherEndGone) {
    auto [tx, rx] = make_channel<int>();
    // The sender is moved into the thread, so it is destroyed when the thread ends. If it stayed
    // in this scope, the channel would not count as disconnected below.
    std::thread t([tx = std::move(tx)] {
        for (int i = 0; i < 100; ++i) tx.send(i);
    });
    // Joined before anything is received, so all 100 sends must finish with nobody reading; a send
    // that waited for room would hang here.
    t.join();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(rx.recv(), i);
    int v;
    // The hundred queued values still arrive after the sender is gone; Disconnected is reported
    // once the queue is empty.
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Disconnected);

    auto [tx2, rx2] = make_channel<int>();
    { auto gone = std::move(rx2); }
    // The receiver was destroyed at the end of the inner block, and send reports that by returning
    // false.
    EXPECT_FALSE(tx2.send(1));
}

TEST(Encoding, HexAndBase64) {
    std::vector<std::uint8_t> b = {0x00, 0xff, 0x10, 0xab};
    EXPECT_EQ(hex_encode(b), "00ff10ab");
    // Both letter cases are read, though the encoder writes only small letters.
    EXPECT_EQ(*hex_decode("00FF10ab"), b);
    // An odd number of digits leaves half a byte.
    EXPECT_FALSE(hex_decode("abc"));
    EXPECT_FALSE(hex_decode("zz"));
    struct Case {
        std::string plain, b64;
    };
    // Lengths 1, 2 and 3 cover the endings with two, one and no padding signs.
    for (const auto& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                          Case{"foobar", "Zm9vYmFy"}}) {
        std::vector<std::uint8_t> p(c.plain.begin(), c.plain.end());
        EXPECT_EQ(base64_encode(p), c.b64);
        EXPECT_EQ(*base64_decode(c.b64), p);
    }
    EXPECT_FALSE(base64_decode("Zm9v!"));
    // A single symbol carries 6 bits, too few for one byte.
    EXPECT_FALSE(base64_decode("Z"));
}

TEST(Files, AtomicWriteReplacesWholeAndReadIsBounded) {
    auto dir = std::filesystem::temp_directory_path() / ("morvatel_files_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / "a.bin";
    ASSERT_TRUE(write_file_atomic(path, std::string_view("first")));
    // Written over an existing file, with the last argument asking for owner-only access; the 0600
    // below comes from it.
    ASSERT_TRUE(write_file_atomic(path, std::string_view("second"), true));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.bin.tmp"));
    EXPECT_EQ(*read_text_file(path, 100), "second");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file holds 6 bytes and the limit is 3. The read fails as a whole instead of returning a
    // shortened text.
    auto too_big = read_file(path, 3);
    ASSERT_FALSE(too_big);
    EXPECT_NE(too_big.error().find("read "), std::string::npos);
    // Missing parent folders are not created; the write reports an error.
    auto missing = write_file_atomic(dir / "no" / "such" / "x", std::string_view("x"));
    EXPECT_FALSE(missing);
    std::filesystem::remove_all(dir);
}

TEST(Hash, SharedMixersMatchTheirDefinitions) {
    EXPECT_EQ(mix32(0), 0u);
    // SplitMix64 of state 0 advanced once gives this well-known first output.
    EXPECT_EQ(mix64(0x9e3779b97f4a7c15ull), 0xe220a8397b1dcdafull);
    // The hash keeps only the low 32 bits of the 64-bit mix.
    EXPECT_EQ(cell_hash(cell_key(0, 0, 0), 1), static_cast<std::uint32_t>(mix64_tail(1)));
}

TEST(TextureKeys, TableOrderAndLookup) {
    // A key's position in the table is its layer number, so inserting or removing an entry would
    // shift every later one. Gaps are held open by names that carry their own number, like entry
    // 104.
    EXPECT_EQ(TEXTURE_KEYS[0], "blocks/stone");
    EXPECT_EQ(TEXTURE_KEYS[505], "entity/glow_squid/body");
    EXPECT_EQ(TEXTURE_KEYS[104], "_placeholder/104");
    EXPECT_EQ(*texture_layer_of("overlay/crack_0"), 207u);
    EXPECT_EQ(*texture_layer_of("overlay/crack_9"), 216u);
    EXPECT_EQ(*texture_layer_of("particles/soft"), 453u);
    EXPECT_EQ(*texture_layer_of("paint/white"), 405u);
    EXPECT_EQ(*texture_layer_of("decor/sail/magenta"), 371u);
    // The lookup is exact: capitals and a file ending both miss.
    EXPECT_FALSE(texture_layer_of("Blocks/stone"));
    EXPECT_FALSE(texture_layer_of("blocks/stone.png"));
    for (std::uint32_t i = 0; i < TEXTURE_KEY_COUNT; ++i) {
        if (TEXTURE_KEYS[i].starts_with("_retired/")) {
            EXPECT_EQ(TEXTURE_KEYS[i], "_retired/" + std::to_string(i));
        }
        // If a name stood in two places, the lookup could return only one of them and the
        // comparison would fail at the other.
        EXPECT_EQ(*texture_layer_of(TEXTURE_KEYS[i]), i) << "duplicate key " << TEXTURE_KEYS[i];
    }
}

}  // namespace
}  // namespace morvatel

namespace morvatel {
namespace {

TEST(Files, AtomicWriteNeverFollowsAPlantedLink) {
    auto dir = std::filesystem::temp_directory_path() / ("morvatel_link_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto victim = dir / "victim.txt";
    ASSERT_TRUE(write_file_atomic(victim, std::string_view("untouched")));
    // The link sits at the name the writer uses for its temporary file. Writing through it would
    // put "secret" into victim.txt.
    std::filesystem::create_symlink(victim, dir / "key.json.tmp");
    ASSERT_TRUE(write_file_atomic(dir / "key.json", std::string_view("secret"), true));
    EXPECT_EQ(*read_text_file(victim, 100), "untouched");
    EXPECT_EQ(*read_text_file(dir / "key.json", 100), "secret");
    std::filesystem::remove_all(dir);
}

// Every damaged file of the profile is kept under these names, so one kept
// copy must never replace another, not even through a dangling link.
TEST(Files, KeptCopiesAreNumberedAndNeverReplaced) {
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("morvatel_kept_" + std::to_string(::getpid()));
    // Leftovers from an earlier run with the same process id would shift the numbers expected
    // below.
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto path = dir / "outbox.json";
    // A failed ASSERT in here leaves only the lambda, not the test.
    auto damaged = [&](std::string_view text) { ASSERT_TRUE(write_file_atomic(path, text)); };

    damaged("first");
    // keep_aside moves the file, so the path is free afterwards. keep_copy leaves it in place,
    // which is why the later keep_aside still finds it without another write.
    EXPECT_EQ(keep_aside(path)->filename(), "outbox.json.bad");
    EXPECT_FALSE(fs::exists(path));
    damaged("second");
    EXPECT_EQ(keep_copy(path, std::string_view("second"), true)->filename(), "outbox.json.bad.1");
    EXPECT_EQ(keep_copy(path, std::string_view("second"))->filename(), "outbox.json.bad.1")
        << "the same damage found again is kept once";
    // exists() follows links and calls a dangling one missing, so a check with it alone would take
    // number 2 as free.
    fs::create_symlink(dir / "nowhere", dir / "outbox.json.bad.2");
    // Unlike keep_copy, this takes a new number although .bad.1 already holds the same text.
    EXPECT_EQ(keep_aside(path)->filename(), "outbox.json.bad.3");

    EXPECT_EQ(*read_text_file(dir / "outbox.json.bad", 100), "first");
    EXPECT_EQ(*read_text_file(dir / "outbox.json.bad.1", 100), "second");
    EXPECT_EQ(*read_text_file(dir / "outbox.json.bad.3", 100), "second");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "outbox.json.bad.1").c_str(), &st), 0);
    // The second keep_copy call left out the owner-only argument, and the kept file has still not
    // been opened up.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a kept key or outbox stays private";
    EXPECT_FALSE(fs::exists(dir / "outbox.json.keep"));

    EXPECT_FALSE(keep_aside(dir / "missing.json")) << "nothing there is an error, not a name";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace morvatel
