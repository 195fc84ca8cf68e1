// The dedicated server on world folders that someone tampered with, and on
// folders a kill left in the middle of the very first save.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "save/save.hpp"
#include "save/save_commit.hpp"
#include "save/world_meta.hpp"
#include "save/worlds_folder.hpp"
#include "server/server_main.hpp"
#include "world/block_ids.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string bytes_of(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Every entry under a folder, links not followed: files with their bytes,
// links with their targets.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        auto rel = fs::relative(e.path(), dir).string();
        if (e.is_symlink()) out[rel] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file()) out[rel] = bytes_of(e.path());
        else out[rel] = "folder";
    }
    return out;
}

std::vector<std::string> server_args(const std::string& world) {
    return {"morvatel", "--server", "--world", world, "--port", std::to_string(test::free_loopback_port())};
}

// Starts the dedicated server on `world`, lets its start-up save finish and
// stops it, which saves again. Returns its exit status.
// A port free when picked can be taken by another test's connection before
// the server binds it: that start is tried again on another port.
int start_save_stop(const std::string& world, test::LogCapture& log, int tries = 3) {
    const std::size_t banners = log.count_containing("  ws port    : ");
    const std::size_t bind_failures = log.count_containing("Failed to bind WebSocket port");
    auto done = std::async(std::launch::async, [world] { return server_main::run(server_args(world)); });
    for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
        if (done.wait_for(10ms) == std::future_status::ready) {
            const int status = done.get();
            if (status != 0 && tries > 1 && log.count_containing("Failed to bind WebSocket port") > bind_failures)
                return start_save_stop(world, log, tries - 1);
            return status;
        }
        if (log.count_containing("  ws port    : ") > banners) break;
    }
    std::raise(SIGTERM);
    if (done.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "the server did not stop";
        std::abort();
    }
    return done.get();
}

std::optional<std::uint32_t> record_seed(const std::string& world) {
    World w;
    auto loaded = save::load_world(world, w);
    if (!loaded) return std::nullopt;
    return loaded->save.seed;
}

struct WorldFolders : ::testing::Test {
    test::TempWorlds worlds;
    fs::path outside = worlds.dir().parent_path() / (worlds.dir().filename().string() + "-outside");
    test::LogCapture log{"morvatel_engine::server_main", 4096};

    void SetUp() override { fs::create_directories(outside); }
    void TearDown() override { fs::remove_all(outside); }
};

