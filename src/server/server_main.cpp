#include "server/server_main.hpp"

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "common/log.hpp"
#include "nostr/keys.hpp"
#include "server/hosted_server.hpp"
#include "server/world_io.hpp"

namespace morvatel::server_main {

namespace {

auto logger() { return log::get("morvatel_engine::server_main"); }

std::optional<std::string> env_value(const char* name) {
    if (!name) return std::nullopt;
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// Present: the value after the option; nullopt inside means "use the default".
std::optional<std::optional<std::string>> option_value(const Args& args, std::string_view option) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != option) continue;
        if (i + 1 >= args.size()) return std::nullopt;
        if (args[i + 1].empty()) return std::optional<std::string>{};
        return std::optional<std::string>{args[i + 1]};
    }
    return std::nullopt;
}

// Decimal digits with at most one leading '+', fitting the width.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string ascii_lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

bool strict_on(const std::string& v) { return v == "1" || ascii_lower(v) == "true"; }

bool broad_on(const std::string& v) {
    auto l = ascii_lower(v);
    return l == "1" || l == "on" || l == "yes" || l == "true";
}

std::atomic<bool> g_interrupted{false};

extern "C" void on_stop_signal(int) { g_interrupted = true; }

std::uint32_t random_seed() {
    std::uint32_t s = 0;
    nostr::os_random(std::span(reinterpret_cast<std::uint8_t*>(&s), sizeof s));
    return s;
}

}  // namespace

std::string resolve(const Args& args, std::string_view option, const char* env, std::string_view fallback) {
    if (auto v = option_value(args, option)) return v->value_or(std::string(fallback));
    if (auto e = env_value(env)) return *e;
    return std::string(fallback);
}

ServerConfig parse_config(const Args& args) {
    ServerConfig c;
    c.world = resolve(args, "--world", "MORVATEL_WORLD", "server-world");
    c.seed = parse_unsigned<std::uint32_t>(resolve(args, "--seed", "MORVATEL_SEED", ""));
    c.gamemode = ascii_lower(resolve(args, "--gamemode", "MORVATEL_GAMEMODE", "survival"));
    c.world_type = ascii_lower(resolve(args, "--world-type", "MORVATEL_WORLD_TYPE", "normal"));
    c.ground = ascii_lower(resolve(args, "--ground", "MORVATEL_GROUND", "grass"));
    c.water_depth = parse_unsigned<std::uint8_t>(resolve(args, "--water-depth", "MORVATEL_WATER_DEPTH", "3")).value_or(3);
    auto players = parse_unsigned<std::uint64_t>(resolve(args, "--max-players", "MORVATEL_MAX_PLAYERS", "8")).value_or(8);
    c.max_players = static_cast<std::size_t>(std::clamp<std::uint64_t>(players, 1, 64));
    c.port = parse_unsigned<std::uint16_t>(resolve(args, "--port", "MORVATEL_WS_PORT", "6767")).value_or(6767);
    c.name = resolve(args, "--name", "MORVATEL_SERVER_NAME", "Morvatel Server");
    auto autosave = parse_unsigned<std::uint64_t>(resolve(args, "--autosave", "MORVATEL_AUTOSAVE_SECS", "60")).value_or(60);
    c.autosave_secs = std::max<std::uint64_t>(autosave, 5);
    return c;
}

std::optional<std::string> public_host(const Args& args) {
    if (auto v = option_value(args, "--public-host")) return *v;
    return env_value("MORVATEL_PUBLIC_HOST");
}

std::string admin_relay_url(const Args& args) {
    std::string v = resolve(args, "--admin-relay", "MORVATEL_ADMIN_RELAY", DEFAULT_RELAY);
    auto l = ascii_lower(v);
    return l == "none" || l == "off" ? std::string() : v;
}

std::uint64_t delegation_days(const Args& args) {
    return parse_unsigned<std::uint64_t>(resolve(args, "--delegation-days", "MORVATEL_DELEGATION_DAYS", "90"))
        .value_or(90);
}

std::vector<std::string> card_relays(const Args& args) {
    std::string v = resolve(args, "--card-relays", "MORVATEL_CARD_RELAYS", "");
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= v.size()) {
        auto comma = v.find(',', start);
        auto piece = trim(std::string_view(v).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) out.push_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (out.empty()) out.emplace_back(DEFAULT_RELAY);
    return out;
}

bool require_verified(const Args& args) {
    return strict_on(resolve(args, "--require-verified", "MORVATEL_REQUIRE_VERIFIED", "0"));
}

bool announce(const Args& args) { return broad_on(resolve(args, "--announce", "MORVATEL_ANNOUNCE", "0")); }

bool showcase(const Args& args) { return broad_on(trim(resolve(args, "--showcase", "MORVATEL_SHOWCASE", "0"))); }

