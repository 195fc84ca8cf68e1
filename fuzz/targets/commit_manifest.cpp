// The manifest of an interrupted save, read from a world folder before the
// folder is loaded or saved: a folder from someone else may carry any text.
#include "save/save_commit.hpp"

#include "fuzz_target.hpp"
#include "scratch_folder.hpp"

MORVATEL_FUZZ_TARGET(commit_manifest) {
    auto manifest = morvatel::save::parse_manifest(morvatel::fuzz::as_text(data, size));
    if (!manifest) return 0;
    // Whatever is applied stays inside the save's own files.
    for (const auto& [index, name] : manifest->puts)
        if (!morvatel::save::committable_name(name)) __builtin_trap();
    for (const auto& name : manifest->removals)
        if (!morvatel::save::committable_name(name)) __builtin_trap();
    return 0;
}

namespace {

// The manifest a commit writes, taken at its point of no return.
morvatel::fuzz::Bytes manifest_of(std::span<const morvatel::save::StagedFile> files,
                                  std::span<const std::string> removals) {
    namespace fs = std::filesystem;
    const fs::path root = morvatel::fuzz::fresh_folder("commit-seed");
    morvatel::fuzz::Bytes taken;
    morvatel::save::set_commit_hook([&](const fs::path& p) {
        if (taken.empty() && p.filename() == "manifest")
            taken = morvatel::fuzz::bytes_of(morvatel::fuzz::read_text(p.parent_path() / "manifest.tmp"));
    });
    (void)morvatel::save::commit_files(root, files, removals);
    morvatel::save::set_commit_hook({});
    return taken;
}

}  // namespace

MORVATEL_FUZZ_SEEDS(commit_manifest) {
    using morvatel::save::StagedFile;
    const std::uint8_t byte = 1;
    const std::span<const std::uint8_t> one(&byte, 1);
    const StagedFile save[] = {{"world.dat", one}, {"world_meta.json", one}, {"chunks/0_4_-1.chunk", one},
                               {"autosave/world.dat", one}};
    const std::string removed[] = {"chunks/3_0_7.chunk", "exhibits.json"};
    return {{"save", manifest_of(save, {})},
            {"save_and_remove", manifest_of(save, removed)},
            {"remove_only", manifest_of({}, removed)}};
}
