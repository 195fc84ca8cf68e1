// The lobby: its state, its dialogs, the one action it hands back each frame,
// and the rules behind its texts and layout.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/channel.hpp"
#include "mailbox/mailbox.hpp"
#include "net/my_servers.hpp"
#include "net/update_check.hpp"
#include "save/native_file_dialog.hpp"
#include "save/worlds_folder.hpp"
#include "scenario/scenario_def.hpp"
#include "scenario/trial_bests.hpp"

namespace morvatel {

class GuiIntegration;

enum class SpawnPref : std::uint8_t {
    Default, NearVillage, FarFromVillages, InPlains, InForest, InMountains, InDesert, OnBeach, AtOrigin
};
inline constexpr std::uint32_t SPAWN_PREF_COUNT = 9;
std::string_view spawn_pref_label(SpawnPref pref);

// Dialogs carry the world's folder, not its place in the list: the list is
// re-read under an open dialog.
struct NoDialog {};
struct CreateWorldDialog {
    std::string name;
    std::string seed;
    std::string world_type = "normal";
    std::string ground = "grass";
    std::string time = "cycle";
    bool creative = false;
    bool commands = true;
    bool cloud_save = false;
    bool mobs = true;
    std::uint8_t water_depth = 3;
    // Set when the world could not be written; the dialog stays open.
    std::optional<std::string> error;
};
struct EditWorldDialog {
    std::string name;
    std::string description;
    std::string folder;
};
struct DeleteWorldDialog {
    std::string confirm_text;
    std::string folder;
};
struct ForkWorldDialog {
    std::string folder;
};
struct JoinGameDialog {
    std::string address;
    // Characters typed before the address field first took the keyboard,
    // given to it when it does; none once it has.
    std::vector<std::uint32_t> early_keys;
    bool field_took_keys = false;
};
struct ConfirmWorkshopResetDialog {};
struct SignInDialog {
    std::string paste_link;
    bool show_paste = false;
};
using MenuDialog = std::variant<NoDialog, CreateWorldDialog, EditWorldDialog, DeleteWorldDialog, ForkWorldDialog,
                                JoinGameDialog, ConfirmWorkshopResetDialog, SignInDialog>;

inline constexpr std::string_view DEFAULT_JOIN_ADDRESS = "192.168.1.10:7700";

namespace menu_action {
struct None {};
struct PlayWorld {
    std::string folder;
    SpawnPref spawn = SpawnPref::Default;
};
struct Refresh {};
struct HostWorld {
    std::string folder;
};
struct JoinServer {
    std::string address;
};
struct EnterWorkshop {};
struct ResetWorkshop {};
struct StartScenario {
    ScenarioDef def;
};
// Another player's design, handed over to be adopted in the next world.
struct AdoptSkin {
    std::vector<std::uint8_t> design;
};
struct ShareGhost {
    std::string trial_id;
};
struct ImportGhost {};
// The player chose "Sign out": forget the stored sign-in and the owner key.
struct SignOut {};
}  // namespace menu_action

using MenuAction = std::variant<menu_action::None, menu_action::PlayWorld, menu_action::Refresh, menu_action::HostWorld,
                                menu_action::JoinServer, menu_action::EnterWorkshop, menu_action::ResetWorkshop,
                                menu_action::StartScenario, menu_action::AdoptSkin, menu_action::ShareGhost,
                                menu_action::ImportGhost, menu_action::SignOut>;

// A world whose save could not be read when it was opened, and why.
struct UnopenedWorld {
    std::string folder;
    std::string reason;
};

struct MenuState {
    std::vector<save::WorldEntry> worlds;
    // The selected card, by folder.
    std::optional<std::string> selected_world;
    MenuDialog dialog;
    std::optional<std::string> status;
    // Its card says why until the lobby is left.
    std::optional<UnopenedWorld> unopened;
    // A status line that goes by itself: its text and when it goes.
    std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> status_expiry;
    std::optional<Receiver<native_file_dialog::FileDialogResult>> file_dialog;
    SpawnPref spawn_pref = SpawnPref::Default;
    // The joined servers the My Servers column lists.
    MyServers my_servers;
    std::string stash_browse;
    std::optional<std::string> stash_status;
    std::string feedback_text;
    bool feedback_kind = false;
    std::optional<std::string> feedback_status;
    // The mailbox as the feedback column last read it, and when.
    native_mailbox::MailboxView mailbox_view;
    std::optional<std::chrono::steady_clock::time_point> mailbox_read_at;
    // The Trials column's open row and the trial whose briefing shows, by id.
    std::optional<std::string> trials_selected;
    std::optional<std::string> trial_info;
    // The trial records the column shows, read again when the file changes.
    std::filesystem::path profile_dir = "profile";
    TrialBests trial_bests;
    std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> trial_bests_stamp;
    bool trial_bests_read = false;
    // The narrow layout's Trials strip, closed at first.
    bool trials_strip_open = false;
    bool my_servers_strip_open = false;
    // Kept damaged records whose notice the player dismissed, as "<folder>/<name>";
    // read from the profile on first need.
    std::optional<std::set<std::string>> dismissed_kept;
    // Who is signed in (an npub, or hex when it cannot be encoded); none for a guest.
    std::optional<std::string> signed_in;

