/*
 * Keeps the signed-in player's state in step between memory (owner key and sign-in epoch) and disk
 * (session and identity files). A sign-in notes the epoch when it starts and hands it to
 * complete_sign_in, which writes the files and then publishes the key; sign_out_player raises the
 * epoch and undoes both. These two hold files_mu throughout, so one runs wholly before the other.
 * Session files that cannot be used as records are moved aside with their contents intact.
 */
#include "identity/varnet/native_signer.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include <fmt/format.h>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "nostr/secret_file.hpp"

namespace morvatel::varnet {

namespace {

// Guards owner_key alone. It is taken inside files_mu by sign-in and sign-out, so code holding it
// must not then wait for files_mu.
std::shared_mutex owner_mu;
std::optional<std::string> owner_key;
// Raised under files_mu but read without it by signin_epoch, hence atomic.
std::atomic<std::uint64_t> epoch{0};
// One attempt's two files, and sign-out's removal of them, never interleave.
std::mutex files_mu;

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

constexpr std::uint64_t SESSION_MAX_BYTES = 64 * 1024;

// A session file that does not read is kept beside itself, never written
// over by the next sign-in: what it says on the error, after `why`.
std::string keep_damaged_session(const std::filesystem::path& path, std::string why) {
    auto kept = keep_aside(path);
    return kept ? fmt::format("{}; kept as {}", why, kept->filename().string())
                : fmt::format("{}; could not keep it aside: {}", why, kept.error());
}

// A session file already there that does not read goes aside before a new one is written.
Status clear_way_for_session(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // something in the way.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
    auto text = read_own_text_file(path, SESSION_MAX_BYTES);
    if (text && nostr::persisted_from_json(*text)) return {};
    // If file_size fails it returns the largest value, so the comparison is false and the file
    // does not count as whole.
    const bool whole =
        std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) <= SESSION_MAX_BYTES;
    if (!text && whole) return {};  // there and whole, only not readable now: replaced as before
    // Reached by text that does not parse, an oversized file, or something that is not a regular
    // file. A failure here stops the sign-in before anything is overwritten.
    if (auto kept = keep_aside(path); !kept) return fail("keep damaged session", kept.error());
    return {};
}

}  // namespace

std::string signer_error_text(const SignerError& e) {
    struct V {
        std::string operator()(const SignerNotSignedIn&) const { return "not signed in"; }
        std::string operator()(const SignerTimedOut&) const { return "signer timed out (bunker offline or locked)"; }
        std::string operator()(const SignerDeclined&) const { return "signing request was declined"; }
        std::string operator()(const SignerOther& o) const { return "signer error: " + o.text; }
    };
    return std::visit(V{}, e);
}

SignerError classify_signer_error(std::string_view text) {
    std::string low(text);
    // Lowers ASCII letters only ('T', 84, becomes 't', 116); the original text is what SignerOther
    // carries.
    std::transform(low.begin(), low.end(), low.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    // Words match anywhere in the text, and this loop runs first: "Timed out: request denied" is a
    // time-out.
    for (auto w : {"timeout", "timed out", "deadline"})
        if (contains(low, w)) return SignerTimedOut{};
    for (auto w : {"denied", "rejected", "declined", "refused"})
        if (contains(low, w)) return SignerDeclined{};
    return SignerOther{std::string(text)};
}

SignerError signer_error_of(const nostr::Nip46Error& e) {
    // Classifying these by words could show a malformed link as a declined request if its text
    // happened to contain "refused".
    if (e.kind == nostr::Nip46ErrorKind::InvalidUri || e.kind == nostr::Nip46ErrorKind::InvalidPersistedKey)
        return SignerOther{e.text};
    return classify_signer_error(e.text);
}

void set_owner_pubkey(std::optional<std::string> key) {
    std::unique_lock lock(owner_mu);
    owner_key = std::move(key);
}

std::optional<std::string> current_owner_pubkey() {
    std::shared_lock lock(owner_mu);
    return owner_key;
}

std::uint64_t signin_epoch() { return epoch.load(); }

Result<std::string> complete_sign_in(const nostr::PersistedSession& session, std::string_view pubkey_hex,
                                     std::uint64_t attempt_epoch, const std::filesystem::path& profile_dir) {
    std::lock_guard lock(files_mu);
    // Checked under the lock that sign-out holds while raising the epoch, so no sign-out can slip
    // in between this test and the writes.
    if (attempt_epoch != epoch.load()) return fail("sign-in abandoned: signed out meanwhile");
    std::error_code ec;
    std::filesystem::create_directories(profile_dir, ec);
    if (ec) return fail("mkdir profile", ec.message());
    if (auto s = clear_way_for_session(profile_dir / SESSION_FILE_NAME); !s) return fail("write session", s.error());
    if (auto s = nostr::write_secret_file(profile_dir / SESSION_FILE_NAME, nostr::persisted_to_json(session)); !s)
        return fail("write session", s.error());
    const std::string identity = identity_file_text(pubkey_hex);
    const auto path = profile_dir / IDENTITY_FILE_NAME;
    // The identity is written under a temporary name and renamed into place, so a failed write
    // leaves the previous identity file untouched.
    const auto tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << identity;
        out.flush();
        if (!out) return fail("write identity", "cannot write " + tmp);
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) return fail("write identity", ec.message());
    // Published last: any earlier failure returns with the owner key unchanged, though the new
    // session file may already be on disk.
    set_owner_pubkey(std::string(pubkey_hex));
    return std::string(pubkey_hex);
}

Result<std::optional<nostr::BunkerSession>> restore_signer(const std::filesystem::path& profile_dir,
                                                           std::chrono::milliseconds timeout) {
    const auto path = profile_dir / SESSION_FILE_NAME;
    std::error_code ec;
    // Only a definite "not there" means no session. A lookup that failed falls through to
    // file_size, which reports the error.
    if (!std::filesystem::exists(path, ec) && !ec) return std::optional<nostr::BunkerSession>{};
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail("read session", ec.message());
    if (size > SESSION_MAX_BYTES) return fail("read session", keep_damaged_session(path, "file too large"));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that will not open is reported and left in place; an empty one gets past this and
    // goes to the parser.
    if (!in) return fail("read session", "cannot read " + path.string());
    auto record = nostr::persisted_from_json(text.str());
    if (!record) return fail("parse session", keep_damaged_session(path, record.error()));
    auto session = nostr::BunkerSession::restore(std::move(*record), timeout);
    if (!session) {
        // A signer address or key that cannot be is damage too; a signer out of reach is not.
        const auto kind = session.error().kind;
        if (kind == nostr::Nip46ErrorKind::InvalidUri || kind == nostr::Nip46ErrorKind::InvalidPersistedKey)
            return fail(keep_damaged_session(path, session.error().display()));
        return fail(session.error().display());
    }
    return std::optional<nostr::BunkerSession>(std::move(*session));
}

Result<nostr::BunkerSession> pair(std::string_view link, std::chrono::milliseconds timeout) {
    auto s = nostr::BunkerSession::pair(link, timeout);
    if (!s) return fail(s.error().display());
    return std::move(*s);
}

Status sign_out_player(const std::filesystem::path& profile_dir) {
    std::lock_guard lock(files_mu);
    // Memory is cleared before the files, so the player counts as signed out, and running attempts
    // are void, even if a removal fails and its error is returned.
    ++epoch;
    set_owner_pubkey(std::nullopt);
    return sign_out(profile_dir);
}

}  // namespace morvatel::varnet
