/*
 * Gets an operator's remote signer to sign for a server's runtime key and keeps the signer session
 * for later use. pair_server opens a new session and shows its URI, while refresh_delegation
 * restores the saved one; both end in mint_and_store, which signs the attestation, stores it and
 * saves the session. sign_admin_command_via_session uses the same saved session for a single
 * command and does not save it again. The state shared between runs lives in the directory: the
 * runtime key, the attestation and the session file.
 */
#include "identity/server_identity/pairing.hpp"

#include <fmt/format.h>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/kept_copies.hpp"
#include "common/qr.hpp"
#include "identity/server_identity/admin.hpp"
#include "nostr/bech32.hpp"

namespace morvatel::server_identity::pairing {

namespace {

std::uint64_t unix_now() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives 0, where a plain cast would wrap to a huge time.
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// session.json is a few hundred bytes; anything far larger is not ours.
constexpr std::uint64_t SESSION_FILE_LIMIT = 64 * 1024;

bool session_too_large(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > SESSION_FILE_LIMIT;
}

// A session file that does not read is kept beside itself, never written over
// by the next pairing: the error that says so.
std::string keep_damaged_session(const std::filesystem::path& path, std::string_view why) {
    auto kept = keep_aside(path);
    return kept ? fmt::format("{}; kept as {}", why, kept->filename().string())
                : fmt::format("{}; could not keep it aside: {}", why, kept.error());
}

}  // namespace

std::uint64_t valid_until(std::uint64_t valid_from, std::uint64_t days) {
    constexpr std::uint64_t MAX = ~std::uint64_t{0};
    // Both limits are tested before the arithmetic, since unsigned overflow would wrap to an early
    // end. 90 days add 7776000 seconds; a days value above MAX / 86400 gives MAX.
    if (days > MAX / SECONDS_PER_DAY) return MAX;
    const std::uint64_t span = days * SECONDS_PER_DAY;
    return span > MAX - valid_from ? MAX : valid_from + span;
}

nostr::Tags attestation_tags(const nostr::Bytes32& runtime_key, std::uint64_t valid_from, std::uint64_t until,
                             std::string_view name, const std::optional<std::string>& public_host) {
    // verify_structural reads these back: d must be the 64 hex digits of the runtime key, v must
    // be 1 and both times must be decimal seconds.
    const std::string hex = hex_encode(runtime_key);
    nostr::Tags tags = {
        {"d", hex},
        {"p", hex},
        {"valid_from", std::to_string(valid_from)},
        {"valid_until", std::to_string(until)},
        {"v", "1"},
        {"name", std::string(name)},
        {"k", "27420"},
        {"k", "27421"},
    };
    if (public_host) tags.push_back({"host", *public_host});
    return tags;
}

Result<std::optional<nostr::PersistedSession>> load_session(const std::filesystem::path& dir) {
    const auto path = dir / SESSION_FILE;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as a file and ends in a read
    // error, not in "no session".
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::optional<nostr::PersistedSession>{};
    auto text = read_text_file(path, SESSION_FILE_LIMIT);
    if (!text) {
        // Only an oversized or unparsable file is set aside. After another read error, such as
        // missing permission, the content may be good, so it stays in place.
        if (!session_too_large(path)) return std::unexpected(text.error());
        return std::unexpected(keep_damaged_session(path, text.error()));
    }
    auto record = nostr::persisted_from_json(*text);
    if (!record) return std::unexpected(keep_damaged_session(path, record.error()));
    return std::optional<nostr::PersistedSession>{std::move(*record)};
}

Status save_session(const std::filesystem::path& dir, const nostr::PersistedSession& record) {
    // A session file there that does not read is kept, not written over.
    auto old = load_session(dir);
    std::error_code ec;
    // load_session may have just moved a damaged file away, which frees the path and lets the save
    // go on. If something is still there, it could not be read or set aside, and the save stops.
    if (!old && std::filesystem::exists(std::filesystem::symlink_status(dir / SESSION_FILE, ec)))
        return fail("write session", old.error());
    const std::string text = nostr::persisted_to_json(record);
    return store::write_0600(dir / SESSION_FILE, as_bytes(text));
}

std::optional<std::vector<std::string>> qr_lines(std::string_view text) {
    auto m = encode_qr(text, QrLevel::M);
    if (!m) return std::nullopt;
    const int w = m->size;
    std::vector<std::string> lines;
    // Each text line covers two module rows, i - 2 and i - 1, starting in the top margin. A size
    // of 21 gives 13 lines for rows -2 to 23; QR sizes are odd, so the bottom margin gets one
    // extra row.
    for (int i = 0; i < w + 4; i += 2) {
        std::string line;
        for (int x = -2; x < w + 2; ++x) {
            const bool top = m->at(x, i - 2);
            const bool bottom = m->at(x, i - 1);
            line += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void print_qr(std::string_view text, std::ostream& out) {
    auto lines = qr_lines(text);
    if (!lines) {
        out << "(could not render a QR \u2014 use the URI below)\n";
        return;
    }
    for (const auto& l : *lines) out << l << '\n';
}

Result<std::string> mint_and_store(nostr::BunkerSession session, const std::filesystem::path& dir,
                                   ServerIdentity& identity, const PairOptions& options) {
    auto user = session.user_public_key();
    if (!user) return fail(user.error().display());
    const std::uint64_t from = unix_now();
    const std::uint64_t until = valid_until(from, options.days);
    nostr::UnsignedEvent draft{unix_now(), ATTESTATION_KIND,
                               attestation_tags(identity.runtime_keys.pubkey, from, until, options.name,
                                                options.public_host),
                               ""};
    auto signed_event = session.sign(draft);
    if (!signed_event) return fail(signed_event.error().display());
    // The npub handed out in "#op=" must be the key that signed the proof.
    if (signed_event->pubkey != *user)
        return fail(fmt::format("the signer signed with {} instead of the operator key {}",
                                nostr::npub_encode(signed_event->pubkey), nostr::npub_encode(*user)));
    // store_attestation checks the event against the runtime key before writing. It runs before
    // the session is saved, so an error from the steps below leaves the new attestation on disk.
    if (auto stored = identity.store_attestation(dir, *signed_event); !stored) return std::unexpected(stored.error());
    auto record = session.persist();
    if (!record) return fail(record.error().display());
    if (auto saved = save_session(dir, *record); !saved) return std::unexpected(saved.error());
    session.shutdown();
    return nostr::npub_encode(*user);
}

Result<std::string> pair_server(const std::filesystem::path& dir, std::string_view relay, const PairOptions& options,
                                std::ostream& out, const std::function<void(const std::string&)>& shown) {
    auto loaded = store::load(dir);
    if (!loaded) return std::unexpected(loaded.error());
    ServerIdentity identity;
    // An existing runtime key is reused, so pairing again keeps the server's identity. A new key
    // is written before the signer is contacted and stays there if pairing fails.
    if (*loaded) {
        identity = std::move(**loaded);
    } else {
        auto made = store::generate_runtime(dir);
        if (!made) return std::unexpected(made.error());
        identity = std::move(*made);
    }
    // This returns with a URI to show; the wait for approval comes later, in mint_and_store.
    auto paired = nostr::BunkerSession::pair_nostrconnect({std::string(relay)}, PAIRING_APP_NAME, options.timeout);
    if (!paired) return fail(paired.error().display());
    auto& [session, uri] = *paired;
    out << "\nPair this server with your Hollowmere \u2014 scan the QR or paste the URI into your signer:\n\n";
    print_qr(uri, out);
    out << "\n" << uri << "\n\n";
    out << "Waiting for approval on your Hollowmere\u2026\n";
    // A pipe reader must see the URI before the long wait starts.
    out.flush();
    if (shown) shown(uri);
    return mint_and_store(std::move(session), dir, identity, options);
}

// Keeps the runtime key and stores an attestation whose window starts now. Name, host and days
// come from options, not from the old attestation, so a caller has to pass them again.
Result<std::string> refresh_delegation(const std::filesystem::path& dir, const PairOptions& options) {
    auto loaded = store::load(dir);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return fail("not provisioned \u2014 run --pair-server first");
    auto record = load_session(dir);
    if (!record) return std::unexpected(record.error());
    if (!*record) return fail("no saved bunker session \u2014 run --pair-server");
    auto session = nostr::BunkerSession::restore(std::move(**record), options.timeout);
    if (!session) return fail(session.error().display());
    return mint_and_store(std::move(*session), dir, **loaded, options);
}

Result<nostr::Event> sign_admin_command_via_session(const std::filesystem::path& dir, std::string_view verb,
                                                    std::string_view argument, std::chrono::milliseconds timeout) {
    auto record = load_session(dir);
    if (!record) return std::unexpected(record.error());
    if (!*record) return fail("no saved bunker session \u2014 run --pair-server first");
    auto session = nostr::BunkerSession::restore(std::move(**record), timeout);
    if (!session) return fail(session.error().display());
    // Rejected before signing, so the operator is never asked to sign a command that parse_command
    // does not accept.
    if (!admin::parse_command(verb, argument, true))
        return fail(fmt::format("unrecognised admin command: '{} {}'", verb, argument));
    auto signed_event = session->sign(admin::command_draft(verb, argument, unix_now()));
    if (!signed_event) return fail(signed_event.error().display());
    session->shutdown();
    return *signed_event;
}

}  // namespace morvatel::server_identity::pairing
