#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <fmt/format.h>

#include "common/binary.hpp"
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

// Files of the first two forms, as earlier builds wrote them: no frames,
// the second with each record's deeds.
std::vector<std::uint8_t> older_form(const std::vector<KeptPlayer>& players, bool deeds) {
    Writer w;
    for (char c : std::string_view(deeds ? "MVKEPT02" : "MVKEPT01")) w.u8(static_cast<std::uint8_t>(c));
    w.len(players.size());
    for (const KeptPlayer& p : players) {
        w.str(p.key);
        w.put(p.record);
        w.u64(p.sats_tally);
        if (deeds) w.put(p.deeds);
    }
    return std::move(w.bytes);
}

// What earlier builds wrote still reads; what this one writes is the third
// form, whatever the records hold.
TEST(KeptPlayers, OlderFormsStillReadAndTheThirdIsWritten) {
    std::vector<KeptPlayer> played = sample();
    played[1].deeds = {12'000, 40, 300};
    for (const auto& [players, deeds] : {std::pair{sample(), false}, std::pair{played, true}}) {
        auto back = decode_kept_players(older_form(players, deeds));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->players, players);
        EXPECT_EQ(back->damage, "");
        auto bytes = encode_kept_players(players);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes->data()), 8), "MVKEPT03");
        // What a server counts for the bound is the file.
        std::uint64_t counted = KEPT_PLAYERS_HEAD_BYTES;
        for (const KeptPlayer& p : players) counted += kept_player_bytes(p);
        EXPECT_EQ(bytes->size(), counted);
    }
    auto garbled = *encode_kept_players(played);
    garbled[7] = '4';
    EXPECT_FALSE(decode_kept_players(garbled)) << "a form not known is not ours";
    // Read from a file, nobody got farther from the spawn than the world's corner.
    played[1].deeds.farthest = 1'509'949'440;
    EXPECT_EQ(decode_kept_players(older_form(played, true))->players[1].deeds.farthest, KEPT_FARTHEST_MOST);
}

// A damaged record is passed over and the reading goes on at the next; a
// file not ours, or counting past the limit, fails whole. In a file of an
// older form, with no checksums, damage ends the list.
TEST(KeptPlayers, ADamagedRecordIsSkippedAndForeignOrOversizedFilesFail) {
    const std::vector<std::uint8_t> whole = *encode_kept_players(sample());
    const std::size_t second = KEPT_PLAYERS_HEAD_BYTES + kept_player_bytes(sample()[0]);
    auto with = [&](auto change) {
        std::vector<std::uint8_t> b = whole;
        change(b);
        return b;
    };
    auto count_at = [](std::vector<std::uint8_t>& b, std::uint64_t n) {
        for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    };
    const std::vector<KeptPlayer> first_only{sample()[0]}, second_only{sample()[1]};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool fails;
        std::vector<KeptPlayer> read;
    };
    const Case cases[] = {
        {"empty", {}, true, {}},
        {"another file's head", with([](auto& b) { b[0] = 'X'; }), true, {}},
        {"a count past the limit", with([&](auto& b) { count_at(b, KEPT_PLAYERS_LIMIT + 1); }), true, {}},
        // A count the bytes cannot hold costs no memory: it ends at the bytes.
        {"a count past the bytes", with([&](auto& b) { count_at(b, 1000); }), false, sample()},
        {"cut in the second record", std::vector<std::uint8_t>(whole.begin(), whole.end() - 4), false, first_only},
        // A place that still decodes (z 0.5 -> 0.85 and the like) is caught by the checksum.
        {"a flipped byte in the first record", with([](auto& b) { b[KEPT_PLAYERS_HEAD_BYTES + 12 + 80] ^= 0x10; }), false,
         second_only},
        {"a damaged length", with([](auto& b) { b[KEPT_PLAYERS_HEAD_BYTES + 6] ^= 0x01; }), false, second_only},
        {"a damaged mark", with([&](auto& b) { b[second] = 'X'; }), false, first_only},
        {"bytes after the records", with([](auto& b) { b.push_back(1); }), false, sample()},
        {"an older form cut in its first record", [] {
             auto b = older_form(sample(), true);
             b.resize(KEPT_PLAYERS_HEAD_BYTES + 40);
             return b;
         }(), false, {}},
    };
    for (const Case& c : cases) {
        auto read = decode_kept_players(c.bytes);
        EXPECT_EQ(!read, c.fails) << c.what;
        if (!read) continue;
        EXPECT_EQ(read->players, c.read) << c.what;
        EXPECT_NE(read->damage, "") << c.what;
    }
}

