/*
 * Keeps the player's skins in memory and on disk and carries out the wardrobe panel against them.
 * run_panel draws the panel and hands the action it returns to act_on, where carry_out changes the
 * wardrobe and the panel state and answers with an Outcome, the effects still owed. act_on then
 * settles those: dialogs, account requests and decodes are polled through receivers held in
 * SkinLook, and their answers pass through take_picture or take_import, which add to the same
 * Outcome. Saving and redrawing the worn skin come after that. load_once has to run before any
 * save, since persist writes whatever wardrobe is in memory.
 */
#include "app/skin_look.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "app/skin_paint_frame.hpp"
#include "common/kept_copies.hpp"
#include "common/log.hpp"
#include "common/picture_pool.hpp"
#include "models/avatar.hpp"
#include "textures/texture_gen.hpp"

namespace morvatel::skin_look {

namespace {

auto look_log() { return log::get("morvatel_engine::skins"); }

// A clock set before 1970 counts negative; cast to unsigned, -5 would become 2^64 - 5, so it is
// read as 0 instead.
std::uint64_t wall_now() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

// For "  ab " the first kept index is 2 and the last is 3, so 3 - 2 + 1 = 2 characters are copied.
// Text of white space alone gives an empty string, which CommitRename takes as no new name.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Refuses an id that has no entry and leaves equipped as it was, so the worn id is not pointed at
// a missing skin.
bool wear(SkinWardrobe& w, std::uint32_t id) {
    if (!w.find(id)) return false;
    w.equipped = id;
    return true;
}

}  // namespace

bool valid_account_name(std::string_view name) { return mc_import::validate_username(name); }

std::uint64_t skin_stamp(const SkinEntry& entry) {
    if (!entry.rgba) return 0;
    // The start value and the multiplier are the standard 64-bit FNV-1a pair. The product is meant
    // to wrap modulo 2^64, so h has to stay an unsigned 64-bit type.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : *entry.rgba) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h == 0 ? 1 : h;
}

// Touches only the wardrobe and the panel state; whatever needs a dialog, a file, the network or
// the renderer is left as a request in the Outcome. An action type without a branch falls through
// the if constexpr chain and does nothing, so a newly added action compiles without being handled.
Outcome carry_out(SkinWardrobe& w, menu::SkinPanelState& panel, const menu::SkinPanelAction& action,
                  std::uint64_t now) {
    namespace a = menu::skin_action;
    Outcome out;
    std::visit(
        [&]<class A>(const A& act) {
            if constexpr (std::is_same_v<A, a::Close>) {
                // Closing also abandons the picture dialog and the account request, so a late
                // answer cannot change the wardrobe behind a closed panel.
                out.drop_picture_dialog = true;
                panel.notice.reset();
                out.drop_import = true;
                panel.mc_open = panel.mc_busy = false;
                panel.mc_error.reset();
                panel.open = false;
                panel.picking = false;
                panel.renaming.reset();
            } else if constexpr (std::is_same_v<A, a::Wear>) {
                // The braces fill save and worn_changed by position, so this line depends on the
                // order of the first two fields of Outcome.
                if (wear(w, act.id)) out = {true, true};
                panel.selected = act.id;
                panel.status = menu::SkinStatusSaved{};
            } else if constexpr (std::is_same_v<A, a::Select>) {
                panel.selected = act.id;
                panel.renaming.reset();
            } else if constexpr (std::is_same_v<A, a::Paint>) {
                if (const SkinEntry* e = w.find(act.id)) {
                    // The pixels are copied, so strokes work on their own picture and the card
                    // keeps its old look until the painting is pinned. A skin without pixels is
                    // painted from the default figure.
                    out.paint = SkinPaintTarget{act.id, e->rgba ? *e->rgba : texture_gen::default_skin_rgba()};
                    out.drop_picture_dialog = true;
                    panel.open = false;
                    panel.picking = false;
                    panel.renaming.reset();
                }
            } else if constexpr (std::is_same_v<A, a::NewBlank>) {
                // A blank skin starts as the default figure, not an invisible one.
                const std::uint32_t id = w.add_blank(now);
                // The default pixels go into the entry and into the paint target, so the saved
                // card and the picture on the stand start out equal. The new skin is selected but
                // not yet worn.
                w.update_rgba(id, texture_gen::default_skin_rgba(), now);
                out.save = true;
                out.paint = SkinPaintTarget{id, texture_gen::default_skin_rgba()};
                out.drop_picture_dialog = true;
                panel.selected = id;
                panel.open = false;
                panel.picking = false;
                panel.renaming.reset();
            } else if constexpr (std::is_same_v<A, a::ChoosePng>) {
                // While picking is set a further click asks for nothing. take_picture lowers it
                // again, whatever the answer was.
                if (!panel.picking) {
                    panel.picking = true;
                    panel.status = menu::SkinStatusPicking{};
                    out.choose_png = true;
                }
            } else if constexpr (std::is_same_v<A, a::Export>) {
                if (w.find(act.id)) out.export_id = act.id;
            } else if constexpr (std::is_same_v<A, a::OpenMcImport>) {
                // Drops a request still under way, a re-check included. This has to go together
                // with lowering mc_busy, because start_import also refuses while a receiver is
                // held.
                out.drop_import = true;
                panel.mc_open = true;
                panel.mc_busy = false;
                panel.mc_name.clear();
                panel.mc_error.reset();
            } else if constexpr (std::is_same_v<A, a::CloseMcImport>) {
                out.drop_import = true;
                panel.mc_open = false;
                panel.mc_busy = false;
                panel.mc_error.reset();
            } else if constexpr (std::is_same_v<A, a::RePull>) {
                const SkinEntry* e = w.find(act.id);
                // A card without a stored account id has nobody to ask and is passed over.
                if (!panel.mc_busy && e && e->mc_uuid) out.refresh = act.id;
            } else if constexpr (std::is_same_v<A, a::ClearMcError>) {
                panel.mc_error.reset();
            } else if constexpr (std::is_same_v<A, a::McImportGrab>) {
                if (!panel.mc_busy) {
                    // The raw text is checked and only a passing name is trimmed and handed on, so
                    // a refused one starts no request.
                    if (!mc_import::validate_username(act.name)) panel.mc_error = 4;
                    else out.import_name = trimmed(act.name);
                }
            } else if constexpr (std::is_same_v<A, a::NewFromColour>) {
                out.drop_picture_dialog = true;
                panel.picking = false;
                // Colours 1 to 5 have names, stored from index 0: colour 3 takes
                // SKIN_COLOUR_NAMES[2]. Any other value must not be used as an index and gets the
                // plain name "Skin".
                const bool known = act.colour >= 1 && act.colour <= 5;
                std::string name = known ? menu::SKIN_COLOUR_NAMES[act.colour - 1] : "Skin";
                auto pixels = texture_gen::tinted_default_skin_rgba(static_cast<std::uint8_t>(act.colour));
                const std::uint32_t id = w.add_from_rgba(std::move(name), std::move(pixels), now);
                wear(w, id);
                out = {true, true};
                panel.selected = id;
                panel.status = menu::SkinStatusSaved{};
            } else if constexpr (std::is_same_v<A, a::Duplicate>) {
                // The copy is selected but not worn, so the avatar needs no redraw.
                if (auto copy = w.duplicate(act.id, now)) {
                    out.save = true;
                    panel.selected = *copy;
                }
            } else if constexpr (std::is_same_v<A, a::Delete>) {
                // remove can refuse. If the card is still there afterwards the player is told to
                // change skins first; for an unknown id nothing is shown. After a removal the
                // selection falls back to the worn skin.
                if (w.remove(act.id)) {
                    out.save = true;
                    out.forget_thumbnail = act.id;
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
                // Text that trims to nothing keeps the old name; the rename ends either way.
                if (!name.empty() && w.rename(act.id, std::move(name))) out.save = true;
                panel.renaming.reset();
            }
        },
        action);
    return out;
}

void load_once(GameState& gs) {
    SkinLook& look = gs.players.skins;
    if (look.loaded) return;
    // Raised before the read, so a failed read is not tried again by a later call. A read that
    // succeeds but brings no wardrobe leaves the starting one in place.
    look.loaded = true;
    auto read = skin_wardrobe_store::load_from_path(look.path);
    if (!read) {
        // Remembered for persist, which must not put the starting wardrobe over a file that may
        // still hold the player's skins.
        look.file_unreadable = true;
        look_log()->warn("skin wardrobe load failed: {}", read.error());
    } else if (*read) {
        look.wardrobe = std::move(**read);
    }
    apply_worn(gs);
}

// Failures are logged and not returned. The wardrobe in memory stays as it is, so the next call
// can try again.
void persist(SkinLook& look) {
    if (look.file_unreadable) {
        auto moved = keep_aside(look.path);
        if (!moved) {
            // Writing over it would lose every skin it held.
            look_log()->warn("skin wardrobe save failed: {}", fmt::format("{} could not be moved aside ({})",
                                                                          look.path.string(), moved.error()));
            return;
        }
        look_log()->warn("The unreadable skin wardrobe was kept as {}", moved->string());
        // Lowered only after the move has worked. Until then each save tries the move again and
        // writes nothing if it fails.
        look.file_unreadable = false;
    }
    std::error_code ec;
    // An error is left in ec without a report here; a folder that is still missing makes the save
    // below fail, and that is logged.
    std::filesystem::create_directories(look.path.parent_path(), ec);
    if (auto ok = skin_wardrobe_store::save_to_path(look.path, look.wardrobe); !ok)
        look_log()->warn("skin wardrobe save failed: {}", ok.error());
}

void apply_worn(GameState& gs) {
    // Without a renderer there is nothing to redraw, so the wardrobe can still be loaded and
    // saved.
    if (gs.renderer) gs.renderer->write_avatar_skin(gs.players.skins.wardrobe.active_descriptor().skin_rgba());
}

// Answers still on their way from an earlier opening are dropped with their receivers, so they
// cannot turn up in this one. save_dialog is left alone, so an export begun earlier can still
// finish.
void open_panel(SkinLook& look) {
    menu::SkinPanelState& p = look.panel;
    p.open = true;
    p.picking = false;
    p.mc_open = p.mc_busy = false;
    p.mc_error.reset();
    look.import.reset();
    p.status = menu::SkinStatusIdle{};
    p.notice.reset();
    look.refreshing.reset();
    look.picture_dialog.reset();
    look.picture_decode.reset();
    look.import_decode.reset();
}

PickedSkin read_picture(native_file_dialog::FileDialogResult result) {
    PickedSkin out{std::move(result), std::nullopt};
    if (auto* opened = std::get_if<native_file_dialog::SkinOpened>(&out.result)) {
        out.pixels = cosmetics::decode_skin_64(opened->bytes);
        // The file's bytes have served once decoded; emptying them keeps the result small on its
        // way back through the channel.
        opened->bytes = {};
    }
    return out;
}

// The middle step of an account request: act_on passes in what poll_import returned, and the
// result goes to take_import. A failed outcome passes through with skin left empty.
FetchedSkin read_skin(mc_import::McImportOutcome outcome) {
    FetchedSkin out{std::move(outcome), std::nullopt};
    if (auto* got = std::get_if<mc_import::Fetched>(&out.outcome)) {
        out.skin = cosmetics::decode_skin_any(got->png);
        got->png = {};
    }
    return out;
}

void take_picture(SkinLook& look, const PickedSkin& picked, std::uint64_t now, Outcome& out) {
    namespace fd = native_file_dialog;
    menu::SkinPanelState& panel = look.panel;
    // Lowered before the answer is looked at, so another picture can be chosen after a refusal or
    // an error too.
    panel.picking = false;
    const fd::FileDialogResult& result = picked.result;
    if (std::holds_alternative<fd::SkinOpened>(result) && picked.pixels) {
        const auto& pixels = *picked.pixels;
        if (!pixels) {
            panel.status = menu::SkinStatusMessage{pixels.error()};
            return;
        }
        const std::uint32_t id = look.wardrobe.add_from_rgba("Uploaded skin", *pixels, now);
        look.wardrobe.equipped = id;
        panel.selected = id;
        panel.status = menu::SkinStatusSaved{};
        // These join the flags of the action handled in the same act_on call, so one save and one
        // redraw serve both.
        out.save = out.worn_changed = true;
    } else if (const auto* err = std::get_if<fd::Error>(&result)) {
        panel.status = menu::SkinStatusMessage{err->message};
    } else {
        panel.status = menu::SkinStatusIdle{};
    }
}

void start_import(SkinLook& look, std::string name, const mc_import::AccountServices& services) {
    menu::SkinPanelState& panel = look.panel;
    // A second request would replace the receiver and lose the first answer, so the request and
    // its decode are checked as well as the panel's flag.
    if (panel.mc_busy || look.import || look.import_decode) return;
    // Checked before mc_busy goes up: with no request started, no answer would come to lower it
    // again.
    if (!services.switched_on()) {
        panel.mc_error = menu::MC_IMPORT_SWITCHED_OFF;
        return;
    }
    panel.mc_name = name;
    panel.mc_busy = true;
    panel.mc_error.reset();
    // take_import reads refreshing to tell a re-check from a new skin; a leftover id would send
    // this answer to an old card.
    look.refreshing.reset();
    look.import = mc_import::spawn_mc_import(mc_import::ByName{std::move(name)}, services);
}

void start_refresh(SkinLook& look, std::uint32_t id, const mc_import::AccountServices& services, std::uint64_t now) {
    menu::SkinPanelState& panel = look.panel;
    const SkinEntry* e = look.wardrobe.find(id);
    if (panel.mc_busy || look.import || look.import_decode || !e || !e->mc_uuid) return;
    if (!services.switched_on()) {
        // The error is shown in the account window, which need not be open when a card is
        // re-checked.
        panel.mc_open = true;
        panel.mc_error = menu::MC_IMPORT_SWITCHED_OFF;
        return;
    }
    panel.mc_busy = true;
    panel.notice = "⟳ Checking Minecraft for changes…";
    panel.notice_time = now;
    // The id is kept rather than the entry pointer, since the card may be deleted before the
    // answer comes; take_refresh looks it up again.
    look.refreshing = id;
    look.import = mc_import::spawn_mc_import(mc_import::ByUuid{*e->mc_uuid}, services);
}

// A notice set at second 1000 is cleared from 1000 + SKIN_NOTICE_SECONDS on, that second included.
void age_notice(menu::SkinPanelState& panel, std::uint64_t now) {
    // A clock before 1970 reads 0: nothing is timed out by it.
    if (panel.notice && now != 0 && now >= panel.notice_time + menu::SKIN_NOTICE_SECONDS) panel.notice.reset();
}

std::optional<mc_import::McImportOutcome> poll_import(SkinLook& look) {
    if (!look.import) return std::nullopt;
    mc_import::McImportOutcome outcome;
    switch (look.import->try_recv(outcome)) {
    // Nothing has come yet: the receiver stays in place and the next call asks again, so the frame
    // does not wait.
    case RecvStatus::Empty: return std::nullopt;
    case RecvStatus::Disconnected: outcome = mc_import::Failed{mc_import::McImportError::Unreachable}; break;
    case RecvStatus::Message: break;
    }
    // An answer is handed out once. mc_busy stays up, because the skin still has to be decoded;
    // take_import lowers it.
    look.import.reset();
    return outcome;
}

namespace {

// A fetched answer whose skin was never decoded counts as one that cannot be used.
Result<cosmetics::DecodedSkin> skin_of(const FetchedSkin& fetched) {
    if (!fetched.skin) return fail("not decoded");
    return *fetched.skin;
}

// Updates the card in place and neither wears nor selects it. Each way out either sets the notice
// or clears it, so the "Checking" text from start_refresh does not linger.
void take_refresh(SkinLook& look, std::uint32_t id, const FetchedSkin& fetched, std::uint64_t now, Outcome& out) {
    menu::SkinPanelState& panel = look.panel;
    panel.notice_time = now;
    if (std::holds_alternative<mc_import::Failed>(fetched.outcome)) {
        panel.notice = "😬 Can't reach Minecraft right now — your saved skin is still here.";
        return;
    }
    const auto& got = std::get<mc_import::Fetched>(fetched.outcome);
    auto decoded = skin_of(fetched);
    if (!decoded) {
        panel.notice = "😬 That player's skin is an unusual size we can't use yet — kept your saved one.";
        return;
    }
    const SkinEntry* e = look.wardrobe.find(id);
    if (!e) {
        // The card was deleted while its account was asked: nothing to update.
        panel.notice.reset();
        return;
    }
    // Comparing pixels spares a save and a new portrait when nothing changed. A card without
    // pixels counts as changed.
    if (e->rgba && *e->rgba == decoded->rgba) {
        panel.notice = fmt::format("👍 {} is still wearing the same skin.", got.handle);
        return;
    }
    look.wardrobe.update_rgba(id, std::move(decoded->rgba), now);
    out.save = true;
    out.forget_thumbnail = id;
    // The avatar needs a redraw when the re-checked card is the worn one; the "or" keeps a request
    // already made in this call.
    out.worn_changed = out.worn_changed || id == look.wardrobe.equipped;
    panel.notice = fmt::format("✅ {} changed their look! Wardrobe updated.", got.handle);
}

}  // namespace

void take_import(SkinLook& look, const FetchedSkin& fetched, std::uint64_t now, Outcome& out) {
    menu::SkinPanelState& panel = look.panel;
    panel.mc_busy = false;
    if (look.refreshing) {
        // Copied out before the reset destroys it. The reset makes the next answer count as a new
        // skin unless start_refresh sets an id again.
        const std::uint32_t id = *look.refreshing;
        look.refreshing.reset();
        take_refresh(look, id, fetched, now, out);
        return;
    }
    if (const auto* failed = std::get_if<mc_import::Failed>(&fetched.outcome)) {
        panel.mc_error = static_cast<std::uint8_t>(failed->code);
        return;
    }
    const auto& got = std::get<mc_import::Fetched>(fetched.outcome);
    auto decoded = skin_of(fetched);
    if (!decoded) {
        panel.mc_error = static_cast<std::uint8_t>(mc_import::McImportError::UnusualSize);
        return;
    }
    // The account id is stored with the card, so a later re-check can ask by id even if the handle
    // has changed.
    const std::uint32_t id = look.wardrobe.add_from_minecraft(got.handle, got.uuid, std::move(decoded->rgba), now);
    look.wardrobe.equipped = id;
    panel.selected = id;
    panel.mc_open = false;
    panel.mc_error.reset();
    std::string notice = fmt::format("✅ Got {}'s skin! It's in your wardrobe.", got.handle);
    if (got.slim) notice += " (It's a slim/Alex skin — arms may look a touch wide on our model.)";
    if (decoded->legacy) notice += " (Tidied up an old-style skin so it fits.)";
    panel.notice = std::move(notice);
    panel.notice_time = now;
    out.save = out.worn_changed = true;
}

namespace {

// A finished dialog's answer, if one has come.
std::optional<native_file_dialog::FileDialogResult> poll(
    std::optional<Receiver<native_file_dialog::FileDialogResult>>& dialog) {
    // A message and a lost worker both empty the receiver, which lets act_on open the next dialog.
    // A lost worker becomes an Error, so the player is told.
    if (!dialog) return std::nullopt;
    native_file_dialog::FileDialogResult result;
    switch (dialog->try_recv(result)) {
    case RecvStatus::Empty: return std::nullopt;
    case RecvStatus::Disconnected:
        dialog.reset();
        return native_file_dialog::FileDialogResult{native_file_dialog::Error{"The file dialog closed unexpectedly"}};
    case RecvStatus::Message: break;
    }
    dialog.reset();
    return result;
}

// A decode's result once its worker has sent it; `lost` when the worker is gone.
template <class T>
std::optional<T> poll_decode(std::optional<Receiver<T>>& decode, T lost) {
    // Works like poll. Because a lost worker still yields a value, take_picture or take_import
    // runs and lowers its flag; otherwise the panel would stay busy.
    if (!decode) return std::nullopt;
    T result;
    switch (decode->try_recv(result)) {
    case RecvStatus::Empty: return std::nullopt;
    case RecvStatus::Disconnected: result = std::move(lost); break;
    case RecvStatus::Message: break;
    }
    decode.reset();
    return result;
}

void export_entry(GameState& gs, std::uint32_t id) {
    SkinLook& look = gs.players.skins;
    const SkinEntry* e = look.wardrobe.find(id);
    if (!e) return;
    // A skin without pixels is exported as the default figure, the same one its thumbnail shows.
    auto png = cosmetics::encode_skin_png(e->rgba ? *e->rgba : texture_gen::default_skin_rgba());
    if (!png) {
        look.panel.status = menu::SkinStatusMessage{png.error()};
        return;
    }
    if (look.save_dialog) return;  // one export at a time
    look.save_dialog = native_file_dialog::spawn_dialog(
        native_file_dialog::SaveSkin{menu::export_skin_filename(e->name), std::move(*png)});
}

// Fills in the cells that run_panel has just built. Their ids must come from this wardrobe, since
// the entry found for each one is used without a null check.
void draw_thumbnails(GameState& gs, std::vector<menu::WardrobeCell>& cards) {
    if (!gs.renderer) return;
    for (menu::WardrobeCell& cell : cards) {
        const SkinEntry* e = gs.players.skins.wardrobe.find(cell.id);
        const auto pixels = e->rgba ? *e->rgba : texture_gen::default_skin_rgba();
        PlayerState figure{};
        figure.health = 20.0f;
        figure.yaw = -1.5707964f;  // facing the portrait camera
        const AvatarVertices v = build_player_avatar_vertices_with(figure, 0, 7, gs.sim.registry, {}, 0.0f, 1.0f);
        const unsigned handle = gs.renderer->render_skin_thumbnail(cell.id, pixels, skin_stamp(*e), v.skin);
        // The handle is a number, widened to pointer size to fit the cell's void* field; it is not
        // an address to read from.
        cell.thumbnail = reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle));
    }
}

}  // namespace

