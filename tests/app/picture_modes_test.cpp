/*
 * Runs the program's picture modes in-process with made-up command lines, then judges them by exit
 * code, by the PNG they leave and by what they log. A test makes a PictureDir for its output and a
 * Capture before the run, since lines logged earlier would be missed. Sizes come straight from the
 * PNG header; the sign-in and painter tests also look into the picture itself, one with a QR
 * reader and one by counting colours. A path that cannot be written must give a non-zero exit
 * code.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <spdlog/sinks/ostream_sink.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/menu_flow.hpp"
#include "app/workshop_shots.hpp"
#include <stb_image.h>
#include "common/log.hpp"
#include "identity/varnet/native_signin.hpp"
#include "render/screenshot.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;

// A PNG begins with an 8-byte signature, then the IHDR chunk's length and name, 4 bytes each, so
// the width lies at byte 16 and the height at 20, high byte first. For example, bytes 0, 0, 5, 0
// give 5 << 8 = 1280.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Zeroed so that a missing file reads as size 0 by 0 and fails the caller's comparison.
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char*>(h), 24);
    // The top byte is widened first, since shifting an int left by 24 could run into its sign bit;
    // the other shifts fit in an int.
    auto be = [&](int at) { return (std::uint32_t{h[at]} << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3]; };
    return {be(16), be(20)};
}

// Captures what one logger says while it lives.
struct Capture {
    // The added sink writes into this stream by reference, so it has to leave the logger before
    // the stream is destroyed.
    std::ostringstream text;
    std::shared_ptr<spdlog::logger> logger = log::get("morvatel_engine");
    Capture() { logger->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(text)); }
    // Takes off the last sink, which is this one as long as captures end in the reverse of the
    // order they began. The destructor's body runs before the members go, so the stream is still
    // alive.
    ~Capture() { logger->sinks().pop_back(); }
};

struct PictureDir {
    // One folder per process: the tests of this file run side by side.
    fs::path dir = fs::temp_directory_path() / ("morvatel_picture_test_" + std::to_string(::getpid()));
    PictureDir() {
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Runs on an early return from a failed ASSERT as well, so the folder does not outlive the
    // test.
    ~PictureDir() { fs::remove_all(dir); }
};

TEST(PictureModes, WorldPictureAndItsLogLines) {
    PictureDir d;
    auto path = (d.dir / "world.png").string();
    Capture c;
    ASSERT_EQ(run_screenshot({"morvatel", "--screenshot", path}), 0);
    EXPECT_EQ(png_size(path), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    std::size_t at = 0;
    for (const std::string& line : std::vector<std::string>{"Morvatel -- Headless screenshot mode", "Output: " + path,
                             std::string("Generating terrain (6 chunk radius)..."), std::string("Meshed "),
                             std::string("Done.")}) {
        // Searching on from the last match makes the order count too. Once a line is missing, the
        // position is npos and the lines after it fail as well.
        at = c.text.str().find(line, at);
        EXPECT_NE(at, std::string::npos) << line;
    }
    // The parent folder does not exist, so the picture cannot be written.
    EXPECT_NE(run_screenshot({"morvatel", "--screenshot", (d.dir / "missing" / "x.png").string()}), 0);
}

TEST(PictureModes, LobbyShotsAtTheirSizes) {
    PictureDir d;
    Capture c;
    ASSERT_EQ(run_shot_lobby({"morvatel", "--shot-lobby", d.dir.string()}), 0);
    struct Shot {
        const char* name;
        std::uint32_t w, h;
    };
    for (auto [name, w, h] : {Shot{"lobby-desktop.png", 1280, 800}, Shot{"lobby-tablet.png", 834, 1112},
                              Shot{"lobby-phone.png", 390, 844}})
        EXPECT_EQ(png_size(d.dir / name), (std::pair<std::uint32_t, std::uint32_t>{w, h})) << name;
    EXPECT_NE(c.text.str().find("Lobby shots written to " + d.dir.string()), std::string::npos);

    // A file where the folder should be: nothing can be written there.
    auto blocked = d.dir / "blocked";
    // The unnamed stream closes at the end of this statement, so the file is in place before the
    // run.
    std::ofstream(blocked) << "x";
    EXPECT_NE(run_shot_lobby({"morvatel", "--shot-lobby", blocked.string()}), 0);
}

// The QR in the dialog's picture must scan: a phone reads what zbarimg reads.
TEST(PictureModes, SignInShotHoldsAQrThatScans) {
    PictureDir d;
    const auto path = (d.dir / "signin.png").string();
    Capture c;
    ASSERT_EQ(run_shot_signin({"morvatel", "--shot-signin", path}), 0);
    EXPECT_EQ(png_size(path), (std::pair<std::uint32_t, std::uint32_t>{1280, 800}));
    EXPECT_NE(c.text.str().find("Sign-in dialog shot written to " + path), std::string::npos);
    ASSERT_EQ(std::system("command -v zbarimg >/dev/null"), 0) << "zbarimg is installed by scripts/install-deps.sh";
    const auto out = d.dir / "scanned.txt";
    // The raw option prints the content without the code type in front, so the file can be
    // compared with the URI directly. The quotes keep a path with spaces in one piece.
    ASSERT_EQ(std::system(("zbarimg --quiet --raw '" + path + "' > '" + out.string() + "'").c_str()), 0);
    std::ifstream in(out);
    std::string scanned;
    // Reads up to the line break that zbarimg puts after the content and drops it.
    std::getline(in, scanned);
    EXPECT_EQ(scanned, varnet::signin::sample_pairing_uri());

    EXPECT_NE(run_shot_signin({"morvatel", "--shot-signin", (d.dir / "missing" / "x.png").string()}), 0);
}

// The painter's picture holds the test outline on its Top canvas in the
// palette's colours 5 and 9.
TEST(PictureModes, PainterShotShowsTheTestOutline) {
    PictureDir d;
    const auto path = (d.dir / "p.png").string();
    Capture c;
    ASSERT_EQ(run_shot_painter({"morvatel", "--shot-painter", path}), 0);
    EXPECT_EQ(png_size(path), (std::pair<std::uint32_t, std::uint32_t>{1280, 800}));
    EXPECT_NE(c.text.str().find("Workshop painter shot written to " + path), std::string::npos);
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the file holds, which is why the loop
    // steps by 4.
    stbi_uc* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_TRUE(px);
    std::size_t yellow = 0, blue = 0;
    for (std::size_t i = 0; i < std::size_t(w) * h * 4; i += 4) {
        // An exact match adds 1, so pixels blended with another colour are not counted.
        yellow += px[i] == 240 && px[i + 1] == 206 && px[i + 2] == 70;
        blue += px[i] == 60 && px[i + 1] == 110 && px[i + 2] == 200;
    }
    stbi_image_free(px);
    // Twelve outline pixels of 144 screen pixels each, plus one swatch of each colour.
    EXPECT_GE(yellow, 12u * 100);
    // Eight outline pixels at 144 screen pixels each make 1152; the bound of 800 leaves room for
    // some that do not match exactly.
    EXPECT_GE(blue, 8u * 100);

    EXPECT_NE(run_shot_painter({"morvatel", "--shot-painter", (d.dir / "missing" / "x.png").string()}), 0);
}

TEST(PictureModes, WorkshopShotDrawsItsProjects) {
    PictureDir d;
    const auto path = (d.dir / "w.png").string();
    Capture c;
    ASSERT_EQ(run_shot_workshop({"morvatel", "--shot-workshop", path}), 0);
    EXPECT_EQ(png_size(path), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    const std::string log = c.text.str();
    const std::string said = "Workshop in-world: ";
    const auto at = log.find(said);
    ASSERT_NE(at, std::string::npos);
    // stoul reads the digits right after the label and stops at the first other character. With no
    // digits there it throws, which also fails the test.
    EXPECT_GT(std::stoul(log.substr(at + said.size())), 0u);
    EXPECT_NE(log.find("Workshop in-world shot written to " + path), std::string::npos);
}

}  // namespace
}  // namespace morvatel
