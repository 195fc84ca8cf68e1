// Replays a fuzz target's corpus with the ordinary compiler, so every input
// that ever found a fault stays a test:  morvatel_fuzz_replay <target> <dir>...
// With --write-seeds <corpus root> it writes every target's seeds instead.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_target.hpp"

namespace morvatel::fuzz {
namespace {

// Built on first use, because the registrations in other source files run during static
// initialisation, in no set order between files; a plain global map might not exist yet.
// std::less<> lets a lookup take a string_view without making a string.
std::map<std::string, TargetFn, std::less<>>& targets() {
    static std::map<std::string, TargetFn, std::less<>> all;
    return all;
}

std::map<std::string, SeedsFn, std::less<>>& seed_makers() {
    static std::map<std::string, SeedsFn, std::less<>> all;
    return all;
}

}  // namespace

// emplace keeps the first entry when a name is registered twice. The type of the function pointer
// picks between the two constructors, so a target and its seeds can share one name.
Registration::Registration(std::string_view name, TargetFn fn) { targets().emplace(name, fn); }
Registration::Registration(std::string_view name, SeedsFn fn) { seed_makers().emplace(name, fn); }

// Seeds keep their names, so writing them again only replaces what changed.
int write_seeds(const std::filesystem::path& root) {
    for (const auto& [name, make] : seed_makers()) {
        auto dir = root / name;
        std::filesystem::create_directories(dir);
        auto seeds = make();
        for (const auto& [file, bytes] : seeds) {
            std::ofstream out(dir / ("seed_" + file), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out) {
                std::fprintf(stderr, "%s: cannot write\n", (dir / file).c_str());
                return 1;
            }
        }
        std::printf("%s: %zu seeds\n", name.c_str(), seeds.size());
    }
    return 0;
}

}  // namespace morvatel::fuzz

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    auto& all = morvatel::fuzz::targets();
    // Taken only with exactly one folder after the flag; with more arguments, --write-seeds is
    // looked up as a target name and refused unless one is registered under it.
    if (argc == 3 && std::string_view(argv[1]) == "--write-seeds") return morvatel::fuzz::write_seeds(argv[2]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <target> <corpus folder or file>...\n       %s --write-seeds <corpus root>\ntargets:",
                     argv[0], argv[0]);
        for (const auto& [name, fn] : all) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    auto it = all.find(std::string_view(argv[1]));
    if (it == all.end()) {
        std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        fs::path p(argv[i]);
        if (fs::is_directory(p)) {
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else if (fs::is_regular_file(p)) {
            inputs.push_back(p);
        } else {
            std::fprintf(stderr, "%s: no such corpus\n", argv[i]);
            return 2;
        }
    }
    // Directory iteration has no set order, so sorting replays the same files in the same order
    // each time.
    std::sort(inputs.begin(), inputs.end());
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Named before the call, on unbuffered stderr, so that when a target traps the last line
        // shows which input did it.
        std::fprintf(stderr, "%s\n", path.filename().c_str());
        // The return value is ignored: a target reports a fault by stopping the process, as with
        // __builtin_trap.
        it->second(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%s: %zu inputs replayed\n", argv[1], inputs.size());
    // Finding no inputs counts as failure, so an emptied corpus folder cannot pass as a successful
    // replay.
    return inputs.empty() ? 1 : 0;
}
