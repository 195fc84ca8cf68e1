/*
 * Records when signed-in players connect and leave, and works out daily figures from that history.
 * Connect and disconnect calls change the log in memory, and saving writes it out whole, one JSON
 * object per line, in the form the loader reads back. The figures are computed afresh from the
 * sessions on each request, with a session that has no end counted as running until now.
 * Forgetting and pruning also touch only memory until the next save.
 */
#include "server/console_telemetry.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "common/json_depth.hpp"
#include "common/text.hpp"
#include "identity/server_identity/store.hpp"

namespace morvatel {

namespace {
constexpr std::uint64_t SESSIONS_MAX_BYTES = 64ull << 20;
constexpr const char* SESSIONS_FILE = "sessions.jsonl";

// Gives nothing for a line that is too deep, malformed or lacking a usable npub or connect time,
// which lets the loader drop that line and keep the rest.
std::optional<Session> parse_line(std::string_view line) {
    if (!check_json_depth(line)) return std::nullopt;
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    auto npub = j.find("npub");
    auto connect = j.find("connect_unix");
    if (npub == j.end() || !npub->is_string() || connect == j.end() || !connect->is_number_unsigned())
        return std::nullopt;
    Session s{npub->get<std::string>(), connect->get<std::uint64_t>(), std::nullopt};
    // An absent or null end means the session is still open; an end of another type spoils the
    // line.
    if (auto d = j.find("disconnect_unix"); d != j.end() && !d->is_null()) {
        if (!d->is_number_unsigned()) return std::nullopt;
        s.disconnect_unix = d->get<std::uint64_t>();
    }
    return s;
}

}  // namespace

SessionLog SessionLog::load(const std::filesystem::path& dir) {
    SessionLog log;
    auto text = read_text_file(dir / SESSIONS_FILE, SESSIONS_MAX_BYTES);
    if (!text) return log;
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = trim(rest.substr(0, nl));
        // A last line without a newline is still read: the search gives npos, the line takes all
        // that is left, and the rest becomes empty to end the loop.
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.empty()) continue;
        if (auto s = parse_line(line)) log.sessions.push_back(std::move(*s));
    }
    return log;
}

Status SessionLog::save(const std::filesystem::path& dir) const {
    // Who played when is as private as the keys beside it.
    if (auto made = server_identity::store::ensure_private_dir(dir); !made) return fail(made.error());
    std::string out;
    for (const auto& s : sessions) {
        nlohmann::ordered_json j;
        j["npub"] = s.npub;
        j["connect_unix"] = s.connect_unix;
        j["disconnect_unix"] = s.disconnect_unix ? nlohmann::ordered_json(*s.disconnect_unix) : nullptr;
        // Without an indent the object takes one line, and line breaks inside strings are escaped,
        // so each session stays on its own line.
        out += j.dump();
        out += '\n';
    }
    // A crash mid-write must not cost the whole history.
    return write_file_atomic(dir / SESSIONS_FILE, out, true);
}

// The peak comes from a sweep over starts (+1) and ends (-1) in time order. With since 100 and now
// 200, one player from 50 to 120 and another open from 110 give running counts 1, 2, 1, 0: the
// peak is 2, the total 2, but unique_today is 1, as only the second connected since 100.
SessionAggregates SessionLog::aggregates(std::uint64_t now, std::uint64_t since) const {
    SessionAggregates a;
    a.total_sessions = sessions.size();
    std::set<std::string> unique;
    std::vector<std::pair<std::uint64_t, int>> events;
    for (const auto& s : sessions) {
        if (s.connect_unix >= since) unique.insert(s.npub);
        std::uint64_t end = s.disconnect_unix.value_or(now);
        // A session that began before the window but reaches into it counts towards the peak,
        // though not towards the unique players.
        if (end < since || s.connect_unix > now) continue;
        events.emplace_back(s.connect_unix, +1);
        events.emplace_back(end, -1);
    }
    a.unique_today = static_cast<std::uint32_t>(unique.size());
    // At one instant starts come first, so touching sessions overlap.
    std::sort(events.begin(), events.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first < y.first : x.second > y.second;
    });
    std::int32_t running = 0, peak = 0;
    for (const auto& [t, d] : events) {
        running += d;
        peak = std::max(peak, running);
    }
    a.peak_today = static_cast<std::uint16_t>(std::min<std::int32_t>(std::max(peak, 0), 0xFFFF));
    return a;
}

void SessionLog::forget_player(const std::string& npub) {
    std::erase_if(sessions, [&](const Session& s) { return s.npub == npub; });
}

void SessionLog::prune(std::uint64_t now, std::uint32_t retention_days) {
    // Widened before multiplying, since from 49711 days on the seconds no longer fit 32 bits.
    std::uint64_t span = static_cast<std::uint64_t>(retention_days) * 86400;
    // If the span reaches back past 0 the cutoff is 0 and nothing is dropped, where a plain
    // subtraction would wrap. With 0 days the cutoff is now, so every earlier session goes.
    std::uint64_t cutoff = now > span ? now - span : 0;
    std::erase_if(sessions, [&](const Session& s) { return s.connect_unix < cutoff; });
}

void capture_connect(SessionLog& log, bool recording, const std::optional<std::string>& npub, std::uint64_t now) {
    if (!recording || !npub) return;
    log.sessions.push_back(Session{*npub, now, std::nullopt});
}

void capture_disconnect(SessionLog& log, const std::optional<std::string>& npub, std::uint64_t now) {
    if (!npub) return;
    // Searches from the end because sessions are appended: of two open ones for a player the later
    // is closed. If none is open, as when the connect was not recorded, nothing changes.
    for (auto it = log.sessions.rbegin(); it != log.sessions.rend(); ++it) {
        if (it->npub == *npub && !it->disconnect_unix) {
            it->disconnect_unix = now;
            return;
        }
    }
}

std::uint64_t telemetry_now() {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(static_cast<std::uint32_t>(secs));
}

}  // namespace morvatel
