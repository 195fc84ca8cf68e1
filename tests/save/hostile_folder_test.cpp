// World folders that came from someone else, and saves cut short by a kill.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <zlib.h>

#include "common/files.hpp"
#include "save/save.hpp"
#include "save/save_commit.hpp"
#include "save/world_archive.hpp"
#include "save/worlds_folder.hpp"
#include "save_fixture.hpp"

using namespace morvatel;
namespace fs = std::filesystem;

namespace {

// The player's x marks which save a later load returned, so tests give competing saves different
// values. The default seed of 7 is also what the metadata holds in the test of whether a world
// opens, where record_of(7) agrees with it and record_of(8) does not.
save::SaveInputs player_at(float x, std::uint32_t seed = 7) {
    save::SaveInputs in;
    PlayerSaveData p;
    p.x = x;
    p.y = 40;
    p.inventory = save::serialize_inventory(std::vector<Slot>(36));
    in.players = {p};
    in.seed = seed;
    return in;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string read_text(const fs::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

using HostileFolder = WorldsDirTest;

// The first save creates the folders the links go into. Each link leads to a file outside the
// world folder, so a save that opened one of these temporary names and followed it would overwrite
// that file's text.
TEST_F(HostileFolder, LinksPlantedAtTemporaryNamesAreNeverWrittenThrough) {
    World w;
    w.set_block(1, 20, 1, 5);
    ASSERT_TRUE(save::save_world("w", w, player_at(1)));
    auto dir = root / "w";
    const fs::path planted[] = {dir / "chunks" / "0_1_0.chunk.tmp", dir / "world.dat.tmp",
                                dir / "world_meta.json.tmp", dir / "exhibits.json.tmp"};
    for (std::size_t i = 0; i < std::size(planted); ++i) {
        auto target = root / ("precious-" + std::to_string(i));
        std::ofstream(target) << "precious";
        fs::create_symlink(target, planted[i]);
    }
    // Changes the block and the player, so the second save has a new chunk 0_1_0 and a new record
    // to write while the links are in place.
    w.set_block(1, 20, 1, 6);
    ASSERT_TRUE(save::save_world("w", w, player_at(2)));
    for (std::size_t i = 0; i < std::size(planted); ++i)
        EXPECT_EQ(read_text(root / ("precious-" + std::to_string(i))), "precious") << planted[i];

    // Untouched targets are not enough: the save made among the links must also have landed, with
    // block 6 and x = 2.
    World fresh;
    auto loaded = save::load_world("w", fresh);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(fresh.get_block(1, 20, 1), 6);
    EXPECT_EQ(loaded->save.players[0].x, 2.0f);
}

TEST_F(HostileFolder, AliasAndEdgeChunkNamesNeverReplaceTheRealChunk) {
    World w;
    w.set_block(1, 20, 1, 5);  // the edit that must survive
    ASSERT_TRUE(save::save_world("w", w, player_at(1)));
    auto chunks = root / "w" / "chunks";
    World other;
    other.set_block(1, 20, 1, 9);
    other.set_block(0, 0, 0, 9);
    // These bytes have block 9 where the saved chunk has 5. If an alias were taken for chunk
    // 0,1,0, it could replace the edit, and the check for 5 would fail.
    std::array<std::uint8_t, CHUNK_BYTES> foreign;
    other.get_chunk({0, 1, 0})->write_bytes(foreign);
    // The first five names are other spellings of 0_1_0: a doubled extension, a plus sign, a
    // leading zero, a minus zero. A lenient number parser would read them as the same chunk. The
    // last three have coordinates too large for the world; 134217728 is 2 to the 27th and
    // 2147483647 the largest signed 32-bit number.
    for (const char* name : {"0_1_0.chunk.chunk", "+0_1_0.chunk", "0_+1_0.chunk", "00_1_0.chunk", "-0_1_0.chunk",
                             "134217728_1_0.chunk", "0_1_-134217728.chunk", "2147483647_1_0.chunk"})
        ASSERT_TRUE(write_file_atomic(chunks / name, std::span<const std::uint8_t>(foreign))) << name;

    World fresh;
    auto loaded = save::load_world("w", fresh);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->chunk_count, 1u);
    EXPECT_EQ(fresh.get_block(1, 20, 1), 5);
    // Aliases are renamed and not deleted, so their bytes can still be looked at. The names
    // outside the world are not in this list; the chunk count above and the log line below cover
    // them.
    for (const char* alias : {"0_1_0.chunk.chunk", "+0_1_0.chunk", "0_+1_0.chunk", "00_1_0.chunk", "-0_1_0.chunk"})
        EXPECT_TRUE(fs::exists(chunks / (std::string(alias) + ".bad"))) << alias;
    EXPECT_NE(logged().find("is another name for 0_1_0.chunk"), std::string::npos) << logged();
    EXPECT_NE(logged().find("134217728_1_0.chunk lies outside the world"), std::string::npos) << logged();
}

// The metadata is first valid JSON with the right seed and is then stretched past the bound, so
// its size is the reason it is refused. The load must recover the seed and keep the big file under
// another name, and the save that follows must leave that copy alone.
TEST_F(HostileFolder, MetadataOverItsBoundIsKeptAsideAndNeverOverwritten) {
    World w;
    w.set_block(1, 20, 1, 5);
    ASSERT_TRUE(save::save_world("w", w, player_at(1, 12345)));
    auto meta = root / "w" / "world_meta.json";
    {
        std::ofstream f(meta, std::ios::trunc);
        f << R"({"display_name": "Mine", "game_mode": "survival", "created_at": "x", "seed": 12345})";
    }
    fs::resize_file(meta, (64ull << 20) + 1);  // sparse: over the bound without the disk space

    // This call is what moves the file aside, so it has to come before the checks on
    // world_meta.json.bad.
    EXPECT_EQ(save::load_world_meta("w").seed, 12345u) << "the record's seed, never the default";
    EXPECT_TRUE(fs::exists(root / "w" / "world_meta.json.bad"));
    EXPECT_EQ(fs::file_size(root / "w" / "world_meta.json.bad"), (64ull << 20) + 1);
    EXPECT_NE(logged().find("kept as world_meta.json.bad"), std::string::npos) << logged();
    ASSERT_TRUE(save::save_world("w", w, player_at(1, 12345)));
    EXPECT_EQ(save::load_world_meta("w").seed, 12345u);
    // The same size as before the save shows that the copy was not replaced by the new, much
    // smaller metadata.
    EXPECT_EQ(fs::file_size(root / "w" / "world_meta.json.bad"), (64ull << 20) + 1);
}

TEST_F(HostileFolder, UnreadableMetadataThatCannotBeMovedIsNotWrittenOver) {
    World w;
    ASSERT_TRUE(save::save_world("w", w, player_at(1)));
    auto meta = root / "w" / "world_meta.json";
    fs::remove(meta);
    fs::create_directory(meta);  // there, unreadable, and a folder .bad cannot replace
    // The inner folder matters: a rename can replace an empty folder with another folder but fails
    // on one that has something in it.
    fs::create_directories(root / "w" / "world_meta.json.bad" / "full");
    // With no way to keep the old entry aside, the write has to fail, and the metadata must still
    // be reported as unreadable afterwards.
    EXPECT_FALSE(save::save_world_meta("w", WorldMeta{}));
    EXPECT_TRUE(save::world_meta_unreadable("w"));
}

// Stops a child process at the n-th file step of a save, as a kill would.
// Returns whether the save got that far.
bool kill_save_at(int n, const World& w, const save::SaveInputs& in) {
    // The child works on its own copy of the process, so the hook and the step counter never reach
    // the parent. Only the files on disk are shared, and those are what the caller then loads.
    pid_t pid = ::fork();
    if (pid == 0) {
        int step = 0;
        save::set_commit_hook([&](const fs::path&) {
            // Steps count from 0: with n = 3 the calls 0, 1 and 2 pass and the fourth kills the
            // child. SIGKILL cannot be caught, so no destructor or buffer flush runs after it.
            if (step++ == n) ::raise(SIGKILL);
        });
        ::_exit(save::save_world("w", w, in) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // False means the child reached _exit, whatever its exit code, and was not killed at step n.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Each pass lays down the old save, kills the new one a step later than the pass before, and loads
// what is left. The load must give one of the two states in full, since a mix of them would be a
// world that was never saved.
TEST_F(HostileFolder, KillAtEveryStepOfASaveLoadsTheOldSaveOrTheNewWhole) {
    // Old: stone in two chunks and a block record of 1; new: dirt and a record of 2.
    auto world_at = [](std::uint16_t block, std::uint8_t meta, bool dig) {
        World w;
        w.set_block(1, 20, 1, block);
        w.set_block(40, 40, 40, block);
        w.set_meta({1, 20, 1}, meta);
        // An old chunk left behind by the new save would show up as block 1 here, where the new
        // world has air.
        w.set_block(-20, 20, -20, dig ? 0 : block);  // dug out to air in the new save
        return w;
    };
    const World old_world = world_at(1, 1, false);
    const World new_world = world_at(3, 2, true);
    int finished_at = -1;
    // The loop ends at the first n that the save outruns, so finished_at becomes the number of
    // hook calls in a whole save. That last pass loads a save that was not interrupted. If 64
    // steps were not enough, finished_at would stay at -1 and fail the check after the loop.
    for (int n = 0; n < 64 && finished_at < 0; ++n) {
        SCOPED_TRACE(n);
        // Starting from no folder also restarts the metadata version: the old save writes version
        // 1 and the new one version 2, which the two checks below rely on.
        fs::remove_all(root / "w");
        ASSERT_TRUE(save::save_world("w", old_world, player_at(1)));
        if (!kill_save_at(n, new_world, player_at(2))) finished_at = n;

        World fresh;
        auto loaded = save::load_world("w", fresh);
        ASSERT_TRUE(loaded) << loaded.error();
        // Blocks, block record, player and metadata version must all come from the same save. New
        // blocks with the old player, for instance, satisfy neither is_old nor is_new.
        bool is_old = fresh.get_block(1, 20, 1) == 1 && fresh.get_block(40, 40, 40) == 1 &&
                      fresh.get_block(-20, 20, -20) == 1 && fresh.meta_at({1, 20, 1}) == 1 &&
                      loaded->save.players[0].x == 1.0f && save::load_world_meta("w").version == 1;
        bool is_new = fresh.get_block(1, 20, 1) == 3 && fresh.get_block(40, 40, 40) == 3 &&
                      fresh.get_block(-20, 20, -20) == 0 && fresh.meta_at({1, 20, 1}) == 2 &&
                      loaded->save.players[0].x == 2.0f && save::load_world_meta("w").version == 2;
        EXPECT_TRUE(is_old || is_new);
        EXPECT_FALSE(fs::exists(root / "w" / ".commit")) << "the load finished or dropped the interrupted save";
    }
    EXPECT_GT(finished_at, 6) << "the save has steps to stop at";
}

// Every file under `dir` by its path inside it, with its bytes; a file past
// a mebibyte (a sparse one planted over a bound) by its size, not read.
std::map<std::string, std::string> folder_files(const fs::path& dir) {
    // The map sorts by path, so two listings can be compared with == whatever order the walk
    // returns entries in.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string& seen = out[fs::relative(e.path(), dir).string()];
        // Folders get an entry too, so an empty folder that appears or vanishes changes the
        // listing. The test follows links, so a link to a file is listed with the bytes of its
        // target.
        if (!e.is_regular_file()) seen = "<folder>";
        else if (e.file_size() > (1u << 20)) seen = "<" + std::to_string(e.file_size()) + " bytes>";
        else seen = read_text(e.path());
    }
    return out;
}

// A commit someone planted in a world folder is applied in no part: the
// world loads as saved, and the commit is kept aside with a warning.
TEST_F(HostileFolder, PlantedManifestIsAppliedInNoPartAndKeptAside) {
    World w;
    w.set_block(1, 20, 1, 5);
    // A record whose tallies do not match its players: it reads, but not whole.
    WorldSave late_damage = save::gather_world_save(w, player_at(2));
    // Two tallies stand against a single player. The record also has x = 2, so a load that took it
    // would fail the check for x = 1.
    late_damage.sats_tallies = {500, 600};
    const std::vector<std::uint8_t> late_damaged = *encode_world_save(late_damage);
    auto plant_record = [&](const fs::path& staging) {
        // Runs after the loop has filled file 0 with the word planted, so the old content is cut
        // off first.
        std::ofstream(staging / "0", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(late_damaged.data()), static_cast<std::streamsize>(late_damaged.size()));
    };
    struct Case {
        const char* name;
        std::string manifest;
        const char* where = "";  // the folder whose commit it is
        const char* why = "";    // what the warning names, where it matters
        std::function<void(const fs::path& staging)> plant = {};  // instead of the manifest above
    };
    // In a manifest, a put line names a staged file and the path it goes to, and a del line names
    // a path to remove. The loop stages files 0 and 1 only, so put 2 has nothing behind it. Both
    // hold the word planted unless a plant function replaces them, so a manifest that asks for
    // nothing unusual still brings a junk record.
    const Case cases[] = {
        {"names outside the save", "morvatel-commit 1\nput 0 world.dat\nput 1 ../escaped\nend\n"},
        {"removes everything",
         "morvatel-commit 1\nput 0 exhibits.json\ndel chunks/0_1_0.chunk\ndel world.dat\ndel world_meta.json\nend\n"},
        {"removes the record it writes", "morvatel-commit 1\nput 0 world.dat\ndel world.dat\nend\n"},
        {"removes the metadata", "morvatel-commit 1\nput 0 world.dat\ndel world_meta.json\nend\n"},
        {"writes no record", "morvatel-commit 1\nput 0 chunks/0_1_0.chunk\nend\n"},
        {"stages one file twice", "morvatel-commit 1\nput 0 world.dat\nput 0 exhibits.json\nend\n"},
        {"its record is not staged", "morvatel-commit 1\nput 2 world.dat\ndel chunks/0_1_0.chunk\nend\n"},
        {"writes into the autosave", "morvatel-commit 1\nput 0 world.dat\nput 1 autosave/world.dat\nend\n"},
        {"an autosave's commit writes the metadata", "morvatel-commit 1\nput 0 world.dat\nput 1 world_meta.json\nend\n",
         "autosave"},
        {"an autosave's commit removes its record", "morvatel-commit 1\nput 0 world.dat\ndel world.dat\nend\n",
         "autosave"},
        {"its staged record is junk", "morvatel-commit 1\nput 0 world.dat\nput 1 chunks/0_1_0.chunk\nend\n", "",
         "its staged world.dat is damaged"},
        {"an autosave's staged record is junk", "morvatel-commit 1\nput 0 world.dat\nend\n", "autosave",
         "its staged world.dat is damaged"},
        {"its staged record is damaged in a late field", "morvatel-commit 1\nput 0 world.dat\nend\n", "",
         "its staged world.dat is damaged: `sats_tallies`", plant_record},
        {"its manifest is too large to read", "", "", "its manifest cannot be read",
         [](const fs::path& staging) {
             // The text is a valid manifest, so what differs from the ordinary case is the size,
             // one byte over 64 MiB.
             std::ofstream(staging / "manifest") << "morvatel-commit 1\nput 0 world.dat\nend\n";
             fs::resize_file(staging / "manifest", (64ull << 20) + 1);
         }},
        {"its manifest is a folder", "", "", "it has no manifest a save wrote",
         [](const fs::path& staging) { fs::create_directory(staging / "manifest"); }},
        {"its manifest is a link", "", "autosave", "it has no manifest a save wrote",
         [](const fs::path& staging) {
             std::ofstream(staging / "elsewhere") << "morvatel-commit 1\nput 0 world.dat\nend\n";
             // The target is relative, so the link still leads to its neighbour after the staging
             // folder is renamed, and folder_files can read through it before and after.
             fs::create_symlink("elsewhere", staging / "manifest");
         }},
    };
    // The worlds folder named with a trailing slash is the same folder.
    for (const char* tail : {"", "/"}) {
        ::setenv("MORVATEL_WORLDS_DIR", (root.string() + tail).c_str(), 1);
        // The changed variable reaches the save code through this call, which reads the
        // environment again.
        set_process_settings(settings_from_environment());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + root.string() + tail);
            fs::remove_all(root / "w");
            ASSERT_TRUE(save::save_world("w", w, player_at(1)));
            const fs::path dir = root / "w" / c.where;
            // Made before the listing is taken: for the autosave cases the new folder is then part
            // of the expected state and does not count as a change.
            fs::create_directories(dir);
            const auto saved = folder_files(root / "w");
            auto staging = dir / ".commit";
            fs::create_directories(staging);
            std::ofstream(staging / "0") << "planted";
            std::ofstream(staging / "1") << "planted";
            if (!c.manifest.empty()) std::ofstream(staging / "manifest") << c.manifest;
            if (c.plant) c.plant(staging);
            // Listed after plant has run, so the folder kept aside can be compared with exactly
            // what was planted.
            const auto planted = folder_files(staging);
            EXPECT_TRUE(save::world_exists("w"));
            // The call returns a refusal if there is one, so a false result means that the world
            // can be opened.
            EXPECT_FALSE(save::check_world_opens("w")) << "it opens from the save in place";

            // As entering it to play does: the autosave's commit is settled too.
            ASSERT_TRUE(save::settle_world_folder("w"));
            World fresh;
            auto loaded = save::load_world("w", fresh);
            ASSERT_TRUE(loaded) << loaded.error();
            EXPECT_EQ(fresh.get_block(1, 20, 1), 5);
            EXPECT_EQ(loaded->save.players.at(0).x, 1.0f);
            // This is where ../escaped leads when taken from the world folder w.
            EXPECT_FALSE(fs::exists(root / "escaped"));
            EXPECT_FALSE(fs::exists(staging));
            // An autosave's is kept in the world's folder, out of the autosave a main save clears.
            const std::string kept_name = std::string_view(c.where).empty() ? ".commit.bad" : "autosave.commit.bad";
            const fs::path kept = root / "w" / kept_name;
            EXPECT_EQ(folder_files(kept), planted);
            auto now = folder_files(root / "w");
            // Drops the folder kept aside, under either of its two names, so that everything else
            // must match the listing from before the commit was planted.
            std::erase_if(now, [](const auto& kv) { return kv.first.find(".commit.bad") != std::string::npos; });
            EXPECT_EQ(now, saved);
            EXPECT_NE(logged().find("was not written by a save of this world"), std::string::npos) << logged();
            EXPECT_NE(logged().find("kept as " + kept_name), std::string::npos) << logged();
            // An empty string is found at the start of any log, so this check has an effect only
            // for the cases that give a reason.
            EXPECT_NE(logged().find(c.why), std::string::npos) << logged();
            // The next save makes its own commit beside the one kept aside.
            ASSERT_TRUE(save::save_world("w", fresh, player_at(3)));
            EXPECT_EQ(folder_files(kept), planted);
        }
    }
}

// Whether a world opens is told from its files as they are, a commit that
// counts read as finished, without finishing or setting aside anything.
TEST_F(HostileFolder, WhetherAWorldOpensIsToldWithoutTouchingItsFolder) {
    World w;
    w.set_block(1, 20, 1, 5);
    // The metadata beside the record is saved with seed 7, so a record made with 7 agrees with it,
    // and one made with 8 or 9 does not.
    auto record_of = [&](std::uint32_t seed) {
        save::SaveInputs in = player_at(1, seed);
        return *encode_world_save(save::gather_world_save(w, in));
    };
    auto put = [](const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::trunc) << text; };
    auto put_bytes = [](const fs::path& p, const std::vector<std::uint8_t>& b) {
        // A failed ASSERT leaves only this lambda and not the test, which then goes on with the
        // file unwritten and the failure recorded.
        ASSERT_TRUE(write_file_atomic(p, std::span<const std::uint8_t>(b)));
    };
    // Stages one record the way an interrupted save leaves it, as file 0 with a manifest that puts
    // it at world.dat. The manifest is the same in both cases that use this, so the record
    // decides: the bytes 1, 2, 3 do not count, while record_of(7) stands in for the junk in place.
    auto commit_record = [&](const fs::path& dir, const std::vector<std::uint8_t>& record) {
        fs::create_directories(dir / ".commit");
        put_bytes(dir / ".commit" / "0", record);
        put(dir / ".commit" / "manifest", "morvatel-commit 1\nput 0 world.dat\nend\n");
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* reason;  // empty: it opens
    };
    const Case cases[] = {
        {"as saved", [](const fs::path&) {}, ""},
        {"junk record", [&](const fs::path& d) { put(d / "world.dat", "not a world"); },
         "Its save file world.dat is damaged"},
        {"seeds disagree", [&](const fs::path& d) { put_bytes(d / "world.dat", record_of(8)); },
         "disagree about which land it has (world.dat and world_meta.json)"},
        // No save leaves one: entering sets it aside, and the record in place stands.
        {"a waiting commit brings a junk record", [&](const fs::path& d) { commit_record(d, {1, 2, 3}); }, ""},
        {"a waiting commit mends the record",
         [&](const fs::path& d) {
             put(d / "world.dat", "not a world");
             commit_record(d, record_of(7));
         },
         ""},
        {"a junk autosave gives way to the main save", [&](const fs::path& d) {
             fs::create_directories(d / "autosave");
             put(d / "autosave" / "world.dat", "junk");
         }, ""},
        {"the autosave's seed disagrees",
         [&](const fs::path& d) {
             // Unlike the junk autosave above, this one can be read. It is therefore not passed
             // over, and its seed 9 against the metadata's 7 refuses the world.
             fs::create_directories(d / "autosave");
             put_bytes(d / "autosave" / "world.dat", record_of(9));
         },
         "(autosave/world.dat and world_meta.json)"},
        {"a link for the chunk folder",
         [&](const fs::path& d) {
             // The chunks stay reachable through the link, so the refusal is about the link itself
             // and not about chunks that cannot be found.
             fs::rename(d / "chunks", root / "elsewhere");
             fs::create_directory_symlink(root / "elsewhere", d / "chunks");
         },
         "holds a link or a file where a save folder belongs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "w");
        fs::remove_all(root / "elsewhere");
        ASSERT_TRUE(save::save_world("w", w, player_at(1)));
        // A damaged chunk, which a load would set aside.
        put(root / "w" / "chunks" / "9_1_9.chunk", "short");
        c.spoil(root / "w");
        const auto before = folder_files(root / "w");
        auto refused = save::check_world_opens("w");
        // Compared before the branch, so the cases that open are covered as well. A commit
        // finished or set aside, or the short chunk renamed, would show up here.
        EXPECT_EQ(folder_files(root / "w"), before);
        if (std::string_view(c.reason).empty()) {
            EXPECT_FALSE(refused) << refused->detail;
            continue;
        }
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->reason.find(c.reason), std::string::npos) << refused->reason;
        EXPECT_NE(refused->reason.find("Nothing in its folder was changed"), std::string::npos) << refused->reason;
        // The lobby says the same and changes nothing either.
        for (const auto& e : save::list_world_entries()) {
            if (e.folder == "w") {
                EXPECT_EQ(e.unopenable, refused->reason);
            }
        }
        EXPECT_EQ(folder_files(root / "w"), before);
    }
    // A name without a folder gives no refusal, so an empty result does not prove that the world
    // exists.
    EXPECT_FALSE(save::check_world_opens("never-made"));
}

long peak_rss_kib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // On Linux this is a high-water mark in KiB that does not fall when memory is freed. A
    // difference between two calls therefore shows a peak reached in between, even if the memory
    // has been given back since.
    return u.ru_maxrss;
}

