#include "scenario/test_board.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "common/json_depth.hpp"
#include "common/json_reader.hpp"
#include "common/log.hpp"
#include "common/text.hpp"

namespace morvatel::test_board {
namespace {

auto board_log() { return log::get("morvatel_engine::test_board"); }

constexpr std::string_view BUILTIN = R"json({
  "_comment": "Features waiting for players to try them. Ranked by how much work each one holds up, then priority.",
  "items": [
    {
      "ref": "TB-07-worldedit",
      "title": "WorldEdit region tools (/we)",
      "summary": "Pos1/pos2 select, set/replace/walls, copy + paste, stack. Big builds in seconds.",
      "sheet": "docs/test-sheets/2026-06-17-community-features-mega-test.md#tb-07-worldedit",
      "priority": 80,
      "blocks": [
        "building-family-#30",
        "parkour-build-testing"
      ]
    },
    {
      "ref": "TB-10-schematic-import",
      "title": "Schematic import (/import)",
      "summary": "Load a Sponge .schem into a blueprint and place it. Community builds come in.",
      "sheet": "docs/test-sheets/2026-06-17-community-features-mega-test.md#tb-10-schematic-import",
      "priority": 75,
      "blocks": [
        "community-builds",
        "building-family-#30"
      ]
    },
    {
      "ref": "TB-09-build-guide",
      "title": "Blueprint build guide (/buildguide)",
      "summary": "Ghost-cell overlay shows each block to place; cells flip as you build it correctly.",
      "sheet": "docs/test-sheets/2026-06-17-community-features-mega-test.md#tb-09-build-guide",
      "priority": 70,
      "blocks": [
        "building-family-#30"
      ]
    },
    {
      "ref": "TB-06-minimap-waypoints",
      "title": "Minimap, map screen & waypoints",
      "summary": "Corner minimap, M full-screen map, place/remove waypoints, death markers.",
      "sheet": "docs/test-sheets/2026-06-17-community-features-mega-test.md#tb-06-minimap-waypoints",
      "priority": 65,
      "blocks": [
        "navigation-features"
      ]
    },
    {
      "ref": "TB-15-tiered-storage",
      "title": "Tiered chests + auto-collect",
      "summary": "Copper/Iron/Diamond/Zedaru chests with bigger grids; Diamond+ pull nearby drops.",
      "sheet": "docs/test-sheets/2026-06-17-community-features-mega-test.md#tb-15-tiered-storage",
      "priority": 50,
      "blocks": []
    },
    {
      "ref": "TB-08-spawn-overlay",
      "title": "Spawn-proofing overlay (F7)",
      "summary": "Toggle markers on blocks dark enough for mobs to spawn. Light it up, markers clear.",
      "sheet": "docs/test-sheets/2026-06-17-community-features-mega-test.md#tb-08-spawn-overlay",
      "priority": 45,
      "blocks": []
    },
    {
      "ref": "TB-23-combat-sweep",
      "title": "Combat sweep attack",
      "summary": "A swing hits the crosshair mob full + every other mob in the arc for reduced damage.",
      "sheet": "docs/test-sheets/2026-06-17-community-features-mega-test.md#tb-23-combat-sweep",
      "priority": 40,
      "blocks": []
    },
    {
      "ref": "TB-24-narration",
      "title": "Accessibility narration (TTS)",
      "summary": "Opt-in spoken hotbar selection via the browser voice. Toggle in the menu.",
      "sheet": "docs/test-sheets/2026-06-17-community-features-mega-test.md#tb-24-narration",
      "priority": 35,
      "blocks": []
    },
    {
      "ref": "TB-48-electricity",
      "title": "Electricity — power & logic (Phase 1)",
      "summary": "Wire a circuit: lever/button/plate/crank/generator/battery -> cable -> a lamp that lights. Logic gates, powered rail. /give or craft the parts.",
      "sheet": "docs/test-sheets/2026-06-17-electricity-phase1.md#tb-48-electricity",
      "priority": 78,
      "blocks": [
        "electricity-phase-3",
        "powered-rail-tuning"
      ]
    },
    {
      "ref": "TB-48-light-beams",
      "title": "Electricity — light beams & motion (Phase 2)",
      "summary": "Beam Sensor triplines: walk through the red beam to trigger it. Mirrors route it (180 deg + 90 deg turns); Motion Sensor trips on proximity.",
      "sheet": "docs/test-sheets/2026-06-17-electricity-phase1.md#tb-48-light-beams",
      "priority": 62,
      "blocks": [
        "parkour-gates"
      ]
    },
    {
      "ref": "TB-49-challenges",
      "title": "Feature-coverage challenges",
      "summary": "In-game challenges that send you to try a feature. /scenario list to find them, /scenario <name> to start (onboarding, tame-wolf, vendor-sale...). HUD tracks progress.",
      "sheet": "docs/test-sheets/2026-06-18-feature-coverage-challenges.md#tb-49-challenges",
      "priority": 58,
      "blocks": [
        "playtest-coverage"
      ]
    },
    {
      "ref": "TB-50-lan-multiplayer",
      "title": "Native LAN multiplayer (host + join)",
      "summary": "Two desktop machines on one network: one hosts a world, the other auto-discovers it (or joins by ip:port). Play together — moves + block edits sync. Native-only; browsers can't host. Backs the homepage 'host a LAN game' promise.",
      "sheet": "docs/test-sheets/2026-06-18-native-lan-multiplayer.md#tb-50-lan-multiplayer",
      "priority": 60,
      "blocks": [
        "multiplayer-stability"
      ]
    },
    {
      "ref": "TB-51-worldgen-floor",
      "title": "Solid ground — no void holes",
      "summary": "Make a new Normal world. Walk ~50 blocks each way and dig straight down. The floor should be continuous to bedrock — no bottomless grid gaps, and you never fall through.",
      "sheet": "docs/test-sheets/2026-06-23-test-lab-and-fixes.md#tb-51-worldgen-floor",
      "priority": 92,
      "blocks": [
        "alpha-playability"
      ]
    },
    {
      "ref": "TB-52-tavrik-welcome",
      "title": "Meet Tavrik (new-world welcome)",
      "summary": "In a new Normal world, Tavrik waits in a small wooden hut near spawn. Right-click him: he greets you, offers food (Survival), then gifts a starter-hut plan.",
      "sheet": "docs/test-sheets/2026-06-23-test-lab-and-fixes.md#tb-52-tavrik-welcome",
      "priority": 74,
      "blocks": [
        "onboarding"
      ]
    },
    {
      "ref": "TB-53-build-along",
      "title": "Build along a schematic",
      "summary": "Lay the starter plan. Short on materials -> a build-guide + shopping list. With the materials -> choose 'build automatically' or 'guide me'. Guided glows the lowest unbuilt layer and walks upward as you place blocks.",
      "sheet": "docs/test-sheets/2026-06-23-test-lab-and-fixes.md#tb-53-build-along",
      "priority": 71,
      "blocks": [
        "building-family-#30"
      ]
    }
  ]
})json";

