#include <gtest/gtest.h>

#include "ui/hud_ui.hpp"
#include "ui/menu.hpp"
#include "ui/pause_menu.hpp"
#include "ui/ui_kit.hpp"

using namespace morvatel;

namespace {

std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

bool in_font(char32_t cp) {
    for (const std::uint16_t* r = ui::glyph_ranges(); r[0]; r += 2)
        if (cp >= r[0] && cp <= r[1]) return true;
    return false;
}

}  // namespace

// Every text the screens draw must map onto glyphs the fonts are built with,
// or the player sees a box.
TEST(Glyphs, EveryScreenTextHasItsGlyphs) {
    std::vector<std::string> texts = {
        menu::identity_line(std::nullopt), "🎯  Trials", "🔧 The Workshop", "♻ Reset", "Import world…",
        "▶ Play (from Stash)", "🔴 Stash: Off", "🟠 Stash: On…", "🟢", "🧪 Test Lab", "📦 ON", "⚠ Delete World",
        "(optional — leave blank for random)", "🛡 7", "Opening the file picker…",
        "↕ Sort", "🗑 Trash", "📖 Recipe Book", "🐛 Bug", "💡 Idea", "📬 1 message from the makers — /mailbox",
        "💀 Death", "📌 Pin 1", "📍 Pin map centre",
        "🐾 Spawn rig", "📜 Plan captured", "🏛 Architect's Plaque", "🏗 Commission a build", "📐 Hut", "📝", "🔍",
        "🔔 Village Bell", "🎮 Type a Java Edition username", "😬 Can't reach", "👍 same skin", "built. 🛖", "🪶 💧 SKIM!",
        "✗  9× Stone  (have 0)", "✓  4× Cobblestone  (have 4)",
    };
    for (bool challenge : {false, true}) {
        menu::PauseInputs in;
        in.challenge = challenge;
        in.player_count = 4;
        for (const auto& i : menu::pause_items(in)) texts.push_back(i.text);
        in.stash = true;
        for (const auto& i : menu::pause_items(in)) texts.push_back(i.text);
    }
    Inventory inv;
    inv.slots[0] = ItemStack{Item::material(MaterialId::Arrow), 3};
    auto v = hud_ui::vital_counts(inv);
    texts.push_back(*v.arrows);
    texts.push_back(v.free);
    for (std::uint32_t p = 0; p < SPAWN_PREF_COUNT; ++p) texts.emplace_back(spawn_pref_label(static_cast<SpawnPref>(p)));
    for (const auto& t : texts)
        for (char32_t cp : code_points(ui::displayable(t))) EXPECT_TRUE(in_font(cp)) << t << " U+" << std::hex << +cp;
}
