/*
 * Runs the dedicated server from its command line to its last save. Options and their environment
 * twins become a config, which is checked before the world folder is touched; the world is then
 * settled or created, loaded and ticked every 50 ms until a signal arrives. The same loop reads
 * access rules and telemetry settings again every five seconds, so changes on disk reach a running
 * server. Autosaves are gathered between ticks and handed to a writer whose result is collected on
 * a later pass, and that writer must finish before the shutdown save starts.
 */
#include "server/server_main.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "common/text.hpp"
#include "nostr/keys.hpp"
#include "identity/server_identity/store.hpp"
#include "server/access_policy.hpp"
#include "server/admin_files.hpp"
#include "server/admin_listener.hpp"
#include "server/server_card_publish.hpp"
#include "server/hosted_server.hpp"
#include "save/save_writer.hpp"
#include "sim/step/saving.hpp"
#include "server/world_io.hpp"

namespace morvatel::server_main {

namespace {

auto logger() { return log::get("morvatel_engine::server_main"); }

// An empty variable counts as unset here, so resolve goes on to its fallback. given_value looks in
// the map itself because it has to tell empty from absent.
std::optional<std::string> env_value(const char* name) {
    if (!name) return std::nullopt;
    const auto& vars = process_settings().variables;
    auto it = vars.find(std::string_view(name));
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

// Present: the value after the option; nullopt inside means "use the default".
std::optional<std::optional<std::string>> option_value(const Args& args, std::string_view option) {
    // The first occurrence wins, and the next word is its value whatever it looks like: "--world
    // --seed 5" gives a world named "--seed" and also a seed of 5.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != option) continue;
        // An option that is the last word counts as not given, so the environment is still asked;
        // one followed by an empty word counts as given.
        if (i + 1 >= args.size()) return std::nullopt;
        if (args[i + 1].empty()) return std::optional<std::string>{};
        return std::optional<std::string>{args[i + 1]};
    }
    return std::nullopt;
}

// What the option or else its twin says, even when that is nothing; none
// when neither is given.
std::optional<std::string> given_value(const Args& args, std::string_view option, const char* env) {
    if (auto v = option_value(args, option)) return v->value_or(std::string());
    const auto& vars = process_settings().variables;
    if (auto it = vars.find(std::string_view(env)); it != vars.end()) return it->second;
    return std::nullopt;
}

// Decimal digits with at most one leading '+', fitting the width.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
    // "+5" reads as 5, while "++5" fails because the second sign is not a digit.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number too large for the type is refused, not cut down: "300" read as 8 bits gives none
    // rather than 44.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string ascii_lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // outside ASCII can be where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Takes only "1" or "true", so "yes" and "on" leave the option off, unlike in broad_on.
bool strict_on(const std::string& v) { return v == "1" || ascii_lower(v) == "true"; }

bool broad_on(const std::string& v) {
    auto l = ascii_lower(v);
    return l == "1" || l == "on" || l == "yes" || l == "true";
}

// Bumped by the signal handler; the loop logs each one and stops.
std::atomic<int> g_stop_signals{0};

// Does no more than count, because logging is not allowed inside a signal handler; the main loop
// logs later.
extern "C" void on_stop_signal(int) { g_stop_signals.fetch_add(1); }

std::uint32_t random_seed() {
    std::uint32_t s = 0;
    nostr::os_random(std::span(reinterpret_cast<std::uint8_t*>(&s), sizeof s));
    return s;
}

}  // namespace

// The command line comes first, then the environment, then the fallback. An option given empty
// goes straight to the fallback: --world "" gives "server-world" even when MORVATEL_WORLD is set.
std::string resolve(const Args& args, std::string_view option, const char* env, std::string_view fallback) {
    if (auto v = option_value(args, option)) return v->value_or(std::string(fallback));
    if (auto e = env_value(env)) return *e;
    return std::string(fallback);
}

// Reports no errors itself. Most unreadable numbers become their default and some readable ones
// are pulled into range: --max-players 100 gives 64 and 0 gives 1, and --autosave 2 gives 5.
ServerConfig parse_config(const Args& args) {
    ServerConfig c;
    c.world = resolve(args, "--world", "MORVATEL_WORLD", "server-world");
    // Stays empty when no seed is given or it cannot be read; a new world then draws a random one,
    // and an existing world gets no warning about it.
    c.seed = parse_unsigned<std::uint32_t>(resolve(args, "--seed", "MORVATEL_SEED", ""));
    c.gamemode = ascii_lower(resolve(args, "--gamemode", "MORVATEL_GAMEMODE", "survival"));
    c.world_type = ascii_lower(resolve(args, "--world-type", "MORVATEL_WORLD_TYPE", "normal"));
    c.ground = ascii_lower(resolve(args, "--ground", "MORVATEL_GROUND", "grass"));
    c.water_depth = parse_unsigned<std::uint8_t>(resolve(args, "--water-depth", "MORVATEL_WATER_DEPTH", "3")).value_or(3);
    auto players = parse_unsigned<std::uint64_t>(resolve(args, "--max-players", "MORVATEL_MAX_PLAYERS", "8")).value_or(8);
    c.max_players = static_cast<std::size_t>(std::clamp<std::uint64_t>(players, 1, 64));
    // 70000 does not fit 16 bits and becomes 6767, but 0 is a readable number and passes through
    // for run to refuse.
    c.port = parse_unsigned<std::uint16_t>(resolve(args, "--port", "MORVATEL_WS_PORT", "6767")).value_or(6767);
    c.name = resolve(args, "--name", "MORVATEL_SERVER_NAME", "Morvatel Server");
    auto autosave = parse_unsigned<std::uint64_t>(resolve(args, "--autosave", "MORVATEL_AUTOSAVE_SECS", "60")).value_or(60);
    c.autosave_secs = std::max<std::uint64_t>(autosave, 5);
    // Records past the limit are forgotten at the load: a value the server
    // would have to guess at is refused by check_config, never taken as another.
    // Given empty, on the command line or in the twin, is such a value too:
    // the operator meant some number, and the default may not be it.
    const auto given = given_value(args, "--known-players", "MORVATEL_KNOWN_PLAYERS");
    c.known_players_given = given.value_or("");
    if (!given) {
        c.known_players = KNOWN_PLAYERS_DEFAULT;
    } else {
        const auto known = parse_unsigned<std::uint64_t>(c.known_players_given);
        // 0 stands for every unusable value, whether text, zero or too large a number.
        // check_config refuses 0 and quotes the text as it was given.
        c.known_players = known && *known <= KNOWN_PLAYERS_MOST ? static_cast<std::size_t>(*known) : 0;
    }
    return c;
}

// Looks only at the game mode, the world type and the known players limit; run checks the port and
// the world name itself.
Status check_config(const ServerConfig& config) {
    if (std::ranges::find(SERVER_GAME_MODES, config.gamemode) == std::end(SERVER_GAME_MODES))
        return fail(fmt::format("Unknown game mode '{}'; the server takes survival or creative", config.gamemode));
    if (std::ranges::find(SERVER_WORLD_TYPES, config.world_type) == std::end(SERVER_WORLD_TYPES))
        return fail(fmt::format("Unknown world type '{}'; the server takes normal, flat or gallery", config.world_type));
    // parse_config has already turned a value past the limit into 0, so the upper bound matters
    // for a config filled in another way.
    if (config.known_players == 0 || config.known_players > KNOWN_PLAYERS_MOST)
        return fail(fmt::format("Known players '{}' cannot be kept; the server takes a whole number from 1 to {}",
                                config.known_players_given, KNOWN_PLAYERS_MOST));
    return {};
}

// Only reports: it returns one line for each option that was given and disagrees with the world's
// metadata, and changes neither.
std::vector<std::string> ignored_for_existing_world(const Args& args, const ServerConfig& config, const WorldMeta& meta) {
    // The empty fallback makes a default distinguishable from a given value, so nobody is warned
    // about an option they did not set. An option given empty counts as not given.
    auto given = [&](std::string_view option, const char* env) { return !resolve(args, option, env, "").empty(); };
    std::vector<std::string> out;
    auto differs = [&](std::string_view option, const char* env, const std::string& asked, const std::string& had,
                       std::string_view is) {
        // Named as it was given: on the command line or in the environment.
        const std::string_view named = option_value(args, option) ? option : std::string_view(env);
        if (given(option, env) && asked != had)
            out.push_back(fmt::format("World '{}' {} {}; {} {} is not used", config.world, is, had, named, asked));
    };
    // The seed needs no such test, since it is only set when a readable one was given. It is
    // compared as a number, so "+5" matches 5.
    if (config.seed && *config.seed != meta.seed)
        out.push_back(fmt::format("World '{}' was made with seed {}; --seed {} is not used", config.world, meta.seed,
                                  *config.seed));
    differs("--gamemode", "MORVATEL_GAMEMODE", config.gamemode, meta.game_mode, "is");
    differs("--world-type", "MORVATEL_WORLD_TYPE", config.world_type, meta.world_type, "is");
    // Ground and water only shape a flat world.
    if (meta.world_type == "flat") {
        differs("--ground", "MORVATEL_GROUND", config.ground, meta.ground, "has ground");
        // The parsed depth is turned back into text for the comparison, so "03" matches a stored
        // 3.
        differs("--water-depth", "MORVATEL_WATER_DEPTH", std::to_string(config.water_depth),
                std::to_string(meta.water_depth), "has water depth");
    }
    return out;
}

std::optional<std::string> public_host(const Args& args) {
    // An option given empty means no host, even when the environment names one, so the command
    // line can switch the variable off.
    if (auto v = option_value(args, "--public-host")) return *v;
    return env_value("MORVATEL_PUBLIC_HOST");
}

// An empty result means no admin relay, and run then starts no listener. "none" and "off" give it
// in upper or lower case.
std::string admin_relay_url(const Args& args) {
    std::string v = resolve(args, "--admin-relay", "MORVATEL_ADMIN_RELAY", DEFAULT_RELAY);
    auto l = ascii_lower(v);
    return l == "none" || l == "off" ? std::string() : v;
}

// An unreadable number gives 90; a readable one, 0 included, is returned as it stands.
std::uint64_t delegation_days(const Args& args) {
    return parse_unsigned<std::uint64_t>(resolve(args, "--delegation-days", "MORVATEL_DELEGATION_DAYS", "90"))
        .value_or(90);
}

std::vector<std::string> card_relays(const Args& args) {
    std::string v = resolve(args, "--card-relays", "MORVATEL_CARD_RELAYS", "");
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes the size itself: after a trailing comma, as in "a,", start equals the
    // length, where substr still gives an empty piece. Pieces are trimmed and empty ones skipped,
    // so "a, ,b" gives "a" and "b".
    while (start <= v.size()) {
        auto comma = v.find(',', start);
        auto piece = trim(std::string_view(v).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Reached with nothing when the option is absent, empty or only commas and blanks; the default
    // relay then stands in, so the list is never empty.
    if (out.empty()) out.emplace_back(DEFAULT_RELAY);
    return out;
}

bool require_verified(const Args& args) {
    return strict_on(resolve(args, "--require-verified", "MORVATEL_REQUIRE_VERIFIED", "0"));
}

bool announce(const Args& args) { return broad_on(resolve(args, "--announce", "MORVATEL_ANNOUNCE", "0")); }

bool showcase(const Args& args) { return broad_on(std::string(trim(resolve(args, "--showcase", "MORVATEL_SHOWCASE", "0")))); }

bool card_tls(const Args& args) {
    auto l = ascii_lower(resolve(args, "--card-tls", "MORVATEL_CARD_TLS", ""));
    if (l == "1" || l == "on" || l == "yes" || l == "true") return true;
    if (l == "0" || l == "no" || l == "off" || l == "false") return false;
    // No clear yes or no was given, which includes words not listed above, so TLS is assumed
    // exactly when a domain is configured in the environment.
    return env_value("MORVATEL_DOMAIN").has_value();
}

// 0 and unreadable text both mean no auto-loop; a caller never receives 0 seconds.
std::optional<std::uint32_t> auto_loop_secs(const Args& args) {
    auto v = parse_unsigned<std::uint32_t>(trim(resolve(args, "--auto-loop-secs", "MORVATEL_AUTO_LOOP_SECS", "0")));
    if (!v || *v == 0) return std::nullopt;
    return v;
}

std::filesystem::path id_dir() { return server_io::worlds_root() / ".identity"; }

namespace {

// Runs at start and every five seconds after. The settings load first because their privacy level
// and retention are handed to set_telemetry, and the flush comes last, so it works with both the
// new settings and the edited history.
void refresh_telemetry(HostedServer& hosted) {
    auto dir = id_dir();
    hosted.admin.console_settings = ConsoleSettings::load(dir);
    // Forget and purge done by admin commands, or this copy writes them back.
    apply_history_edits(hosted.admin.session_log, take_history_edits(dir));
    set_telemetry(hosted.admin, dir, hosted.admin.console_settings.privacy_level == "sessions",
                  hosted.admin.console_settings.privacy_retention_days);
    flush_telemetry(hosted.admin);
}

// Replaces the lists instead of adding to them, so an entry taken out on disk is also gone from
// the running server after the next call.
void apply_access(HostedServer& hosted, const Args& args) {
    auto dir = id_dir();
    auto policy = load_access_policy(args, dir);
    hosted.admin.require_signin = policy.require_signin;
    hosted.admin.allowlist = std::move(policy.allowlist);
    hosted.admin.allowlist_unusable = policy.allowlist_unusable;
    hosted.admin.blocklist = load_blocklist(dir);
}

std::string identity_line(const std::optional<server_identity::ServerIdentity>& identity) {
    // The maximum with 0 keeps a clock set before 1970 from turning into a huge unsigned time.
    auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
               .count()));
    if (!identity || !identity->attestation) return "  identity   : anonymous (run --pair-server to add one)";
    if (identity->is_verified(now))
        return fmt::format("  identity   : VERIFIED ({})", identity->operator_npub().value_or(""));
    return "  identity   : EXPIRED — run --refresh-delegation";
}

}  // namespace

// The defaults in brackets are written by hand; change them together with the resolve calls that
// hold the real ones.
const char* usage() {
    return "usage: morvatel --server [options]   (each option also read from the environment)\n"
           "  --world NAME            MORVATEL_WORLD            world folder (server-world)\n"
           "  --seed N                MORVATEL_SEED             seed of a new world (random)\n"
           "  --gamemode MODE         MORVATEL_GAMEMODE         survival or creative (survival)\n"
           "  --world-type TYPE       MORVATEL_WORLD_TYPE       normal, flat or gallery, for a new world (normal)\n"
           "  --ground KIND           MORVATEL_GROUND           ground of a flat world (grass)\n"
           "  --water-depth N         MORVATEL_WATER_DEPTH      water of a flat world (3)\n"
           "  --max-players N         MORVATEL_MAX_PLAYERS      1 to 64 (8)\n"
           "  --port N                MORVATEL_WS_PORT          WebSocket port (6767)\n"
           "  --name TEXT             MORVATEL_SERVER_NAME      shown to players (Morvatel Server)\n"
           "  --autosave SECONDS      MORVATEL_AUTOSAVE_SECS    at least 5 (60)\n"
           "  --known-players N       MORVATEL_KNOWN_PLAYERS    signed-in players kept, 1 to 262144 (10000)\n"
           "  --public-host HOST      MORVATEL_PUBLIC_HOST      address players are told\n"
           "  --admin-relay URL       MORVATEL_ADMIN_RELAY      relay for admin commands, or none\n"
           "  --delegation-days N     MORVATEL_DELEGATION_DAYS  length of a delegation (90)\n"
           "  --card-relays URLS      MORVATEL_CARD_RELAYS      comma-separated relays for the server card\n"
           "  --card-tls on|off       MORVATEL_CARD_TLS         card lists wss:// endpoints\n"
           "  --require-verified 1    MORVATEL_REQUIRE_VERIFIED refuse to start without an attestation\n"
           "  --announce on           MORVATEL_ANNOUNCE         publish the server card\n"
           "  --showcase on           MORVATEL_SHOWCASE         kiosk mode\n"
           "  --auto-loop-secs N      MORVATEL_AUTO_LOOP_SECS   kiosk auto-loop, in seconds\n"
           "  --help                                            this text\n";
}

// Returns 0 after the help text, a stop during the load or a saved shutdown, and 1 when the start
// is refused or when the first or last save fails.
int run(const Args& args) {
    // Looked for anywhere among the arguments and before any check, so help is shown even beside
    // options that would be refused.
    if (std::ranges::find(args, "--help") != args.end() || std::ranges::find(args, "-h") != args.end()) {
        std::cout << usage() << std::flush;
        return 0;
    }
    log::init_from_env();
    ServerConfig config = parse_config(args);
    // Port 0 would listen on a port nobody is told about.
    if (config.port == 0) {
        logger()->error("--port 0 is not allowed for the dedicated server; give a port number");
        return 1;
    }
    if (auto checked = check_config(config); !checked) {
        logger()->error("{}", checked.error());
        return 1;
    }
    if (auto named = server_io::check_world_name(config.world); !named) {
        logger()->error("Invalid world name '{}': {}", config.world, named.error());
        return 1;
    }
    // Installed before the long world load so an early stop still ends cleanly.
    g_stop_signals = 0;
    // The flags stay zero, so the handler remains installed after the first signal: a second
    // Ctrl+C during the final save is counted and does not kill the process.
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGINT, &sa, nullptr) != 0 || sigaction(SIGTERM, &sa, nullptr) != 0)
        logger()->warn("Could not install signal handler: {} (autosave still protects the world)",
                       std::strerror(errno));

    // Keys, allowlists and the session log live here: private before anything is written into it.
    if (auto made = server_identity::store::ensure_private_dir(id_dir()); !made)
        logger()->warn("Could not make the identity folder private: {}", made.error());

    // An unreadable identity is the same as none.
    std::optional<server_identity::ServerIdentity> identity;
    if (auto loaded = server_identity::store::load(id_dir()); loaded && *loaded) identity = std::move(**loaded);
    if (require_verified(args)) {
        auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count()));
        // Checked against the present time, so an identity that no longer verifies stops the start
        // just as a missing one does.
        if (!identity || !identity->is_verified(now)) {
            logger()->error(
                "MORVATEL_REQUIRE_VERIFIED is set but no valid attestation is present (run --pair-server to "
                "provision one)");
            return 1;
        }
    }

    // Comes before settle_world, which may change the folder, so a world that cannot be opened is
    // refused before that step.
    if (auto opens = server_io::check_world_opens(config.world); !opens) {
        logger()->error("World '{}' cannot be opened: {}", config.world, opens.error());
        return 1;
    }
    // A save cut short by a kill is finished or thrown away before anything
    // decides whether this is a new world.
    if (auto settled = server_io::settle_world(config.world); !settled) {
        logger()->error("World '{}' cannot be used: {}", config.world, settled.error());
        return 1;
    }
    if (!server_io::world_exists(config.world)) {
        // Metadata without a record is a world whose first save never
        // finished: it keeps the seed it was made with.
        bool had_meta = server_io::world_meta_readable(config.world);
        // Whether metadata was readable has to be asked separately, because this load returns a
        // usable value either way. Name, mode, type, ground and water are then overwritten from
        // the config, and only the seed can survive.
        auto meta = server_io::load_world_meta(config.world);
        meta.display_name = config.name;
        meta.game_mode = config.gamemode;
        meta.world_type = config.world_type;
        meta.ground = config.ground;
        meta.water_depth = config.water_depth;
        if (!had_meta) meta.seed = config.seed.value_or(random_seed());
        else if (config.seed && *config.seed != meta.seed)
            logger()->warn("World '{}' was made with seed {}; --seed {} is not used", config.world, meta.seed,
                           *config.seed);
        if (auto written = server_io::write_world_meta(config.world, meta); !written) {
            logger()->error("Failed to write world meta for '{}': {}", config.world, written.error());
            return 1;
        }
        logger()->info("Bootstrapped new server world '{}' (seed {}, mode {})", config.world, meta.seed,
                       meta.game_mode);
    } else {
        for (const std::string& line : ignored_for_existing_world(args, config, server_io::load_world_meta(config.world)))
            logger()->warn("{}", line);
    }
    // Read back from disk so that both branches go on with what is recorded: an existing world
    // keeps its own seed and mode, whatever the options asked for.
    const WorldMeta world_meta = server_io::load_world_meta(config.world);
    std::uint32_t seed = world_meta.seed;

    keep_freed_pages();
    // The operator's limit holds from the load on: the records past it are
    // chosen by it, never by the default.
    auto hosted = HostedServer::start(0, config.world, seed, config.max_players, true, config.port,
                                      SERVER_RENDER_DISTANCE, config.known_players);
    if (!hosted) {
        logger()->error("Failed to start dedicated server: {}", hosted.error());
        return 1;
    }
    auto& hs = **hosted;
    // Asked to stop while the world was loading: nothing has changed yet, so
    // nothing needs saving.
    if (g_stop_signals.load() > 0) {
        logger()->info("Stopped while loading '{}'; nothing was changed", config.world);
        return 0;
    }
    // A world that cannot be written now would lose every change it is about to take.
    if (auto saved = hs.server.save(); !saved) {
        logger()->error("Failed to save world '{}': {}", config.world, saved.error());
        return 1;
    }

    // The line character takes several bytes in UTF-8, so the string constructor that repeats a
    // single char cannot make this rule; it is appended 46 times instead.
    const std::string rule = [] {
        std::string r;
        for (int i = 0; i < 46; ++i) r += "─";
        return r;
    }();
    logger()->info("{}", rule);
    logger()->info("  Morvatel dedicated server");
    logger()->info("  world      : {}", config.world);
    logger()->info("  mode       : {}", world_meta.game_mode);
    logger()->info("  seed       : {}", hs.server.seed);
    logger()->info("  max players: {}", config.max_players);
    logger()->info("  kept       : up to {} signed-in players", config.known_players);
    logger()->info("  ws port    : {}", config.port);
    logger()->info("{}", identity_line(identity));
    logger()->info("  native join: ws://<host>:{}", config.port);
    logger()->info("  web join   : open the Caddy HTTPS URL (wss://<host>/ws)");
    logger()->info("{}", rule);

    hs.admin.identity = identity;
    hs.endpoint.public_host = public_host(args);
    apply_access(hs, args);
    if (hs.admin.require_signin || !hs.admin.allowlist.empty()) {
        logger()->info("  access     : sign-in required{}",
                       hs.admin.allowlist.empty()
                           ? std::string()
                           : fmt::format(" + allowlist ({} npub(s))", hs.admin.allowlist.size()));
    }
    if (showcase(args)) {
        auto loop = auto_loop_secs(args);
        logger()->info("  showcase   : kiosk armed (exit=Board{})",
                       loop ? fmt::format(", auto-loop {}s", *loop) : std::string(", dead-end"));
    }
    refresh_telemetry(hs);
    // The relay workers end with this function, not only with the process.
    auto stop_workers = std::make_shared<std::atomic<bool>>(false);
    // Declared before the workers start, so each way out of run from here on raises the flag. A
    // worker may still be reading it after run has returned, which is why it is shared and not a
    // local.
    struct StopWorkers {
        std::shared_ptr<std::atomic<bool>> flag;
        ~StopWorkers() { flag->store(true); }
    } stop_workers_on_return{stop_workers};
    // The listener is given the operator's key out of the attestation, so without an attestation
    // there is none to start.
    if (identity && identity->attestation) {
        if (auto url = admin_relay_url(args); !url.empty()) {
            logger()->info("  admin      : relay listener on {}", url);
            start_admin_listener(url, identity->attestation->operator_pubkey, id_dir(), stop_workers);
        }
    }
    // Either the option or the saved console setting turns announcing on. This is decided once, so
    // switching the setting on later starts no card task in this run.
    if (announce(args) || hs.admin.console_settings.announce) {
        if (auto host = public_host(args); !host) {
            logger()->warn("--announce set but no --public-host — not publishing a Card");
        } else {
            // The limit is capped at 65535 before the cast so that it cannot wrap in 16 bits;
            // parse_config already holds it to 64.
            server_card_publish::CardConfig card{config.name, *host, config.port, card_tls(args),
                                                 static_cast<std::uint16_t>(std::min<std::size_t>(config.max_players, 65535)),
                                                 card_relays(args)};
            logger()->info("  announce   : Server Card on {} relay(s)", card.relays.size());
            server_card_publish::start_card_task(std::move(card), id_dir(), stop_workers);
        }
    }

    using Clock = std::chrono::steady_clock;
    auto whole_secs = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); };
    auto next_tick = Clock::now();
    auto last_reload = next_tick;
    int signals_seen = 0;
    SaveLoop saves(config.world, config.autosave_secs, next_tick);
    MemoryUpkeep upkeep;
    while (true) {
        // Logs one line for each signal counted so far, then leaves before another tick begins.
        for (int n = g_stop_signals.load(); signals_seen < n; ++signals_seen)
            logger()->info("Shutdown signal received — finishing tick and saving…");
        if (signals_seen > 0) break;
        auto now = Clock::now();
        if (now >= next_tick) {
            hs.tick();
            (void)upkeep.after_tick(hs.server);
            // Counted from the time the tick was due, not from now, so small delays do not add up:
            // a tick due at 100 ms and run at 103 leaves the next at 150. Run at 170 instead, it
            // would leave 150, already past, so the next is set to 220.
            next_tick += std::chrono::milliseconds(50);
            // Behind schedule: skip the missed ticks rather than race to catch up.
            if (next_tick < now) next_tick = now + std::chrono::milliseconds(50);
        }
        (void)saves.after_tick(hs, Clock::now());
        // The new access lists are in place before pending kicks are carried out. Whole seconds
        // are compared, so 4.9 s still counts as 4.
        if (whole_secs(Clock::now() - last_reload) >= 5) {
            apply_access(hs, args);
            hs.process_pending_kicks(id_dir());
            refresh_telemetry(hs);
            last_reload = Clock::now();
        }
        // Keeps the loop from using a whole core while it waits; a tick may start a couple of
        // milliseconds late for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    logger()->info("Saving '{}' and shutting down…", config.world);
    hs.endpoint.accept_shared->stop = true;
    // The last autosave finishes first: two writes of one folder never overlap.
    (void)saves.finish(hs);
    // Those still on leave first, so the last save holds what their bodies carried.
    hs.let_everyone_go();
    // Runs on this thread and is waited for, so the goodbye line and the return value of 0 both
    // mean the world was written.
    if (auto saved = hs.server.save(); !saved) {
        logger()->error("Failed to save world '{}' on shutdown: {}", config.world, saved.error());
        return 1;
    }
    logger()->info("Saved. Goodbye.");
    return 0;
}

