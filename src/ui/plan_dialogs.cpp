/*
 * Draws the dialogs for building plans: naming and licensing a fresh capture, a first-time licence
 * notice, inspecting a plan against the inventory, and a plaque crediting its authors. Each show
 * function draws one frame and returns the player's answer, so the caller keeps calling it while
 * the dialog stays open. The wording and sums sit in separate functions that need no ImGui, such
 * as material_summary, whose counts feed both the capture dialog's one-line list and the inspect
 * dialog's comparison. The licence table supplies the radio buttons as well as the labels in the
 * other dialogs.
 */
#include "ui/plan_dialogs.hpp"

#include "ui/dialog_frame.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "items/item_info.hpp"
#include "items/sign_edit.hpp"
#include "nostr/bech32.hpp"
#include "ui/gui_integration.hpp"
#include "ui/ui_kit.hpp"
#include "world/block.hpp"

namespace morvatel::plan_ui {

namespace {

constexpr ui::Rgb TITLE{230, 200, 120};
constexpr ui::Rgb SUB{170, 170, 200};
constexpr ui::Rgb DESCRIPTION{160, 160, 180};
constexpr ui::Rgb LABEL{220, 220, 220};
constexpr ui::Rgb USES{200, 200, 200};
constexpr ui::Rgb USES_LINE{180, 180, 180};
constexpr float WIDTH = 540, HEIGHT = 460;

struct LicenceChoice {
    PlanLicense licence;
    const char* label;
    const char* description;
};
// The order here is the order of the radio buttons. A licence missing from the table could not be
// chosen, and licence_label would show it under the default's label.
constexpr std::array<LicenceChoice, 4> LICENCES{{
    {PlanLicense::CCBYSA, "CC-BY-SA (Default)", "Anyone can use or modify — must credit you and share-alike."},
    {PlanLicense::CC0, "CC-0 (Public Domain)", "Public domain. Anyone can use, modify, or sell."},
    {PlanLicense::CCBYND, "CC-BY-ND", "Anyone can build a copy — must credit you, no derivatives."},
    {PlanLicense::AllRightsReserved, "All Rights Reserved", "Your design. Others can build a Licence copy but not derive."},
}};

// Refuses a typed character once the name holds its limit.
int limit_name(ImGuiInputTextCallbackData* data) {
    // Returning 1 makes ImGui drop the character. The count is taken from plan.name, which is
    // updated only after InputText returns, so each character of a paste is judged against the old
    // length. That is why show_capture_dialog still runs the result through clamp_plan_name.
    if (data->EventFlag != ImGuiInputTextFlags_CallbackCharFilter) return 0;
    const auto* name = static_cast<const std::string*>(data->UserData);
    return sign_ui::char_count(*name) >= PLAN_NAME_MAX_CHARS ? 1 : 0;
}

// Sets the position from the window's left edge instead of adding to it, so calls do not
// accumulate.
void indent(float points) {
    ImGui::SetCursorPosX(points);
}

}  // namespace

std::vector<std::pair<std::uint16_t, std::uint32_t>> material_summary(std::span<const CapturedCell> cells) {
    // The map yields ids in ascending order, and the stable sort keeps that order among equal
    // counts. Two of block 5, two of block 3 and seven of block 9 come out as 9, 3, 5, so the list
    // does not depend on the order of the cells.
    std::map<std::uint16_t, std::uint32_t> counts;
    for (const CapturedCell& c : cells) ++counts[c.block_id];
    std::vector<std::pair<std::uint16_t, std::uint32_t>> out(counts.begin(), counts.end());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

std::string material_line(std::span<const CapturedCell> cells, const BlockRegistry& names) {
    const auto summary = material_summary(cells);
    std::string out;
    // At most four kinds are named: a plan with six ends in " + 2 more", and a plan without cells
    // gives an empty string.
    const std::size_t shown = std::min<std::size_t>(summary.size(), 4);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) out += ", ";
        out += fmt::format("{}× {}", summary[i].second, item_name(Item::block(summary[i].first), names));
    }
    if (summary.size() > shown) out += fmt::format(" + {} more", summary.size() - shown);
    return out;
}

