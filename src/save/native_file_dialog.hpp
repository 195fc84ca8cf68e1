// The desktop's own open and save dialogs, run on worker threads so the frame
// never waits for the player or the disk.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/channel.hpp"

namespace morvatel::native_file_dialog {

struct SaveWorld { std::string file_name; std::vector<std::uint8_t> bytes; };
struct OpenWorld {};
struct OpenSkin {};
struct SaveSkin { std::string file_name; std::vector<std::uint8_t> bytes; };
struct OpenGhost {};
struct SaveGhost { std::string file_name; std::vector<std::uint8_t> bytes; };
using FileDialogRequest = std::variant<SaveWorld, OpenWorld, OpenSkin, SaveSkin, OpenGhost, SaveGhost>;

struct WorldSaved { std::string path; };
struct WorldOpened { std::vector<std::uint8_t> bytes; };
struct SkinOpened { std::vector<std::uint8_t> bytes; };
struct SkinSaved { std::string path; };
struct GhostOpened { std::vector<std::uint8_t> bytes; };
struct GhostSaved { std::string path; };
struct Cancelled {};
struct Error { std::string message; };
using FileDialogResult =
    std::variant<WorldSaved, WorldOpened, SkinOpened, SkinSaved, GhostOpened, GhostSaved, Cancelled, Error>;

// Largest file each kind of open reads.
inline constexpr std::uint64_t MAX_WORLD_FILE = 268435456;
inline constexpr std::uint64_t MAX_SKIN_FILE = 4194304;
inline constexpr std::uint64_t MAX_GHOST_FILE = 16777216;

// What the dialog program answered: a path, or nothing when the player closed it.
struct Picked {
    bool chosen = false;
    std::string path;
    std::string error;  // the program could not be run
};
// Shows the dialog; replaceable so the file work can be driven without a desktop.
using Picker = Picked (*)(bool save, const std::string& filter_label, const std::string& extension,
                          const std::string& proposed_name);

Picked run_desktop_picker(bool save, const std::string& filter_label, const std::string& extension,
                          const std::string& proposed_name);

FileDialogResult run_dialog(FileDialogRequest request, Picker picker = run_desktop_picker);
Receiver<FileDialogResult> spawn_dialog(FileDialogRequest request, Picker picker = run_desktop_picker);

}  // namespace morvatel::native_file_dialog
