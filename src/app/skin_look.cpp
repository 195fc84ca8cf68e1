#include "app/skin_look.hpp"

#include <chrono>
#include <string>
#include <type_traits>

#include "app/game_state.hpp"
#include "common/log.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel::skin_look {

namespace {

auto look_log() { return log::get("morvatel_engine::skins"); }

std::uint64_t wall_now() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool wear(SkinWardrobe& w, std::uint32_t id) {
    if (!w.find(id)) return false;
    w.equipped = id;
    return true;
}

}  // namespace

Outcome carry_out(SkinWardrobe& w, menu::SkinPanelState& panel, const menu::SkinPanelAction& action,
                  std::uint64_t now) {
    namespace a = menu::skin_action;
    Outcome out;
    std::visit(
        [&]<class A>(const A& act) {
            if constexpr (std::is_same_v<A, a::Close>) {
                panel.open = false;
                panel.renaming.reset();
            } else if constexpr (std::is_same_v<A, a::Wear>) {
                if (wear(w, act.id)) out = {true, true};
                panel.selected = act.id;
                panel.status = menu::SkinStatusSaved{};
            } else if constexpr (std::is_same_v<A, a::Select>) {
                panel.selected = act.id;
                panel.renaming.reset();
            } else if constexpr (std::is_same_v<A, a::NewFromColour>) {
                const bool known = act.colour >= 1 && act.colour <= 5;
                std::string name = known ? menu::SKIN_COLOUR_NAMES[act.colour - 1] : "Skin";
                auto pixels = texture_gen::tinted_default_skin_rgba(static_cast<std::uint8_t>(act.colour));
                const std::uint32_t id = w.add_from_rgba(std::move(name), std::move(pixels), now);
                wear(w, id);
                out = {true, true};
                panel.selected = id;
                panel.status = menu::SkinStatusSaved{};
            } else if constexpr (std::is_same_v<A, a::Duplicate>) {
                if (auto copy = w.duplicate(act.id, now)) {
                    out.save = true;
                    panel.selected = *copy;
                }
            } else if constexpr (std::is_same_v<A, a::Delete>) {
                if (w.remove(act.id)) {
                    out.save = true;
                    panel.selected = w.equipped;
                } else if (w.find(act.id)) {
                    panel.status = menu::SkinStatusMessage{"Wear another skin first"};
                }
            } else if constexpr (std::is_same_v<A, a::StartRename>) {
                if (const SkinEntry* e = w.find(act.id)) {
                    panel.rename_text = e->name;
                    panel.renaming = act.id;
                }
            } else if constexpr (std::is_same_v<A, a::CommitRename>) {
                std::string name = trimmed(act.text);
                if (!name.empty() && w.rename(act.id, std::move(name))) out.save = true;
                panel.renaming.reset();
            }
        },
        action);
    return out;
}

void load_once(GameState& gs) {
    SkinLook& look = gs.skins;
    if (look.loaded) return;
    look.loaded = true;
    auto read = skin_wardrobe_store::load_from_path(look.path);
    if (!read) {
        look.file_unreadable = true;
        look_log()->warn("Skin wardrobe {} not loaded ({}); keeping the starting one", look.path.string(),
                         read.error());
    } else if (*read) {
        look.wardrobe = std::move(**read);
    }
    apply_worn(gs);
}

void persist(GameState& gs) {
    SkinLook& look = gs.skins;
    if (look.file_unreadable) {
        auto moved = skin_wardrobe_store::set_aside(look.path);
        if (!moved) {
            // Writing over it would lose every skin it held.
            look_log()->warn("Skin wardrobe not saved: {} could not be moved aside ({})", look.path.string(),
                             moved.error());
            return;
        }
        look_log()->warn("The unreadable skin wardrobe was kept as {}", moved->string());
        look.file_unreadable = false;
    }
    std::error_code ec;
    std::filesystem::create_directories(look.path.parent_path(), ec);
    if (auto ok = skin_wardrobe_store::save_to_path(look.path, look.wardrobe); !ok)
        look_log()->warn("Skin wardrobe not saved: {}", ok.error());
}

void apply_worn(GameState& gs) {
    if (gs.renderer) gs.renderer->write_avatar_skin(gs.skins.wardrobe.active_descriptor().skin_rgba());
}

void open_panel(GameState& gs) {
    menu::SkinPanelState& p = gs.skins.panel;
    p.open = true;
    p.status = menu::SkinStatusIdle{};
}

void run_panel(GameState& gs) {
    SkinLook& look = gs.skins;
    if (!look.panel.selected || !look.wardrobe.find(*look.panel.selected)) look.panel.selected = look.wardrobe.equipped;
    std::vector<menu::WardrobeCell> cards;
    cards.reserve(look.wardrobe.entries.size());
    for (const SkinEntry& e : look.wardrobe.entries)
        cards.push_back({e.name, e.id, e.id == look.wardrobe.equipped});
    if (!gs.gui) return;
    auto action = menu::draw_skin_panel(*gs.gui, look.panel, cards);
    Outcome done = carry_out(look.wardrobe, look.panel, action, wall_now());
    if (done.save) persist(gs);
    if (done.worn_changed) apply_worn(gs);
}

}  // namespace morvatel::skin_look