TEST_F(WorldFolders, LinksPlantedInAWorldLeadNowhereOutside) {
    test::LogCapture save_log{"morvatel_engine::save", 4096};
    // A real world, made and saved by the server once.
    ASSERT_EQ(start_save_stop("made", log), 0);
    const fs::path made = worlds.dir() / "made";
    {
        // A player's edit underground, so the folder holds a chunk file of terrain.
        World w;
        auto loaded = save::load_world("made", w);
        ASSERT_TRUE(loaded) << loaded.error();
        w.set_block(3, 20, 3, block::STONE);
        ASSERT_TRUE(save::write_world_folder("made", save::load_world_meta("made"), loaded->save, w));
    }
    std::string a_chunk;
    for (const auto& e : fs::directory_iterator(made / "chunks")) a_chunk = e.path().filename().string();
    ASSERT_FALSE(a_chunk.empty());

    struct Case {
        const char* name;
        std::function<void(const fs::path& world, const fs::path& target)> plant;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"autosave is a link to a folder with a world.dat",
         [](const fs::path& w, const fs::path& t) {
             fs::create_directories(t / "chunks");
             std::ofstream(t / "world.dat") << "somebody's record";
             std::ofstream(t / "chunks" / "0_0_0.chunk") << "somebody's chunk";
             fs::create_directory_symlink(t, w / "autosave");
         },
         true},
        {"chunks is a link",
         [](const fs::path& w, const fs::path& t) {
             fs::copy(w / "chunks", t);
             fs::remove_all(w / "chunks");
             fs::create_directory_symlink(t, w / "chunks");
         },
         true},
        {"autosave/chunks is a link",
         [](const fs::path& w, const fs::path& t) {
             fs::create_directories(t);
             std::ofstream(t / "notes.txt") << "somebody's notes";
             fs::create_directories(w / "autosave");
             fs::create_directory_symlink(t, w / "autosave" / "chunks");
         },
         true},
        {"a chunk file is a link",
         [&](const fs::path& w, const fs::path& t) {
             fs::create_directories(t);
             fs::copy_file(w / "chunks" / a_chunk, t / "precious.chunk");
             fs::remove(w / "chunks" / a_chunk);
             fs::create_symlink(t / "precious.chunk", w / "chunks" / a_chunk);
         },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "hostile" + std::to_string(n);
        const fs::path world = worlds.dir() / name, target = outside / std::to_string(n++);
        ASSERT_TRUE(save::copy_dir_recursive(made, world));
        c.plant(world, target);
        const auto before = snapshot(outside);
        const std::size_t refusals = log.count_containing("is a link, not a plain folder");

        int status = start_save_stop(name, log);
        EXPECT_EQ(snapshot(outside), before) << "every outside target is as it was, and nothing was added";
        if (c.refused) {
            EXPECT_NE(status, 0);
            EXPECT_EQ(log.count_containing("is a link, not a plain folder"), refusals + 1);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(fs::is_symlink(world / "chunks" / (a_chunk + ".bad"))) << "the link is set aside";
            // Only player edits are stored; the column comes back as generated terrain.
            EXPECT_FALSE(fs::is_symlink(world / "chunks" / a_chunk)) << "no link is left in its place";
            EXPECT_GE(save_log.count_containing("was set aside; its terrain is made anew"), 1u);
        }
    }
}

TEST_F(WorldFolders, SeedsThatDisagreeRefuseTheWorldAndChangeNothing) {
    ASSERT_EQ(start_save_stop("flipped", log), 0);
    const fs::path world = worlds.dir() / "flipped";
    const std::uint32_t seed = *record_seed("flipped");
    // One bit flipped in the metadata's seed.
    WorldMeta meta = save::load_world_meta("flipped");
    ASSERT_EQ(meta.seed, seed);
    meta.seed = seed ^ 0x10u;
    ASSERT_TRUE(save::save_world_meta("flipped", meta));
    test::LogCapture save_log{"morvatel_engine::save", 4096};
    const auto before = snapshot(world);

    EXPECT_NE(start_save_stop("flipped", log), 0);
    EXPECT_EQ(snapshot(world), before) << "nothing in the folder is written, moved or added";
    const std::string both = fmt::format("world.dat holds {} and world_meta.json holds {}", seed, seed ^ 0x10u);
    EXPECT_GE(log.count_containing(both) + save_log.count_containing(both), 1u);
}

// A commit manifest planted to erase the world is not a save of this world:
// the server keeps it aside, says so, and serves the world that was there.
TEST_F(WorldFolders, APlantedManifestNeverErasesTheWorld) {
    ASSERT_EQ(start_save_stop("planted", log), 0);
    const fs::path world = worlds.dir() / "planted";
    const std::uint32_t seed = *record_seed("planted");
    std::string manifest = "morvatel-commit 1\nput 0 exhibits.json\n";
    for (const auto& e : fs::directory_iterator(world / "chunks"))
        manifest += "del chunks/" + e.path().filename().string() + "\n";
    manifest += "del world.dat\ndel world_meta.json\nend\n";
    fs::create_directories(world / ".commit");
    std::ofstream(world / ".commit" / "0") << "[]";
    std::ofstream(world / ".commit" / "manifest") << manifest;
    const auto before = snapshot(world / "chunks");
    test::LogCapture save_log{"morvatel_engine::save", 4096};

    const std::size_t made = log.count_containing("Bootstrapped new server world");
    ASSERT_EQ(start_save_stop("planted", log), 0);
    EXPECT_EQ(log.count_containing("Bootstrapped new server world"), made);
    EXPECT_EQ(log.count_containing("  seed       : " + std::to_string(seed)), 2u);
    EXPECT_EQ(record_seed("planted"), seed);
    EXPECT_EQ(save::load_world_meta("planted").seed, seed);
    EXPECT_EQ(snapshot(world / "chunks"), before);
    EXPECT_EQ(bytes_of(world / ".commit.bad" / "manifest"), manifest);
    EXPECT_EQ(save_log.count_containing("was not written by a save of this world"), 1u);
}

