/*
 * Records local play in memory frame by frame and turns it into one compressed file. toggle saves
 * and exports the current world, then puts a ReplayRecorder in gs.replay.recorder; from then on
 * record_step pushes one frame into it per call. finish takes the recorder out, serializes it with
 * finalize and passes the bytes to save_replay. No frame reaches the disk before finish runs, so
 * until then the recording exists only in the recorder.
 */
#include "app/replay.hpp"

#include <utility>
#include <vector>

#include <lz4.h>

#include <fmt/format.h>

#include "app/game_state.hpp"
#include "app/remote_play.hpp"
#include "common/binary.hpp"
#include "common/files.hpp"
#include "save/native_world_io.hpp"
#include "save/world_meta.hpp"
#include "server/server.hpp"

namespace morvatel {

namespace {

// Its eight characters fill bytes 0 to 7 of the file; the header offsets in finalize count on that
// length.
constexpr std::string_view MAGIC = "MORREPL1";

void put_player_list(Writer& w, const std::vector<PlayerState>& players) {
    w.len(players.size());
    for (const PlayerState& p : players) w.put(p);
}

// Players keep the order of the slots, and each state is built with its slot index.
std::vector<PlayerState> local_players(const GameState& gs) {
    std::vector<PlayerState> out;
    for (std::size_t i = 0; i < gs.players.slots.size(); ++i)
        out.push_back(record_player_state(gs.players.slots[i], static_cast<std::uint32_t>(i)));
    return out;
}

}  // namespace

void ReplayRecorder::push(ReplayFrame frame) {
    // With a cap of 12000 the last frame kept has index 11999, which is ten minutes at 20 steps a
    // second.
    if (frames.size() >= MAX_FRAMES) {
        truncated = true;
        return;
    }
    // Index and keyframe are set here and overwrite what the caller filled in. The index is the
    // frame's position in the list, so with an interval of 100 frames 0, 100 and 200 are
    // keyframes.
    frame.index = frames.size();
    frame.keyframe = frame.index % KEYFRAME_INTERVAL == 0;
    frames.push_back(std::move(frame));
}

// Writes the whole record uncompressed first, then compresses it behind a 16-byte header. The
// order of the writes is the layout of the record, so moving or adding one changes the format.
Result<std::vector<std::uint8_t>> ReplayRecorder::finalize() && {
    Writer w;
    w.u32(1);                  // version
    w.variant(0);              // origin: recorded locally
    w.u32(20);                 // fixed steps a second
    w.u32(seed);
    w.str(world_name);
    w.u32(start_time_of_day);
    // The last frame's index, not the count: 300 frames give 299. No frames and one frame both
    // give 0; the frame count written further down tells them apart.
    w.u32(frames.empty() ? 0 : static_cast<std::uint32_t>(frames.back().index));
    w.u64(KEYFRAME_INTERVAL);
    w.blob(world_archive);
    put_player_list(w, players);
    w.len(0);  // entities at the start
    w.len(frames.size());
    for (const ReplayFrame& f : frames) {
        w.u64(f.index);
        put_player_list(w, f.players);
        w.len(f.block_changes.size());
        for (const BlockChange& c : f.block_changes) w.put(c);
        // record_step leaves the spawn, update and despawn lists empty, so its frames write a zero
        // length for each.
        w.len(f.entity_spawns.size());
        for (const EntitySpawn& e : f.entity_spawns) w.put(e);
        w.len(f.entity_updates.size());
        for (const EntityUpdate& e : f.entity_updates) w.put(e);
        w.len(f.despawned.size());
        for (std::uint32_t id : f.despawned) w.u32(id);
        w.u32(f.time_of_day);
        w.boolean(f.keyframe);
    }
    const std::vector<std::uint8_t>& record = w.bytes;
    // One LZ4 block and a u32 length bound the record; past that it is refused,
    // never cut short.
    if (record.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE) || record.size() > UINT32_MAX)
        return fail("replay too large");
    // The check above keeps the size within an int, so the casts lose nothing. The bound is LZ4's
    // worst case for that size, which gives the compressor enough room even for data that does not
    // shrink.
    const int bound = LZ4_compressBound(static_cast<int>(record.size()));
    std::vector<std::uint8_t> out(16 + static_cast<std::size_t>(bound));
    std::copy(MAGIC.begin(), MAGIC.end(), out.begin());
    // Lowest byte first whatever the machine's own order: 300 is stored as 2C 01 00 00.
    auto put_u32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put_u32(8, 1);
    // An LZ4 block does not carry its uncompressed size, so the header does; a reader needs it to
    // size its output.
    put_u32(12, static_cast<std::uint32_t>(record.size()));
    const int written = LZ4_compress_default(reinterpret_cast<const char*>(record.data()),
                                             reinterpret_cast<char*>(out.data() + 16), static_cast<int>(record.size()),
                                             bound);
    if (written <= 0) return fail("replay too large");
    // Drops the unused tail of the worst-case buffer.
    out.resize(16 + static_cast<std::size_t>(written));
    return out;
}

