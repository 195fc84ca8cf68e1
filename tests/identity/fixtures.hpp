// Signed events and temp folders for the identity tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

#include "common/encoding.hpp"
#include "identity/server_identity/attestation.hpp"
#include "identity/varnet/auth_event.hpp"
#include "nostr/event.hpp"
#include "nostr/keys.hpp"

namespace morvatel::fixtures {

// A folder unique to this test process, removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        static int n = 0;
        path = std::filesystem::temp_directory_path() /
               ("morvatel-identity-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Sign `draft` with `keys`, keeping created_at as given.
inline nostr::Event sign(const nostr::UnsignedEvent& draft, const nostr::Keys& keys) {
    return nostr::sign_event(draft, keys);
}

// An operator attestation for `server` valid in [from, until]; `edit` may
// change the draft's tags before signing.
inline nostr::Event make_attestation(const nostr::Keys& op, const nostr::Bytes32& server, std::uint64_t from,
                                     std::uint64_t until,
                                     const std::function<void(nostr::UnsignedEvent&)>& edit = {}) {
    std::string key = hex_encode(server);
    nostr::UnsignedEvent d;
    d.created_at = from;
    d.kind = server_identity::ATTESTATION_KIND;
    d.tags = {{"d", key},
              {"p", key},
              {"valid_from", std::to_string(from)},
              {"valid_until", std::to_string(until)},
              {"v", "1"},
              {"name", "Test server"},
              {"k", "27420"},
              {"k", "27421"}};
    if (edit) edit(d);
    return nostr::sign_event(d, op);
}

}  // namespace morvatel::fixtures