constexpr std::size_t MAX_REPORTS = 1000;
constexpr std::uint64_t MAX_REPORT_FILE = 16ull << 20;

Result<std::string> text_of(const JValue& v, std::string_view key) {
    if (v.kind != JValue::String) return value_err(v, fmt::format("expected a string for `{}`", key));
    return v.text;
}

Result<TestItem> read_item(const JValue& v) {
    if (v.kind != JValue::Object) return value_err(v, "expected a test item as an object");
    TestItem item;
    bool have_ref = false, have_title = false;
    std::vector<std::string_view> seen;
    for (const auto& [k, val] : v.members) {
        if (std::find(seen.begin(), seen.end(), k) != seen.end()) return value_err(val, fmt::format("duplicate field `{}`", k));
        seen.push_back(k);
        if (k == "ref" || k == "title" || k == "summary" || k == "sheet") {
            auto t = text_of(val, k);
            if (!t) return std::unexpected(t.error());
            if (k == "ref") item.ref = std::move(*t), have_ref = true;
            else if (k == "title") item.title = std::move(*t), have_title = true;
            else if (k == "summary") item.summary = std::move(*t);
            else item.sheet = std::move(*t);
        } else if (k == "priority") {
            const std::string& t = val.text;
            auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), item.priority);
            if (val.kind != JValue::Number || ec != std::errc{} || p != t.data() + t.size())
                return value_err(val, "expected `priority` as a whole number");
        } else if (k == "blocks") {
            if (val.kind != JValue::Array) return value_err(val, "expected `blocks` as an array");
            for (const JValue& b : val.items) {
                auto t = text_of(b, "blocks");
                if (!t) return std::unexpected(t.error());
                item.blocks.push_back(std::move(*t));
            }
        }
    }
    if (!have_ref) return value_err(v, "missing field `ref`");
    if (!have_title) return value_err(v, "missing field `title`");
    return item;
}

std::string json_string(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

// The reports kept so far, as their compact texts; none when there is no
// file yet, the reason when the file there does not read.
Result<std::vector<std::string>> earlier_reports(const std::filesystem::path& path) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return out;
    auto text = read_own_text_file(path, MAX_REPORT_FILE);
    if (!text) return std::unexpected(text.error());
    if (!valid_utf8(*text)) return fail(std::string("not valid UTF-8"));
    if (auto deep = check_json_depth(*text); !deep) return std::unexpected(deep.error());
    auto v = parse_json(*text, JsonLimits{1024, text->size() + 16});
    if (!v) return std::unexpected(v.error());
    if (v->kind != JValue::Array) return fail(std::string("expected a list of reports"));
    for (const JValue& r : v->items) {
        if (r.kind != JValue::Object) continue;
        std::string one = "{";
        bool first = true;
        for (const auto& [k, val] : r.members) {
            if (val.kind != JValue::String) continue;
            if (!first) one += ',';
            first = false;
            one += json_string(k) + ":" + json_string(val.text);
        }
        out.push_back(one + "}");
    }
    return out;
}