// The limit counts characters, not bytes, and the cut falls just before the lead byte of the first
// character too many, so no UTF-8 sequence is split. If the limit were 2, "aéb" would be cut to
// the three bytes of "aé". A name within the limit comes back whole.
std::string clamp_plan_name(std::string_view typed) {
    std::size_t chars = 0, i = 0;
    for (; i < typed.size(); ++i) {
        // A lead byte starts a character; continuation bytes belong to the one before.
        if ((static_cast<unsigned char>(typed[i]) & 0xC0) != 0x80 && chars++ == PLAN_NAME_MAX_CHARS) break;
    }
    return std::string(typed.substr(0, i));
}

// Edits go straight into plan and mark_derivative as they are made, so Cancel returns with the
// changes still in place. The answer is Open in every frame without a click on Cancel or Confirm.
CaptureDialogResult show_capture_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                        PlanData& plan, bool has_parent, bool& mark_derivative,
                                        const std::optional<std::string>& parent_name, const BlockRegistry& names) {
    ui::set_gui(&gui);
    ui::begin_viewport_dialog(vp, slot, "plan_capture", WIDTH, HEIGHT);
    CaptureDialogResult answer = CaptureDialogResult::Open;

    ImGui::Dummy(ImVec2(0, 14));
    indent(20);
    ui::text("📜 Plan captured", 22, TITLE, true);
    indent(20);
    ui::text(fmt::format("Footprint: {}×{}×{} • {} blocks", plan.width, plan.depth, plan.height, plan.cells.size()), 13,
             SUB);
    ImGui::Dummy(ImVec2(0, 14));

    indent(20);
    ui::text("Name:", 15, LABEL, true);
    ImGui::SameLine();
    // A UTF-8 character takes up to four bytes, and one more byte holds the terminator. The array
    // starts zeroed and the copy leaves its last byte alone, so the text is terminated even when a
    // long name is cut.
    std::array<char, PLAN_NAME_MAX_CHARS * 4 + 1> field{};
    std::copy_n(plan.name.data(), std::min(plan.name.size(), field.size() - 1), field.data());
    ImGui::SetNextItemWidth(380);
    // InputText returns true only when the text changed, so an untouched name is not rewritten.
    // The last argument is what limit_name receives as UserData.
    if (ImGui::InputText("##plan_name", field.data(), field.size(), ImGuiInputTextFlags_CallbackCharFilter, limit_name,
                         &plan.name))
        plan.name = clamp_plan_name(field.data());
    ImGui::Dummy(ImVec2(0, 10));

    indent(20);
    ui::text("Licence:", 15, LABEL, true);
    for (const LicenceChoice& c : LICENCES) {
        indent(36);
        if (ImGui::RadioButton(c.label, plan.license == c.licence)) plan.license = c.licence;
        indent(62);
        ui::text(c.description, 12, DESCRIPTION);
    }
    ImGui::Dummy(ImVec2(0, 10));

    // Without a parent the checkbox is not drawn and mark_derivative keeps the caller's value.
    if (has_parent) {
        indent(20);
        ImGui::Checkbox(fmt::format("Mark as derivative of «{}»", parent_name.value_or("an existing plan")).c_str(),
                        &mark_derivative);
        ImGui::Dummy(ImVec2(0, 8));
    }
    indent(20);
    ui::text("Plan uses:", 13, USES);
    indent(34);
    ui::text(material_line(plan.cells, names), 12, USES_LINE);

    ImGui::Dummy(ImVec2(0, 18));
    // Two buttons of 130 and the 16 between them make 276, which centres the pair by starting at
    // 132.
    indent((WIDTH - 276) / 2);
    if (ImGui::Button("Cancel", ImVec2(130, 34))) answer = CaptureDialogResult::Cancel;
    ImGui::SameLine(0, 16);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(80 / 255.0f, 130 / 255.0f, 80 / 255.0f, 1));
    if (ImGui::Button("Confirm", ImVec2(130, 34))) answer = CaptureDialogResult::Confirm;
    ImGui::PopStyleColor();
    ui::end_viewport_dialog();
    return answer;
}

}  // namespace morvatel::plan_ui