namespace replay {

std::string file_name(std::string_view name) {
    std::string out;
    // Slashes and dots become "_" too, so a name cannot add a folder level: "a/b" gives
    // "a_b.morreplay". Different names can share a file, as "a b" and "a_b" do.
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        out.push_back(keep ? static_cast<char>(c) : '_');
        ++i;
        // A character of several bytes is one "_".
        if (c >= 0x80)
            while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) ++i;
    }
    return out + ".morreplay";
}

Result<std::filesystem::path> save_replay(const std::filesystem::path& profile, std::string_view name,
                                          std::span<const std::uint8_t> bytes) {
    const std::filesystem::path dir = profile / "replays";
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    const std::filesystem::path path = dir / file_name(name);
    if (auto ok = write_file_atomic(path, bytes); !ok) return fail(ok.error());
    return path;
}

std::optional<std::string> finish(GameState& gs) {
    if (!gs.replay.recorder) return std::nullopt;
    // The recorder is taken out before anything can fail, so the recording is over even when the
    // save fails.
    ReplayRecorder rec = std::move(*gs.replay.recorder);
    gs.replay.recorder.reset();
    const std::size_t frames = rec.frames.size();
    const bool capped = rec.truncated;
    // A world "Home" with input_sequence 42 gives "Home-42", and the file is "Home-42.morreplay".
    const std::string name = fmt::format("{}-{}", gs.world_session.name, gs.hud.play.input_sequence);
    auto bytes = std::move(rec).finalize();
    Result<std::filesystem::path> saved =
        bytes ? save_replay(gs.trial.profile_dir, name, *bytes) : Result<std::filesystem::path>(fail(bytes.error()));
    if (saved)
        return fmt::format("\u23f9 Replay saved: {} ({} frames{})", saved->string(), frames, capped ? ", capped" : "");
    return fmt::format("Replay save failed: {}", saved.error());
}

void toggle(GameState& gs) {
    // finish returns a line exactly when a recording was running, so its result tells a stop from
    // a start. A failed save returns a line too and does not begin a new recording.
    if (auto done = finish(gs)) {
        gs.hud.play.show(std::move(*done), 5.0);
        return;
    }
    // A joined server's world is not this player's to write into the worlds folder.
    if (remote_play::joined(gs.net)) {
        gs.hud.play.show("Recording failed to start: replays record your own worlds, not a server you joined", 4.0);
        return;
    }
    auto start = [&]() -> Result<ReplayRecorder> {
        // The export gets only the world's name, not gs, so what is in memory has to be saved
        // first.
        if (auto saved = gs.save_current_world(); !saved) return fail(saved.error());
        auto archive = native_world_io::export_world_native(gs.world_session.name);
        if (!archive) return fail(archive.error());
        ReplayRecorder rec;
        rec.seed = gs.sim.biomes.seed;
        rec.world_name = gs.world_session.name;
        // Wrapped to 0 through 23999: 25000 is stored as 1000.
        rec.start_time_of_day = static_cast<std::uint32_t>(gs.sim.clock.time_of_day % 24000);
        rec.world_archive = std::move(*archive);
        rec.players = local_players(gs);
        return rec;
    };
    auto rec = start();
    if (!rec) {
        gs.hud.play.show(fmt::format("Recording failed to start: {}", rec.error()), 4.0);
        return;
    }
    // Set only after every step of the start has succeeded, so a failed start leaves no
    // half-filled recorder behind.
    gs.replay.recorder = std::move(*rec);
    gs.hud.play.show("\u25cf Recording replay \u2014 F4 to stop", 4.0);
}

void record_step(GameState& gs) {
    // Only what the players did: the world's own changes are not theirs.
    std::vector<BlockChange> edits = std::exchange(gs.hud.play.own_edits, {});
    // The edits were taken above even with no recorder, so those made before a recording starts do
    // not end up in its first frame.
    if (!gs.replay.recorder) return;
    ReplayFrame f;
    f.players = local_players(gs);
    f.block_changes = std::move(edits);
    f.time_of_day = static_cast<std::uint32_t>(gs.sim.clock.time_of_day % 24000);
    gs.replay.recorder->push(std::move(f));
}

}  // namespace replay
}  // namespace morvatel
