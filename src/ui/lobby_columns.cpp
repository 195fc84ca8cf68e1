// The lobby's right-hand columns: My Servers, the Stash and "Tell the makers".
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "commands/builtins.hpp"
#include "common/text.hpp"
#include "identity/varnet/native_identity.hpp"
#include "scenario/builtins.hpp"
#include "ui/menu.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::menu {

namespace {

using ui::Rgb;

constexpr Rgb COLUMN_GOLD{212, 160, 68};
constexpr Rgb COLUMN_GREY{150, 150, 150};
constexpr Rgb COLUMN_DIM{100, 100, 100};

// A wrap position of 0 wraps at the right edge of the current content region. The push must be
// matched by the pop, or later text in the window would wrap too.
void column_wrapped(std::string_view s, float size, Rgb colour, bool bold = false) {
    ImGui::PushTextWrapPos(0);
    ui::text(s, size, colour, bold);
    ImGui::PopTextWrapPos();
}

ui::ButtonLook column_small_look() {
    ui::ButtonLook l;
    l.text_size = 12;
    l.stroke = 1;
    l.stroke_colour = {54, 58, 78};
    return l;
}

}  // namespace

// Keys of up to 18 bytes come back whole; longer ones keep the first 12 and last 4 around an
// ellipsis, so a 63-character npub shows 17 characters. The result is for display only and cannot
// be used to join.
std::string short_npub(std::string_view key) {
    if (key.size() <= 18) return std::string(key);
    return fmt::format("{}…{}", key.substr(0, 12), key.substr(key.size() - 4));
}

// Edits a newly loaded list instead of the copy held in the menu, so saving does not write back an
// outdated copy. The menu then takes over the edited list, keeping what is shown in step with what
// was saved.
void remove_my_server(MenuState& s, std::string_view operator_npub) {
    MyServers fresh = MyServers::load();
    fresh.remove(operator_npub);
    fresh.save();
    s.my_servers = std::move(fresh);
}

// Writes action only when "Join" is pressed and otherwise leaves the caller's value alone. A
// removal is just noted while the rows are drawn and carried out after the child window is closed.
void draw_my_servers_column(MenuState& s, MenuAction& action, bool titled) {
    ImGui::BeginChild("##my_servers_scroll", ImVec2(0, 0), false);
    ui::space(8);
    if (titled) {
        ui::text("My Servers", 18, COLUMN_GOLD, true);
        ui::space(2);
    }
    column_wrapped("Servers you've joined. Join tries the address you last used, then looks it up.", 12, COLUMN_GREY);
    ui::space(6);
    ImGui::Separator();
    // Owns a copy of the key, because the rows it comes from are gone by the time the removal
    // runs.
    std::optional<std::string> remove;
    if (s.my_servers.entries.empty()) {
        ui::space(8);
        column_wrapped("No saved servers yet. Join one with an morvatel://npub… link and it'll appear here.", 11, COLUMN_DIM);
    } else {
        // Copies: the list may change once drawing is done.
        std::vector<MyServerEntry> rows;
        for (const auto* e : s.my_servers.sorted()) rows.push_back(*e);
        for (const auto& row : rows) {
            // Every row has buttons with the same labels; the operator key in the ID stack is what
            // tells one row's "Join" from another's.
            ImGui::PushID(row.operator_npub.c_str());
            ui::space(6);
            const std::string short_key = short_npub(row.operator_npub);
            if (row.favourite) {
                ui::text("★", 13, COLUMN_GOLD);
                ImGui::SameLine();
            }
            // A server without a name shows its shortened key as the heading, and the key line
            // below then repeats it.
            column_wrapped(row.name.empty() ? short_key : row.name, 14, {220, 220, 220}, true);
            ui::text(short_key, 10, COLUMN_DIM);
            if (!row.last_endpoint.empty()) column_wrapped(row.last_endpoint, 10, COLUMN_DIM);
            if (ui::button("Join", column_small_look()))
                action = menu_action::JoinServer{fmt::format("morvatel://{}", row.operator_npub)};
            ImGui::SameLine();
            if (ui::button("Remove", column_small_look())) remove = row.operator_npub;
            ImGui::Separator();
            ImGui::PopID();
        }
    }
    // ImGui wants EndChild after BeginChild whatever BeginChild returned, which is why its result
    // is not tested.
    ImGui::EndChild();
    if (remove) remove_my_server(s, *remove);
}

