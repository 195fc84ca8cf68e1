#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "common/files.hpp"
#include "save/kept_players.hpp"
#include "save/save.hpp"
#include "save/save_commit.hpp"
#include "save_fixture.hpp"

namespace morvatel::kept_players_test {
namespace {

namespace fs = std::filesystem;

std::vector<KeptPlayer> sample() {
    std::vector<KeptPlayer> out(2);
    out[0].key = std::string(64, 'a');
    out[0].record.x = 23.7f, out[0].record.y = 59.0f, out[0].record.z = -14.9f;
    out[0].record.health = 13.0f;
    out[0].record.hunger = 7;
    out[0].record.hotbar_slot = 4;
    out[0].record.spawn_pos = std::array<float, 3>{4.5f, 61.0f, 4.5f};
    out[0].record.inventory = {SavedSlot::block(3, 12), SavedSlot::empty(),
                               SavedSlot{Tool{ToolType::Pickaxe, ToolMaterial::Iron, 250}}};
    out[0].record.armour_slots[2] = SavedArmourPiece{{ArmourSlot::Leggings, ArmourMaterial::Iron, 90}};
    out[0].sats_tally = 500;
    out[1].key = "ws://127.0.0.1:7 " + std::string(64, 'b');
    return out;
}

TEST(KeptPlayers, RecordsReadBackAsWritten) {
    auto bytes = encode_kept_players(sample());
    ASSERT_TRUE(bytes);
    auto back = decode_kept_players(*bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->players, sample());
    EXPECT_EQ(back->damage, "");
}

// A file whose records carry no deeds keeps the first form byte for byte, so
// what older builds wrote and read stays theirs; one with deeds takes the
// second, and both read back.
TEST(KeptPlayers, DeedsTakeTheSecondFormAndTheFirstStillReads) {
    std::vector<KeptPlayer> played = sample();
    played[1].deeds = {12'000, 40, 300};
    struct Case {
        std::vector<KeptPlayer> players;
        std::string_view head;
    };
    for (const Case& c : {Case{sample(), "MVKEPT01"}, Case{played, "MVKEPT02"}}) {
        auto bytes = encode_kept_players(c.players);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes->data()), 8), c.head);
        auto back = decode_kept_players(*bytes);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->players, c.players);
        EXPECT_EQ(back->damage, "");
        // What a server counts for the bound is never less than the file.
        std::uint64_t counted = KEPT_PLAYERS_HEAD_BYTES;
        for (const KeptPlayer& p : c.players) counted += kept_player_bytes(p);
        EXPECT_LE(bytes->size(), counted);
    }
    // The first form is the record without deeds.
    const auto first = *encode_kept_players(sample());
    const auto second = *encode_kept_players(played);
    EXPECT_EQ(second.size(), first.size() + 2 * (8 + 4 + 4));
    auto garbled = second;
    garbled[7] = '3';
    EXPECT_FALSE(decode_kept_players(garbled)) << "a form not known is not ours";
}

TEST(KeptPlayers, DamageEndsTheListAndForeignOrOversizedFilesFail) {
    const std::vector<std::uint8_t> whole = *encode_kept_players(sample());
    auto with = [&](auto change) {
        std::vector<std::uint8_t> b = whole;
        change(b);
        return b;
    };
    auto count_at = [](std::vector<std::uint8_t>& b, std::uint64_t n) {
        for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool fails;
        std::size_t read;
    };
    const Case cases[] = {
        {"empty", {}, true, 0},
        {"another file's head", with([](auto& b) { b[0] = 'X'; }), true, 0},
        {"a count past the limit", with([&](auto& b) { count_at(b, KEPT_PLAYERS_LIMIT + 1); }), true, 0},
        // A count the bytes cannot hold costs no memory: it ends at the damage.
        {"a count past the bytes", with([&](auto& b) { count_at(b, 1000); }), false, 2},
        {"cut in the second record", std::vector<std::uint8_t>(whole.begin(), whole.end() - 4), false, 1},
        {"a key past its limit", with([&](auto& b) { b[16] = 0xFF; b[17] = 0x01; }), false, 0},
        {"bytes after the records", with([](auto& b) { b.push_back(1); }), false, 2},
    };
    for (const Case& c : cases) {
        auto read = decode_kept_players(c.bytes);
        EXPECT_EQ(!read, c.fails) << c.what;
        if (!read) continue;
        EXPECT_EQ(read->players.size(), c.read) << c.what;
        EXPECT_NE(read->damage, "") << c.what;
    }
}

// A book told the records in order, as a server keeps them.
KeptPlayersAt book_of(const std::vector<KeptPlayer>& players) {
    auto book = std::make_shared<KeptPlayersBook>();
    for (const KeptPlayer& p : players) book->kept(std::make_shared<const KeptPlayer>(p));
    return {book, book->mark()};
}

