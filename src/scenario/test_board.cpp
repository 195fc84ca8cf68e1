/*
 * Reads a list of test items from JSON, ranks it, and moves a player through it one item at a time
 * while storing verdicts on disk. load_registry takes the built-in text through decode and
 * rank_items; the resulting order is what a Walk steps through once its items are filled with it.
 * answer looks at the walk's current item, has keep_report write the verdict, and only then
 * advances the index. The stored reports are read back and rewritten whole for each new one, so a
 * file that does not read is set aside before anything is written.
 */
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
#include "scenario/builtin_data.hpp"

namespace morvatel::test_board {
namespace {

auto board_log() { return log::get("morvatel_engine::test_board"); }

// Counts the report being added as well as the earlier ones.
constexpr std::size_t MAX_REPORTS = 1000;
constexpr std::uint64_t MAX_REPORT_FILE = 16ull << 20;

Result<std::string> text_of(const JValue& v, std::string_view key) {
    if (v.kind != JValue::String) return value_err(v, fmt::format("expected a string for `{}`", key));
    return v.text;
}

// Unknown keys are skipped, but a key given twice is refused even when it is unknown. Only ref and
// title are required; the other fields keep their defaults.
Result<TestItem> read_item(const JValue& v) {
    if (v.kind != JValue::Object) return value_err(v, "expected a test item as an object");
    TestItem item;
    bool have_ref = false, have_title = false;
    // The views point into the keys of v, which outlives them.
    std::vector<std::string_view> seen;
    for (const auto& [k, val] : v.members) {
        if (std::find(seen.begin(), seen.end(), k) != seen.end()) return value_err(val, fmt::format("duplicate field `{}`", k));
        seen.push_back(k);
        if (k == "ref" || k == "title" || k == "summary" || k == "sheet") {
            auto t = text_of(val, k);
            if (!t) return std::unexpected(t.error());
            // Presence is tracked apart from the text, so a ref given as an empty string still
            // counts as given.
            if (k == "ref") item.ref = std::move(*t), have_ref = true;
            else if (k == "title") item.title = std::move(*t), have_title = true;
            else if (k == "summary") item.summary = std::move(*t);
            else item.sheet = std::move(*t);
        } else if (k == "priority") {
            // The conversion must use up the whole text: 1.5 stops at the point and 3000000000
            // does not fit 32 bits, so both are refused. The kind is checked too, because the
            // string "5" would convert just as well as the number.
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

// The callers put no quotes around the result; they are already part of it.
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
    // symlink_status does not follow links, so a link to a missing target counts as a file that is
    // there and goes on to the read, instead of passing for an empty list.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return out;
    auto text = read_own_text_file(path, MAX_REPORT_FILE);
    if (!text) return std::unexpected(text.error());
    if (!valid_utf8(*text)) return fail(std::string("not valid UTF-8"));
    if (auto deep = check_json_depth(*text); !deep) return std::unexpected(deep.error());
    // The second limit grows with the text, so a long list of reports is not refused for its
    // length alone.
    auto v = parse_json(*text, JsonLimits{1024, text->size() + 16});
    if (!v) return std::unexpected(v.error());
    if (v->kind != JValue::Array) return fail(std::string("expected a list of reports"));
    for (const JValue& r : v->items) {
        // Reports are rebuilt from their string members, which covers all five fields that
        // keep_report writes. Anything else is dropped on the next write: {"ref":"a","n":3} comes
        // back as {"ref":"a"}.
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

// Appends one report by reading the earlier ones, adding the new one at the end and writing the
// whole list again. Every failure returns before the final write or comes from it, so success
// means that the report was written.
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
        // Must succeed before the write below, which would otherwise replace the only copy of the
        // old reports.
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
    // The oldest reports are at the front: with 1001 entries, one is erased. The size test is
    // needed because with fewer than 1000 entries end() - MAX_REPORTS would lie before the
    // beginning.
    if (reports.size() > MAX_REPORTS) reports.erase(reports.begin(), reports.end() - MAX_REPORTS);
    std::string text = "[";
    for (std::size_t i = 0; i < reports.size(); ++i) text += (i ? "," : "") + reports[i];
    text += "]";
    return write_file_atomic(path, text);
}

}  // namespace

std::string_view builtin_text() { return embedded_trial_text("test_board").value_or(""); }

Result<std::vector<TestItem>> decode(std::string_view text) {
    if (auto s = check_json_depth(text); !s) return std::unexpected(s.error());
    auto v = parse_json(text);
    if (!v) return std::unexpected(v.error());
    if (v->kind != JValue::Object) return value_err(*v, "expected the board as an object");
    // Points into v, so it is valid only while v lives. Other top-level keys are skipped, but a
    // second items is an error rather than a silent choice between the two.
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

// The first two keys sort from high to low: an item that blocks two others comes before one that
// blocks a single item, whatever their priorities.
void rank_items(std::vector<TestItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const TestItem& a, const TestItem& b) {
        if (a.blocks.size() != b.blocks.size()) return a.blocks.size() > b.blocks.size();
        if (a.priority != b.priority) return a.priority > b.priority;
        // Compares text, not numbers, so "A-10" comes before "A-9".
        return a.ref < b.ref;
    });
}

// A board that does not decode and a board without items both give an empty list.
std::vector<TestItem> load_registry() {
    auto items = decode(builtin_text());
    if (!items) return {};
    rank_items(*items);
    return std::move(*items);
}

// Empties the list as well, so current() is null until the caller fills items again.
void Walk::reset() {
    items.clear();
    mission_index = 0;
    note.clear();
}

// Worked and Broken store a report and then go on as Skip; Later leaves the index alone, so the
// same item comes up next time. With no current item, Worked and Broken store nothing and act as
// Skip.
Outcome answer(Walk& walk, std::size_t slot, Answer choice, const std::string& note,
               const std::filesystem::path& profile, const std::string& now_iso) {
    Outcome out;
    if (choice == Answer::Worked || choice == Answer::Broken) {
        if (const TestItem* item = walk.current()) {
            const bool works = choice == Answer::Worked;
            // The failure path returns before the note is cleared and the index moves, so the
            // player can try again with both intact.
            if (auto kept = keep_report(*item, works ? "works" : "broken", note, profile, now_iso); !kept) {
                // Nothing was kept, so nothing is thanked for; the entry stays.
                if (slot == 0) {
                    out.toast = fmt::format("Couldn't log \u00ab{}\u00bb: {}", item->title, kept.error());
                    out.seconds = 4.0;
                }
                return out;
            }
            // Filled for every slot, unlike the toast. Ref A7 marked broken with the note "no
            // sound" gives "A7 broken: no sound".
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
    // The note parameter is a reference and may be walk.note itself, so the clear has to come
    // after its last use.
    walk.note.clear();
    if (choice == Answer::Skip) {
        // The index may run past the end of the list, where current() gives null. Stopping at the
        // maximum keeps it from wrapping to 0 and starting the board again.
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