namespace morvatel::plan_ui {

namespace {


const char* licence_label(PlanLicense l) {
    for (const LicenceChoice& c : LICENCES)
        if (c.licence == l) return c.label;
    return "CC-BY-SA (Default)";
}

constexpr float INSPECT_W = 560, INSPECT_H = 520;

}  // namespace

// Draws two windows: a dark sheet over this player's viewport and the notice centred on it.
// Returns true only in the frame where the button is clicked; remembering that the notice was seen
// is up to the caller.
bool show_license_onboarding_modal(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot) {
    ui::set_gui(&gui);
    constexpr float W = 520, H = 320;
    // The viewport is in framebuffer pixels while ImGui lays out in points, so at scale 2 a width
    // of 1600 becomes 800. The floor of 1 also prevents a division by zero.
    const float p = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const float x = static_cast<float>(vp.x) / p, y = static_cast<float>(vp.y) / p;
    const float w = static_cast<float>(vp.width) / p, h = static_cast<float>(vp.height) / p;
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 200 / 255.0f));
    // The sheet takes no input and does not come forward on focus, so it only darkens what lies
    // behind the notice. The slot in the name gives each player a separate window.
    ImGui::Begin(fmt::format("##plan_onboarding_overlay{}", slot).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    ImGui::PopStyleColor();

    ImGui::SetNextWindowPos(ImVec2(x + w / 2 - W / 2, y + h / 2 - H / 2), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(W, H), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(36 / 255.0f, 32 / 255.0f, 26 / 255.0f, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(180 / 255.0f, 150 / 255.0f, 80 / 255.0f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 2);
    // Above the other plan dialogs: it stands in front of the capture.
    ImGui::SetNextWindowFocus();
    ImGui::Begin(fmt::format("##plan_onboarding{}", slot).c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ImGui::Dummy(ImVec2(0, 18));
    indent(20);
    ui::text("📜 Your first Plan", 22, TITLE, true);
    ImGui::Dummy(ImVec2(0, 12));
    // The wrap position leaves the same margin of 20 on the right as the indent does on the left.
    auto paragraph = [](std::string_view text, float size, ImVec4 colour) {
        ui::note_text(text);
        indent(20);
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::PushTextWrapPos(W - 20);
        // The scale is relative to the current font size, so 15 on a 20 point font gives 0.75. It
        // is set back to 1 below, because GetFontSize includes the scale and the next paragraph
        // would otherwise start from a wrong base.
        ImGui::SetWindowFontScale(size / ImGui::GetFontSize());
        const std::string shown = ui::displayable(text);
        ImGui::TextWrapped("%s", shown.c_str());
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    };
    paragraph("Plans are saved buildings you can rebuild anywhere — and share with others. Pick a licence so other "
              "players know what they can do with your design.",
              15, ImVec4(220 / 255.0f, 220 / 255.0f, 220 / 255.0f, 1));
    ImGui::Dummy(ImVec2(0, 10));
    paragraph("Default: CC-BY-SA. Anyone can build or modify your plan — they just have to credit you and share their "
              "changes under the same licence. You can change this on every plan.",
              14, ImVec4(180 / 255.0f, 180 / 255.0f, 180 / 255.0f, 1));
    ImGui::Dummy(ImVec2(0, 22));
    indent((W - 120) / 2);
    const bool got_it = ui::button("Got it##onboarding", {.text_size = 15, .bold = true, .text = {255, 255, 255},
                                                          .fill = {80, 130, 80}, .min_w = 120, .min_h = 32});
    ImGui::End();
    // The two style variables and two colours pushed for this window must be popped in equal
    // number, or they would leak into windows drawn later.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    return got_it;
}

// Draws the plan from above, one text row per x and one column per z. Height is ignored, so a
// stack of blocks shows as a single mark. With width 2 and depth 3, a lone cell at x 1, z 0 gives
// "..." and then "#..".
std::string ascii_footprint(const PlanData& plan) {
    if (plan.width == 0 || plan.depth == 0) return {};
    std::vector<std::string> rows(plan.width, std::string(plan.depth, '.'));
    // Cells beyond the stated width or depth are skipped, since they would index outside the rows.
    for (const CapturedCell& c : plan.cells)
        if (c.rx < plan.width && c.rz < plan.depth) rows[c.rx][c.rz] = '#';
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += '\n';
        out += rows[i];
    }
    return out;
}

std::vector<MaterialDeltaRow> material_delta_summary(std::span<const std::pair<std::uint16_t, std::uint32_t>> summary,
                                                     std::span<const Slot> inventory) {
    std::vector<MaterialDeltaRow> out;
    out.reserve(summary.size());
    // Rows keep the order of the summary. Stacks of the same block are added up across the
    // inventory, so a need of 10 is met by stacks of 6 and 5, with 11 reported as held. Empty
    // slots and items that are not blocks are passed over.
    for (auto [id, count] : summary) {
        std::uint32_t have = 0;
        for (const Slot& s : inventory)
            if (s && s->item.kind() == ItemKind::Block && s->item.block_id() == id) have += s->count;
        out.push_back({id, count, have, have >= count});
    }
    return out;
}

InspectDialogResult show_inspect_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                        const PlanData& plan, std::span<const Slot> inventory, bool creative,
                                        const BlockRegistry& names) {
    ui::set_gui(&gui);
    const auto summary = material_summary(plan.cells);
    const auto rows = material_delta_summary(summary, inventory);
    // A plan without cells has no rows, and all_of is true for none, so it counts as placeable.
    // The flag only picks the colour of the place button below and does not block the click.
    const bool placeable = creative || std::ranges::all_of(rows, [](const MaterialDeltaRow& r) { return r.enough; });

    ui::begin_viewport_dialog(vp, slot, "plan_inspect", INSPECT_W, INSPECT_H, 180);
    InspectDialogResult answer = InspectDialogResult::Open;
    ImGui::Dummy(ImVec2(0, 14));
    indent(20);
    ui::text(fmt::format("📜 {}", plan.name), 22, TITLE, true);
    indent(20);
    ui::text(fmt::format("{} • Footprint {}×{}×{} • {} blocks", licence_label(plan.license), plan.width, plan.depth,
                         plan.height, plan.cells.size()),
             13, SUB);
    indent(20);
    ui::text(plan.authored_in == "creative" ? "Authored in Creative" : "Authored in Survival", 11, {140, 140, 180});
    ImGui::Dummy(ImVec2(0, 12));

    indent(20);
    ui::text("Footprint:", 13, {200, 200, 220}, true);
    // The picture needs whole characters of one width to line up.
    ImGui::PushFont(gui.font(FontFace::Mono, 14));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1));
    std::string picture = ascii_footprint(plan);
    ui::note_text(picture);
    std::size_t from = 0;
    // Each pass draws one row, and "from" then steps over the newline. When no newline is left,
    // find returns npos, which min turns into the end of the text, and the loop stops after that
    // row. The from == 0 test lets an empty picture through once, giving one blank line.
    while (from < picture.size() || from == 0) {
        const std::size_t end = std::min(picture.find('\n', from), picture.size());
        indent(40);
        ImGui::TextUnformatted(picture.data() + from, picture.data() + end);
        from = end + 1;
        if (end >= picture.size()) break;
    }
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 12));

    indent(20);
    ui::text(creative ? "Plan contents (creative — no inventory required):" : "Materials needed:", 13, {200, 200, 220},
             true);
    for (const MaterialDeltaRow& r : rows) {
        const std::string name = item_name(Item::block(r.block_id), names);
        indent(40);
        if (creative) ui::text(fmt::format("{}× {}", r.needed, name), 13, {180, 180, 180});
        else
            ui::text(fmt::format("{}  {}× {}  (have {})", r.enough ? "✓" : "✗", r.needed, name, r.have), 13,
                     r.enough ? ui::Rgb{140, 200, 140} : ui::Rgb{220, 130, 130});
    }
    ImGui::Dummy(ImVec2(0, 20));
    indent((INSPECT_W - 276) / 2);
    if (ui::button("Close##inspect", {.text_size = 15, .text = {255, 255, 255}, .fill = {60, 60, 70}, .min_w = 130, .min_h = 34}))
        answer = InspectDialogResult::Close;
    ImGui::SameLine(0, 16);
    // Short of blocks the plan still goes down, as a build guide to gather for
    // (the yellow ghost); the amber fill says it will not build on its own.
    const ui::ButtonLook place{.text_size = 15,
                               .bold = true,
                               .text = {255, 255, 255},
                               .fill = placeable ? ui::Rgb{80, 130, 80} : ui::Rgb{150, 120, 50},
                               .min_w = 130,
                               .min_h = 34};
    if (ui::button("Place in world##inspect", place)) answer = InspectDialogResult::PlaceInWorld;
    ui::end_viewport_dialog();
    return answer;
}