// Stops a child server at a chosen step of its saves, as kill -9 would.
struct KillAt {
    int step = -1;             // the n-th file step of the process, counted from 0
    int after_manifest = -1;   // or this many steps after the commit manifest is put in place
};

void run_server_killed(const std::string& world, KillAt kill) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int step = 0, since_manifest = -1;
        save::set_commit_hook([=](const fs::path& p) mutable {
            if (since_manifest >= 0) ++since_manifest;
            if (since_manifest < 0 && p.filename() == "manifest") since_manifest = 0;
            if (step++ == kill.step || since_manifest == kill.after_manifest) ::raise(SIGKILL);
        });
        ::_exit(server_main::run(server_args(world)) == 0 ? 0 : 3);
    }
    int status = 0;
    for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(20ms);
    }
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the server was never stopped at that step";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST_F(WorldFolders, KillsDuringTheFirstSaveNeverChangeTheSeed) {
    const std::vector<KillAt> kills = {{0, -1}, {1, -1}, {40, -1}, {400, -1}, {1000, -1},
                                       {-1, 0}, {-1, 1}, {2, -1},  {0, -1},   {3, -1}};
    std::optional<std::uint32_t> first;
    for (std::size_t i = 0; i < kills.size(); ++i) {
        SCOPED_TRACE(i);
        run_server_killed("k", kills[i]);
        // Read without loading: a load here would finish the commit the next
        // start is meant to find.
        std::uint32_t seed = save::load_world_meta("k").seed;
        if (!first) first = seed;
        EXPECT_EQ(seed, *first);
    }
    ASSERT_EQ(start_save_stop("k", log), 0);
    EXPECT_EQ(log.count_containing("  seed       : " + std::to_string(*first)), 1u);
    EXPECT_EQ(record_seed("k"), first);
}

TEST_F(WorldFolders, ACommittedFirstSaveIsTheWorld) {
    // The first save of a world, stopped just after its commit point: no
    // world.dat yet, only the manifest that names it.
    WorldMeta meta = WorldMeta::create_at("Kept", 0, 4242);
    ASSERT_TRUE(save::save_world_meta("c", meta));
    World w;
    w.set_block(3, 40, 3, 5);
    save::SaveInputs in;
    PlayerSaveData p;
    p.y = 60;
    p.inventory = save::serialize_inventory(std::vector<Slot>(36));
    in.players = {p};
    in.seed = 4242;
    pid_t pid = ::fork();
    if (pid == 0) {
        bool committed = false;
        save::set_commit_hook([&](const fs::path& at) {
            if (committed) ::raise(SIGKILL);
            committed = at.filename() == "manifest";
        });
        ::_exit(save::save_world("c", w, in) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(fs::exists(worlds.dir() / "c" / "world.dat"));
    ASSERT_TRUE(fs::exists(worlds.dir() / "c" / ".commit" / "manifest"));
    EXPECT_TRUE(save::world_exists("c"));

    ASSERT_EQ(start_save_stop("c", log), 0);
    EXPECT_EQ(log.count_containing("  seed       : 4242"), 1u);
    EXPECT_EQ(log.count_containing("Bootstrapped new server world"), 0u);
    World loaded;
    auto back = save::load_world("c", loaded);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->save.seed, 4242u);
    EXPECT_EQ(loaded.get_block(3, 40, 3), 5) << "the committed blocks, not new terrain";
    EXPECT_EQ(save::load_world_meta("c").seed, 4242u);
}

}  // namespace
}  // namespace morvatel