// Files that would take the loader's memory or time are refused unread.
TEST_F(HostileFolder, EndlessAndHugeWorldFilesAreRefusedUnread) {
    World w;
    w.set_block(1, 20, 1, 5);
    ASSERT_TRUE(save::save_world("w", w, player_at(1, 777)));
    auto dir = root / "w";
    std::string keys = "{";
    // A million keys of up to six digits, with five other characters each, come to about 10.9
    // million bytes of text.
    for (int i = 0; i < 1'000'000; ++i) keys += fmt::format("\"{}\":0,", i);
    keys += R"("display_name":"x","description":"","game_mode":"survival","created_at":"x"})";
    // Read after the long text is built, so the test's own string does not count as growth caused
    // by the loader.
    const long before = peak_rss_kib();

    fs::remove(dir / "world.dat");
    // Reading /dev/zero never reaches an end, so a loader that followed the link and read to the
    // end of the file would not return.
    fs::create_symlink("/dev/zero", dir / "world.dat");
    World fresh;
    auto loaded = save::load_world("w", fresh);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find("link"), std::string::npos) << loaded.error();
    // Takes the link away before saving again, so the metadata check below starts from a real
    // record with seed 777.
    fs::remove(dir / "world.dat");
    ASSERT_TRUE(save::save_world("w", w, player_at(1, 777)));

    {
        std::ofstream f(dir / "world_meta.json", std::ios::trunc);
        f << keys;
    }
    EXPECT_EQ(save::load_world_meta("w").seed, 777u) << "refused whole, the record's seed kept";
    EXPECT_TRUE(fs::exists(dir / "world_meta.json.bad"));

    // Under the size bound, a key count far beyond any world's is refused too.
    std::string many = "{";
    // The 5000 extra keys take only 43890 bytes, so the refusal must come from their number and
    // not from the size.
    for (int i = 0; i < 5000; ++i) many += fmt::format("\"{}\":0,", i);
    many += R"("display_name":"x","description":"","game_mode":"survival","created_at":"x"})";
    auto meta = WorldMeta::from_json_str(many);
    ASSERT_FALSE(meta);
    EXPECT_NE(meta.error().find("too many keys"), std::string::npos) << meta.error();

    EXPECT_LT(peak_rss_kib() - before, 64 * 1024) << "the process did not grow with the files";
}