    // signed_in: the owner key's npub when an identity is cached.
    static MenuState create(std::optional<std::string> signed_in = std::nullopt);
    void refresh();
    // Replaces the list and keeps the selection only while its folder is listed.
    void relist();
    const save::WorldEntry* find(std::string_view folder) const;
};

enum class CardAction : std::uint8_t {
    None, Select, Open, Play, Host, Edit, Fork, ToggleStash, Delete, Export, ExportToFolder, DismissKept
};

namespace menu {

inline constexpr std::string_view VERSION = "0.2.18";

struct LobbyColumns {
    bool feedback = false, stash = false, my_servers = false, trials = false, trials_strip = false;
    bool my_servers_strip = false;
};
LobbyColumns lobby_columns(float width);
int grid_columns(float width);

// The version line's text; a newer version adds a link drawn beside it.
std::string version_line(const update_check::UpdateState& state);
std::string newer_version_link(std::string_view newer);
std::string identity_line(const std::optional<std::string>& signed_in);
// The signed-in player's npub from the process-wide owner key; none for a guest.
std::optional<std::string> signed_in_npub();
struct SignButton {
    std::string_view label;
    std::string_view hover;
};
// The header's sign-in button: "Sign out" for a signed-in player, else "Sign in".
SignButton sign_button(bool signed_in);

std::string relative_time(std::int64_t seconds_ago);
std::string size_text(std::uint64_t bytes);
std::uint8_t publish_state(const WorldMeta& meta);

// Seed rules of the create dialog: empty keeps `random`, a u32 in decimal is
// itself, anything else is hashed.
std::uint32_t seed_from_text(std::string_view text, std::uint32_t random);
std::uint32_t fnv1a32(std::string_view text);
std::string create_world_name(std::string_view typed, std::size_t listed);
WorldMeta create_world_meta(const CreateWorldDialog& d, std::string_view name, std::uint32_t random_seed,
                            std::int64_t now);
bool delete_name_matches(std::string_view confirm_text, std::string_view display_name);

// The lobby's world operations; each returns the action for the frame.
MenuAction create_world(MenuState& state, CreateWorldDialog& dialog);
// Why the world of that card cannot be opened; empty when it can.
std::string_view unopenable_reason(const MenuState& state, const save::WorldEntry& entry);
MenuAction apply_card_action(MenuState& state, const save::WorldEntry& entry, CardAction action);
// What the card says of damaged records kept in the world's folder until the
// player dismisses it; empty when there is nothing to say.
std::string kept_damaged_notice(MenuState& state, const save::WorldEntry& entry);
MenuAction save_edit(MenuState& state, const EditWorldDialog& dialog);
MenuAction confirm_delete(MenuState& state, const DeleteWorldDialog& dialog);
MenuAction run_fork(MenuState& state, const ForkWorldDialog& dialog);
void export_to_folder(MenuState& state, std::string_view folder);
void take_file_dialog_result(MenuState& state);
// Clears a timed status line whose time is up; a line set since stays.
void expire_status(MenuState& state, std::chrono::steady_clock::time_point now);
void import_from_folder(MenuState& state);
std::vector<std::string> list_morworld_files(const std::filesystem::path& dir);

MenuAction draw_main_menu(GuiIntegration& gui, MenuState& state);

// My Servers: a key of up to 18 characters whole, else 12 + "…" + the last 4.
std::string short_npub(std::string_view key);
// Forgets a server: the file is read again first, so a join recorded since
// the lobby loaded its copy is kept.
void remove_my_server(MenuState& state, std::string_view operator_npub);
// `titled` false where a folded strip's own button already names the column.
void draw_my_servers_column(MenuState& state, MenuAction& action, bool titled = true);

// The Stash: the built-in games, and a browse field that only says why it
// cannot browse.
struct StashItem {
    std::string title;
    std::string author;
    ScenarioDef scenario;
};
inline constexpr std::string_view STASH_BROWSE_NOTICE =
    "Browsing another player's stash is not available in this build — the Morvatel Official games below work offline.";
std::vector<StashItem> official_stash_items();
std::string_view stash_badge(ScenarioKind kind);
void draw_stash_column(MenuState& state, MenuAction& action);
// One card; whether its "Play" was pressed.
bool draw_stash_item_card(const StashItem& item);

// "Tell the makers": Send queues the report through the mailbox like /bug and
// /idea; on failure the text stays and the status says why.
void send_feedback(MenuState& state);
std::string report_status_text(const native_mailbox::QueuedReport& report, bool makers_key_set);
void draw_feedback_panel(MenuState& state);
// One world card in the current layout cell; what the player used this frame.
// `trouble`: why the world could not be opened, empty when it could.
// `kept_notice`: what kept_damaged_notice says.
CardAction draw_world_card(const save::WorldEntry& entry, bool selected, bool file_dialog_pending, float width,
                           std::string_view trouble = {}, std::string_view kept_notice = {});
void draw_game_mode_badge(std::string_view mode);
void draw_publish_badge(std::uint8_t state);

}  // namespace menu
}  // namespace morvatel
