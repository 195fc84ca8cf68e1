/*
 * Works out who may join from two key lists and a sign-in flag, and passes kick requests through a
 * file. Text from files and settings is cut into entries, and each key entry goes through the same
 * parser, so hex and npub both work throughout. The loaders gather the policy, decide_access
 * judges one key against the lists, and reject_reason words the refusal. Nothing is cached here: a
 * changed file counts from the next load.
 */
#include "server/access_policy.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/process_settings.hpp"
#include "common/text.hpp"
#include "nostr/bech32.hpp"
#include "server/server_main.hpp"

namespace morvatel {

namespace {

auto logger() { return log::get("morvatel_engine::server_main"); }

constexpr std::uint64_t ACCESS_FILE_LIMIT = 4 << 20;

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool truth_word(const std::string& v) { return v == "1" || lower(v) == "true"; }
// Not the negation of truth_word: "yes" and an empty text are neither, which load_access_policy
// relies on.
bool false_word(const std::string& v) { return v == "0" || lower(v) == "false"; }

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        auto line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.emplace_back(line);
        // Stops here because npos + 1 would wrap to 0 and start over.
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

// Expects trimmed text; an indented "#" would otherwise pass as an entry.
bool is_entry(std::string_view e) { return !e.empty() && e[0] != '#'; }

}  // namespace

namespace access_policy {

// The blocklist is searched first, so a key on both lists is BLOCKED. Without a key, a non-empty
// allowlist asks for sign-in even when require_signin is false. An empty allowlist means no
// restriction, so allowlist_unusable has to be checked by the caller.
std::uint8_t decide_access(const std::optional<PublicKey>& key, const std::vector<PublicKey>& blocklist,
                           const std::vector<PublicKey>& allowlist, bool require_signin) {
    if (!key) return !allowlist.empty() || require_signin ? SIGNIN_REQUIRED : ALLOWED;
    if (std::find(blocklist.begin(), blocklist.end(), *key) != blocklist.end()) return BLOCKED;
    if (allowlist.empty()) return ALLOWED;
    return std::find(allowlist.begin(), allowlist.end(), *key) != allowlist.end() ? ALLOWED : NOT_ALLOWLISTED;
}

std::string reject_reason(std::uint8_t code) {
    switch (code) {
        case BLOCKED: return "You are blocked from this server.";
        case NOT_ALLOWLISTED: return "Your npub is not on this server's allowlist.";
        // Also reached for ALLOWED, so call this only with a refusal.
        default: return "This server requires sign-in (verified Varnet identity).";
    }
}

std::optional<PublicKey> parse_public_key(std::string_view text) {
    // The length picks the format: a plain npub has 63 characters, so 64 that are not hex fail at
    // once.
    if (text.size() == 64) {
        auto bytes = hex_decode(text);
        if (!bytes || bytes->size() != 32) return std::nullopt;
        PublicKey k;
        std::copy(bytes->begin(), bytes->end(), k.begin());
        return k;
    }
    auto decoded = nostr::npub_decode(text);
    if (!decoded) return std::nullopt;
    PublicKey k;
    std::copy(decoded->begin(), decoded->end(), k.begin());
    return k;
}

}  // namespace access_policy

namespace server_main {

std::vector<PublicKey> parse_whitelist_npubs(const std::vector<std::string>& entries) {
    std::vector<PublicKey> out;
    for (const auto& raw : entries) {
        auto e = trim(raw);
        if (!is_entry(e)) continue;
        if (auto k = access_policy::parse_public_key(e)) out.push_back(*k);
    }
    return out;
}

AccessPolicy load_access_policy(const Args& args, const std::filesystem::path& dir) {
    AccessPolicy policy;

    std::string option = resolve(args, "--require-signin", "MORVATEL_REQUIRE_SIGNIN", "0");
    policy.require_signin = truth_word(option);

    std::error_code ec;
    auto signin_path = dir / REQUIRE_SIGNIN_FILE;
    // The file outranks the option both ways: "false" in it switches off what the command line
    // switched on. An unreadable file or another word keeps the option's value and is logged.
    if (std::filesystem::exists(signin_path, ec)) {
        auto text = read_text_file(signin_path, ACCESS_FILE_LIMIT);
        std::string word = text ? std::string(trim(*text)) : std::string();
        if (text && truth_word(word)) {
            policy.require_signin = true;
        } else if (text && false_word(word)) {
            policy.require_signin = false;
        } else {
            logger()->error("require_signin file {}: keeping the command-line value",
                            text ? "holds neither true nor false" : "is unreadable");
        }
    }

    std::vector<std::string> entries;
    // "a,,b" or a trailing comma yields an empty entry, which parse_whitelist_npubs skips.
    if (const auto& env = process_settings().whitelist) {
        std::string_view v = *env;
        std::size_t start = 0;
        while (true) {
            auto comma = v.find(',', start);
            entries.emplace_back(v.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                 : comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    auto env_keys = parse_whitelist_npubs(entries);

    auto path = dir / WHITELIST_FILE;
    std::vector<PublicKey> file_keys;
    // exists clears ec for a missing file and sets it when the state cannot be told, for example
    // in a directory without access. That second case must go on to the read, so that a failure
    // there marks the list unusable instead of the file passing for missing.
    if (std::filesystem::exists(path, ec) || ec) {
        auto text = read_text_file(path, ACCESS_FILE_LIMIT);
        if (!text) {
            logger()->error("Allowlist {} is unreadable ({}); refusing signed joins", path.string(), text.error());
            policy.allowlist_unusable = true;
        } else {
            auto lines = split_lines(*text);
            file_keys = parse_whitelist_npubs(lines);
            // Separates a file of only comments and blanks, which restricts nobody, from one whose
            // entries all failed to parse. One valid key is enough to keep the flag off.
            bool any_entry = std::any_of(lines.begin(), lines.end(), [](const auto& l) { return is_entry(trim(l)); });
            if (any_entry && file_keys.empty()) {
                logger()->error("Allowlist {} has no valid key; refusing signed joins", path.string());
                policy.allowlist_unusable = true;
            }
        }
    }
    policy.allowlist = std::move(env_keys);
    policy.allowlist.insert(policy.allowlist.end(), file_keys.begin(), file_keys.end());
    return policy;
}

std::vector<PublicKey> load_blocklist(const std::filesystem::path& dir) {
    auto text = read_text_file(dir / BLOCKLIST_FILE, ACCESS_FILE_LIMIT);
    if (!text) return {};
    return parse_whitelist_npubs(split_lines(*text));
}

}  // namespace server_main

namespace hosted_server {

std::vector<PublicKey> take_kick_queue(const std::filesystem::path& dir) {
    auto queue = dir / server_main::KICK_FILE;
    auto taken = dir / "kick.taken";
    std::error_code ec;
    std::filesystem::rename(queue, taken, ec);
    if (ec) return {};
    auto text = read_text_file(taken, ACCESS_FILE_LIMIT);
    // Removed before parsing, so a batch is handed out at most once; a leftover would be replaced
    // by the next rename.
    std::filesystem::remove(taken, ec);
    if (!text) return {};
    std::vector<PublicKey> keys;
    for (const auto& line : split_lines(*text)) {
        auto e = trim(line);
        if (e.empty()) continue;
        if (auto k = access_policy::parse_public_key(e)) keys.push_back(*k);
    }
    return keys;
}

bool append_kick(const std::filesystem::path& dir, std::string_view key_text) {
    int fd = ::open((dir / server_main::KICK_FILE).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string line = std::string(key_text) + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // close must stand on the left: behind ok, a failed or short write would skip it and leak the
    // descriptor.
    return ::close(fd) == 0 && ok;
}

}  // namespace hosted_server

}  // namespace morvatel