// An archive from elsewhere: pictures over the export limit stay out, and a
// chunk under another name than its own refuses the archive.
TEST(ArchiveImport, PictureLimitsAndCanonicalChunkNames) {
    auto archive = [](const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& extra) {
        std::vector<std::uint8_t> tar;
        auto add = [&](std::string_view path, std::span<const std::uint8_t> d) {
            auto e = world_archive::tar_entry(path, d);
            tar.insert(tar.end(), e.begin(), e.end());
        };
        std::string meta = WorldMeta::create_at("Other", 0, 1).to_json();
        add("world_meta.json", std::span(reinterpret_cast<const std::uint8_t*>(meta.data()), meta.size()));
        add("world.dat", *encode_world_save(WorldSave{}));
        for (const auto& [path, bytes] : extra) add(path, bytes);
        // Two blocks of 512 zero bytes mark the end of a tar.
        tar.resize(tar.size() + 1024, 0);
        return *world_archive::gzip(tar);
    };
    const std::vector<std::uint8_t> big(world_archive::MAX_EXHIBIT_BYTES + 1, 1), small{1, 2, 3};
    World w;
    // A picture one byte over the limit is left out and the rest of the archive still unpacks,
    // whereas a misnamed chunk below fails the whole import.
    auto r = world_archive::unpack_world(archive({{"exhibits/big.png", big}, {"exhibits/small.png", small}}), w);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->pictures.size(), 1u) << r->pictures[0].first << " " << r->pictures[0].second.size();
    EXPECT_EQ(r->pictures[0].first, "small.png");

    World one;
    one.set_block(1, 20, 1, 5);
    std::array<std::uint8_t, CHUNK_BYTES> chunk;
    // The bytes are those of a real chunk, so the names are what the imports below are refused
    // for.
    one.get_chunk({0, 1, 0})->write_bytes(chunk);
    const std::vector<std::uint8_t> chunk_bytes(chunk.begin(), chunk.end());
    for (const char* name : {"chunks/+0_1_0.chunk", "chunks/0_1_0.chunk.chunk", "chunks/134217728_1_0.chunk"}) {
        World target;
        EXPECT_FALSE(world_archive::unpack_world(archive({{name, chunk_bytes}}), target)) << name;
        EXPECT_TRUE(target.chunks.empty()) << name;
    }
}

