/*
 * Packs worlds into gzipped tar archives and reads them back, checking the bytes with the importer
 * and also with the gzip and tar commands. Archives made by tar, cut short or altered go the other
 * way: the reader must return the right content or an error with a known beginning. Two of the
 * refusal cases also count the listed worlds afterwards, so an import that fails halfway may not
 * leave a folder. Scratch files go under the fixture's base directory. The last two cases cover
 * naming an imported world and running file dialogs with a lambda as the picker.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <zlib.h>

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

// Gives the command's output when it exits with 0 and the same text behind "FAILED " otherwise, so
// one string comparison covers both output and exit status. A null from popen skips the loop and
// counts as -1. Only standard output is caught; a caller that wants error text too adds 2>&1 to
// the command.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int rc = p ? pclose(p) : -1;
    return rc == 0 ? out : "FAILED " + out;
}

// Inflates in one call into a 16 MiB buffer and then cuts it to the bytes produced. Z_FINISH has
// to reach the end of the stream in that call, so a larger tar fails the expectation.
std::vector<std::uint8_t> gunzip(std::span<const std::uint8_t> gz) {
    z_stream zs{};
    // 15 is the largest window; the added 16 makes zlib expect a gzip header and trailer instead
    // of its own wrapper.
    EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
    std::vector<std::uint8_t> out(1 << 24);
    zs.next_in = const_cast<Bytef*>(gz.data());
    zs.avail_in = static_cast<uInt>(gz.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

// The two blocks lie in different chunks, one of them at a negative coordinate, so an export has
// two chunk files. With 16 cells to a chunk, y 70 falls in 4, and z -30 rounds down to -2, not
// towards zero to -1.
void make_world(std::string_view folder, std::string_view name) {
    World world;
    world.set_block(1, 70, 2, block::STONE);
    world.set_block(40, 10, -30, block::STONE);
    WorldMeta meta = WorldMeta::create_at(name, 1700000000, 77);
    meta.description = "hills";
    // On failure this leaves only the helper; the calling test goes on.
    ASSERT_TRUE(save::write_world_folder(folder, meta, WorldSave{}, world));
}

}  // namespace

using Archive = TempWorldsTest;

TEST_F(Archive, ExportThenImportGivesAnEqualSecondWorld) {
    make_world("hills", "Hills");
    auto bytes = native_world_io::export_world_native("hills");
    ASSERT_TRUE(bytes) << bytes.error();

    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before gzip and tar open it.
    std::ofstream(base / "a.morworld", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    EXPECT_EQ(run("gzip -t " + (base / "a.morworld").string() + " 2>&1"), "");
    // tar lists members in stored order, so this pins the order as well as the names: metadata
    // first, then world.dat, then chunks.
    EXPECT_EQ(run("tar tzf " + (base / "a.morworld").string()),
              "world_meta.json\nworld.dat\nchunks/0_4_0.chunk\nchunks/2_0_-2.chunk\n");

    auto folder = native_world_io::import_world_native(*bytes);
    ASSERT_TRUE(folder) << folder.error();
    // The source world still exists, so the import has to choose a folder of its own.
    EXPECT_NE(*folder, "hills");
    WorldMeta a = save::load_world_meta("hills"), b = save::load_world_meta(*folder);
    // The display name may differ, since the first world already uses "Hills". Making it equal
    // lets one comparison cover the rest of the metadata.
    b.display_name = a.display_name;
    EXPECT_EQ(a, b);
    World wa, wb;
    ASSERT_TRUE(save::load_world("hills", wa));
    ASSERT_TRUE(save::load_world(*folder, wb));
    EXPECT_EQ(wb.get_block(1, 70, 2), block::STONE);
    EXPECT_EQ(wb.get_block(40, 10, -30), block::STONE);
    // Catches chunks lost or added, which the two block reads would not notice.
    EXPECT_EQ(wa.chunks.size(), wb.chunks.size());
}

namespace {

// A file that can't be opened gives an empty vector, so comparing with non-empty bytes also fails
// when the file is missing. The stream buffer iterators keep whitespace bytes, which formatted
// reading would skip.
std::vector<std::uint8_t> bytes_of_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parent folders are made first because ofstream creates only the file itself.
void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The name alone has 144 characters, so splitting the path at the slash would not make it fit
// either, and the archive needs a long-name extension.
const std::string LONG_REF = std::string(140, 'p') + ".png";  // "exhibits/" + this is past the 100-byte name field

}  // namespace

TEST_F(Archive, ExhibitPicturesTravelWithTheWorldLongNamesIncluded) {
    World world;
    world.set_block(1, 70, 2, block::STONE);
    WorldSave record;
    // Four references but only two files: missing.png is left out without failing the export, and
    // short.png, used twice, is stored once. The records themselves all survive, which the
    // comparison at the end of the test checks.
    record.exhibits = {{1, 70, 3, Presentation::Wall, LONG_REF, 2, 2, 0, "long", {}, {}, {}},
                       {2, 70, 3, Presentation::Standing, "short.png", 1, 1, 0, "", {}, {}, {}},
                       {3, 70, 3, Presentation::Wall, "missing.png", 1, 1, 0, "", {}, {}, {}},
                       {4, 70, 3, Presentation::Wall, "short.png", 1, 1, 0, "again", {}, {}, {}}};
    ASSERT_TRUE(save::write_world_folder("gallery", WorldMeta::create_at("Gallery", 1700000000, 5), record, world));
    // 70000 is no multiple of 512, so this member must be padded to 70144 bytes; with wrong
    // padding the header of short.png, which follows it, would not be found.
    const std::vector<std::uint8_t> long_pic(70000, 7), short_pic{1, 2, 3};
    write_bytes(save::exhibit_image_path("gallery", LONG_REF), long_pic);
    write_bytes(save::exhibit_image_path("gallery", "short.png"), short_pic);

    auto bytes = native_world_io::export_world_native("gallery");
    ASSERT_TRUE(bytes) << bytes.error();
    // gzip header: no name or time, level 6 deflate, operating system unknown.
    ASSERT_GT(bytes->size(), 10u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 10),
              (std::vector<std::uint8_t>{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff}));
    auto file = base / "g.morworld";
    write_bytes(file, *bytes);
    EXPECT_EQ(run("tar -tzf " + file.string()),
              "world_meta.json\nworld.dat\nchunks/0_4_0.chunk\nexhibits/" + LONG_REF + "\nexhibits/short.png\n");

    // The member headers as GNU tar writes them.
    auto tar = gunzip(*bytes);
    // Points at the first header, that of world_meta.json, and into tar's storage, so tar must
    // stay alive and unchanged while h is used.
    const std::uint8_t* h = tar.data();
    // The explicit length keeps the NUL in the expected string; built from the literal alone it
    // would end before it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 100), 8), std::string("0000644\0", 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 108), 16), std::string(16, '\0'));  // owner ids
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 136), 12), std::string("00000000000\0", 12));
    EXPECT_EQ(h[156], '0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 257), 8), std::string("ustar  \0", 8));
    // The checksum field takes bytes 148 to 155, so this is its last byte.
    EXPECT_EQ(h[155], 0);  // seven digits and a NUL

    auto folder = native_world_io::import_world_native(*bytes);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(bytes_of_file(save::exhibit_image_path(*folder, LONG_REF)), long_pic);
    EXPECT_EQ(bytes_of_file(save::exhibit_image_path(*folder, "short.png")), short_pic);
    World back;
    auto loaded = save::load_world(*folder, back);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->save.exhibits, record.exhibits);
}

// Archives made by other tools carry long names in either form.
TEST_F(Archive, LongNamesFromGnuAndPaxArchivesAreRead) {
    // The source files are laid out by hand and packed by the tar command, so the reader is tested
    // on headers that the project's own writer did not produce.
    auto src = base / "src";
    std::string meta = WorldMeta::create_at("Other", 0, 1).to_json();
    write_bytes(src / "world_meta.json", std::vector<std::uint8_t>(meta.begin(), meta.end()));
    write_bytes(src / "world.dat", *encode_world_save(WorldSave{}));
    write_bytes(src / "exhibits" / LONG_REF, {9, 8, 7});
    // GNU tar puts a long name into an extra member ahead of the real one, while pax puts it into
    // an extended header record. Both must lead to the same picture name.
    for (const char* format : {"gnu", "pax"}) {
        auto out = base / (std::string(format) + ".tgz");
        ASSERT_EQ(run(std::string("tar --format=") + format + " -czf " + out.string() + " -C " + src.string() +
                      " world_meta.json world.dat exhibits/" + LONG_REF),
                  "")
            << format;
        World world;
        // Works on bytes in memory and fills the given world; pictures come back as pairs of name
        // and content, the name without "exhibits/".
        auto r = world_archive::unpack_world(bytes_of_file(out), world);
        ASSERT_TRUE(r) << format << ": " << r.error();
        ASSERT_EQ(r->pictures.size(), 1u) << format;
        EXPECT_EQ(r->pictures[0].first, LONG_REF) << format;
        EXPECT_EQ(r->pictures[0].second, (std::vector<std::uint8_t>{9, 8, 7})) << format;
    }
}

// The four inputs fail at different stages: two while decompressing, one on the metadata, and one
// because a needed member is absent. The expected beginnings of the messages tell the stages
// apart.
TEST_F(Archive, DamagedArchivesAreRefusedAndWriteNothing) {
    make_world("hills", "Hills");
    auto bytes = native_world_io::export_world_native("hills");
    ASSERT_TRUE(bytes);
    // Half of a gzip stream has neither the end of the compressed data nor the trailer, so
    // decompression can't finish.
    std::vector<std::uint8_t> cut(bytes->begin(), bytes->begin() + static_cast<long>(bytes->size() / 2));
    std::vector<std::uint8_t> junk{1, 2, 3, 4};
    // "{}" is valid JSON without any metadata fields. No end blocks follow it either, yet the
    // metadata error is the one expected.
    auto only_meta = world_archive::gzip(world_archive::tar_entry("world_meta.json",
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("{}"), 2)));
    std::string meta = WorldMeta::create_at("X", 0, 1).to_json();
    auto tar = world_archive::tar_entry("world_meta.json",
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(meta.data()), meta.size()));
    // resize adds zero bytes, and two blocks of 512 zeros mark the end of a tar. This archive is
    // therefore well formed and lacks only world.dat.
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
    // Only the world made at the start may be listed after the four refused imports.
    EXPECT_EQ(save::list_world_entries().size(), 1u);
}

// Zeros past the end blocks inflate as far as the limit and no further. Made
// from one flushed mebibyte repeated, so the test never holds the whole.
TEST_F(Archive, DecompressionBombStopsAtTheLimit) {
    // Zeroed fields make zlib use its default allocators.
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<std::uint8_t> zeros(1 << 20, 0), out(1 << 20);
    // Compresses one mebibyte of zeros. The full flush ends on a byte boundary and resets the
    // compressor's history, so a later segment does not refer back to earlier data and its bytes
    // can be repeated.
    auto segment = [&] {
        zs.next_in = zeros.data();
        zs.avail_in = static_cast<uInt>(zeros.size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
        // avail_out is the room left over, so stepping back by it from the end gives the end of
        // the written bytes.
        return std::vector<std::uint8_t>(out.begin(), out.end() - zs.avail_out);
    };
    // The first segment also carries the gzip header, so it is used once; the second has none and
    // is the one to repeat.
    std::vector<std::uint8_t> bomb = segment();
    const auto again = segment();
    deflateEnd(&zs);
    // Repeats once per whole mebibyte of the limit. Together with the first segment that unpacks
    // to one mebibyte more: a limit of 64 MiB would give 65.
    for (std::uint64_t n = 1; n <= world_archive::MAX_UNPACKED_BYTES >> 20; ++n)
        bomb.insert(bomb.end(), again.begin(), again.end());
    auto r = native_world_io::import_world_native(bomb);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("import exceeds {}-byte decompression limit (possible bomb)",
                                     world_archive::MAX_UNPACKED_BYTES));
    EXPECT_TRUE(save::list_world_entries().empty());
}

// gzip checks its CRC and length only past the tar's end blocks; an archive
// whose tar ends where the inflate buffer does must be read that far too.
TEST_F(Archive, DamagedTrailerIsRefusedWhereverTheTarEnds) {
    std::string meta = WorldMeta::create_at("T", 0, 1).to_json();
    auto members = world_archive::tar_entry("world_meta.json",
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(meta.data()), meta.size()));
    auto dat = encode_world_save(WorldSave{});
    ASSERT_TRUE(dat);
    auto dat_entry = world_archive::tar_entry("world.dat", *dat);
    members.insert(members.end(), dat_entry.begin(), dat_entry.end());
    // The first length adds just the two end blocks. The second ends 512 bytes past a multiple of
    // 65536: members of 3072 bytes would give 2 * 65536 + 512 = 131584.
    for (std::size_t length : {members.size() + 1024, (members.size() / 65536 + 2) * 65536 + 512}) {
        auto tar = members;
        tar.resize(length, 0);
        auto gz = world_archive::gzip(tar);
        ASSERT_TRUE(gz);
        for (std::size_t from_end : {8u, 4u}) {  // the CRC, then the length
            auto damaged = *gz;
            // One flipped bit in the trailer leaves the compressed data intact, so only the check
            // of CRC or length can refuse the archive. The flip is made in a copy because gz is
            // imported whole below.
            damaged[damaged.size() - from_end] ^= 1;
            auto r = native_world_io::import_world_native(damaged);
            ASSERT_FALSE(r) << "tar of " << length << " bytes, byte " << from_end << " from the end";
            EXPECT_TRUE(r.error().starts_with("bounded read: ")) << r.error();
        }
        // Shows that the extra zeros are not what caused the refusals. In the second round a world
        // named "T" is already there, and the import must still succeed.
        EXPECT_TRUE(native_world_io::import_world_native(*gz)) << "the whole archive still imports";
    }
}

// A free name is kept. Otherwise " (imported)" is tried, and then numbers counting up from 2 until
// one is free.
TEST(ArchiveNames, DedupeCountsOnPastImported) {
    EXPECT_EQ(world_archive::dedupe_world_name("a", {"b"}), "a");
    EXPECT_EQ(world_archive::dedupe_world_name("a", {"a"}), "a (imported)");
    EXPECT_EQ(world_archive::dedupe_world_name("a", {"a", "a (imported)"}), "a (imported 2)");
    EXPECT_EQ(world_archive::dedupe_world_name("a", {"a", "a (imported)", "a (imported 2)"}), "a (imported 3)");
}

namespace fd = native_file_dialog;

TEST_F(Archive, FileDialogResults) {
    // Static, so the lambda can read it without a capture and it outlives the call made by the
    // worker. An empty string makes the picker report that nothing was picked.
    static std::string chosen;
    auto pick = [](bool, const std::string&, const std::string&, const std::string&) {
        return fd::Picked{!chosen.empty(), chosen, {}};
    };
    // A static keeps its value when the test is repeated in one process, so it has to be emptied
    // first.
    chosen.clear();
    EXPECT_TRUE(std::holds_alternative<fd::Cancelled>(fd::run_dialog(fd::OpenWorld{}, pick)));

    chosen = (base / "out.morworld").string();
    // Saves and then opens through the same path, so the opened bytes show that the payload was
    // written unchanged.
    auto saved = fd::run_dialog(fd::SaveWorld{"x.morworld", {1, 2, 3}}, pick);
    ASSERT_TRUE(std::holds_alternative<fd::WorldSaved>(saved));
    auto opened = fd::run_dialog(fd::OpenWorld{}, pick);
    ASSERT_TRUE(std::holds_alternative<fd::WorldOpened>(opened));
    EXPECT_EQ(std::get<fd::WorldOpened>(opened).bytes, (std::vector<std::uint8_t>{1, 2, 3}));

    // The parent folder doesn't exist, so writing fails; the same path then serves as a skin that
    // can't be read.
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
    // Sets the length without writing that much data from here. One byte over the limit is the
    // smallest size to be refused.
    fs::resize_file(chosen, fd::MAX_SKIN_FILE + 1);
    EXPECT_TRUE(std::holds_alternative<fd::Error>(fd::run_dialog(fd::OpenSkin{}, pick)));

    // The worker answers once over the channel.
    chosen.clear();
    // chosen is shared with the worker without a lock, so it is set before the start and left
    // alone until the answer has arrived.
    auto rx = fd::spawn_dialog(fd::OpenGhost{}, pick);
    auto got = rx.recv();
    ASSERT_TRUE(got);
    EXPECT_TRUE(std::holds_alternative<fd::Cancelled>(*got));
}
