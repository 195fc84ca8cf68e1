#include "server/server.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/geom.hpp"
#include "common/log.hpp"
#include "entities/entity.hpp"
#include "save/player_items.hpp"
#include "server/world_io.hpp"
#include "world/block.hpp"
#include "world/block_ids.hpp"
#include "world/block_shape.hpp"
#include "world/lighting.hpp"
#include "sim/villages/deaths.hpp"
#include "sim/step/saving.hpp"
#include "sim/step/streaming.hpp"
#include "sim/state/world_options.hpp"

namespace morvatel {

namespace {

auto logger() { return log::get("morvatel_engine::server"); }

// Past the operator's limit the least missed records are forgotten. One
// line a minute at most: a stranger coming and going with fresh keys forgets
// one at every leave.
bool keep_within_limit(GameServer& gs) {
    const std::size_t before = gs.known_players.size();
    const auto forgotten = gs.known_players.forget_past(gs.known_players_limit);
    if (forgotten.empty()) return false;
    // Named by what made room: the count, the file's bytes, or both.
    const std::size_t past_count = before > gs.known_players_limit ? before - gs.known_players_limit : 0;
    const std::string count_limit = fmt::format("at most {} are kept here", gs.known_players_limit);
    const std::string bytes_limit = fmt::format("their file holds at most {} MB", KEPT_PLAYERS_MAX_BYTES >> 20);
    const std::string why = past_count == 0                  ? bytes_limit
                            : forgotten.size() > past_count  ? count_limit + " and " + bytes_limit
                                                             : count_limit;
    auto text = fmt::format("Forgot {} signed-in player{} (first {}): {}, the least missed go first", forgotten.size(),
                            forgotten.size() == 1 ? "" : "s", forgotten.front(), why);
    if (auto line = gs.forget_lines.line("forgot", std::move(text), RepeatedLines::Clock::now()))
        logger()->info("{}", *line);
    return true;
}

void say_how_many_known(const GameServer& gs) {
    if (!gs.known_players.empty()) logger()->info("{} signed-in players known here", gs.known_players.size());
}

// The signed-in players kept beside the world, from the copy the world came from.
Status load_known_players(GameServer& gs, bool from_autosave) {
    auto known = save::load_known_players(gs.world_name, from_autosave);
    if (!known) return fail(known.error());
    std::size_t not_keys = 0;
    for (KeptPlayer& k : *known) {
        if (!is_player_key(k.key)) {
            ++not_keys;
            continue;
        }
        if (gs.known_players.find(k.key))
            logger()->warn("{} holds two records for {}; the later one is used", save::KNOWN_PLAYERS_FILE, k.key);
        if (auto changed = sanitise_player_items(k.record); !changed.empty())
            logger()->warn("The record kept for {}: {}", k.key, changed);
        gs.known_players.keep(std::move(k));
    }
    if (not_keys != 0)
        logger()->warn("{} record{} in {} {} not under a player's key; dropped", not_keys, not_keys == 1 ? "" : "s",
                       save::KNOWN_PLAYERS_FILE, not_keys == 1 ? "is" : "are");
    keep_within_limit(gs);
    say_how_many_known(gs);
    return {};
}

}  // namespace

ServerPlayer ServerPlayer::make(std::array<float, 3> spawn) {
    ServerPlayer p;
    p.position = spawn;
    p.spawn_point = spawn;
    // Until it joins, a connection owns nothing, least of all local player 0's
    // things: no player's key is empty, so no shop, jar or lot names it.
    p.owner = TradeOwner::npub({});
    return p;
}

std::vector<GuestEdit> ServerPlayer::queue_step(GuestStep step) {
    std::vector<GuestEdit> left_out;
    auto keep_first = [&](std::vector<GuestEdit>& edits, std::size_t n) {
        if (edits.size() <= n) return;
        std::move(edits.begin() + static_cast<std::ptrdiff_t>(n), edits.end(), std::back_inserter(left_out));
        edits.resize(n);
    };
    keep_first(step.edits, STEP_EDITS_LIMIT);
    if (steps.size() <= WAITING_STEPS) {
        steps.push_back(std::move(step));
        return refuse_in_turn(std::move(left_out));
    }
    GuestStep& last = steps.back();
    // Bounded however long the flood: the edits of a few inputs at most.
    const std::size_t room = STEP_EDITS_LIMIT - std::min(last.edits.size(), STEP_EDITS_LIMIT);
    keep_first(step.edits, room);
    std::move(step.edits.begin(), step.edits.end(), std::back_inserter(last.edits));
    last.edit_budget += std::min<std::uint32_t>(step.edit_budget, STEP_EDITS_LIMIT);
    return refuse_in_turn(std::move(left_out));
}

std::vector<GuestEdit> ServerPlayer::refuse_in_turn(std::vector<GuestEdit> edits) {
    if (steps.empty() || edits.empty()) return edits;
    std::size_t waiting = 0;
    for (const GuestStep& s : steps) waiting += s.refused.size();
    // A flood past this is answered at once, in whatever order: no game of
    // ours sends one, and the guest is let go for it.
    if (waiting + edits.size() > STEP_REFUSED_LIMIT) return edits;
    std::ranges::move(edits, std::back_inserter(steps.back().refused));
    return {};
}

std::optional<Item> placed_from_hand(const GuestEdit& edit) {
    const WireItem& held = edit.held;
    switch (held.kind) {
    case WIRE_ITEM_BLOCK:
        if (held.id == block::AIR || held.id >= BLOCK_COUNT) return std::nullopt;
        return Item::block(held.id);
    case WIRE_ITEM_MATERIAL:
        if (held.id >= MATERIAL_COUNT) return std::nullopt;
        return Item::material(static_cast<MaterialId>(held.id));
    case WIRE_ITEM_TOOL:
        // The wire names a tool by its material alone. Of the tools, only a
        // hoe changes a block other than by breaking it, so a tool in hand
        // is taken as one.
        if (held.id >= variant_count(ToolMaterial{})) return std::nullopt;
        return Item::tool_new(ToolType::Hoe, static_cast<ToolMaterial>(held.id));
    default: return std::nullopt;
    }
}

void player_physics_step(PlayerBody& body, const PlayerIntent& intent, const Camera& camera, const World& world,
                         const BlockRegistry& registry, PlayMode mode) {
    body.tick(intent, camera, world, registry, mode);
}

GameServer::GameServer(std::size_t local_players, std::string name, std::uint32_t world_seed)
    : world_name(std::move(name)), own_sim_(std::make_unique<SimState>()), sim(*own_sim_), seed(world_seed) {
    sim.world.load_bundled_plans();
    sim::reset(sim, world_seed, SERVER_START_TIME);
    for (std::size_t k = 0; k < local_players; ++k) {
        players.push_back(ServerPlayer::make({static_cast<float>(2 * k) + 0.5f, 80.0f, 0.5f}));
        players.back().owner = TradeOwner::local(k);
    }
}

GameServer::GameServer(SimState& shared, std::size_t local_players, std::string name, std::uint32_t world_seed)
    : world_name(std::move(name)), sim(shared), seed(world_seed) {
    for (std::size_t k = 0; k < local_players; ++k) {
        players.push_back(ServerPlayer::make({static_cast<float>(2 * k) + 0.5f, 80.0f, 0.5f}));
        players.back().owner = TradeOwner::local(k);
    }
}

PlayerList GameServer::player_list() {
    PlayerList list;
    for (ServerPlayer& p : players) list.push_back(&p);
    return list;
}

sim::GuestList GameServer::guests() {
    sim::GuestList out;
    for (std::size_t slot = 0; slot < players.size(); ++slot) {
        ServerPlayer& p = players[slot];
        if (p.server_driven && p.connected && p.joined) out.push_back({slot, &p});
    }
    return out;
}

EditContext GameServer::edit_context() { return EditContext{sim, player_list(), sim.changes, {}}; }

namespace {

void warn_peer(GameServer& gs, std::size_t slot, std::string_view kind, std::string text) {
    if (auto line = gs.peer_lines.line(fmt::format("{} {}", kind, slot), std::move(text),
                                       RepeatedLines::Clock::now()))
        logger()->warn("{}", *line);
}

void apply_step_edits(GameServer& gs, std::size_t slot, const GuestStep& step) {
    if (step.edits.empty() && step.refused.empty()) return;
    EditContext ctx = gs.edit_context();
    std::uint32_t applied = 0;
    bool over_budget = false;
    std::set<std::array<std::int32_t, 3>> made_here;
    std::vector<const GuestEdit*> not_made;
    for (const GuestEdit& edit : step.edits) {
        if (!over_budget && applied == step.edit_budget) {
            warn_peer(gs, slot, "edits", fmt::format("Player {} exceeded block change budget", slot));
            over_budget = true;
        }
        const std::size_t before = ctx.changes.size();
        // The same rules as a local player's edit: access first, then the block's own.
        if (!over_budget && edits::apply_remote_edit(ctx, slot, edit.change, REMOTE_REACH_SQ, placed_from_hand(edit))) {
            ++applied;
            for (std::size_t i = before; i < ctx.changes.size(); ++i)
                made_here.insert({ctx.changes[i].x, ctx.changes[i].y, ctx.changes[i].z});
        } else {
            not_made.push_back(&edit);
        }
    }
    // The other half of a door the game placed or broke with the first is
    // made with it, in whichever order the game sent the two: its cell holds
    // just what the edit says, put there by this step.
    const World& w = gs.sim.world;
    for (const GuestEdit* edit : not_made) {
        const BlockChange& c = edit->change;
        const bool with_another = made_here.contains({c.x, c.y, c.z}) && w.get_block(c.x, c.y, c.z) == c.new_block &&
                                  w.meta_at({c.x, c.y, c.z}) == c.meta;
        if (!with_another) gs.refused_edits.push_back({slot, *edit});
    }
    for (const GuestEdit& edit : step.refused) gs.refused_edits.push_back({slot, edit});
    std::uint32_t& made = gs.players[slot].deeds.edits_made;
    made += std::min(applied, UINT32_MAX - made);
}

void step_player(GameServer& gs, std::size_t slot, const PlayerIntent& intent);

}  // namespace

void GameServer::settle_waiting_steps(std::size_t slot) {
    if (slot >= players.size()) return;
    std::deque<GuestStep> waiting = std::exchange(players[slot].steps, {});
    for (const GuestStep& step : waiting) {
        step_player(*this, slot, step.intent);
        apply_step_edits(*this, slot, step);
    }
}

void GameServer::drop_players_to_ground() {
    for (auto& p : players) {
        std::int32_t x = floor_to_i32(p.position[0]), z = floor_to_i32(p.position[2]);
        float y = 1.0f;
        for (std::int32_t h = 80; h >= 1; --h) {
            if (sim.world.get_chunk(chunk_key_of(x, h, z)) && sim.world.get_block(x, h, z) != block::AIR) {
                y = static_cast<float>(h + 1);
                break;
            }
        }
        p.position[1] = y;
        p.velocity = {0, 0, 0};
    }
}

Status GameServer::initial_load() {
    std::int32_t start_x = players.empty() ? 0 : floor_to_i32(players[0].position[0]);
    std::int32_t start_z = players.empty() ? 0 : floor_to_i32(players[0].position[2]);
    World& world = sim.world;

    const WorldMeta meta = server_io::load_world_meta(world_name);
    sim::apply_world_options(sim, meta);
    creative = sim.play_mode == PlayMode::Creative;
    difficulty = meta.difficulty;

    auto r = static_cast<std::int32_t>(render_distance);
    if (server_io::world_exists(world_name)) {
        logger()->info("Loading saved world '{}'...", world_name);
        auto loaded = sim::load_world(sim, world_name, false);
        if (!loaded) {
            // Generating over a world we failed to read would overwrite it at the next save.
            world.clear();
            return fail(loaded.error());
        }
        // The save's seed is the world's; a seed given on the command line does not regenerate it.
        seed = sim.biomes.seed;
        if (meta.saved_by_run) saved_by = meta.saved_by_run->run, saved_at = meta.saved_by_run->tick;
        // Saved players return to the local slots; remote players start at spawn.
        std::size_t local = 0;
        while (local < players.size() && !players[local].server_driven) ++local;
        PlayerList locals = player_list();
        locals.resize(local);
        sim::restore_players(locals, *loaded, {0.5f, 80.0f, 0.5f});
        for (std::size_t i = std::min(loaded->players.size(), players.size()); i < players.size(); ++i) {
            auto base = players[0].position;
            players[i].position = {base[0] + 2.0f * static_cast<float>(i), base[1], base[2]};
            players[i].velocity = {0, 0, 0};
        }
        std::vector<ColumnKey> saved(world.loaded_columns.begin(), world.loaded_columns.end());
        for (ColumnKey c : saved) sim::load_column(sim, c);
        float px = players.empty() ? 0.5f : players[0].position[0];
        float pz = players.empty() ? 0.5f : players[0].position[2];
        sim::load_columns(sim, sim::columns_around(sim::column_of(px, pz), r));
        logger()->info("Loaded {} saved chunks. {} entities.", loaded->chunks_read, sim.entities.size());
        return load_known_players(*this, loaded->from_autosave);
    }

    // A folder holding only its metadata (a scenario's world made elsewhere)
    // still carries the world's history: the next save must not write it over.
    world.mining_work = meta.total_work;
    world.age_ticks = meta.total_ticks;
    logger()->info("Generating new world (render distance = {})...", render_distance);
    sim::load_columns(sim, sim::columns_around({start_x >> 4, start_z >> 4}, r));
    logger()->info("Spawned {} entities.", sim.entities.size());
    drop_players_to_ground();
    return load_known_players(*this, false);
}

namespace {

constexpr std::size_t MERGES_BETWEEN_PASSES = 3;

// The server's own players move from their inputs, one step an input, each
// step capped; at most one a tick on average.
void step_player(GameServer& gs, std::size_t slot, const PlayerIntent& intent) {
    ServerPlayer& p = gs.players[slot];
    Camera camera;
    camera.eye = {p.position[0], p.position[1] + EYE_HEIGHT, p.position[2]};
    camera.yaw = p.yaw;
    camera.pitch = p.pitch;
    const World& world = gs.sim.world;
    // A body over a column not in play would fall through ground that is
    // only missing for now: it waits for the column instead.
    if (!sim::footing_in_play(world, p.position[0], p.position[2])) {
        p.velocity = {0, 0, 0};
        return;
    }
    float x0 = p.position[0], z0 = p.position[2];
    const PlayerBody before = p.body();
    PlayerBody body = before;
    gs.physics(body, intent, camera, world, gs.sim.registry, gs.sim.play_mode);
    if (!sim::footing_in_play(world, body.position[0], body.position[2])) {
        // It stops at the edge of what is in play and only rises or falls there.
        body = before;
        body.velocity[0] = body.velocity[2] = 0;
        PlayerIntent still = intent;
        still.movement = {0, 0};
        gs.physics(body, still, camera, world, gs.sim.registry, gs.sim.play_mode);
        if (!sim::footing_in_play(world, body.position[0], body.position[2])) body = before;
    }
    p.set_body(body);
    float dx = p.position[0] - x0, dz = p.position[2] - z0;
    float d = std::sqrt(dx * dx + dz * dz);
    // Positions are floats: a step of exactly the cap may read a hair longer.
    if (d > SERVER_SPEED_CAP + 1e-5f) {
        p.position[0] = x0 + dx * SERVER_SPEED_CAP / d;
        p.position[2] = z0 + dz * SERVER_SPEED_CAP / d;
        warn_peer(gs, slot, "speed", fmt::format("speed cap: clamped {:.2f}→{:.2f} b/tick (player {})", d,
                                                 SERVER_SPEED_CAP, slot));
    }
}

void move_players(GameServer& gs) {
    for (std::size_t slot = 0; slot < gs.players.size(); ++slot) {
        ServerPlayer& p = gs.players[slot];
        if (!p.server_driven) continue;
        p.step_credit = std::min(p.step_credit + 1, BANKED_STEPS);
        while (!p.steps.empty() && p.step_credit > 0) {
            --p.step_credit;
            const GuestStep step = std::move(p.steps.front());
            p.steps.pop_front();
            step_player(gs, slot, step.intent);
            apply_step_edits(gs, slot, step);
        }
    }
}

// Columns come into play around every connected player, so a remote player
// can build wherever they walk; left columns keep their edits. Four times a
// second, each pass bringing in half of what two passes a second would: the
// same columns a second, in smaller steps on the tick; two ticks before the
// next pass each merge a few of what the last one asked for. With nobody on the server
// only the spawn area stays.
void stream_columns(GameServer& gs) {
    const std::uint64_t phase = gs.sim.clock.tick_count % 5;
    if (phase != 0) {
        // Late enough after the pass that the workers have mostly made them.
        if (phase >= 3) (void)sim::merge_requested(gs.sim, MERGES_BETWEEN_PASSES);
        return;
    }
    std::vector<ColumnKey> centres;
    for (const auto& p : gs.players)
        // A connection that has not joined yet stands nowhere: a stranger
        // opening and closing one would have columns made and let go for it.
        if (p.connected && (p.joined || !p.server_driven))
            centres.push_back(sim::column_of(p.position[0], p.position[2]));
    if (centres.empty()) {
        const sim::StreamCentre spawn{sim::column_of(SERVER_SPAWN[0], SERVER_SPAWN[2]), IDLE_KEEP_RADIUS};
        // A stranger's every visit ends so: within their budget, repeats summarised.
        if (std::size_t gone = sim::let_go_beyond(gs.sim, std::span(&spawn, 1)); gone > 0)
            if (auto line = gs.peer_lines.line("let go", fmt::format("Nobody on the server: let go of {} columns", gone),
                                               RepeatedLines::Clock::now()))
                logger()->info("{}", *line);
        return;
    }
    // Players far apart each need their own ground; the budget grows with
    // them, within what one merge pass on the tick can take.
    const std::size_t budget = std::min<std::size_t>(4 * centres.size(), 12);
    (void)sim::stream(gs.sim, centres, static_cast<std::int32_t>(gs.render_distance), budget);
}

// The server's part of the step; its outbox is emptied by the hosted server.
struct ServerTickHost final : sim::TickHost {
    GameServer& gs;
    explicit ServerTickHost(GameServer& server) : gs(server) {}

