/*
 * Turns the embedded challenge, experience and trial texts into one BuiltinTrialData and hands it
 * out by reference. read_list walks a trial list and passes each entry to a lambda in load(),
 * which checks the fields and appends a row; a board row also gets its definition from the
 * challenge table by key. Problems become lines in `errors` instead of stopping the load, and
 * builtin_trial_data logs them. The two embedded_ functions read the tables directly and do not
 * need the load.
 */
#include "scenario/builtin_data.hpp"

#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "common/json_reader.hpp"
#include "common/log.hpp"

namespace morvatel {
namespace {

#include "challenge_files.inc"
#include "experience_files.inc"
#include "trial_files.inc"

// A linear scan in which the first equal key wins. The view points into the embedded table, so it
// stays valid without a copy.
template <std::size_t N>
std::optional<std::string_view> text_of(const std::pair<std::string_view, std::string_view> (&files)[N],
                                        std::string_view key) {
    for (const auto& [k, text] : files)
        if (k == key) return text;
    return std::nullopt;
}

// An absent optional field reads as an empty string, so callers cannot tell it from one written as
// "". A field that is present must be a string: null is an error even when the field is optional.
Result<std::string> string_field(const JValue& entry, std::string_view name, bool required) {
    const JValue* v = entry.member(name);
    if (!v) {
        if (required) return value_err(entry, fmt::format("missing `{}`", name));
        return std::string();
    }
    if (v->kind != JValue::String) return value_err(*v, fmt::format("`{}` is not a string", name));
    return v->text;
}

// An absent field gives an empty list. One non-string item fails the whole list, so no shortened
// list gets through.
Result<std::vector<std::string>> strings_field(const JValue& entry, std::string_view name) {
    std::vector<std::string> out;
    const JValue* v = entry.member(name);
    if (!v) return out;
    if (v->kind != JValue::Array) return value_err(*v, fmt::format("`{}` is not a list", name));
    for (const JValue& item : v->items) {
        if (item.kind != JValue::String) return value_err(item, fmt::format("`{}` holds a non-string", name));
        out.push_back(item.text);
    }
    return out;
}

// A list of objects, each read by `read`; a bad entry is named and skipped.
template <class Read>
void read_list(std::string_view file, std::vector<std::string>& errors, Read read) {
    auto doc = text_of(TRIAL_FILES, file);
    if (!doc) {
        errors.push_back(fmt::format("data/trials/{}.json is missing", file));
        return;
    }
    auto v = parse_json(*doc);
    if (!v || v->kind != JValue::Array) {
        errors.push_back(fmt::format("data/trials/{}.json: {}", file, v ? "not a list" : v.error()));
        return;
    }
    // An entry that fails costs only itself: its error is noted and the loop goes on, so the rows
    // that do read keep their order.
    for (const JValue& entry : v->items) {
        if (auto r = read(entry); !r) errors.push_back(fmt::format("data/trials/{}.json: {}", file, r.error()));
    }
}

BuiltinTrialData load() {
    BuiltinTrialData d;
    read_list("board", d.errors, [&](const JValue& e) -> Result<void> {
        BoardEntry row;
        auto key = string_field(e, "key", true);
        if (!key) return std::unexpected(key.error());
        row.key = *key;
        auto tasks = strings_field(e, "tasks");
        auto hints = strings_field(e, "recipe_hints");
        auto summary = string_field(e, "summary", false);
        auto how_to = string_field(e, "how_to", false);
        // All four results are checked before any is dereferenced below, because reading the value
        // of a failed Result is undefined.
        for (const auto* r : {&tasks, &hints})
            if (!*r) return std::unexpected(r->error());
        for (const auto* r : {&summary, &how_to})
            if (!*r) return std::unexpected(r->error());
        row.tasks = std::move(*tasks);
        row.recipe_hints = std::move(*hints);
        row.summary = std::move(*summary);
        row.how_to = std::move(*how_to);
        // A definition that is missing or unreadable does not drop the row. It joins the board
        // with an empty `def`, and its tasks, hints and help can still be looked up by key.
        if (auto text = text_of(CHALLENGE_FILES, row.key)) {
            if (auto def = load_scenario_def(*text)) row.def = std::move(*def);
            else d.errors.push_back(fmt::format("data/challenges/{}.json: {}", row.key, def.error()));
        } else {
            d.errors.push_back(fmt::format("data/challenges/{}.json is missing", row.key));
        }
        d.board.push_back(std::move(row));
        return {};
    });
    read_list("guide_lines", d.errors, [&](const JValue& e) -> Result<void> {
        auto key = string_field(e, "key", true);
        auto briefing = string_field(e, "briefing", true);
        auto tip = string_field(e, "tip", true);
        for (const auto* r : {&key, &briefing, &tip})
            if (!*r) return std::unexpected(r->error());
        d.guide.push_back({std::move(*key), {std::move(*briefing), std::move(*tip)}});
        return {};
    });
    // Unlike a board row, an experience that does not read leaves no entry, so positions in
    // `experiences` can shift against the table.
    for (const auto& [name, text] : EXPERIENCE_FILES) {
        if (auto def = load_scenario_def(text)) d.experiences.push_back(std::move(*def));
        else d.errors.push_back(fmt::format("data/experiences/{}.json: {}", name, def.error()));
    }
    return d;
}

}  // namespace

// C++ initialises a local static once even when threads arrive together; the others wait. The data
// is const afterwards, which lets lookups elsewhere keep pointers into it.
const BuiltinTrialData& builtin_trial_data() {
    // The files are part of the program, so one read serves the whole run.
    static const BuiltinTrialData data = [] {
        BuiltinTrialData d = load();
        // A challenge that does not read is missing from every list that shows
        // challenges; this line is the only place that says why.
        for (const std::string& e : d.errors) log::get("morvatel_engine::scenario")->error("built-in data: {}", e);
        return d;
    }();
    return data;
}

std::optional<std::string_view> embedded_trial_text(std::string_view stem) { return text_of(TRIAL_FILES, stem); }

std::vector<std::string> embedded_challenge_keys() {
    std::vector<std::string> out;
    for (const auto& [key, text] : CHALLENGE_FILES) out.emplace_back(key);
    return out;
}

}  // namespace morvatel