// Built anew on each call, and the stash column calls it every time it is drawn. The caller
// therefore owns the items and may move parts out of them.
std::vector<StashItem> official_stash_items() {
    std::vector<StashItem> out;
    for (const auto& def : official_experiences()) out.push_back({def.display_name, "Morvatel Official", def});
    return out;
}

// There is no default case, so compilers that check enum switches can point out a kind added
// later. A value matching no case gets an empty badge.
std::string_view stash_badge(ScenarioKind kind) {
    switch (kind) {
    case ScenarioKind::VuzeVore: return "Race";
    case ScenarioKind::ZedaruRush: return "Speedrun";
    case ScenarioKind::Gallery: return "Explore";
    case ScenarioKind::Challenge: return "Challenge";
    case ScenarioKind::Test: return "Test";
    }
    return "";
}

// Returns true when "Play" was pressed; starting the scenario is left to the caller. The title
// serves as the ImGui ID, so cards in the same window need different titles.
bool draw_stash_item_card(const StashItem& item) {
    ImGui::PushID(item.title.c_str());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    constexpr float MARGIN = 8;
    // The box is drawn behind its content once the content's height is known.
    dl->ChannelsSplit(2);
    // Content goes to channel 1 and the box later to channel 0. Merging puts channel 0 underneath,
    // so the box does not cover the text although it is drawn after it.
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + MARGIN, start.y + MARGIN));
    // Grouping makes the whole content count as one item, so that GetItemRectMax after EndGroup
    // gives the bottom of everything in the card.
    ImGui::BeginGroup();
    ui::text(item.title, 13.5f, {220, 220, 220}, true);
    ImGui::SameLine();
    ui::text(stash_badge(item.scenario.kind), 10, {120, 200, 160}, true);
    ui::text(item.author.substr(0, 22), 11, COLUMN_DIM);
    ui::space(4);
    ui::ButtonLook play;
    play.text_size = 12.5f;
    play.bold = true;
    play.text = {184, 232, 184};
    play.fill = {45, 107, 45};
    play.radius = 5;
    play.min_h = 30;
    // Stretches the button across the card between the margins: a width of 300 gives 284. Very
    // narrow columns still get 40.
    play.min_w = std::max(40.0f, width - 2 * MARGIN);
    const bool pressed = ui::button("Play", play);
    ImGui::EndGroup();
    const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + MARGIN);
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, end, IM_COL32(28, 31, 42, 255), 6);
    dl->AddRect(start, end, IM_COL32(42, 45, 58, 255), 6, 0, 1);
    dl->ChannelsMerge();
    // Moves past the bottom margin, which the group itself does not cover. The empty Dummy submits
    // an item there, so the parent window counts the full card in its scrollable height.
    ImGui::SetCursorScreenPos(ImVec2(start.x, end.y));
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::PopID();
    ui::space(6);
    return pressed;
}