    void own_step(sim::HostStep step, sim::TickContext&) override {
        switch (step) {
            case sim::HostStep::MovePlayers: move_players(gs); break;
            case sim::HostStep::StreamColumns: stream_columns(gs); break;
            case sim::HostStep::GuestPickups: gs.pending_grants = sim::run_guest_pickups(gs.sim, gs.guests()); break;
            default: break;
        }
    }
};

}  // namespace

void GameServer::tick() {
    ServerTickHost host(*this);
    // Creatures see those who are here: not a slot left behind, nor a
    // connection that has not joined. A shared world's are its game's.
    PlayerList here;
    for (ServerPlayer& p : players)
        if (serves_shared_world() || !p.server_driven || (p.connected && p.joined)) here.push_back(&p);
    sim::TickContext ctx{sim, host, player_list(), std::move(here), guests()};
    sim::run_phases(serves_shared_world() ? sim::shared_world_phases() : sim::server_phases(), ctx, phase_trace);
    for (const std::string& summary : peer_lines.due(RepeatedLines::Clock::now())) logger()->warn("{}", summary);
    for (const std::string& summary : forget_lines.due(RepeatedLines::Clock::now())) logger()->info("{}", summary);
    // Nobody reads notes or notices here: each remote game tells its own
    // player. A shared world's are its hosting game's to read.
    if (!serves_shared_world()) {
        sim.challenge_notes.clear();
        sim.notices.clear();
    }
}

Result<save::SaveSnapshot> GameServer::gather_save() {
    PlayerList saved;
    // The players of the world: the local ones and those who joined.
    for (ServerPlayer& p : players)
        if (!p.server_driven || p.joined) saved.push_back(&p);
    save::SaveInputs in = sim::build_save_inputs(sim, saved, std::nullopt);
    // A dedicated server has no player of its own: with nobody joined the list stays empty.
    in.playerless = true;
    auto snapshot = sim::gather_save(sim, save::SaveKind::Main, world_name, in);
    if (!snapshot) return snapshot;
    // Those who left were taken as they went.
    for (std::size_t slot = 0; slot < players.size(); ++slot)
        if (players[slot].connected) remember_player(slot);
    // Only what changed since the last save is handed over; the writer has the rest.
    if (!known_players.empty()) snapshot->known_players = known_players.file_now();
    if (run != 0) snapshot->saved_by_run = SavedRun{run, run_tick};
    return snapshot;
}

void GameServer::remember_player(std::size_t slot) {
    if (slot >= players.size()) return;
    const ServerPlayer& p = players[slot];
    if (!p.joined || !p.verified_key) return;
    known_players.keep(KeptPlayer{hex_encode(*p.verified_key), player_record::to_saved(p), p.sats_tally, p.deeds});
    keep_within_limit(*this);
}

void GameServer::let_go(std::size_t slot) {
    if (slot >= players.size()) return;
    // Off first: their record is then one the limit may choose.
    if (const ServerPlayer& p = players[slot]; p.connected && p.verified_key)
        known_players.went_off(hex_encode(*p.verified_key));
    remember_player(slot);
    players[slot].connected = false;
    // No player's key is empty, so no shop, jar or lot names it.
    if (players[slot].server_driven) players[slot].owner = TradeOwner::npub({});
}

void GameServer::set_known_players_limit(std::size_t limit) {
    known_players_limit = limit;
    // The count the load gave is out of date once the operator's limit forgot some.
    if (keep_within_limit(*this)) say_how_many_known(*this);
}

bool GameServer::welcome_back(std::size_t slot) {
    if (slot >= players.size() || !players[slot].verified_key) return false;
    ServerPlayer& p = players[slot];
    known_players.came_on(hex_encode(*p.verified_key));
    const KeptPlayer* kept = known_players.find(hex_encode(*p.verified_key));
    if (!kept) return false;
    // Where they joined stands in for a place outside the world.
    if (auto changed = player_record::restore(p, kept->record, p.position); !changed.empty())
        logger()->warn("The record kept for {} is not taken as written: {}", kept->key, changed);
    p.sats_tally = kept->sats_tally;
    p.deeds = kept->deeds;
    if (p.health <= 0.0f) deaths::respawn(p);
    return true;
}

Status GameServer::save() {
    auto snapshot = gather_save();
    if (!snapshot) {
        logger()->error("Save write failed: {}", snapshot.error());
        return fail(snapshot.error());
    }
    if (auto written = save::write_save_snapshot(*snapshot); !written) {
        logger()->error("Save write failed: {}", written.error());
        return written;
    }
    sim::save_written(sim, sim.saves_gathered, save::SaveKind::Main);
    logger()->info("Server saved world '{}'", world_name);
    return {};
}

std::size_t GameServer::chunks_held() const {
    std::size_t n = sim.world.chunks.size();
    for (const auto& [column, chunks] : sim.world.parked_columns) n += chunks.size();
    return n;
}

bool GameServer::occupied() const {
    return std::ranges::any_of(players, [](const ServerPlayer& p) { return p.connected; });
}

bool MemoryUpkeep::save_due(const GameServer& gs) {
    return !gs.occupied() && !gs.sim.world.parked_columns.empty();
}

// Hands freed memory back on a thread of its own: a trim walks every free
// page the allocator holds, which after many players left takes long.
class MemoryGiver {
public:
    MemoryGiver() : thread_([this] { run(); }) {}
    ~MemoryGiver() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    MemoryGiver(const MemoryGiver&) = delete;
    MemoryGiver& operator=(const MemoryGiver&) = delete;