// The first interval counts from the loop's start, as run has saved the world shortly before.
SaveLoop::SaveLoop(std::string world, std::uint64_t autosave_secs, Clock::time_point start)
    : world_(std::move(world)), autosave_secs_(autosave_secs), last_save_(start) {}

// Decides whether a save is due, gathers it on the tick's thread, hands it to the writer and then
// collects a finished write. The result says that a snapshot was gathered, not that it reached the
// disk.
bool SaveLoop::after_tick(HostedServer& hs, Clock::time_point now) {
    const auto since = now - last_save_;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // An empty server writes the edited columns it let go without
    // waiting, so their memory goes soon after the last player.
    const bool idle_save = !pending_ && MemoryUpkeep::save_due(hs.server) && secs >= 5;
    // Guests do not shorten the interval: a player counts only while connected, joined and holding
    // a verified key.
    const bool signed_in_on = std::ranges::any_of(
        hs.server.players, [](const ServerPlayer& p) { return p.connected && p.joined && p.verified_key; });
    // The shorter of the two applies, so an autosave interval already below SIGNED_IN_SAVE_SECS
    // stays as it is.
    const std::uint64_t every = signed_in_on ? std::min(autosave_secs_, SIGNED_IN_SAVE_SECS) : autosave_secs_;
    // Leaves close together share one save: however fast strangers come
    // and go, their leaves write the world at most once a LEAVE_SAVE_GAP.
    const bool left_save = hs.signed_in_left && since >= LEAVE_SAVE_GAP;
    bool gathered = false;
    if (idle_save || left_save || secs >= static_cast<std::int64_t>(every)) {
        // Any save from here on holds whoever left.
        hs.signed_in_left = false;
        if (auto snapshot = hs.server.gather_save(); snapshot) {
            // A player leaving is news in the log, within the strangers'
            // budget: they can leave without end. The timer's saves are not news.
            snapshot->routine = true;
            // A save due both by the timer and by a leave counts as a leave's, which decides how
            // take logs it.
            routine_ = !left_save;
            writer_.submit(std::move(*snapshot));
            pending_ = true;
            // Read right after the gathering, while it still belongs to this snapshot; take passes
            // it on once the write has succeeded.
            number_ = hs.server.sim.saves_gathered;
            gathered = true;
        } else {
            logger()->error("Autosave of '{}' failed: {}", world_, snapshot.error());
        }
        // Set after a failed gathering too, so the next timed try waits a full interval instead of
        // failing again on every pass of the loop.
        last_save_ = now;
    }
    if (auto written = writer_.poll(); written && pending_) take(hs, *written);
    return gathered;
}

// Waits for the write in progress, if there is one, and settles its bookkeeping through take,
// which also logs a failure. With nothing pending it succeeds at once.
Status SaveLoop::finish(HostedServer& hs) {
    if (!pending_) return {};
    const Status written = writer_.wait();
    take(hs, written);
    return written;
}

void SaveLoop::take(HostedServer& hs, const Status& written) {
    // Cleared on failure as well, since the write is over either way and an idle save may only
    // start when none is pending.
    pending_ = false;
    // number_ belongs to the newest snapshot submitted, so it is reported as written only when the
    // writer has nothing left to do; before that, the result could be an older snapshot's.
    if (written && writer_.idle()) sim::save_written(hs.server.sim, number_, save::SaveKind::Main);
    if (written && routine_) logger()->debug("Autosaved '{}'", world_);
    else if (written) {
        // churn_text may return no line, and the save then goes unlogged; a failed write is logged
        // as an error in each case.
        if (auto line = hs.churn_text(fmt::format("Autosaved '{}'", world_))) logger()->info("{}", *line);
    }
    else logger()->error("Autosave of '{}' failed: {}", world_, written.error());
}

}  // namespace morvatel::server_main