// The heading, search field and notice stay in place; only the items sit in the scrolling child.
// An action is written only when a card's "Play" is pressed.
void draw_stash_column(MenuState& s, MenuAction& action) {
    ui::text("The Stash", 18, COLUMN_GOLD, true);
    column_wrapped("The built-in games, always here. Browsing another player's stash is not available in this build.", 11.5f, COLUMN_GREY);
    ui::space(8);
    // Leaves 64 for the "Browse" button: its minimum width of 56 and 8 for the gap.
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - 64));
    // With this flag the call returns true on Enter rather than on every edit, so Enter and the
    // button below lead to the same answer.
    bool browse = ImGui::InputTextWithHint("##stash_browse", "npub1… / hex", &s.stash_browse,
                                           ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    ui::ButtonLook look = column_small_look();
    look.min_w = 56;
    look.min_h = 26;
    if (ui::button("Browse", look)) browse = true;
    // No stash service exists for this build: the answer is the same for any
    // input, nothing is asked of the network and the field keeps its text.
    if (browse) s.stash_status = std::string(STASH_BROWSE_NOTICE);
    if (s.stash_status) {
        ui::space(4);
        column_wrapped(*s.stash_status, 11, {170, 180, 150});
    }
    ui::space(8);
    ImGui::BeginChild("##stash_items", ImVec2(0, 0), false);
    ui::text("Morvatel Official", 13, {255, 200, 140}, true);
    ui::text("Always here, even offline.", 10.5f, COLUMN_DIM);
    ui::space(6);
    for (auto& item : official_stash_items())
        if (draw_stash_item_card(item)) action = menu_action::StartScenario{std::move(item.scenario)};
    ImGui::EndChild();
}

namespace {

// Cuts after n UTF-8 code points, never inside one. Bytes of the form 10xxxxxx continue a
// character and are not counted, so "aéb" with n = 2 stops at byte 3 and gives "aé". Text with
// fewer characters comes back whole.
std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0, seen = 0;
    while (i < text.size()) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == n) break;
            ++seen;
        }
        ++i;
    }
    return std::string(text.substr(0, i));
}

std::string_view kind_icon(std::string_view kind) {
    if (kind == "bug") return "🐛";
    if (kind == "idea") return "💡";
    if (kind == "playtest") return "🧪";
    return "📝";
}

// Stamps the time with every read, so reading after a send or after marking replies also restarts
// the panel's one-second wait.
void read_mailbox_view(MenuState& s) {
    s.mailbox_view = native_mailbox::view();
    s.mailbox_read_at = std::chrono::steady_clock::now();
}

}  // namespace

// "queued" reads differently when no makers' key is set, since the report then stays on this
// computer. Statuses other than "queued" and "sent" are shown as they are.
std::string report_status_text(const native_mailbox::QueuedReport& report, bool makers_key_set) {
    if (report.status == "queued") return makers_key_set ? "Waiting to send" : "Kept on this computer";
    if (report.status == "sent") return "Sent";
    return report.status;
}

// Checks the trimmed text first and returns with a message on any failure, leaving the field as
// typed. The field is cleared only once the report has been queued.
void send_feedback(MenuState& s) {
    const std::string body = commands::feedback::trim_unicode(s.feedback_text);
    if (body.empty()) {
        s.feedback_status = "Type a message first.";
        return;
    }
    // Counts characters, not bytes, so accented letters and emoji cost the player no more than
    // plain ones. The message spells out the limit as text and has to be edited along with
    // MAX_REPORT_CHARS.
    if (commands::feedback::scalar_count(body) > commands::feedback::MAX_REPORT_CHARS) {
        s.feedback_status = "Message too long (max 2000 characters).";
        return;
    }
    // Stays empty when no identity can be loaded; the report is queued all the same.
    std::optional<std::string> persona;
    if (auto id = varnet::load_identity()) persona = id->pubkey_hex;
    auto queued = native_mailbox::enqueue_and_flush(s.feedback_kind ? "idea" : "bug", body, persona);
    if (!queued) {
        // The text stays: nothing was kept, so nothing may be lost.
        s.feedback_status = fmt::format("Report not queued: {}", queued.error());
        return;
    }
    s.feedback_status = std::string(native_mailbox::confirmation_line(queued->delivery));
    s.feedback_text.clear();
    // Read at once so the new report is listed without waiting for the next timed read.
    read_mailbox_view(s);
}