// A tar header naming a member of `size` bytes, without the bytes.
std::vector<std::uint8_t> header_declaring(std::string_view name, std::uint64_t size) {
    auto h = world_archive::tar_entry(name, {});
    // Keeps only the header block. The size goes in at offset 124 as eleven octal digits: 9000
    // becomes 00000021450. A size of 8 GiB or more would need a twelfth digit and run past them.
    h.resize(512);
    const std::string digits = fmt::format("{:011o}", size);
    std::copy(digits.begin(), digits.end(), h.begin() + 124);
    // The checksum is the sum of all header bytes with its own eight bytes counted as spaces. It
    // has to be worked out after the size is in place, or a reader could refuse the header for its
    // checksum before looking at the size.
    std::fill(h.begin() + 148, h.begin() + 156, ' ');
    unsigned sum = 0;
    for (std::uint8_t b : h) sum += b;
    const std::string check = fmt::format("{:07o}", sum);
    std::copy(check.begin(), check.end(), h.begin() + 148);
    // Seven digits fill offsets 148 to 154, and this ends the field where a space from the fill is
    // left.
    h[155] = 0;
    return h;
}

// gzip of `tar` and then `zeros` zero bytes, fed in pieces.
std::vector<std::uint8_t> gzip_with_zeros(const std::vector<std::uint8_t>& tar, std::uint64_t zeros) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer. Level 1 is the
    // fastest, which counts when the input is mostly a long run of zeros.
    deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out, buf(1 << 16);
    // One mebibyte of zeros is fed again and again, so the full run never has to be in memory.
    const std::vector<std::uint8_t> piece(1 << 20, 0);
    auto feed = [&](const std::uint8_t* data, std::size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(n);
        // A full output buffer means deflate may have more to give, so it is called again until it
        // leaves room.
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(tar.data(), tar.size(), Z_NO_FLUSH);
    for (std::uint64_t left = zeros; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        feed(piece.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    // Until now deflate could hold data back. Finishing pushes out the rest and the gzip trailer,
    // without which the stream would be cut short.
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

}  // namespace

// Archive bombs are refused by the sizes their headers declare, before the
// member is inflated, and nothing after the end of the archive is inflated.
TEST(ArchiveImport, BombsAreRefusedByTheirDeclaredSizes) {
    std::vector<std::uint8_t> base;
    auto add = [&](std::string_view path, std::span<const std::uint8_t> d) {
        auto e = world_archive::tar_entry(path, d);
        base.insert(base.end(), e.begin(), e.end());
    };
    const std::string meta = WorldMeta::create_at("Other", 0, 1).to_json();
    add("world_meta.json", std::span(reinterpret_cast<const std::uint8_t*>(meta.data()), meta.size()));
    add("world.dat", *encode_world_save(WorldSave{}));
    auto declaring = [&](std::string_view name, std::uint64_t size) {
        // Each case adds to its own copy, so the archive up to the added member is the same valid
        // one.
        auto tar = base;
        auto h = header_declaring(name, size);
        tar.insert(tar.end(), h.begin(), h.end());
        // These 65536 bytes are far fewer than the huge members claim, so those must be refused by
        // the header. The 9000-byte chunk is there in full, so it fails for its size and not for
        // missing data.
        tar.resize(tar.size() + (64 << 10), 0xAB);  // a little of what it claims
        return gzip_with_zeros(tar, 0);
    };
    // Serves both as a declared size and as a number of real zeros, 88 MiB past the limit either
    // way.
    const std::uint64_t over = world_archive::MAX_UNPACKED_BYTES + (88u << 20);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> archive;
        std::string error;  // empty: unpacks
    };
    // Only this copy gets the two end blocks, because declaring adds further members after base.
    auto ended = base;
    ended.resize(ended.size() + 1024, 0);
    // The 20 MiB case declares 20u << 20 = 20971520 bytes, the number its message must show. A
    // valid world_meta.json already comes earlier in the archive, so having read one must not let
    // a second pass unchecked.
    const Case cases[] = {
        {"a member larger than any archive unpacks to", declaring("junk.bin", over),
         "decompression limit (possible bomb)"},
        {"a chunk that claims as much", declaring("chunks/0_1_0.chunk", over), "decompression limit (possible bomb)"},
        {"a world_meta.json of 20 MiB", declaring("world_meta.json", 20u << 20),
         "world_meta.json is 20971520 bytes, more than the 8388608-byte limit"},
        {"a chunk of the wrong size", declaring("chunks/0_1_0.chunk", 9000), "bad chunk: chunks/0_1_0.chunk"},
        {"zeros past the end of the archive", gzip_with_zeros(ended, over), "decompression limit (possible bomb)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        auto r = world_archive::unpack_world(c.archive, w);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error();
        } else {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
            // A refused archive must leave the target world without chunks, even though a valid
            // record came before the refused part.
            EXPECT_TRUE(w.chunks.empty());
        }
    }
}
