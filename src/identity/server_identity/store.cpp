/*
 * Keeps a server's runtime key and its attestation in a private directory and signs with that key.
 * load and generate_runtime both produce a ServerIdentity; store_attestation then adds the
 * operator's statement, which load picks up again on the next start. Writes go through write_0600,
 * which prepares the directory first. Text buffers that held the key are wiped as soon as they are
 * no longer needed, on failure paths too.
 */
#include "identity/server_identity/store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <openssl/crypto.h>

#include "common/encoding.hpp"
#include "common/files.hpp"
#include "common/json_depth.hpp"
#include "nostr/bech32.hpp"
#include <nlohmann/json.hpp>

#include "nostr/json.hpp"
#include "nostr/secret_file.hpp"
#include "nostr/varnet_wire.hpp"

namespace morvatel::server_identity {
namespace {

// Identity files are a few hundred bytes; this only bounds a damaged one.
constexpr std::uint64_t MAX_IDENTITY_FILE = 1 << 20;

// A missing, unreadable or invalid attestation gives none, not an error, so the runtime key still
// loads. An expired one is returned, since the window is left to is_verified.
std::optional<Attestation> load_attestation(const std::filesystem::path& dir, const nostr::Bytes32& runtime_pub) {
    auto text = read_text_file(dir / ATTESTATION_FILE, MAX_IDENTITY_FILE);
    if (!text) return std::nullopt;
    auto event = nostr::event_from_json(*text);
    if (!event) return std::nullopt;
    auto a = attestation::verify_structural(*event, runtime_pub);
    if (!a) return std::nullopt;
    return std::move(*a);
}

}  // namespace

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Result<nostr::Event> ServerIdentity::sign_event(const nostr::UnsignedEvent& draft) const {
    return nostr::sign_event(draft, runtime_keys);
}

nostr::Signature ServerIdentity::sign_challenge(std::span<const std::uint8_t> nonce,
                                                std::span<const std::uint8_t> context) const {
    nostr::Bytes32 digest = store::challenge_msg(nonce, context);
    nostr::Bytes32 zero{};
    // value() throws if signing fails, as this method has no error result.
    return nostr::schnorr_sign(runtime_keys.secret, digest, zero).value();
}

Status ServerIdentity::store_attestation(const std::filesystem::path& dir, const nostr::Event& event) {
    auto a = attestation::verify_structural(event, runtime_keys.pubkey);
    if (!a) return fail("attestation rejected: " + a.error().debug());
    // Written before the member is replaced: if the write fails, the identity keeps the
    // attestation it had.
    if (auto s = store::write_0600(dir / ATTESTATION_FILE, as_bytes(nostr::event_to_json(event))); !s) return s;
    attestation = std::move(*a);
    return {};
}

bool ServerIdentity::is_verified(std::uint64_t now) const {
    if (!attestation) return false;
    // Checks the event again from scratch, because the attestation member is open to callers and
    // its parsed fields could have been changed.
    auto again = attestation::verify_structural(attestation->event, runtime_keys.pubkey);
    return again && again->within_window(now);
}

std::optional<std::string> ServerIdentity::operator_npub() const {
    if (!attestation) return std::nullopt;
    return nostr::npub_encode(attestation->operator_pubkey);
}

namespace store {

namespace {

// The JSON reader quotes what it last read; from a key file that is the secret.
// Only where the fault is survives.
std::string without_content(std::string message) {
    auto at = message.find("; last read");
    if (at == std::string::npos) return message;
    auto where = message.rfind(" at line ");
    message.erase(at, where == std::string::npos || where < at ? std::string::npos : where - at);
    return message;
}

}  // namespace

Status ensure_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    // A directory that already exists keeps its mode. A symbolic link is not taken for one and
    // goes on to the steps below.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(dir, ec))) return {};
    // The error is not read here: if the parent is still missing, mkdir fails and its reason is
    // reported.
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
    // The umask may have taken bits away, never added them; make it exactly 0700.
    if (::chmod(dir.c_str(), 0700) != 0) return fail(std::strerror(errno));
    return {};
}

Result<std::optional<ServerIdentity>> load(const std::filesystem::path& dir) {
    const auto key_path = dir / RUNTIME_KEY_FILE;
    std::error_code ec;
    // Only an absent key file means "no identity". Other trouble has to end as an error, since
    // pair_server answers "none" by generating a new key.
    if (std::filesystem::symlink_status(key_path, ec).type() == std::filesystem::file_type::not_found)
        return std::optional<ServerIdentity>{};
    auto text = read_text_file(key_path, MAX_IDENTITY_FILE);
    if (!text) return std::unexpected(text.error());
    if (!valid_utf8(*text)) {
        OPENSSL_cleanse(text->data(), text->size());
        return fail("stream did not contain valid UTF-8");
    }
    std::optional<nlohmann::json> json;
    std::string parse_error;
    if (auto depth = check_json_depth(*text); !depth) {
        parse_error = "runtime_key.json: " + depth.error();
    } else {
        try {
            json = nlohmann::json::parse(*text);
        } catch (const nlohmann::json::parse_error& e) {
            parse_error = without_content(nostr::json_error_text(*text, e.byte, e.what()));
        } catch (const nlohmann::json::exception& e) {
            parse_error = without_content(e.what());
        }
    }
    OPENSSL_cleanse(text->data(), text->size());
    if (!json) return fail(parse_error);
    auto it = json->is_object() ? json->find("secret_key_hex") : json->end();
    if (!json->is_object() || it == json->end() || !it->is_string()) return fail("runtime_key.json missing secret_key_hex");
    // The reference points into the JSON value, so the wipe below clears that copy and not a
    // temporary. The wipe runs before the decoding result is tested, so a malformed key is cleared
    // too.
    std::string& hex = it->get_ref<std::string&>();
    auto bytes = hex.size() == 64 ? hex_decode(hex) : fail("key", "length");
    OPENSSL_cleanse(hex.data(), hex.size());
    if (!bytes) return fail("malformed or out-of-range secret key");
    nostr::SecretKey secret;
    std::copy(bytes->begin(), bytes->end(), secret.bytes.begin());
    OPENSSL_cleanse(bytes->data(), bytes->size());
    auto keys = nostr::keys_from_secret(secret.bytes);
    if (!keys) return fail("malformed or out-of-range secret key");
    ServerIdentity id;
    id.runtime_keys = std::move(*keys);
    id.attestation = load_attestation(dir, id.runtime_keys.pubkey);
    return std::optional<ServerIdentity>(std::move(id));
}

// Does not look for an existing key; pair_server calls it only after load has found none.
Result<ServerIdentity> generate_runtime(const std::filesystem::path& dir) {
    ServerIdentity id;
    id.runtime_keys = nostr::generate_keys();
    std::string text = "{\"secret_key_hex\":\"" + hex_encode(id.runtime_keys.secret.bytes) + "\"}";
    auto s = write_0600(dir / RUNTIME_KEY_FILE, as_bytes(text));
    OPENSSL_cleanse(text.data(), text.size());
    if (!s) return std::unexpected(s.error());
    return id;
}

Status write_0600(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    if (path.has_parent_path())
        if (auto s = ensure_private_dir(path.parent_path()); !s) return s;
    return nostr::write_secret_file(path, bytes);
}

nostr::Bytes32 challenge_msg(std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> context) {
    std::vector<std::uint8_t> msg;
    msg.reserve(CHALLENGE_DOMAIN_TAG.size() + context.size() + 1 + nonce.size());
    auto tag = as_bytes(CHALLENGE_DOMAIN_TAG);
    msg.insert(msg.end(), tag.begin(), tag.end());
    msg.insert(msg.end(), context.begin(), context.end());
    // The zero byte marks where the context ends: without it, context "ab" with nonce "c" would
    // hash like "a" with "bc". Signer and verifier both build their digest here, so changing the
    // layout breaks proofs between peers that differ in it.
    msg.push_back(0);
    msg.insert(msg.end(), nonce.begin(), nonce.end());
    return nostr::sha256(msg);
}

}  // namespace store
}  // namespace morvatel::server_identity
