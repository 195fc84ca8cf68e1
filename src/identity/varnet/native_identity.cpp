/*
 * Reads, formats and removes the small JSON file that remembers which public key is signed in.
 * Loading ends in either a complete identity or none, so callers treat an unreadable or malformed
 * file as a guest. The key stays hex text throughout and is decoded only to derive the npub.
 */
#include "identity/varnet/native_identity.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/json_depth.hpp"
#include "common/log.hpp"
#include "common/strict_json.hpp"
#include "nostr/bech32.hpp"
#include "nostr/event.hpp"
#include "nostr/json.hpp"

namespace morvatel::varnet {
namespace {

// The file holds one short key; anything bigger is not ours.
constexpr std::uint64_t MAX_IDENTITY_FILE = 64 * 1024;

// Both letter cases pass and the text is kept as written, so two spellings of one key are unequal
// as strings.
bool is_key_hex(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

Result<std::string> parse_identity_file(std::string_view text) {
    // The plain reader keeps the last of two equal keys; a file naming the key
    // twice is ambiguous about who is signed in, so it is refused instead.
    auto parsed = strict_json::parse<nlohmann::json>(text);
    if (!parsed) return fail(parsed.error());
    const nlohmann::json& doc = *parsed;
    if (!doc.is_object()) return fail("not a JSON object");
    auto it = doc.find("pubkey_hex");
    if (it == doc.end()) return fail("missing field `pubkey_hex`");
    if (!it->is_string()) return fail("pubkey_hex is not a string");
    // This refers into the parsed document; returning it makes the copy that outlives the
    // document.
    const auto& key = it->get_ref<const std::string&>();
    if (!is_key_hex(key)) return fail("pubkey_hex is not 64 hex digits");
    return key;
}

std::string identity_file_text(std::string_view pubkey_hex) {
    std::string out = "{\"pubkey_hex\":";
    nostr::append_json_string(out, pubkey_hex);
    out += "}";
    return out;
}

std::optional<SignedInIdentity> load_identity(const std::filesystem::path& profile_dir) {
    const std::filesystem::path file = profile_dir / IDENTITY_FILE_NAME;
    std::error_code ec;
    // With an error code passed in, a failed lookup also reads as not there, so it too gives a
    // silent guest.
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    auto log = log::get("morvatel_engine::native_signer");
    auto text = read_text_file(file, MAX_IDENTITY_FILE);
    if (!text) {
        log->warn("{} unreadable ({}); playing as guest", file.string(), text.error());
        return std::nullopt;
    }
    auto key = parse_identity_file(*text);
    if (!key) {
        log->warn("{} refused ({}); playing as guest", file.string(), key.error());
        return std::nullopt;
    }
    return SignedInIdentity{*key, npub_of(*key)};
}

std::string npub_of(std::string_view pubkey_hex) {
    auto bytes = hex_decode(pubkey_hex);
    // Valid hex can have another length: 66 digits decode to 33 bytes, which would overrun the
    // 32-byte key below.
    if (!bytes || bytes->size() != 32) return std::string(pubkey_hex);
    nostr::Bytes32 key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return nostr::npub_encode(key);
}

Status sign_out(const std::filesystem::path& profile_dir) {
    auto remove = [](const std::filesystem::path& path, const char* step) -> Status {
        std::error_code ec;
        // Removing a missing file leaves ec clear, which is why signing out twice succeeds.
        std::filesystem::remove(path, ec);
        if (ec) return fail(step, ec.message());
        return {};
    };
    Status session = remove(profile_dir / SESSION_FILE_NAME, "remove session");
    Status identity = remove(profile_dir / IDENTITY_FILE_NAME, "remove identity");
    // Both removals have run by now; if both failed, the session's error is the one returned.
    return session ? identity : session;
}

}  // namespace morvatel::varnet
