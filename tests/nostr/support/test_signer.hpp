// A remote signer on a relay for tests, standing in for the phone app: it
// holds a user key and answers NIP-46 requests under a separate signer key.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "nostr/keys.hpp"

namespace morvatel::testing {

enum class SignerMode {
    Approve,        // answer every request
    Decline,        // answer every request with a refusal
    Silent,         // read requests and say nothing
    WrongKey,       // sign with a key other than the user key it reported
    StrangerFirst,  // a stranger without the pairing secret answers a QR first
};

class TestSigner {
public:
    explicit TestSigner(std::string relay_url, SignerMode mode = SignerMode::Approve);
    ~TestSigner();
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    const nostr::Bytes32& user_pubkey() const;
    const nostr::Bytes32& signer_pubkey() const;
    const nostr::Bytes32& stranger_pubkey() const;
    // "bunker://<signer>?relay=<relay>[&secret=<secret>]"
    std::string bunker_uri(const std::optional<std::string>& secret = std::nullopt) const;
    // Answers a scanned nostrconnect:// text; false when it does not parse.
    bool accept_uri(const std::string& nostrconnect_uri);
    // Requests seen so far (connect, get_public_key, sign_event...).
    int requests() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace morvatel::testing
