/*
 * Fetches the published version in the background, compares it with the running one and keeps the
 * outcome for callers to poll. start_once launches one detached thread, which fetches the
 * document, extracts its version string, compares it and stores the result under a mutex shared
 * with state and wait. Until then, and after any failure, the result is Unknown. The process-wide
 * functions forward to a single Checker, while opening the download page goes through a
 * replaceable function pointer and does not depend on the check.
 */
#include "net/update_check.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/json_depth.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "common/text.hpp"
#include "net/https_get.hpp"

#ifndef MORVATEL_UPDATE_SERVER
#define MORVATEL_UPDATE_SERVER ""
#endif

namespace morvatel::update_check {

namespace {


auto check_log() { return log::get("morvatel_engine::update_check"); }

struct Origin {
    std::string host;
    std::string port = "443";
};

std::optional<Origin> parse_origin(std::string_view url) {
    constexpr std::string_view SCHEME = "https://";
    if (!url.starts_with(SCHEME)) return std::nullopt;
    std::string_view rest = url.substr(SCHEME.size());
    while (rest.ends_with('/')) rest.remove_suffix(1);
    // Trailing slashes are already gone, so a remaining slash means a path, which an origin may
    // not have.
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos) return std::nullopt;
    Origin o;
    std::string_view host = rest;
    // A bracketed IPv6 host contains colons itself, so it must be split at the bracket before the
    // search for a port colon.
    if (rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        // After the bracket there may be nothing, or a colon with at least one character behind
        // it.
        if (!rest.empty() && (rest.front() != ':' || rest.size() == 1)) return std::nullopt;
        if (!rest.empty()) o.port = std::string(rest.substr(1));
    } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        o.port = std::string(rest.substr(colon + 1));
    }
    if (host.empty() || o.port.empty()) return std::nullopt;
    o.host = std::string(host);
    return o;
}

}  // namespace

std::optional<std::array<std::uint32_t, 4>> parse_version(std::string_view text) {
    std::string_view t = trim(text);
    while (t.starts_with('v')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::array<std::uint32_t, 4> out{};
    std::size_t n = 0;
    while (true) {
        const auto dot = t.find('.');
        std::string_view part = t.substr(0, dot);
        if (part.starts_with('+')) part.remove_prefix(1);
        // An empty part comes from a doubled or trailing dot, as in "1.2."; n is 4 when a fifth
        // component turns up.
        if (part.empty() || n == 4) return std::nullopt;
        std::uint64_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            // Checking after each digit keeps value small enough that the next multiplication
            // cannot overflow 64 bits, however long the part is.
            if (value > 0xFFFFFFFFull) return std::nullopt;
        }
        out[n++] = static_cast<std::uint32_t>(value);
        if (dot == std::string_view::npos) break;
        t = t.substr(dot + 1);
    }
    return out;
}

// The first differing component decides, compared as numbers: 0.2.18 against 0.10.0 gives
// Available, because 2 is less than 10.
UpdateState compare_versions(std::string_view current, std::string_view latest) {
    auto a = parse_version(current);
    auto b = parse_version(latest);
    if (!a || !b) return Unknown{};
    for (std::size_t i = 0; i < 4; ++i) {
        if ((*a)[i] > (*b)[i]) return Ahead{};
        if ((*a)[i] < (*b)[i]) return Available{std::string(latest)};
    }
    return Current{};
}

std::string debug_text(const UpdateState& state) {
    if (std::holds_alternative<Current>(state)) return "Current";
    if (std::holds_alternative<Ahead>(state)) return "Ahead";
    if (const auto* a = std::get_if<Available>(&state)) return fmt::format("Available(\"{}\")", a->version);
    return "Unknown";
}