void draw_feedback_panel(MenuState& s) {
    // The files are read at most once a second, not every frame.
    if (!s.mailbox_read_at || std::chrono::steady_clock::now() - *s.mailbox_read_at >= std::chrono::seconds(1))
        read_mailbox_view(s);
    ImGui::BeginChild("##feedback_scroll", ImVec2(0, 0), false);
    ui::space(8);
    ui::text("Tell the makers", 18, COLUMN_GOLD, true);
    ui::space(4);
    column_wrapped("Hit a bug or have an idea? Send it straight to the makers.", 13, COLUMN_GREY);
    if (!s.mailbox_view.makers_key_set)
        column_wrapped("This build has no makers' mailbox: reports stay on this computer.", 12, {190, 150, 110});
    ui::space(8);
    if (ui::selectable("🐛 Bug", !s.feedback_kind, 13, {220, 220, 220})) s.feedback_kind = false;
    ImGui::SameLine();
    if (ui::selectable("💡 Idea", s.feedback_kind, 13, {220, 220, 220})) s.feedback_kind = true;
    ui::space(6);
    const float rows = ImGui::GetTextLineHeight() * 4 + 8;
    ImGui::InputTextMultiline("##feedback_text", &s.feedback_text, ImVec2(-1, rows));
    // GetItemRectMin refers to the last item submitted, so no widget may come between the input
    // field and this block.
    if (s.feedback_text.empty()) {
        // The field's hint, drawn over the empty field.
        ImVec2 at = ImGui::GetItemRectMin();
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 6, at.y + 4), IM_COL32(100, 100, 100, 255),
                                            "What went wrong, or what's your idea?");
    }
    ui::space(6);
    ui::ButtonLook send = column_small_look();
    send.text_size = 13;
    send.min_w = 80;
    if (ui::button("Send", send)) send_feedback(s);
    ui::space(4);
    ui::text("Private to the makers.", 12, COLUMN_DIM);
    if (s.feedback_status) {
        ui::space(4);
        column_wrapped(*s.feedback_status, 12, COLUMN_GOLD);
    }
    ui::space(12);
    ImGui::Separator();
    ui::space(4);
    ui::text("Your reports", 14, COLUMN_GOLD, true);
    // A reference, not a copy: "Mark all read" replaces the view it points to, which is why that
    // button comes after the last use of the lists.
    const auto& view = s.mailbox_view;
    if (view.reports.empty()) ui::text("No reports yet.", 12, COLUMN_DIM);
    for (std::size_t i = 0; i < view.reports.size() && i < 20; ++i) {
        const auto& r = view.reports[i];
        column_wrapped(fmt::format("{} {}", kind_icon(r.kind), first_chars(r.body, 60)), 12, {200, 200, 200});
        const std::string status = report_status_text(r, view.makers_key_set);
        ui::text(status, 11, r.status == "sent" ? ui::Rgb{120, 200, 160} : COLUMN_DIM);
        if (r.status == "sent") ui::hover_text("The makers' relay accepted it");
    }
    ui::space(10);
    ui::text("Replies", 14, COLUMN_GOLD, true);
    if (view.replies.empty()) ui::text("No replies yet.", 12, COLUMN_DIM);
    // Looks at all replies, not just the 20 drawn, so the button also appears when the only unread
    // ones are further down.
    const bool unread = std::any_of(view.replies.begin(), view.replies.end(), [](const auto& r) { return !r.read; });
    for (std::size_t i = 0; i < view.replies.size() && i < 20; ++i) {
        const auto& r = view.replies[i];
        // The quoted line appears only if the answered report is still in the list; otherwise the
        // reply is shown without it.
        if (r.report_id) {
            for (const auto& report : view.reports)
                if (report.id == *r.report_id) {
                    ui::text(fmt::format("Re: {}", first_chars(report.body, 40)), 11, COLUMN_DIM);
                    break;
                }
        }
        column_wrapped(r.body, 12, {220, 220, 220});
        if (!r.read) ui::text("New", 11, {120, 200, 160}, true);
    }
    if (unread) {
        ui::space(4);
        if (ui::button("Mark all read", column_small_look())) {
            (void)native_mailbox::list_and_mark_read();
            // Refreshes the view so the "New" marks are gone on the next frame.
            read_mailbox_view(s);
        }
    }
    ImGui::EndChild();
}

}  // namespace morvatel::menu
