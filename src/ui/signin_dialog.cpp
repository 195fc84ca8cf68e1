/*
 * Draws the body of the sign-in dialog and the QR code it shows. Each frame the body polls the
 * sign-in, copies its status and draws the one branch that fits, so progress lives in
 * varnet::signin and the caller keeps just the link text and the paste flag. An idle status starts
 * a QR pairing, which is why a reset leads to a fresh one when the body is next drawn. The
 * pairing's URI goes to draw_qr, which encodes it and fills a black square for each dark module
 * that qr_squares lays out.
 */
#include "ui/signin_dialog.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <numbers>

#include "common/process_settings.hpp"
#include "identity/varnet/native_signin.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::ui {

namespace {

// A small turning arc, as tall as an interactive line.
void spinner() {
    const float h = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Drawing through the draw list does not move the layout on, so this empty item reserves the
    // square the arc is painted in.
    ImGui::Dummy(ImVec2(h, h));
    const float r = h * 0.35f;
    const ImVec2 centre(at.x + h / 2, at.y + h / 2);
    // Six radians a second is a little under one full turn a second; the arc itself covers 1.5 pi,
    // three quarters of the circle.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    auto* dl = ImGui::GetWindowDrawList();
    dl->PathClear();
    dl->PathArcTo(centre, r, start, start + std::numbers::pi_v<float> * 1.5f, 16);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, r * 0.35f);
}

void waiting_row(std::string_view label) {
    spinner();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text(label, 14, {230, 230, 230});
}

// An unframed toggle: a selectable that shows a frame only while hovered.
bool toggle_label(std::string_view label) {
    note_text(label);
    const std::string shown = displayable(label);
    return ImGui::Selectable(shown.c_str(), false, 0, ImVec2(0, 0));
}

}  // namespace

// Only the start of the text counts, after at most one wrapper is removed: "signer error: tcp:
// refused" becomes "tcp: refused" and matches, while "tcp: " further in does not. The returned
// view points at a constant, so it outlives `message`.
std::optional<std::string_view> signin_failure_meaning(std::string_view message) {
    constexpr std::string_view WRAPPER = "signer error: ";
    if (message.starts_with(WRAPPER)) message.remove_prefix(WRAPPER.size());
    // The relay connection's own steps: finding the host, then reaching it.
    for (std::string_view step : {"resolve: ", "tcp: ", "tls: ", "websocket upgrade: "})
        if (message.starts_with(step)) return RELAY_UNREACHED_TEXT;
    return std::nullopt;
}

bool draw_signin_body(std::string& paste_link, bool& show_paste) {
    namespace si = varnet::signin;
    si::poll();
    auto st = si::status();
    // The first frame, and the first after "Try again", start a fresh QR pairing.
    if (std::holds_alternative<si::Idle>(st)) {
        si::start_qr(default_relay());
        // Read again so that this frame already draws the new attempt; if it is still idle,
        // "Starting…" shows.
        st = si::status();
    }
    bool close = false;
    ImGui::Dummy(ImVec2(340, 0));
    if (std::holds_alternative<si::Idle>(st)) {
        text("Starting…", 14, {230, 230, 230});
    } else if (const auto* scan = std::get_if<si::AwaitingScan>(&st)) {
        text("Scan this with the Varnet app on your phone, then approve.", 14, {230, 230, 230});
        space(10);
        menu::draw_qr(scan->uri, 240);
        space(8);
        waiting_row("Waiting for your phone…");
    } else if (std::holds_alternative<si::AwaitingApproval>(st)) {
        space(8);
        waiting_row("Connected — approve the sign-in in Varnet on your phone.");
    } else if (const auto* done = std::get_if<si::SignedIn>(&st)) {
        text("✓ Signed in as " + done->npub.substr(0, 28), 14, {150, 220, 150});
        space(10);
        if (button("Done", ButtonLook{})) close = true;
    } else if (const auto* bad = std::get_if<si::Failed>(&st)) {
        // The wrap position counts from the window's left edge, hence the cursor's x is added; it
        // must be popped before the branch ends.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        text("Sign-in didn't complete: " + bad->message, 14, {230, 150, 150});
        if (auto meaning = signin_failure_meaning(bad->message)) {
            space(4);
            text(*meaning, 13, {190, 190, 205});
        }
        ImGui::PopTextWrapPos();
        space(10);
        // `close` stays false here, so the dialog remains open and the next frame starts over.
        if (button("Try again", ButtonLook{})) si::reset();
        ImGui::SameLine();
        if (button("Close", ButtonLook{})) close = true;
    }
    space(12);
    ImGui::Separator();
    if (toggle_label(show_paste ? "▾ Paste a bunker:// link instead" : "▸ Trouble scanning? Paste a bunker:// link"))
        show_paste = !show_paste;
    // Tested after the toggle, so the section opens or shuts in the same frame as the click.
    if (show_paste) {
        space(4);
        text("Paste a bunker:// link from Varnet, then Connect.", 11, {150, 150, 150});
        ImGui::InputText("##bunker", &paste_link);
        if (button("Connect with link", ButtonLook{})) si::start_paste(paste_link);
    }
    space(10);
    if (button("Cancel", ButtonLook{})) close = true;
    // Closing leaves a completed sign-in in place; a pending one may still finish on its worker.
    if (close) si::reset();
    return close;
}

}  // namespace morvatel::ui

namespace morvatel::menu {

std::vector<QrSquare> qr_squares(const QrMatrix& m, float left, float top, float side) {
    std::vector<QrSquare> out;
    if (m.size <= 0) return out;
    const float module = side / static_cast<float>(m.size + 4);
    // The 4 is two light modules on each side. A 21-module code in 240 points gives 240 / 25 = 9.6
    // points a module, drawn 10 wide, with the first column starting 19.2 points in.
    const float drawn = std::ceil(module);
    for (int y = 0; y < m.size; ++y)
        for (int x = 0; x < m.size; ++x)
            if (m.at(x, y))
                out.push_back({left + static_cast<float>(x + 2) * module, top + static_cast<float>(y + 2) * module, drawn});
    return out;
}

void draw_qr(std::string_view text, float side) {
    auto code = encode_qr(text, QrLevel::M);
    if (!code) {
        ui::text("Couldn't render the QR — use the paste link below.", 14, {230, 150, 150});
        return;
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Hover only: the code is a picture, not a control.
    ImGui::Dummy(ImVec2(side, side));
    auto* dl = ImGui::GetWindowDrawList();
    // The white square goes down first, since the dark modules are painted over it and the quiet
    // zone is what stays uncovered.
    dl->AddRectFilled(at, ImVec2(at.x + side, at.y + side), IM_COL32(255, 255, 255, 255), 2.0f);
    for (const auto& sq : qr_squares(*code, at.x, at.y, side))
        dl->AddRectFilled(ImVec2(sq.x, sq.y), ImVec2(sq.x + sq.side, sq.y + sq.side), IM_COL32(0, 0, 0, 255), 0.0f);
}

}  // namespace morvatel::menu
