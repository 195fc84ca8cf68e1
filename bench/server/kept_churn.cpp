// What a stranger's signed churn costs the disk: a world with N signed-in
// players known beside it, and one stranger who signs in with a fresh key,
// stays a second and leaves, for S seconds, a save at every leave as the
// dedicated server makes them (one a second at most). Reports the bytes
// written to the players' files, and how often each was written whole.
//
//   morvatel-kept-churn [known=100000] [seconds=120] [holding|empty] [keep]
//
// Known records hold a few stacks and sats by default, so each stranger's
// record is the least missed and goes at the next leave; "empty" records
// hold nothing and are older, so each stranger's stays and pushes one out.
// With "keep" the world's folder stays, for a dedicated server to be started
// on it (as world "churn") and measured from outside.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/process_settings.hpp"
#include "nostr/keys.hpp"
#include "save/save.hpp"
#include "server/server.hpp"
#include "server/world_io.hpp"

using namespace morvatel;

namespace {

// Records as players leave them: a few stacks held, some sats; valid keys.
std::vector<KeptPlayer> known_records(std::size_t n, std::mt19937_64& random, bool empty) {
    std::vector<KeptPlayer> out;
    out.reserve(n);
    while (out.size() < n) {
        std::array<std::uint8_t, 32> x;
        for (auto& b : x) b = static_cast<std::uint8_t>(random());
        std::string key = hex_encode(x);
        if (!is_player_key(key)) continue;
        KeptPlayer k{std::move(key), {}, out.size() % 3 == 0 ? 0u : 100u + out.size()};
        if (empty) {
            k.sats_tally = 0;
            out.push_back(std::move(k));
            continue;
        }
        k.record.x = static_cast<float>(out.size() % 1000), k.record.y = 70.0f, k.record.z = 0.5f;
        k.record.inventory.assign(36, SavedSlot::empty());
        for (std::size_t i = 0; i < 4; ++i) k.record.inventory[i] = SavedSlot::block(static_cast<std::uint16_t>(1 + i), 16);
        k.deeds = {600 * TICKS_PER_SECOND, 30, 80};
        out.push_back(std::move(k));
    }
    return out;
}

// Bytes written to one file since it was last looked at: the whole of a new
// file (a commit moves a fresh one in), the growth of one added to.
struct Watched {
    std::filesystem::path path;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t written = 0;
    std::size_t wholes = 0;
    std::uint64_t largest = 0;

    void look() {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            inode = 0, size = 0;
            return;
        }
        const auto now = static_cast<std::uint64_t>(st.st_size);
        if (st.st_ino != inode) {
            written += now;
            ++wholes;
        } else if (now > size) {
            written += now - size;
        } else if (now < size) {
            written += now;  // cut and written again
        }
        inode = st.st_ino, size = now;
        largest = std::max(largest, now);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t known = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
    const bool empty = argc > 3 && std::string_view(argv[3]) == "empty";
    const bool keep = argc > 4 && std::string_view(argv[4]) == "keep";
    auto dir = std::filesystem::temp_directory_path() / ("morvatel-kept-churn-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("MORVATEL_WORLDS_DIR", dir.c_str(), 1);
    set_process_settings(settings_from_environment());
    {
        GameServer first(0, "churn", 7);
        first.render_distance = 0;
        if (!first.initial_load() || !first.save()) {
            std::fprintf(stderr, "could not make the world\n");
            return 1;
        }
    }
    std::mt19937_64 random(85);
    auto bytes = encode_kept_players(known_records(known, random, empty));
    if (!bytes || !write_file_atomic(dir / "churn" / save::KNOWN_PLAYERS_FILE, std::span<const std::uint8_t>(*bytes))) {
        std::fprintf(stderr, "could not write the known players\n");
        return 1;
    }
    GameServer gs(0, "churn", 7);
    gs.render_distance = 0;
    gs.known_players_limit = known;
    if (!gs.initial_load()) {
        std::fprintf(stderr, "could not load the world\n");
        return 1;
    }
    // The first save after a start writes the file whole, as a server's does.
    if (!gs.save()) return 1;
    Watched players{dir / "churn" / save::KNOWN_PLAYERS_FILE}, changes{dir / "churn" / save::KNOWN_CHANGES_FILE};
    players.look(), changes.look();
    players.written = changes.written = 0;
    players.wholes = changes.wholes = 0;
    auto started = std::chrono::steady_clock::now();
    gs.players.reserve(static_cast<std::size_t>(seconds) + 1);
    for (int s = 0; s < seconds; ++s) {
        nostr::Bytes32 secret{};
        for (auto& b : secret) b = static_cast<std::uint8_t>(random());
        auto keys = nostr::keys_from_secret(secret);
        if (!keys) continue;
        ServerPlayer p = ServerPlayer::make(SERVER_SPAWN);
        p.server_driven = p.joined = true;
        p.verified_key = keys->pubkey;
        gs.players.push_back(std::move(p));
        (void)gs.welcome_back(gs.players.size() - 1);
        gs.players.back().deeds.ticks_played = TICKS_PER_SECOND;
        gs.let_go(gs.players.size() - 1);
        if (!gs.save()) {
            std::fprintf(stderr, "save %d failed\n", s);
            return 1;
        }
        players.look(), changes.look();
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("known players            : %zu, whole file %llu bytes\n", gs.known_players.size(),
                static_cast<unsigned long long>(players.size));
    std::printf("saves                    : %d in %.1f s of work\n", seconds, took);
    std::printf("known_players.dat        : written whole %zu times, %llu bytes\n", players.wholes,
                static_cast<unsigned long long>(players.written));
    std::printf("known_players.changes    : new %zu times, %llu bytes written, largest %llu bytes\n", changes.wholes,
                static_cast<unsigned long long>(changes.written), static_cast<unsigned long long>(changes.largest));
    std::printf("players' files in all    : %llu bytes\n",
                static_cast<unsigned long long>(players.written + changes.written));
    if (keep) {
        std::printf("world kept                : %s\n", (dir / "churn").c_str());
        return 0;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