// Three links give 292 and nine give 556; from ten links on, the height stays at the cap of 560.
float plaque_dialog_height(std::size_t links) {
    return std::min(160.0f + 44.0f * static_cast<float>(links), 560.0f);
}

// Keeps the first 12 characters, using the same lead byte test as clamp_plan_name so the cut
// cannot split a character.
std::string short_author(std::string_view npub) {
    if (npub.empty()) return "(unsigned)";
    std::size_t chars = 0, i = 0;
    for (; i < npub.size(); ++i)
        if ((static_cast<unsigned char>(npub[i]) & 0xC0) != 0x80 && chars++ == 12) break;
    return std::string(npub.substr(0, i)) + "…";
}

// The village part is left out when there is none, and an empty patron gets a phrase of its own
// instead of short_author's "(unsigned)".
std::string plaque_builder_line(const BuilderCredit& b) {
    const std::string village = b.village ? fmt::format(" of {}", *b.village) : "";
    const std::string patron = b.patron.empty() ? "an unsigned commissioner" : short_author(b.patron);
    return fmt::format("Built by {}{} for {}", b.builder_name, village, patron);
}

// Returns the reason a tip is refused, or nothing when it may go ahead. A missing key is reported
// before disabled tipping, so an unsigned link reads the same under either setting. The views
// point at string literals and stay valid after the call.
std::optional<std::string_view> plaque_tip_refusal(const DerivationLink& link, bool tipping_allowed) {
    // Only a real public key can be paid; any other text counts as unsigned.
    if (!nostr::npub_decode(link.author_npub)) return "Architect is unsigned — no tip target.";
    if (!tipping_allowed) return "Bitcoin disabled for this account / server.";
    return std::nullopt;
}

