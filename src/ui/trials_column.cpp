/*
 * Builds and draws the lobby's list of trials and handles ghost files going in and out. Each frame
 * draw_trials_column takes the records from column_trial_bests, turns them into rows with
 * trial_rows, and draws a header per row plus a body for the open one. Clicks are collected in
 * locals and written to the menu state and the action after the loop, so the list does not change
 * while it is being drawn. import_ghost_file and ghost_export work on the records without drawing
 * anything, the first saving its change to the profile.
 */
#include "ui/trials_column.hpp"

#include <algorithm>

#include <imgui.h>

#include <fmt/format.h>

#include "scenario/builtins.hpp"
#include "scenario/guide_lines.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "scenario/trials.hpp"
#include "ui/trial_briefing.hpp"

namespace morvatel::menu {

namespace {

constexpr ui::Rgb COL_GOLD{212, 160, 68};
constexpr ui::Rgb COL_LIGHT{220, 220, 220};
constexpr ui::Rgb COL_GREY{150, 150, 150};
constexpr ui::Rgb COL_DIM{100, 100, 100};
constexpr ui::Rgb COL_DONE{150, 220, 150};
constexpr ui::Rgb COL_RIVAL{255, 165, 60};
constexpr std::string_view TITLE_SEPARATOR = " \u2014 ";

ui::ButtonLook trial_button() {
    ui::ButtonLook look;
    look.text_size = 13;
    look.text = {225, 225, 230};
    look.fill = {44, 48, 66};
    return look;
}

// Draws one header; true when it was clicked.
bool draw_trial_header(const TrialRowView& row, bool open) {
    const auto group = trial_group(row.group);
    // Every header uses the same "##header" label, so the row id is what keeps their widget ids
    // apart.
    ImGui::PushID(row.id.c_str());
    const ImVec2 at = ImGui::GetCursorPos();
    const std::string arrow = open ? "v " : "> ";
    const std::string title = " " + row.title;
    // The three pieces are measured as they are drawn below, so the clickable area covers the text
    // and is cut off at the column's edge.
    const float width = ui::text_width(arrow, 13) + ui::text_width(group ? group->icon : "", 13) +
                        ui::text_width(title, 13);
    const bool clicked = ImGui::Selectable("##header", open, ImGuiSelectableFlags_AllowItemOverlap,
                                           ImVec2(std::min(width, ImGui::GetContentRegionAvail().x), 0));
    ui::focus_ring_last_item();
    // The cursor goes back to the start so that the text is drawn over the selectable, which has
    // no visible label of its own.
    ImGui::SetCursorPos(at);
    ImGui::BeginGroup();
    ui::text(arrow, 13, COL_LIGHT);
    ImGui::SameLine(0, 0);
    ui::text(group ? group->icon : "", 13, group ? group->colour : COL_LIGHT);
    ImGui::SameLine(0, 0);
    ImGui::PushTextWrapPos(0);
    ui::text(title, 13, COL_LIGHT);
    ImGui::PopTextWrapPos();
    // Grouping makes the three pieces one item, so the mark is placed to the right of all of them.
    ImGui::EndGroup();
    ImGui::SameLine();
    if (row.done) ui::text(row.mark, 13, COL_DONE);
    else ui::text(row.mark, 12, COL_DIM);
    ImGui::PopID();
    return clicked;
}

void draw_challenge_body(const TrialRowView& row, MenuAction& action, std::optional<std::string>& info) {
    const auto group = trial_group(row.group);
    if (group) ui::text(fmt::format("{} {} trial", group->icon, group->label), 10, COL_DIM);
    const std::string_view help = challenge_help(row.key).summary;
    // The help summary wins, and the part split off the display name is used only when there is
    // none.
    const std::string description = help.empty() ? row.description : std::string(help);
    if (!description.empty()) ui::text(description, 11, COL_GREY);
    if (row.done) ui::text("Complete", 11, COL_DONE);
    else ui::text("Not yet done.", 11, COL_DIM);
    ui::space(2);
    // The definition is looked up on the click itself. If the name yields none, the click leaves
    // the action alone.
    if (ui::button("Play", trial_button()))
        if (auto def = named_builtin_def(row.key)) action = menu_action::StartScenario{std::move(*def)};
    // The wrap test needs the next button's width before it is drawn, estimated as its label plus
    // 24 for the frame around it.
    ui::same_line_or_wrap(ui::text_width("What to do?", 13) + 24);
    if (ui::button("What to do?", trial_button())) info = row.id;
    ui::space(4);
}

void draw_race_body(const TrialRowView& row, const TrialBests& bests, MenuAction& action,
                    std::optional<std::string>& info) {
    // Dereferenced below without a test: trial_rows makes no race row unless this same lookup
    // succeeds, so rows must come from there.
    const trials::TrialDef* def = trials::find_def(row.key);
    const auto group = trial_group(0);
    ui::text(fmt::format("{} {} trial", group->icon, group->label), 10, COL_DIM);
    ui::text(def->blurb, 11, COL_GREY);
    const TrialBest* best = bests.best(row.key);
    if (best) ui::text(fmt::format("Your best: {}", trials::time_text(best->ticks)), 11, COL_DONE);
    else ui::text("Not yet run.", 11, COL_DIM);
    if (auto it = bests.rivals.find(row.key); it != bests.rivals.end())
        ui::text(fmt::format("Rival: {} \u2014 {}", it->second.label, trials::time_text(it->second.ticks)), 11, COL_RIVAL);
    ui::space(2);
    if (ui::button("Play", trial_button())) action = menu_action::StartScenario{trials::race_scenario_def(*def)};
    ui::same_line_or_wrap(ui::text_width("What to do?", 13) + 24);
    if (ui::button("What to do?", trial_button())) info = row.id;
    // Exporting needs a best run, importing does not. With a best the import button tries to share
    // the export button's line, and without one it starts that line itself.
    if (best) {
        if (ui::button("Export ghost", trial_button())) action = menu_action::ShareGhost{row.key};
        ui::hover_text("Save your best run as a file a friend can race against.");
        ui::same_line_or_wrap(ui::text_width("Import ghost", 13) + 24);
    }
    if (ui::button("Import ghost", trial_button())) action = menu_action::ImportGhost{};
    ui::hover_text("Open a friend's ghost file \u2014 it becomes the rival you race here.");
    ui::space(4);
}

// Invalid sequences each become U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Valid text, the usual case, is copied whole and skips the scan.
    if (valid_utf8(all)) return std::string(all);
    std::string out;
    std::size_t i = 0;
    while (i < all.size()) {
        const auto lead = static_cast<unsigned char>(all[i]);
        // The lead byte gives the expected length: 0xE2 shifted right by four is 0xE, so three
        // bytes. A continuation byte such as 0x82 matches no pattern and gives 0.
        const std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (len && i + len <= all.size() && valid_utf8(all.substr(i, len))) {
            out.append(all.substr(i, len));
            i += len;
        } else {
            out += "\uFFFD";
            // Advancing a single byte lets decoding pick up at the next valid lead. A text ending
            // in the cut-off pair E2 82 therefore yields two replacement characters.
            ++i;
        }
    }
    return out;
}

// The first n code points of valid UTF-8.
std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < n; ++count) {
        // Steps over the lead byte and then its continuation bytes (binary 10xxxxxx), so the cut
        // never falls inside a character.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(s.substr(0, i));
}

}  // namespace

