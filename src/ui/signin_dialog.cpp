#include "ui/signin_dialog.hpp"

#include <imgui.h>

#include "common/process_settings.hpp"
#include "identity/varnet/native_signin.hpp"
#include "ui/ui_kit.hpp"

namespace morvatel::ui {

namespace {

std::string signin_relay() {
    const auto& vars = process_settings().variables;
    if (auto it = vars.find("MORVATEL_DEFAULT_RELAY"); it != vars.end() && !it->second.empty()) return it->second;
    return "wss://relay.damus.io";
}

}  // namespace

bool draw_signin_body(std::string& paste_link, bool& show_paste) {
    namespace si = varnet::signin;
    si::poll();
    auto st = si::status();
    if (std::holds_alternative<si::Idle>(st)) {
        si::start_qr(signin_relay());
        st = si::status();
    }
    const Rgb grey{170, 170, 170};
    bool close = false;
    if (const auto* scan = std::get_if<si::AwaitingScan>(&st)) {
        text("Scan with your Varnet app to sign in", 14, {230, 230, 230});
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        ImGui::TextDisabled("%s", scan->uri.c_str());
        ImGui::PopTextWrapPos();
    } else if (std::holds_alternative<si::AwaitingApproval>(st)) {
        text("Waiting for approval in your signer app…", 14, grey);
    } else if (const auto* done = std::get_if<si::SignedIn>(&st)) {
        text("Signed in as " + done->npub, 14, {120, 220, 120});
        if (button("Done", ButtonLook{})) close = true;
    } else if (const auto* bad = std::get_if<si::Failed>(&st)) {
        text(bad->message, 14, {230, 110, 90});
        if (button("Try again", ButtonLook{})) si::reset();
    }
    space(8);
    if (!show_paste) {
        if (button("Paste a bunker:// link instead", ButtonLook{})) show_paste = true;
    } else {
        char buf[1024]{};
        paste_link.copy(buf, sizeof buf - 1);
        if (ImGui::InputText("##bunker", buf, sizeof buf)) paste_link = buf;
        if (button("Connect", ButtonLook{})) si::start_paste(paste_link);
    }
    space(8);
    if (button("Close", ButtonLook{})) close = true;
    // Closing leaves a pending approval free to finish in the background.
    if (close) si::reset();
    return close;
}

}  // namespace morvatel::ui