PlaqueDialogResult show_plaque_dialog(GuiIntegration& gui, const hud_ui::Viewport& vp, std::size_t slot,
                                      const ArchitectPlaqueData& plaque, bool tipping_allowed, bool sampled) {
    ui::set_gui(&gui);
    PlaqueDialogResult answer;
    ui::begin_viewport_dialog(vp, slot, "plaque", 520, plaque_dialog_height(plaque.derivation_chain.size()), 180);
    ImGui::Dummy(ImVec2(0, 14));
    indent(20);
    ui::text("🏛 Architect's Plaque", 22, TITLE, true);
    ImGui::Dummy(ImVec2(0, 2));
    indent(20);
    ui::text(plaque.authored_in == "creative" ? "Original plan authored in Creative" : "Original plan authored in Survival",
             12, SUB);
    if (sampled) {
        indent(20);
        ui::text("Sampled by village procgen", 12, {170, 200, 170});
    }
    if (plaque.builder) {
        indent(20);
        ui::text(plaque_builder_line(*plaque.builder), 12, {170, 200, 170});
    }
    ImGui::Dummy(ImVec2(0, 12));
    indent(20);
    ui::text("Derivation chain:", 13, {200, 200, 220}, true);
    const auto& chain = plaque.derivation_chain;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const DerivationLink& link = chain[i];
        indent(36);
        // The last link of the chain gets the filled mark, so a chain of one shows only that.
        ui::text(fmt::format("{}  {}", i + 1 == chain.size() ? "●" : "○", link.plan_name), 14, {220, 220, 220}, true);
        indent(56);
        ui::text(fmt::format("{} • {}", short_author(link.author_npub), licence_label(link.license)), 12, DESCRIPTION);
        ImGui::SameLine(0, 12);
        const auto refusal = plaque_tip_refusal(link, tipping_allowed);
        // All these buttons read the same, so the index after ## keeps their ids apart, and the
        // same index goes back to the caller to say which link to tip. The one refusal value sets
        // both the button's last argument and the hover text, so the two always agree.
        if (ui::button(fmt::format("Tip 1 sat##tip{}", i), {.text_size = 11, .text = {255, 255, 255}}, !refusal))
            answer = {PlaqueDialogResult::Kind::Tip, i};
        if (refusal) ui::hover_text(*refusal);
    }
    ImGui::Dummy(ImVec2(0, 18));
    indent(20);
    if (ui::button("Close##plaque", {.text_size = 15, .text = {255, 255, 255}, .min_w = 120, .min_h = 32}))
        answer = {PlaqueDialogResult::Kind::Close, 0};
    ui::end_viewport_dialog();
    return answer;
}

}  // namespace morvatel::plan_ui