// The changes are framed as the records are: a damaged one is passed over,
// and those a save added that never counted are left out.
TEST(KeptPlayers, ChangesSkipTheDamagedAndLeaveOutThoseOfASaveThatNeverCounted) {
    std::vector<KeptChange> changes;
    for (std::uint64_t save = 1; save <= 4; ++save) {
        KeptPlayer p = sample()[0];
        p.key = std::string(64, static_cast<char>('a' + save));
        changes.push_back({p.key, p, save});
    }
    changes.push_back({std::string(64, 'b'), std::nullopt, 4});
    auto bytes = *encode_kept_changes(changes);
    auto back = decode_kept_changes(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->changes, changes);
    EXPECT_EQ(back->damage, "");

    auto through = decode_kept_changes(bytes, 3);
    ASSERT_TRUE(through);
    EXPECT_EQ(through->changes, std::vector<KeptChange>(changes.begin(), changes.begin() + 3));
    EXPECT_EQ(through->unsaved, 2u);
    EXPECT_EQ(through->damage, "");

    // A byte flipped inside the second change: the rest read.
    const std::size_t frame = 12 + 8 + 1 + kept_player_bytes(changes[0].player.value()) - 12;
    auto flipped = bytes;
    flipped[8 + frame + 12 + 30] ^= 0x04;
    auto skipped = decode_kept_changes(flipped);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->changes.size(), changes.size() - 1);
    EXPECT_EQ(skipped->changes[1], changes[2]);
    EXPECT_NE(skipped->damage, "");
    EXPECT_FALSE(decode_kept_changes(std::vector<std::uint8_t>{'M', 'V', 'K', 'C', 'H', 'G', '0', '3'}));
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
    // A main save of the records a book holds now, as a server's saves follow one another.
    Status save_book(const std::string& folder, const std::shared_ptr<KeptPlayersBook>& book) {
        World world;
        save::SaveInputs in;
        in.seed = 77;
        in.playerless = true;
        auto snap = save::gather_save_snapshot(save::SaveKind::Main, folder, world, in);
        if (!snap) return std::unexpected(snap.error());
        snap->known_players = KeptPlayersAt{book, book->mark()};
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

// Between whole writes a save adds only its changes to the changes file; a
// save killed before it counted leaves changes there that the load leaves
// out and the next save cuts off.
TEST_F(KeptPlayersFolder, SavesAddOnlyTheirChangesAndOneThatNeverCountedIsLeftOut) {
    auto book = std::make_shared<KeptPlayersBook>();
    std::vector<KeptPlayer> many;
    for (int i = 0; i < 200; ++i) {
        KeptPlayer p = sample()[0];
        p.key = fmt::format("{:064}", i);
        many.push_back(p);
        book->kept(std::make_shared<const KeptPlayer>(p));
    }
    ASSERT_TRUE(save_book("c", book));
    const fs::path players = root / "c" / save::KNOWN_PLAYERS_FILE, changes = root / "c" / save::KNOWN_CHANGES_FILE;
    const auto whole = bytes_of(players);
    auto change = [&](int i, float x) {
        many[i].record.x = x;
        book->kept(std::make_shared<const KeptPlayer>(many[i]));
        std::rotate(many.begin() + i, many.begin() + i + 1, many.end());
        many.back().record.x = x;
    };
    std::uintmax_t last = 0;
    for (int save = 0; save < 3; ++save) {
        change(save, 1.5f + save);
        ASSERT_TRUE(save_book("c", book));
        EXPECT_EQ(bytes_of(players), whole) << "left as it was";
        const auto size = fs::file_size(changes);
        if (save > 0) {
            EXPECT_EQ(size - last, kept_player_bytes(many.back()) + 8 + 1) << "one change added";
        }
        last = size;
        EXPECT_EQ(*save::load_known_players("c", false), many);
    }
    const std::vector<KeptPlayer> before = many;
    pid_t pid = ::fork();
    if (pid == 0) {
        change(10, -3.5f);
        save::set_commit_hook([](const fs::path& at) {
            if (at.filename() == "manifest") ::raise(SIGKILL);
        });
        ::_exit(save_book("c", book) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_GT(fs::file_size(changes), last) << "added before the commit";
    EXPECT_EQ(*save::load_known_players("c", false), before) << "a save that never counted";
    change(20, 9.5f);
    ASSERT_TRUE(save_book("c", book));
    EXPECT_EQ(fs::file_size(changes), last + kept_player_bytes(many.back()) + 8 + 1) << "the uncounted cut off";
    EXPECT_EQ(*save::load_known_players("c", false), many);
}

}  // namespace
}  // namespace morvatel::kept_players_test
