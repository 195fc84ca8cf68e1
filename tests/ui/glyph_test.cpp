#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/text.hpp"
#include "test_paths.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel {
namespace {

namespace fs = std::filesystem;

// Decodes UTF-8 and expects well-formed input, since the length of a sequence is taken from its
// first byte alone.
std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The shift masks off the length bits of the first byte. For é, bytes C3 A9, n is 2 and
        // the mask 0x1F, leaving 3; the next byte adds its low six bits, giving (3 << 6) | 0x29 =
        // 0xE9.
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n && i + static_cast<std::size_t>(k) < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// A \u or \U escape at `i` (just past the backslash) into `out`; false for another escape.
bool take_escape(std::string_view text, std::size_t& i, std::string& out) {
    const std::size_t digits = text[i] == 'u' ? 4 : text[i] == 'U' ? 8 : 0;
    // The last digit sits at i + digits, so an escape cut off by the end of the text is refused
    // before substr could return too few digits.
    if (digits == 0 || i + digits >= text.size()) return false;
    append_utf8(out, static_cast<char32_t>(std::stoul(std::string(text.substr(i + 1, digits)), nullptr, 16)));
    i += digits;
    return true;
}

// The non-ASCII text of a C++ source's string literals, comments left out.
std::string literal_text(std::string_view src) {
    // A small scanner that tells comments, raw strings, ordinary strings and character literals
    // apart. Character literals must be stepped over, or a quote mark inside one would look like
    // the start of a string. ASCII text is kept here too and dropped only in text_code_points.
    std::string out;
    for (std::size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (src.substr(i, 2) == "//") {
            // Stops on the line break, which the loop then steps over. A comment that runs to the
            // end of the file ends the scan with what was gathered.
            i = src.find('\n', i);
            if (i == std::string_view::npos) break;
        } else if (src.substr(i, 2) == "/*") {
            i = src.find("*/", i + 2);
            if (i == std::string_view::npos) break;
            ++i;
        } else if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"' &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_') ||
                    (i >= 2 && src.substr(i - 2, 2) == "u8") || src[i - 1] == 'L' || src[i - 1] == 'u' ||
                    src[i - 1] == 'U')) {
            // An R at the end of an ordinary identifier does not get here; one after a u8, L, u or
            // U prefix does.
            const std::size_t open = src.find('(', i);
            if (open == std::string_view::npos) break;
            // The delimiter between the quote and the bracket is part of the closing mark: R"js(
            // ends only at )js", so brackets and quotes in the body do not end it early.
            const std::string close = ")" + std::string(src.substr(i + 2, open - i - 2)) + "\"";
            const std::size_t end = src.find(close, open);
            if (end == std::string_view::npos) break;
            out += src.substr(open + 1, end - open - 1);
            i = end + close.size() - 1;
        } else if (c == '"') {
            for (++i; i < src.size() && src[i] != '"'; ++i) {
                if (src[i] == '\\') {
                    ++i;
                    // The result is not needed: for any other escape i rests on the escaped
                    // character, which the loop skips. That also keeps \" from ending the string.
                    take_escape(src, i, out);
                } else {
                    out += src[i];
                }
            }
        } else if (c == '\'' && i > 0 && !std::isxdigit(static_cast<unsigned char>(src[i - 1]))) {
            // A character literal; a quote after a digit separates digits.
            for (++i; i < src.size() && src[i] != '\''; ++i)
                if (src[i] == '\\') ++i;
        }
    }
    return out;
}

// The whole text of a data file, its \u escapes decoded.
std::string data_text(std::string_view src) {
    std::string out;
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (src[i] == '\\' && i + 1 < src.size()) {
            ++i;
            // Any other escape loses only its backslash, so \n leaves an n, which is ASCII and
            // never noted.
            if (!take_escape(src, i, out)) out += src[i];
        } else {
            out += src[i];
        }
    }
    return out;
}

std::string read_all(const fs::path& p) {
    // Binary mode keeps the bytes as stored. A file that cannot be opened comes back as an empty
    // string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every code point past ASCII in the game's own texts, with a file that uses it.
std::map<char32_t, std::string> text_code_points() {
    const fs::path root = test::source_dir();
    // Texts these write go to a terminal, not through the game's fonts.
    const std::set<std::string> console_only = {"src/server", "src/common/qr.cpp",
                                                "src/identity/server_identity/pairing.cpp"};
    std::map<char32_t, std::string> found;
    auto note = [&](const std::string& text, const fs::path& file) {
        for (char32_t cp : code_points(ui::displayable(text)))
            if (cp >= 0x80) found.emplace(cp, fs::relative(file, root).string());
    };
    for (const auto& e : fs::recursive_directory_iterator(root / "src")) {
        const std::string rel = fs::relative(e.path(), root).string();
        const auto ext = e.path().extension();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        // The match is by prefix, so "src/server" leaves out every path that begins with it, while
        // the other two entries are single files.
        if (std::any_of(console_only.begin(), console_only.end(), [&](const std::string& c) { return rel.starts_with(c); }))
            continue;
        note(literal_text(read_all(e.path())), e.path());
    }
    for (const auto& e : fs::recursive_directory_iterator(root / "data"))
        if (e.is_regular_file() && e.path().extension() == ".json") note(data_text(read_all(e.path())), e.path());
    return found;
}

}  // namespace

// Every character of the game's own texts (its code's string literals and its
// data files), once its stand-in is taken, draws from the fonts' atlas in
// every face: a missing one shows as "?".
TEST(Glyphs, EveryTextTheGameWritesDraws) {
    GuiIntegration gui(nullptr, nullptr, 1280, 720);
    if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "the game's fonts are not installed";
    const auto found = text_code_points();
    // Without this check an empty scan would pass, as the loop below would have nothing to test.
    ASSERT_GT(found.size(), 20u) << "the scan found the texts";
    ASSERT_TRUE(found.contains(U'\u2605')) << "a stand-in made it into the scan";
    for (FontFace face : {FontFace::Regular, FontFace::Bold, FontFace::Mono}) {
        ImFont* font = gui.font(face, face == FontFace::Mono ? 13.0f : 14.0f);
        // The lookup without fallback returns null for a missing glyph; the ordinary lookup would
        // hand back the replacement glyph and hide the gap.
        for (const auto& [cp, file] : found)
            EXPECT_TRUE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)))
                << "U+" << std::hex << static_cast<std::uint32_t>(cp) << " in " << file << ", face " << static_cast<int>(face);
    }
}

TEST(Glyphs, StandInsReplaceWhatTheFontsLack) {
    const std::pair<const char*, const char*> cases[] = {
        {"45.4s   \u2b50 new best!", "45.4s   \u2605 new best!"},
        {"\u274c no", "\u2715 no"},
        {"\u23f9 Replay saved", "\u25a0 Replay saved"},
        {"\U0001F9EA odd \U0001F600", "\u2697 odd \u25c6"},
    };
    for (const auto& [raw, shown] : cases) EXPECT_EQ(ui::displayable(raw), shown) << raw;
}

}  // namespace morvatel
