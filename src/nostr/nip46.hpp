// Our side of a NIP-46 conversation with a remote signer (the phone app that
// holds the player's or operator's key). The program never sees that key; it
// asks the signer for the public key and for signatures over a relay.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"

namespace morvatel::nostr {

inline constexpr std::uint32_t NIP46_KIND = 24133;
inline constexpr std::chrono::seconds SIGNER_TIMEOUT{60};
// Signer replies are small; deeper or larger ones are refused unread.
inline constexpr std::size_t SIGNER_MESSAGE_LIMIT = 64 * 1024;
inline constexpr int SIGNER_JSON_DEPTH = 16;

enum class Nip46ErrorKind { InvalidUri, InvalidPersistedKey, Connect, RemoteSigner };

struct Nip46Error {
    Nip46ErrorKind kind = Nip46ErrorKind::Connect;
    std::string text;
    std::string display() const;
};

template <class T>
using Nip46Result = std::expected<T, Nip46Error>;

struct Nip46Uri {
    bool nostrconnect = false;
    Bytes32 key{};                     // the signer's key (bunker) or the app's key (nostrconnect)
    std::vector<std::string> relays;   // without trailing slashes
    std::optional<std::string> secret;
};

Result<Nip46Uri> parse_nip46_uri(std::string_view text);
// A relay URL checked for a ws/wss scheme and one "://", written without
// trailing slashes.
Result<std::string> validate_relay(std::string_view text);
std::string format_bunker_uri(const Bytes32& signer, const std::vector<std::string>& relays,
                              const std::optional<std::string>& secret = std::nullopt);
// The one place a QR text is made; `secret` is the one-time pairing secret.
std::string format_nostrconnect_uri(const Bytes32& app_pubkey, std::string_view app_name,
                                    const std::vector<std::string>& relays, std::string_view secret);

struct PersistedSession {
    std::string app_secret_key;  // 64 lowercase hex digits
    std::string bunker_uri;      // never with a secret
};

std::string persisted_to_json(const PersistedSession& s);
Result<PersistedSession> persisted_from_json(std::string_view text);

// JSON text with no more than `max_depth` levels of nesting, checked without
// recursion before a parser sees it.
bool json_depth_within(std::string_view text, int max_depth);

class BunkerSession {
public:
    static Nip46Result<BunkerSession> pair(std::string_view uri, std::chrono::milliseconds timeout = SIGNER_TIMEOUT);
    // The session and the nostrconnect:// text to show as a QR code.
    static Nip46Result<std::pair<BunkerSession, std::string>> pair_nostrconnect(
        const std::vector<std::string>& relays, std::string_view app_name,
        std::chrono::milliseconds timeout = SIGNER_TIMEOUT);
    static Nip46Result<BunkerSession> restore(PersistedSession record,
                                              std::chrono::milliseconds timeout = SIGNER_TIMEOUT);

    Nip46Result<Bytes32> user_public_key() const;
    Nip46Result<PersistedSession> persist() const;
    Nip46Result<std::string> secretless_original() const;
    // Signed by the user's key; the reply counts only when it verifies and
    // matches the draft field by field.
    Nip46Result<Event> sign(const UnsignedEvent& draft) const;
    void shutdown();

    const std::string& source_uri() const { return source_uri_; }
    Bytes32 app_pubkey() const;

    struct Client;

private:
    std::shared_ptr<Client> client_;
    std::string source_uri_;
};

}  // namespace morvatel::nostr