Status keep_report(const TestItem& item, std::string_view verdict, const std::string& note,
                   const std::filesystem::path& profile, const std::string& now_iso) {
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    const auto path = profile / "test_board_reports.json";
    auto earlier = earlier_reports(path);
    if (!earlier) {
        // Kept beside rather than written over, so a damaged or hand-edited
        // file loses none of its reports; the new report starts a new file.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
            return fail(fmt::format("{} is not a plain file", path.filename().string()));
        auto kept = keep_aside(path);
        if (!kept) return fail("keep the unreadable reports", kept.error());
        board_log()->warn("{} does not read ({}); kept as {}", path.filename().string(), earlier.error(),
                          kept->filename().string());
        earlier = std::vector<std::string>{};
    }
    std::vector<std::string> reports = std::move(*earlier);
    reports.push_back(fmt::format("{{\"ref\":{},\"title\":{},\"verdict\":{},\"note\":{},\"at\":{}}}",
                                  json_string(item.ref), json_string(item.title), json_string(verdict),
                                  json_string(note), json_string(now_iso)));
    if (reports.size() > MAX_REPORTS) reports.erase(reports.begin(), reports.end() - MAX_REPORTS);
    std::string text = "[";
    for (std::size_t i = 0; i < reports.size(); ++i) text += (i ? "," : "") + reports[i];
    text += "]";
    return write_file_atomic(path, text);
}

}  // namespace

std::string_view builtin_text() { return BUILTIN; }

Result<std::vector<TestItem>> decode(std::string_view text) {
    if (auto s = check_json_depth(text); !s) return std::unexpected(s.error());
    auto v = parse_json(text);
    if (!v) return std::unexpected(v.error());
    if (v->kind != JValue::Object) return value_err(*v, "expected the board as an object");
    const JValue* items = nullptr;
    for (const auto& [k, val] : v->members) {
        if (k != "items") continue;
        if (items) return value_err(val, "duplicate field `items`");
        items = &val;
    }
    if (!items) return value_err(*v, "missing field `items`");
    if (items->kind != JValue::Array) return value_err(*items, "expected `items` as an array");
    std::vector<TestItem> out;
    for (const JValue& i : items->items) {
        auto item = read_item(i);
        if (!item) return std::unexpected(item.error());
        out.push_back(std::move(*item));
    }
    return out;
}

void rank_items(std::vector<TestItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const TestItem& a, const TestItem& b) {
        if (a.blocks.size() != b.blocks.size()) return a.blocks.size() > b.blocks.size();
        if (a.priority != b.priority) return a.priority > b.priority;
        return a.ref < b.ref;
    });
}

std::vector<TestItem> load_registry() {
    auto items = decode(BUILTIN);
    if (!items) return {};
    rank_items(*items);
    return std::move(*items);
}

void Walk::reset() {
    items.clear();
    mission_index = 0;
    note.clear();
}

Outcome answer(Walk& walk, std::size_t slot, Answer choice, const std::string& note,
               const std::filesystem::path& profile, const std::string& now_iso) {
    Outcome out;
    if (choice == Answer::Worked || choice == Answer::Broken) {
        if (const TestItem* item = walk.current()) {
            const bool works = choice == Answer::Worked;
            if (auto kept = keep_report(*item, works ? "works" : "broken", note, profile, now_iso); !kept) {
                // Nothing was kept, so nothing is thanked for; the entry stays.
                if (slot == 0) {
                    out.toast = fmt::format("Couldn't log \u00ab{}\u00bb: {}", item->title, kept.error());
                    out.seconds = 4.0;
                }
                return out;
            }
            out.makers_body = fmt::format("{} {}", item->ref, works ? "works" : "broken");
            if (!note.empty()) *out.makers_body += ": " + note;
            if (slot == 0) {
                out.toast = fmt::format("Logged \u00ab{}\u00bb as {} \u2014 thank you!", item->title,
                                        works ? "working" : "broken");
                out.seconds = 3.0;
            }
        }
        choice = Answer::Skip;
    }
    walk.note.clear();
    if (choice == Answer::Skip) {
        if (walk.mission_index < UINT64_MAX) ++walk.mission_index;
    } else {
        out.close = true;
    }
    return out;
}

std::string banner_text(const TestItem* current) {
    if (!current) return "\U0001f9ea Test Lab \u2014 find Tavrik for a mission";
    return fmt::format("\U0001f9ea Test Lab \u2014 try: {}   (talk to Tavrik to report)", current->title);
}

}  // namespace morvatel::test_board