    void ask() {
        {
            std::lock_guard lock(mutex_);
            asked_ = true;
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || asked_; });
            if (stopping_) return;
            asked_ = false;
            lock.unlock();
#ifdef __GLIBC__
            ::malloc_trim(0);
#endif
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool asked_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

bool MemoryUpkeep::after_tick(const GameServer& gs) {
    const std::size_t held = gs.chunks_held();
    peak_chunks = std::max(peak_chunks, held);
    const std::uint64_t now = gs.sim.clock.tick_count;
    if (peak_chunks - held < GIVE_BACK_CHUNKS) return false;
    if (last_give_back && now - *last_give_back < GIVE_BACK_TICKS) return false;
    if (!giver) giver = std::make_shared<MemoryGiver>();
    giver->ask();
    logger()->info("Handing back the memory of {} chunks ({} held)", peak_chunks - held, held);
    peak_chunks = held;
    last_give_back = now;
    return true;
}

PlayerState record_player_state(const PlayerRecord& player, std::uint32_t player_index) {
    PlayerState s;
    s.player_index = player_index;
    s.x = player.position[0];
    s.y = player.position[1];
    s.z = player.position[2];
    s.yaw = player.yaw;
    s.pitch = player.pitch;
    s.health = player.health;
    return s;
}

PlayerState collect_player_state(const ServerPlayer& player, std::uint32_t player_index) {
    PlayerState s = record_player_state(player, player_index);
    s.skin_key = player.skin_key;
    if (player.server_driven) {
        s.held_kind = player.held_kind;
        s.held_id = player.held_id;
        if (!player.on_ground) {
            s.anim_state = 2;
        } else {
            float h = std::hypot(player.velocity[0], player.velocity[2]);
            s.anim_state = h > 0.05f ? 1 : 0;
        }
    } else {
        if (player.hotbar_slot <= 8) {
            if (const auto& slot = player.inventory.slots[player.hotbar_slot]) {
                if (auto w = wire_item(slot->item)) {
                    s.held_kind = w->kind;
                    s.held_id = w->id;
                }
            }
        }
        s.anim_state = player.move_speed > 0.05f ? 1 : 0;
    }
    std::uint8_t flags = 0;
    if (player.swinging) flags |= 1;
    if (player.sneaking) flags |= 2;
    if (!player.server_driven || player.on_ground) flags |= 4;
    s.flags = flags;
    return s;
}

}  // namespace morvatel

namespace morvatel {

void take_reported_life(ServerPlayer& player, float reported_health) {
    if (!player.dead) {
        player.death_shown = false;
        return;
    }
    if (reported_health <= 0.0f) {
        player.death_shown = true;
        return;
    }
    if (!player.death_shown) return;
    player.death_shown = false;
    player.death_pending = false;
    deaths::respawn(player);
}

}  // namespace morvatel