// The order matters: drops come first, so an answer to abandoned work is not taken, then new
// requests and polls, whose results may still add to done, and last the save, the redraw and the
// move to the Workshop.
void act_on(GameState& gs, const menu::SkinPanelAction& action) {
    SkinLook& look = gs.players.skins;
    Outcome done = carry_out(look.wardrobe, look.panel, action, wall_now());
    WorkerPool& pool = look.pool ? *look.pool : picture_worker_pool();
    if (done.drop_picture_dialog) {
        look.picture_dialog.reset();
        look.picture_decode.reset();
    }
    if (done.drop_import) {
        look.import.reset();
        look.import_decode.reset();
        look.refreshing.reset();
    }
    if (done.import_name) start_import(look, std::move(*done.import_name), mc_import::services_from_settings());
    if (done.refresh) start_refresh(look, *done.refresh, mc_import::services_from_settings(), wall_now());
    // An answer passes through two receivers: the raw reply is taken here and sent to a worker,
    // and its decoded skin is picked up below, in this call or a later one.
    if (auto answer = poll_import(look))
        look.import_decode = run_on<FetchedSkin>(pool, [answer = std::move(*answer)] { return read_skin(answer); });
    if (auto fetched = poll_decode(look.import_decode,
                                   FetchedSkin{mc_import::Failed{mc_import::McImportError::Unreachable}, std::nullopt}))
        take_import(look, *fetched, wall_now(), done);
    if (done.choose_png && !look.picture_dialog)
        look.picture_dialog = native_file_dialog::spawn_dialog(native_file_dialog::OpenSkin{});
    // Placed after take_import, because a re-check that brought new pixels also asks for its old
    // portrait to be forgotten.
    if (done.forget_thumbnail && gs.renderer) gs.renderer->forget_skin_thumbnail(*done.forget_thumbnail);
    if (done.export_id) export_entry(gs, *done.export_id);
    if (auto picked = poll(look.picture_dialog))
        look.picture_decode = run_on<PickedSkin>(pool, [picked = std::move(*picked)] { return read_picture(picked); });
    if (auto decoded = poll_decode(look.picture_decode,
                                   PickedSkin{native_file_dialog::Error{"The picture could not be read"}, std::nullopt}))
        take_picture(look, *decoded, wall_now(), done);
    if (auto saved = poll(look.save_dialog)) {
        if (std::holds_alternative<native_file_dialog::SkinSaved>(*saved)) look.export_help = true;
        else if (const auto* err = std::get_if<native_file_dialog::Error>(&*saved))
            look.panel.status = menu::SkinStatusMessage{err->message};
    }
    // Reached after all polls, so an action and an answer arriving in the same call share a single
    // write of the file.
    if (done.save) persist(gs.players.skins);
    if (done.worn_changed) apply_worn(gs);
    // pending is set before the move, as the paint session takes its pixels from there. Saving has
    // already happened, so a new blank skin is in the wardrobe by then.
    if (done.paint) {
        look.paint.pending = std::move(done.paint);
        skin_paint_frame::enter_workshop(gs);
    }
}

void run_panel(GameState& gs) {
    SkinLook& look = gs.players.skins;
    // A selection that is unset or names a deleted card falls back to the worn skin before
    // anything is drawn.
    if (!look.panel.selected || !look.wardrobe.find(*look.panel.selected)) look.panel.selected = look.wardrobe.equipped;
    age_notice(look.panel, wall_now());
    std::vector<menu::WardrobeCell> cards;
    cards.reserve(look.wardrobe.entries.size());
    for (const SkinEntry& e : look.wardrobe.entries)
        cards.push_back({e.name, e.mc_handle, nullptr, e.id, e.id == look.wardrobe.equipped});
    // Without a gui the function ends before act_on, so dialogs and requests are not polled in
    // that call.
    if (!gs.gui) return;
    draw_thumbnails(gs, cards);
    // act_on runs each time the panel is drawn, clicked or not; this is what keeps the polling
    // going.
    act_on(gs, menu::draw_skin_panel(*gs.gui, look.panel, cards));
    if (look.export_help && menu::draw_skin_export_help(*gs.gui)) look.export_help = false;
}

}  // namespace morvatel::skin_look