// The file a book writes is the records as they stood at the save's mark,
// whatever was changed after it and before the write.
TEST(KeptPlayers, ABookWritesTheFileAsItStoodAtItsMark) {
    const std::vector<KeptPlayer> two = sample();
    auto decoded = [](const Result<std::vector<std::uint8_t>>& bytes) {
        EXPECT_TRUE(bytes);
        return bytes ? decode_kept_players(*bytes)->players : std::vector<KeptPlayer>{};
    };
    auto book = std::make_shared<KeptPlayersBook>();
    for (const KeptPlayer& p : two) book->kept(std::make_shared<const KeptPlayer>(p));
    const std::uint64_t first = book->mark();
    KeptPlayer again = two[0];
    again.record.x = 1.5f;
    book->kept(std::make_shared<const KeptPlayer>(again));
    const std::uint64_t second = book->mark();
    book->forgotten(two[1].key);

    EXPECT_EQ(decoded(book->encode_at(first)), two) << "the later changes wait";
    EXPECT_EQ(decoded(book->encode_at(second)), (std::vector<KeptPlayer>{two[1], again})) << "seen again: last";
    EXPECT_EQ(decoded(book->encode_at(book->mark())), (std::vector<KeptPlayer>{again}));
    EXPECT_EQ(decoded(book->encode_at(first)), (std::vector<KeptPlayer>{again})) << "never back to an older file";
}

class KeptPlayersFolder : public WorldsDirTest {
protected:
    // A playerless world's save, as a dedicated server gathers it.
    Status save(save::SaveKind kind, const std::string& folder, std::optional<std::vector<KeptPlayer>> known,
                std::uint32_t seed = 77) {
        World world;
        world.set_block(3, 40, 3, 5);
        save::SaveInputs in;
        in.seed = seed;
        in.playerless = true;
        auto snap = save::gather_save_snapshot(kind, folder, world, in);
        if (!snap) return std::unexpected(snap.error());
        if (known) snap->known_players = book_of(*known);
        return save::write_save_snapshot(*snap);
    }
    std::vector<std::uint8_t> bytes_of(const fs::path& p) { return *read_file(p, 1 << 30); }
};

TEST_F(KeptPlayersFolder, WrittenBesideAnUnchangedWorldDatInBothKindsOfSave) {
    ASSERT_TRUE(save(save::SaveKind::Main, "plain", std::nullopt));
    ASSERT_TRUE(save(save::SaveKind::Main, "kept", sample()));
    EXPECT_FALSE(fs::exists(root / "plain" / save::KNOWN_PLAYERS_FILE)) << "a world without them gets no file";
    EXPECT_EQ(bytes_of(root / "kept" / "world.dat"), bytes_of(root / "plain" / "world.dat"));
    EXPECT_EQ(*save::load_known_players("kept", false), sample());

    std::vector<KeptPlayer> later = sample();
    later[0].record.x = 99.5f;
    ASSERT_TRUE(save(save::SaveKind::Autosave, "kept", later));
    EXPECT_EQ(*save::load_known_players("kept", true), later);
    EXPECT_EQ(*save::load_known_players("kept", false), sample()) << "the main save's stay until it is replaced";
    ASSERT_TRUE(save(save::SaveKind::Main, "kept", later));
    EXPECT_FALSE(fs::exists(root / "kept" / "autosave"));
    EXPECT_EQ(*save::load_known_players("kept", false), later);
}

// A kill at any point of a save leaves world.dat and the players beside it
// from one save: both old before the commit point, both new after it. The
// main save also takes away the autosave's, which it supersedes.
TEST_F(KeptPlayersFolder, AKilledSaveKeepsThemWithTheirWorld) {
    ASSERT_TRUE(save(save::SaveKind::Main, "k", sample()));
    std::vector<KeptPlayer> later = sample();
    later[1].record.z = -40.5f;
    for (const bool past_the_commit : {false, true}) {
        SCOPED_TRACE(past_the_commit);
        ASSERT_TRUE(save(save::SaveKind::Autosave, "k", sample()));
        pid_t pid = ::fork();
        if (pid == 0) {
            bool committed = false;
            save::set_commit_hook([&](const fs::path& at) {
                if (committed || (!past_the_commit && at.filename() == "manifest")) ::raise(SIGKILL);
                committed = at.filename() == "manifest";
            });
            ::_exit(save(save::SaveKind::Main, "k", later, 78) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        World world;
        auto loaded = save::load_world("k", world);
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->save.seed, past_the_commit ? 78u : 77u);
        EXPECT_EQ(*save::load_known_players("k", false), past_the_commit ? later : sample());
        EXPECT_EQ(fs::exists(root / "k" / "autosave" / save::KNOWN_PLAYERS_FILE), !past_the_commit);
    }
}

}  // namespace
}  // namespace morvatel::kept_players_test