GhostImport import_ghost_file(const std::filesystem::path& profile, std::span<const std::uint8_t> bytes) {
    // The bytes come from a picked file and may be anything, so they are made valid UTF-8 before
    // parsing. Every failure below returns a line to show, and nothing is saved until the file
    // parses and its race is known.
    auto file = GhostShareFile::from_json(utf8_lossy(bytes));
    if (!file) return {file.error(), 5};
    const trials::TrialDef* race = trials::find_def(file->trial_id);
    if (!race) return {"That ghost is for a race this version doesn't have.", 5};
    std::string label(trim(file->author.value_or("")));
    // An author who is absent or only blanks is shown as "Friend". The limit of 24 counts code
    // points, not bytes.
    if (label.empty()) label = "Friend";
    label = first_chars(label, 24);
    TrialBests bests = TrialBests::load(profile);
    // A race holds one rival, so a new import replaces the previous one.
    bests.rivals.insert_or_assign(std::string(race->id), RivalGhost{label, file->ticks, std::move(file->ghost)});
    if (auto saved = bests.save(profile); !saved) return {fmt::format("Ghost not saved: {}", saved.error()), 5};
    return {fmt::format("{}'s ghost is ready \u2014 open {} and beat it!", label, race->name), 6};
}

std::optional<std::pair<std::string, std::string>> ghost_export(const TrialBests& bests, std::string_view race) {
    const TrialBest* best = bests.best(race);
    if (!best) return std::nullopt;
    const trials::TrialDef* def = trials::find_def(race);
    // The author is left empty here. A race without a definition is exported under its key in
    // place of its name.
    GhostShareFile file{1, std::string(race), def ? std::string(def->name) : std::string(race), best->ticks,
                        std::nullopt, best->ghost};
    // The pair is the suggested file name and the contents; "sprint" gives
    // "morvatel-ghost-sprint.morghost".
    return std::pair{fmt::format("morvatel-ghost-{}.morghost", race), file.to_json()};
}