bool card_tls(const Args& args) {
    auto l = ascii_lower(resolve(args, "--card-tls", "MORVATEL_CARD_TLS", ""));
    if (l == "1" || l == "on" || l == "yes" || l == "true") return true;
    if (l == "0" || l == "no" || l == "off" || l == "false") return false;
    return env_value("MORVATEL_DOMAIN").has_value();
}

std::optional<std::uint32_t> auto_loop_secs(const Args& args) {
    auto v = parse_unsigned<std::uint32_t>(trim(resolve(args, "--auto-loop-secs", "MORVATEL_AUTO_LOOP_SECS", "0")));
    if (!v || *v == 0) return std::nullopt;
    return v;
}

std::filesystem::path id_dir() { return server_io::worlds_root() / ".identity"; }

namespace {

// Console settings the loop reads from console.json in the identity directory.
struct ConsoleTelemetrySettings {
    bool sessions = false;
    std::uint32_t retention_days = 0;
};

ConsoleTelemetrySettings load_console_settings(const std::filesystem::path& dir) {
    ConsoleTelemetrySettings s;
    auto text = read_text_file(dir / "console.json", 1 << 20);
    if (!text) return s;
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) return s;
    if (auto it = j.find("privacy_level"); it != j.end() && it->is_string())
        s.sessions = it->get<std::string>() == "sessions";
    if (auto it = j.find("privacy_retention_days"); it != j.end() && it->is_number_unsigned() &&
                                                    it->get<std::uint64_t>() <= 0xFFFFFFFFull)
        s.retention_days = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    return s;
}

void refresh_telemetry(HostedServer& hosted) {
    auto dir = id_dir();
    auto console = load_console_settings(dir);
    hosted.set_telemetry(dir, console.sessions, console.retention_days);
    hosted.flush_telemetry();
}

void save_or_log(const HostedServer& hosted) {
    if (auto saved = hosted.server.save(); !saved) logger()->error("Failed to save world: {}", saved.error());
}

}  // namespace

int run(const Args& args) {
    log::init_from_env();
    ServerConfig config = parse_config(args);
    // Port 0 would listen on a port nobody is told about.
    if (config.port == 0) {
        logger()->error("--port 0 is not allowed for the dedicated server; give a port number");
        std::fprintf(stderr, "❌ --port 0 is not allowed; give a port number (default 6767)\n");
        return 1;
    }

    if (auto named = server_io::check_world_name(config.world); !named) {
        logger()->error("Invalid world name '{}': {}", config.world, named.error());
        std::fprintf(stderr, "❌ Invalid world name: %s\n", named.error().c_str());
        return 1;
    }
    // Installed before the long world load so an early stop still ends cleanly.
    g_interrupted = false;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::uint32_t seed = 0;
    if (!server_io::world_exists(config.world)) {
        auto meta = server_io::load_world_meta(config.world);
        meta.display_name = config.name;
        meta.game_mode = config.gamemode;
        meta.world_type = config.world_type;
        meta.ground = config.ground;
        meta.water_depth = config.water_depth;
        meta.seed = config.seed.value_or(random_seed());
        if (auto written = server_io::write_world_meta(config.world, meta); !written)
            logger()->warn("Could not write world metadata: {}", written.error());
        seed = meta.seed;
    } else {
        seed = server_io::load_world_meta(config.world).seed;
    }

    auto hosted = HostedServer::start(0, config.world, seed, config.max_players, true, config.port);
    if (!hosted) {
        logger()->error("Failed to start server: {}", hosted.error());
        std::fprintf(stderr, "❌ Failed to start server: %s\n", hosted.error().c_str());
        return 1;
    }
    auto& hs = **hosted;
    hs.require_signin = require_verified(args) || strict_on(resolve(args, "--require-signin",
                                                                     "MORVATEL_REQUIRE_SIGNIN", "0"));
    save_or_log(hs);
    refresh_telemetry(hs);

    std::printf("\n  Morvatel dedicated server\n  world: %s (%s)\n  listening on ws://0.0.0.0:%u\n  players: up to %zu\n\n",
                config.world.c_str(), config.gamemode.c_str(), static_cast<unsigned>(config.port),
                config.max_players);
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    auto next_tick = Clock::now() + std::chrono::milliseconds(50);
    auto next_save = Clock::now() + std::chrono::seconds(config.autosave_secs);
    auto next_refresh = Clock::now() + std::chrono::seconds(5);
    while (!g_interrupted) {
        auto now = Clock::now();
        if (now >= next_tick) {
            hs.tick();
            next_tick += std::chrono::milliseconds(50);
            // Behind schedule: skip the missed ticks rather than race to catch up.
            if (next_tick < now) next_tick = now + std::chrono::milliseconds(50);
        }
        if (now >= next_save) {
            save_or_log(hs);
            next_save = now + std::chrono::seconds(config.autosave_secs);
        }
        if (now >= next_refresh) {
            refresh_telemetry(hs);
            next_refresh = now + std::chrono::seconds(5);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    save_or_log(hs);
    logger()->info("Saved. Goodbye.");
    return 0;
}

}  // namespace morvatel::server_main