std::optional<std::string> version_from_body(std::string_view body) {
    // Runs before the parser, so a body it refuses is never parsed.
    if (!check_json_depth(body)) return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // line tests.
    auto j = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto it = j.find("version");
    if (it == j.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> fetch_latest_version(std::string_view origin) {
    auto o = parse_origin(origin);
    if (!o) return std::nullopt;
    HttpsOptions options{FETCH_LIMIT, BODY_LIMIT, {}, {}};
    options.headers = {{"User-Agent", fmt::format("morvatel/{}", CURRENT_VERSION)}, {"Accept", "application/json"}};
    auto res = https_get({o->host, o->port, std::string(DOCUMENT_PATH)}, options);
    if (!res || res->status != 200) return std::nullopt;
    return version_from_body(res->body);
}

std::string update_server() {
    const auto& vars = process_settings().variables;
    // A variable that is set but empty counts as unset and falls back to the build's default.
    if (auto it = vars.find("MORVATEL_UPDATE_SERVER"); it != vars.end() && !it->second.empty()) return it->second;
    return MORVATEL_UPDATE_SERVER;
}

std::string download_page(std::string_view server) {
    std::string_view s = server;
    while (s.ends_with('/')) s.remove_suffix(1);
    return fmt::format("{}/download/", s);
}

// Owned jointly by the Checker and its thread. server and switched_off are written only in the
// constructor, before a thread exists, so they are read without the lock; mutex guards result and
// finished.
struct Checker::Shared {
    std::string server;
    std::optional<std::string> switched_off;
    std::atomic<bool> started{false};
    mutable std::mutex mutex;
    mutable std::condition_variable stored;
    UpdateState result = Unknown{};
    bool finished = false;
};

Checker::Checker(std::string server, std::optional<std::string> switched_off)
    : shared_(std::make_shared<Shared>()) {
    shared_->server = std::move(server);
    shared_->switched_off = std::move(switched_off);
}

void Checker::start_once() {
    // The exchange lets just one of several concurrent callers through. The flag is never reset,
    // so a check that could not start is not tried again.
    if (shared_->started.exchange(true)) return;
    auto finish = [](Shared& s, UpdateState outcome) {
        check_log()->debug("update check: {}", debug_text(outcome));
        // Result and flag change under one lock, so once wait returns true, state gives the final
        // outcome.
        std::lock_guard lock(s.mutex);
        s.result = std::move(outcome);
        s.finished = true;
        s.stored.notify_all();
    };
    // The early returns store nothing: state stays Unknown, and wait runs to its limit and returns
    // false.
    if (shared_->switched_off) {
        check_log()->info("update check disabled by {}", *shared_->switched_off);
        return;
    }
    if (shared_->server.empty()) {
        check_log()->info("update check: no update server set");
        return;
    }
    // A blocking fetch of up to five seconds: a thread of its own keeps it
    // off the shared workers, and the shared state outlives the checker.
    try {
        // The thread captures its own shared_ptr and not this, so the Checker may be destroyed
        // while the fetch is running.
        std::thread([shared = shared_, finish] {
            auto latest = fetch_latest_version(shared->server);
            finish(*shared, latest ? compare_versions(CURRENT_VERSION, *latest) : UpdateState{Unknown{}});
        }).detach();
    } catch (const std::system_error& e) {
        check_log()->warn("update check could not start: {}", e.what());
    }
}

UpdateState Checker::state() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->result;
}

bool Checker::wait(std::chrono::milliseconds limit) const {
    std::unique_lock lock(shared_->mutex);
    // The predicate is tested before sleeping, so an outcome stored earlier returns at once, and a
    // spurious wakeup does not end the wait.
    return shared_->stored.wait_for(lock, limit, [&] { return shared_->finished; });
}

namespace {

Checker& process_checker() {
    // Never destroyed: the check's thread may still be running at exit.
    static Checker* checker = [] {
        const auto& vars = process_settings().variables;
        std::optional<std::string> off;
        // Any non-empty valid UTF-8 value turns the check off, even "0".
        if (auto it = vars.find("MORVATEL_NO_UPDATE_CHECK"); it != vars.end() && !it->second.empty() &&
                                                             valid_utf8(it->second))
            off = "MORVATEL_NO_UPDATE_CHECK";
        return new Checker(update_server(), off);
    }();
    return *checker;
}

void xdg_open(const std::string& url) {
    // Detached twice so the browser is never our child and leaves no zombie.
    const pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::_exit(0);
    }
    // The middle process exits right after its own fork, so this wait is short and does not last
    // as long as the browser.
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Atomic, so the opener can be swapped while another thread reads it.
std::atomic<LinkOpener> g_opener{&xdg_open};

}  // namespace

void start_once() { process_checker().start_once(); }
UpdateState state() { return process_checker().state(); }

// Null restores the default, so the stored pointer can be called without a check.
void set_link_opener(LinkOpener opener) { g_opener = opener ? opener : &xdg_open; }

void open_download_page() {
    const std::string server = update_server();
    if (server.empty()) return;
    g_opener.load()(download_page(server));
}

}  // namespace morvatel::update_check
