/*
 * Holds the rules and world operations behind the lobby, apart from its drawing. MenuState owns
 * the world list; dialogs and the selection know a world by its folder, so the list may be re-read
 * at any time and find looks the folder up again. A card's choice goes through apply_card_action,
 * which changes the state, opens a dialog or hands an action back to the frame's caller. Results
 * of the file picker arrive over a receiver that take_file_dialog_result polls, and expire_status
 * clears its timed messages.
 */
#include "ui/menu.hpp"
#include "ui/trials_column.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/files.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "identity/varnet/native_signer.hpp"
#include "save/native_world_io.hpp"
#include "save/save.hpp"
#include "save/world_archive.hpp"

namespace morvatel {

namespace fs = std::filesystem;

// Labels stand in the order of SpawnPref, so a new value needs its label at the same place and a
// higher SPAWN_PREF_COUNT. The modulo keeps the index inside the table: 9 % 9 gives 0.
std::string_view spawn_pref_label(SpawnPref pref) {
    static constexpr std::string_view LABELS[] = {
        "Default (saved position)", "Near a village", "Wilderness (no village in cell)",
        "In open plains", "In a forest", "In the mountains", "In the desert", "On a beach", "At origin (0, 0)",
    };
    return LABELS[static_cast<std::size_t>(pref) % SPAWN_PREF_COUNT];
}

MenuState MenuState::create(std::optional<std::string> signed_in) {
    MenuState s;
    s.worlds = save::list_world_entries();
    s.my_servers = MyServers::load();
    s.signed_in = std::move(signed_in);
    return s;
}

void MenuState::refresh() {
    worlds = save::list_world_entries();
    selected_world.reset();
    dialog = NoDialog{};
}

void MenuState::relist() {
    worlds = save::list_world_entries();
    if (selected_world && !find(*selected_world)) selected_world.reset();
}

// Compares folder names exactly and returns null for a world no longer listed. The pointer goes
// into worlds and holds only until the list is replaced.
const save::WorldEntry* MenuState::find(std::string_view folder) const {
    for (const auto& w : worlds)
        if (w.folder == folder) return &w;
    return nullptr;
}

namespace menu {

namespace {
auto save_log() { return log::get("morvatel_engine::save"); }
}  // namespace

// The thresholds leave room for the fixed column widths in draw_main_menu. At 1360 the four
// columns take 272 + 300 + 264 + 248 = 1084 and the worlds keep 276; at 900 only 272 + 300 = 572
// are taken and 328 remain.
LobbyColumns lobby_columns(float width) {
    LobbyColumns c;
    c.feedback = width >= 900;
    c.trials = width >= 900;
    c.trials_strip = !c.trials;
    c.stash = width >= 1080;
    c.my_servers = width >= 1360;
    // Saved servers are how a player gets back to a game: a window too narrow
    // for their column folds them into a strip above the worlds instead.
    c.my_servers_strip = !c.my_servers;
    return c;
}

// n cards of 320 with gaps of 10 need 330n - 10, hence the added 10: a width of 650 gives 660 /
// 330 = 2, while 649 still gives 1. The lower clamp matters to draw_world_grid, which divides by
// the result.
int grid_columns(float width) {
    int n = static_cast<int>(std::floor((width + 10.0f) / 330.0f));
    return std::clamp(n, 1, 3);
}

std::string version_line(const update_check::UpdateState& state) {
    if (std::holds_alternative<update_check::Current>(state)) return fmt::format("Morvatel v{} (latest)", VERSION);
    if (std::holds_alternative<update_check::Ahead>(state)) return fmt::format("Morvatel v{} (dev)", VERSION);
    return fmt::format("Morvatel v{}", VERSION);
}

std::string newer_version_link(std::string_view newer) { return fmt::format("(v{} available)", newer); }

std::string identity_line(const std::optional<std::string>& signed_in) {
    if (!signed_in) return "👤 Playing as guest — Sign in so the servers you join know you by your key";
    // Cut on a character boundary: keys are ASCII, but be safe.
    std::string head = signed_in->substr(0, 24);
    return "👤 " + head;
}

std::optional<std::string> signed_in_npub() {
    return varnet::current_owner_pubkey().transform([](const std::string& hex) { return varnet::npub_of(hex); });
}

SignButton sign_button(bool signed_in) {
    if (signed_in) return {"Sign out", "Forget this device's Varnet sign-in"};
    return {"Sign in", "Sign in with Varnet — scan a QR with your phone"};
}

// Tests rising limits, so their order matters. The divisions drop the remainder: 7199 s is "1 hour
// ago", 7200 s is 7200 / 3600 = 2 hours. A month counts as 30 days. A time ahead of the clock
// counts as "Just now".
std::string relative_time(std::int64_t s) {
    if (s < 0) s = 0;
    if (s < 60) return "Just now";
    if (s < 120) return "1 minute ago";
    if (s < 3600) return fmt::format("{} minutes ago", s / 60);
    if (s < 7200) return "1 hour ago";
    if (s < 86400) return fmt::format("{} hours ago", s / 3600);
    if (s < 172800) return "Yesterday";
    if (s < 604800) return fmt::format("{} days ago", s / 86400);
    if (s < 1209600) return "1 week ago";
    if (s < 2592000) return fmt::format("{} weeks ago", s / 604800);
    if (s < 5184000) return "1 month ago";
    return fmt::format("{} months ago", s / 2592000);
}

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    if (bytes < 1048576) return fmt::format("{:.0f} KB", static_cast<double>(bytes) / 1024.0);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

// 0 means not published, 1 that the published version is the current one, 2 that they differ.
// draw_publish_badge reads the same numbers.
std::uint8_t publish_state(const WorldMeta& meta) {
    if (!meta.published_to) return 0;
    return meta.published_to->last_published_version == meta.version ? 1 : 2;
}

// FNV-1a: XOR first, then multiply, wrapping modulo 2^32. Bytes are read as unsigned so that those
// above 127 are not sign-extended. A change here gives another seed for the same typed text.
std::uint32_t fnv1a32(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// "+12345" and "12345" both give 12345; "-5", "oak" and 4294967296, one more than fits, are
// hashed. The hash takes the trimmed text with its sign, not the digits alone.
std::uint32_t seed_from_text(std::string_view text, std::uint32_t random) {
    std::string_view t = trim(text);
    if (t.empty()) return random;
    std::string_view digits = t;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // all_of is true for an empty range, so a lone "+" needs the separate empty test.
    bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (all_digits) {
        std::uint32_t v = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec == std::errc{} && p == digits.data() + digits.size()) return v;
    }
    return fnv1a32(t);
}

// A blank name becomes the list length plus one: with 3 worlds listed, "New World 4".
std::string create_world_name(std::string_view typed, std::size_t listed) {
    if (trim(typed).empty()) return fmt::format("New World {}", listed + 1);
    return std::string(typed);
}

WorldMeta create_world_meta(const CreateWorldDialog& d, std::string_view name, std::uint32_t random_seed,
                            std::int64_t now) {
    WorldMeta m = WorldMeta::create_at(name, now, random_seed);
    m.seed = seed_from_text(d.seed, random_seed);
    if (d.creative) m.mark_creative();
    m.commands_enabled = d.commands;
    m.cloud_save = d.cloud_save;
    m.world_type = d.world_type;
    m.ground = d.ground;
    m.water_depth = d.water_depth;
    m.mobs_enabled = d.mobs;
    m.time_lock = d.time;
    m.keep_inventory = d.world_type == "flat";
    // Reads the finished game mode from m, so it must stay below create_at and mark_creative. A
    // flat world leaves it off.
    m.tavrik_enabled = (d.world_type == "normal" || d.world_type == "testlab") &&
                       (m.game_mode == "survival" || m.game_mode == "creative");
    return m;
}

// Only the typed side is trimmed, and case counts: "Oak " matches "Oak", "oak" does not.
bool delete_name_matches(std::string_view confirm_text, std::string_view display_name) {
    return trim(confirm_text) == display_name;
}

// Enters the world only once its meta is on disk. The error goes into dialog, the caller's copy,
// which draw_main_menu writes back while the create dialog is still open.
MenuAction create_world(MenuState& state, CreateWorldDialog& dialog) {
    std::string name = create_world_name(dialog.name, state.worlds.size());
    std::string folder = save::sanitize_folder_name(name);
    WorldMeta meta = create_world_meta(dialog, name, save::gen_random_seed(), save::unix_now());
    save_log()->info("[mor-cloud] create '{}': cloud_save={}", folder, meta.cloud_save);
    if (auto ok = save::save_world_meta(folder, meta); !ok) {
        // Starting a world without its rules on disk would make a different world
        // on the next visit; the player sees why and can try again.
        save_log()->error("Failed to save world meta: {}", ok.error());
        dialog.error = fmt::format("Could not create the world: {}", ok.error());
        return menu_action::None{};
    }
    state.dialog = NoDialog{};
    return menu_action::PlayWorld{folder, state.spawn_pref};
}

// The entry's own reason comes before the one kept from a failed opening. The view points into
// entry or state and is good only until they change.
std::string_view unopenable_reason(const MenuState& state, const save::WorldEntry& entry) {
    if (!entry.unopenable.empty()) return entry.unopenable;
    if (state.unopened && state.unopened->folder == entry.folder) return state.unopened->reason;
    return {};
}

namespace {

// The kept damaged records whose notice was dismissed, one "<folder>/<name>" a line.
constexpr std::string_view DISMISSED_KEPT_FILE = "dismissed_kept_copies.txt";
constexpr std::uint64_t DISMISSED_KEPT_MAX_BYTES = 1 << 20;

std::set<std::string>& dismissed_kept(MenuState& state) {
    if (state.dismissed_kept) return *state.dismissed_kept;
    // The set exists before the file is read, so a missing file leaves it empty and is not tried
    // again for each card and frame.
    state.dismissed_kept.emplace();
    if (auto text = read_text_file(state.profile_dir / DISMISSED_KEPT_FILE, DISMISSED_KEPT_MAX_BYTES)) {
        std::string_view rest = *text;
        while (!rest.empty()) {
            // Without a last newline find gives npos, and min turns it into the end of the text.
            // For a/x and b/y with one newline between, end is 3 and four characters go, then end
            // is 3 again and min(4, 3) clears the rest.
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            if (end > 0) state.dismissed_kept->emplace(rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return *state.dismissed_kept;
}

// Notes all kept copies of this world as dismissed and rewrites the whole file. The slash in the
// erased prefix keeps "Oak" from also clearing "Oak 2/...".
void dismiss_kept(MenuState& state, const save::WorldEntry& entry) {
    auto& dismissed = dismissed_kept(state);
    // Copies since removed from the folder are forgotten with the new ones noted.
    std::erase_if(dismissed, [&](const std::string& d) { return d.starts_with(entry.folder + "/"); });
    for (const auto& name : entry.kept_damaged) dismissed.insert(entry.folder + "/" + name);
    std::string text;
    for (const auto& d : dismissed) text += d + "\n";
    std::error_code ec;
    fs::create_directories(state.profile_dir, ec);
    if (auto ok = write_file_atomic(state.profile_dir / DISMISSED_KEPT_FILE, text); !ok)
        save_log()->error("Failed to remember the dismissed notice: {}", ok.error());
}

}  // namespace

// state is not const because the first call may load the dismissed names. Two dismissed copies and
// one new one give the singular text.
std::string kept_damaged_notice(MenuState& state, const save::WorldEntry& entry) {
    // While its record is damaged or refused, the card says so instead.
    if (entry.kept_damaged.empty() || !entry.starts_afresh.empty() || !entry.unopenable.empty()) return {};
    const auto& dismissed = dismissed_kept(state);
    std::vector<std::string> shown;
    for (const auto& name : entry.kept_damaged)
        if (!dismissed.contains(entry.folder + "/" + name)) shown.push_back(name);
    if (shown.empty()) return {};
    if (shown.size() == 1)
        return fmt::format("Its save file was damaged; the damaged copy is kept in its folder as {}.", shown[0]);
    return fmt::format("Its save file was damaged {} times; the damaged copies are kept in its folder as {}.",
                       shown.size(), fmt::join(shown, ", "));
}

MenuAction apply_card_action(MenuState& state, const save::WorldEntry& entry, CardAction action) {
    switch (action) {
    case CardAction::None: break;
    case CardAction::Select: state.selected_world = entry.folder; break;
    case CardAction::Open:
    case CardAction::Play:
        // Checked here as well as on the card, because draw_world_card can report Open whatever
        // its trouble text says.
        if (!unopenable_reason(state, entry).empty()) break;
        return menu_action::PlayWorld{entry.folder, state.spawn_pref};
    case CardAction::Host:
        if (!unopenable_reason(state, entry).empty()) break;
        return menu_action::HostWorld{entry.folder};
    case CardAction::Edit:
        state.dialog = EditWorldDialog{entry.meta.display_name, entry.meta.description, entry.folder};
        break;
    case CardAction::Fork: state.dialog = ForkWorldDialog{entry.folder}; break;
    case CardAction::Delete: state.dialog = DeleteWorldDialog{"", entry.folder}; break;
    case CardAction::ToggleStash: {
        // entry may be a copy, as from draw_world_grid, so the flag is flipped in the list itself,
        // where the next frame's card reads it.
        for (auto& w : state.worlds) {
            if (w.folder != entry.folder) continue;
            w.meta.cloud_save = !w.meta.cloud_save;
            if (auto ok = save::save_world_meta(w.folder, w.meta); !ok)
                save_log()->error("Failed to persist Stash toggle: {}", ok.error());
            break;
        }
        break;
    }
    case CardAction::Export: {
        if (state.file_dialog) break;
        auto bytes = native_world_io::export_world_native(entry.folder);
        if (!bytes) {
            state.status = fmt::format("Export failed: {}", bytes.error());
            break;
        }
        state.status = "Opening the file picker…";
        state.file_dialog = native_file_dialog::spawn_dialog(
            native_file_dialog::SaveWorld{fmt::format("{}.morworld", entry.folder), std::move(*bytes)});
        break;
    }
    case CardAction::ExportToFolder: export_to_folder(state, entry.folder); break;
    case CardAction::DismissKept: dismiss_kept(state, entry); break;
    }
    return menu_action::None{};
}

// The relative folder is the one import_from_folder scans. Each way out sets the status line, and
// the archive is packed first, so a failed export creates no folder.
void export_to_folder(MenuState& state, std::string_view folder) {
    auto bytes = native_world_io::export_world_native(folder);
    if (!bytes) {
        state.status = fmt::format("Export failed: {}", bytes.error());
        return;
    }
    std::error_code ec;
    fs::create_directories("world-transfer", ec);
    if (ec) {
        state.status = fmt::format("Export failed (mkdir): {}", ec.message());
        return;
    }
    std::string path = fmt::format("world-transfer/{}.morworld", folder);
    if (auto ok = write_file_atomic(path, std::span<const std::uint8_t>(*bytes)); !ok) {
        state.status = fmt::format("Export failed (write): {}", ok.error());
        return;
    }
    state.status = fmt::format("Exported to the world-transfer folder: {}", path);
}

// Works on a copy of the whole meta, so the fields the dialog does not show are written back
// unchanged. The folder keeps its name. The list entry is not touched, hence Refresh.
MenuAction save_edit(MenuState& state, const EditWorldDialog& dialog) {
    if (const auto* w = state.find(dialog.folder)) {
        WorldMeta meta = w->meta;
        meta.display_name = dialog.name;
        meta.description = dialog.description;
        if (auto ok = save::save_world_meta(dialog.folder, meta); !ok)
            save_log()->error("Failed to save meta: {}", ok.error());
    }
    state.dialog = NoDialog{};
    return menu_action::Refresh{};
}

// dialog must not live in state.dialog: the first line replaces that content and dialog.folder is
// read after it. A world no longer listed is left alone.
MenuAction confirm_delete(MenuState& state, const DeleteWorldDialog& dialog) {
    state.dialog = NoDialog{};
    if (!state.find(dialog.folder)) return menu_action::None{};
    if (auto ok = save::delete_world(dialog.folder); !ok) save_log()->error("Delete failed: {}", ok.error());
    return menu_action::Refresh{};
}

// Has no window of its own: draw_main_menu calls it in the first frame that finds a
// ForkWorldDialog. The dialog closes and Refresh is returned whether or not the fork worked.
MenuAction run_fork(MenuState& state, const ForkWorldDialog& dialog) {
    if (const auto* w = state.find(dialog.folder)) {
        auto r = save::fork_world(w->folder, w->meta.display_name);
        if (r) save_log()->info("Fork complete");
        else save_log()->error("Fork failed: {}", r.error());
    }
    state.dialog = NoDialog{};
    return menu_action::Refresh{};
}

void take_file_dialog_result(MenuState& state) {
    if (!state.file_dialog) return;
    native_file_dialog::FileDialogResult result;
    switch (state.file_dialog->try_recv(result)) {
    case RecvStatus::Empty: return;
    case RecvStatus::Disconnected: state.file_dialog.reset(); return;
    case RecvStatus::Message: break;
    }
    // Dropping the receiver allows the next picker; the import and export buttons are disabled
    // while it is held.
    state.file_dialog.reset();
    namespace fd = native_file_dialog;
    // Stores the same text in the status and beside its end time, so expire_status can tell
    // whether the line was replaced since. The copy must come before the move, which gives text
    // away.
    auto show_for = [&state](std::string text, double seconds) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds));
        state.status_expiry.emplace(text, until);
        state.status = std::move(text);
    };
    if (auto* saved = std::get_if<fd::WorldSaved>(&result)) {
        state.status = fmt::format("Saved to {}", saved->path);
    } else if (auto* opened = std::get_if<fd::WorldOpened>(&result)) {
        auto folder = native_world_io::import_world_native(opened->bytes);
        if (folder) {
            state.status = fmt::format("Imported '{}' from the file you picked", *folder);
            state.worlds = save::list_world_entries();
            state.selected_world.reset();
        } else {
            state.status = fmt::format("Import failed: {}", folder.error());
        }
    } else if (auto* ghost = std::get_if<fd::GhostOpened>(&result)) {
        menu::GhostImport imported = menu::import_ghost_file(state.profile_dir, ghost->bytes);
        show_for(imported.text, imported.seconds);
    } else if (auto* ghost_saved = std::get_if<fd::GhostSaved>(&result)) {
        show_for(fmt::format("Ghost saved \u2014 send it to a friend! ({})", ghost_saved->path), 6.0);
    } else if (std::holds_alternative<fd::Cancelled>(result)) {
        state.status = "Cancelled";
    } else if (auto* err = std::get_if<fd::Error>(&result)) {
        show_for(fmt::format("Save/open failed: {}", err->message), 5.0);
    }
}

// The bindings refer into status_expiry, so each branch resets it last. A message set for 5
// seconds goes in the first frame at or past that time; a status that differs by then only loses
// the timer.
void expire_status(MenuState& state, std::chrono::steady_clock::time_point now) {
    if (!state.status_expiry) return;
    const auto& [text, until] = *state.status_expiry;
    if (state.status != text) {
        state.status_expiry.reset();
    } else if (now >= until) {
        state.status.reset();
        state.status_expiry.reset();
    }
}

// Looks at the folder itself, not below it, and in no fixed order. A missing folder sets ec, so
// the loop does not start and the list is empty.
std::vector<std::string> list_morworld_files(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::string name = p.filename().string();
        // ".morworld" has 9 characters, so a file named only that is passed over.
        if (name.size() <= 9 || !name.ends_with(".morworld")) continue;
        out.push_back(p.string());
    }
    return out;
}

// A file that fails is noted and the next is tried: two good files and a bad one give the mixed
// text with 2 imported. The files stay where they are, so a second scan tries them again.
void import_from_folder(MenuState& state) {
    auto files = list_morworld_files("world-transfer");
    std::string text;
    if (files.empty()) {
        text = "No .morworld files in world-transfer/";
    } else {
        std::vector<std::string> imported, errors;
        for (const auto& path : files) {
            auto bytes = read_file(path, world_archive::MAX_ARCHIVE_BYTES);
            if (!bytes) {
                errors.push_back(fmt::format("{}: read error — {}", path, bytes.error()));
                continue;
            }
            auto folder = native_world_io::import_world_native(*bytes);
            if (folder) imported.push_back(*folder);
            else errors.push_back(fmt::format("{}: {}", path, folder.error()));
        }
        if (!imported.empty() && !errors.empty())
            text = fmt::format("Scanned world-transfer/ — imported {}: {}. Errors: {}", imported.size(),
                               fmt::join(imported, ", "), fmt::join(errors, "; "));
        else if (!errors.empty())
            text = fmt::format("Import failed: {}", fmt::join(errors, "; "));
        else
            text = fmt::format("Scanned world-transfer/ — imported {} world(s): {}", imported.size(),
                               fmt::join(imported, ", "));
    }
    state.relist();
    state.status = text;
}

}  // namespace menu
}  // namespace morvatel