std::vector<TrialRowView> trial_rows(const TrialBests& bests) {
    std::vector<TrialRowView> rows;
    const auto& listing = challenge_listing();
    for (const trials::TrialKey& k : trials::TRIAL_KEYS) {
        TrialRowView row;
        row.id = k.lobby_id();
        row.key = std::string(k.key);
        row.group = k.group;
        row.challenge = k.kind == trials::TrialKind::Challenge;
        if (row.challenge) {
            auto it = std::find_if(listing.begin(), listing.end(), [&](const ChallengeRow& c) { return c.key == k.key; });
            if (it == listing.end()) continue;
            const std::string& name = it->display_name;
            const auto cut = name.find(TITLE_SEPARATOR);
            row.title = name.substr(0, cut);
            if (cut != std::string::npos) row.description = name.substr(cut + TITLE_SEPARATOR.size());
            // Completion is recorded under the full display name, so the lookup must use that and
            // not the shortened title.
            row.done = bests.completed_challenges.contains(name);
            row.mark = row.done ? "[x]" : "[  ]";
        } else {
            const trials::TrialDef* def = trials::find_def(k.key);
            // Skipping the row keeps draw_race_body from meeting a race without a definition.
            if (!def) continue;
            row.title = std::string(def->name);
            const TrialBest* best = bests.best(k.key);
            row.done = best != nullptr;
            row.mark = best ? trials::time_text(best->ticks) : "[  ]";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

const TrialBests& column_trial_bests(MenuState& s) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path = s.profile_dir / "trials.json";
    // Stays empty when there is no such file, which then counts as having no records. A file that
    // later appears or vanishes changes the stamp and so triggers a fresh read.
    std::optional<std::pair<std::uintmax_t, fs::file_time_type>> stamp;
    if (fs::is_regular_file(path, ec)) {
        auto size = fs::file_size(path, ec);
        auto time = fs::last_write_time(path, ec);
        if (!ec) stamp = std::pair{size, time};
    }
    // The flag forces the first read, when an empty stamp would otherwise look unchanged.
    if (!s.trial_bests_read || stamp != s.trial_bests_stamp) {
        s.trial_bests = stamp ? TrialBests::load(s.profile_dir) : TrialBests{};
        s.trial_bests_stamp = stamp;
        s.trial_bests_read = true;
    }
    // The reference points into the menu state, so a later call that reloads changes what it
    // refers to.
    return s.trial_bests;
}

void draw_trials_column(MenuState& s, MenuAction& action) {
    const TrialBests& bests = column_trial_bests(s);
    ImGui::BeginChild("##trials_scroll", ImVec2(0, 0));
    ui::space(8);
    ui::text("Trials", 18, COL_GOLD, true);
    ui::space(2);
    ImGui::PushTextWrapPos(0);
    ui::text("Tap one to see what it is, then Play.", 12, COL_GREY);
    ImGui::PopTextWrapPos();
    ui::space(8);
    // Every row compares with the open row as the frame began; a click
    // takes effect from the next frame.
    const std::optional<std::string> open_at_start = s.trials_selected;
    // The outer optional says whether a header was clicked, the inner one which row to open.
    // Clicking the open row sets the outer with an empty inner, which closes it.
    std::optional<std::optional<std::string>> toggled;
    std::optional<std::string> info;
    MenuAction clicked = menu_action::None{};
    for (const TrialRowView& row : trial_rows(bests)) {
        const bool open = open_at_start == row.id;
        if (draw_trial_header(row, open)) toggled = open ? std::nullopt : std::optional<std::string>(row.id);
        if (!open) continue;
        // Bodies repeat labels such as "Play", so each gets its own id scope.
        ImGui::PushID(((row.challenge ? "ch-body:" : "race-body:") + row.key).c_str());
        ImGui::Indent(12);
        ImGui::PushTextWrapPos(0);
        MenuAction a = menu_action::None{};
        if (row.challenge) draw_challenge_body(row, a, info);
        else draw_race_body(row, bests, a, info);
        // Only a real action is kept, so a body where nothing was pressed cannot erase it.
        if (!std::holds_alternative<menu_action::None>(a)) clicked = std::move(a);
        ImGui::PopTextWrapPos();
        ImGui::Unindent(12);
        ImGui::PopID();
    }
    // EndChild is due whatever BeginChild returned, so there is no early way out of the loop
    // above.
    ImGui::EndChild();
    if (toggled) s.trials_selected = *toggled;
    if (info) s.trial_info = info;
    // With nothing pressed the caller's action stays as it was.
    if (!std::holds_alternative<menu_action::None>(clicked)) action = std::move(clicked);
}

}  // namespace morvatel::menu
