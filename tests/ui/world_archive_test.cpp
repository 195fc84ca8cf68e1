#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "save/native_file_dialog.hpp"
#include "save/native_world_io.hpp"
#include "save/save.hpp"
#include "save/world_archive.hpp"
#include "save/worlds_folder.hpp"
#include "ui_fixture.hpp"
#include "world/block_ids.hpp"
#include "world/world.hpp"

using namespace morvatel;
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int rc = p ? pclose(p) : -1;
    return rc == 0 ? out : "FAILED " + out;
}

void make_world(std::string_view folder, std::string_view name) {
    World world;
    world.set_block(1, 70, 2, block::STONE);
    world.set_block(40, 10, -30, block::STONE);
    WorldMeta meta = WorldMeta::create_at(name, 1700000000, 77);
    meta.description = "hills";
    ASSERT_TRUE(save::write_world_folder(folder, meta, WorldSave{}, world));
}

}  // namespace

using Archive = TempWorldsTest;

TEST_F(Archive, ExportThenImportGivesAnEqualSecondWorld) {
    make_world("hills", "Hills");
    auto bytes = native_world_io::export_world_native("hills");
    ASSERT_TRUE(bytes) << bytes.error();

    std::ofstream(base / "a.morworld", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    EXPECT_EQ(run("gzip -t " + (base / "a.morworld").string() + " 2>&1"), "");
    EXPECT_EQ(run("tar tzf " + (base / "a.morworld").string()),
              "world_meta.json\nworld.dat\nchunks/0_4_0.chunk\nchunks/2_0_-2.chunk\n");

    auto folder = native_world_io::import_world_native(*bytes);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_NE(*folder, "hills");
    WorldMeta a = save::load_world_meta("hills"), b = save::load_world_meta(*folder);
    b.display_name = a.display_name;
    EXPECT_EQ(a, b);
    World wa, wb;
    ASSERT_TRUE(save::load_world("hills", wa));
    ASSERT_TRUE(save::load_world(*folder, wb));
    EXPECT_EQ(wb.get_block(1, 70, 2), block::STONE);
    EXPECT_EQ(wb.get_block(40, 10, -30), block::STONE);
    EXPECT_EQ(wa.chunks.size(), wb.chunks.size());
}

TEST_F(Archive, DamagedArchivesAreRefusedAndWriteNothing) {
    make_world("hills", "Hills");
    auto bytes = native_world_io::export_world_native("hills");
    ASSERT_TRUE(bytes);
    std::vector<std::uint8_t> cut(bytes->begin(), bytes->begin() + static_cast<long>(bytes->size() / 2));
    std::vector<std::uint8_t> junk{1, 2, 3, 4};
    auto only_meta = world_archive::gzip(world_archive::tar_entry("world_meta.json",
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("{}"), 2)));
    std::string meta = WorldMeta::create_at("X", 0, 1).to_json();
    auto tar = world_archive::tar_entry("world_meta.json",
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(meta.data()), meta.size()));
    tar.resize(tar.size() + 1024);
    auto no_dat = world_archive::gzip(tar);
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* starts;
    };
    const Case cases[] = {
        {cut, "bounded read: "},
        {junk, "bounded read: "},
        {*only_meta, "parse meta: "},
        {*no_dat, "Missing world.dat in archive"},
    };
    for (const auto& c : cases) {
        auto r = native_world_io::import_world_native(c.bytes);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with(c.starts)) << r.error();
    }
    EXPECT_EQ(save::list_world_entries().size(), 1u);
}

TEST_F(Archive, DecompressionBombStopsAtTheLimit) {
    std::vector<std::uint8_t> zeros(1 << 20, 0);
    auto gz = world_archive::gzip(zeros);
    auto r = world_archive::gunzip_bounded(*gz, 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "import exceeds 1000-byte decompression limit (possible bomb)");
}

TEST(ArchiveNames, DedupeCountsOnPastImported) {
    EXPECT_EQ(world_archive::dedupe_world_name("a", {"b"}), "a");
    EXPECT_EQ(world_archive::dedupe_world_name("a", {"a"}), "a (imported)");
    EXPECT_EQ(world_archive::dedupe_world_name("a", {"a", "a (imported)"}), "a (imported 2)");
    EXPECT_EQ(world_archive::dedupe_world_name("a", {"a", "a (imported)", "a (imported 2)"}), "a (imported 3)");
}

namespace fd = native_file_dialog;

TEST_F(Archive, FileDialogResults) {
    static std::string chosen;
    auto pick = [](bool, const std::string&, const std::string&, const std::string&) {
        return fd::Picked{!chosen.empty(), chosen, {}};
    };
    chosen.clear();
    EXPECT_TRUE(std::holds_alternative<fd::Cancelled>(fd::run_dialog(fd::OpenWorld{}, pick)));

    chosen = (base / "out.morworld").string();
    auto saved = fd::run_dialog(fd::SaveWorld{"x.morworld", {1, 2, 3}}, pick);
    ASSERT_TRUE(std::holds_alternative<fd::WorldSaved>(saved));
    auto opened = fd::run_dialog(fd::OpenWorld{}, pick);
    ASSERT_TRUE(std::holds_alternative<fd::WorldOpened>(opened));
    EXPECT_EQ(std::get<fd::WorldOpened>(opened).bytes, (std::vector<std::uint8_t>{1, 2, 3}));

    chosen = (base / "no-such-dir" / "x.morworld").string();
    auto failed = fd::run_dialog(fd::SaveWorld{"x.morworld", {1}}, pick);
    ASSERT_TRUE(std::holds_alternative<fd::Error>(failed));
    EXPECT_TRUE(std::get<fd::Error>(failed).message.starts_with("Could not write file: "));
    auto skin = fd::run_dialog(fd::OpenSkin{}, pick);
    ASSERT_TRUE(std::holds_alternative<fd::Error>(skin));
    EXPECT_EQ(std::get<fd::Error>(skin).message, "Couldn't open that skin — try a different file.");

    // A skin larger than its limit is refused before it is read.
    chosen = (base / "big.png").string();
    std::ofstream(chosen).close();
    fs::resize_file(chosen, fd::MAX_SKIN_FILE + 1);
    EXPECT_TRUE(std::holds_alternative<fd::Error>(fd::run_dialog(fd::OpenSkin{}, pick)));

    // The worker answers once over the channel.
    chosen.clear();
    auto rx = fd::spawn_dialog(fd::OpenGhost{}, pick);
    auto got = rx.recv();
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::holds_alternative<fd::Cancelled>(*got));
}
