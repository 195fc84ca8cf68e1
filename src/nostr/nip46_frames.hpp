// Reading the frames of a conversation with a remote signer; apart from
// nip46.hpp, and with no JSON type, so its readers need not include one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "nostr/nip46.hpp"

namespace morvatel::nostr {

// One relay frame as the conversation with a signer reads it: an EVENT on
// `sub_id` of the signer kind, signed, from `from` (anyone when unset), holding
// a message encrypted to `app` that is a JSON object with a string "id". Any
// other frame is nothing, never an error: relays carry others' traffic too.
struct SignerMessage {
    Bytes32 from{};
    std::string id;
    std::optional<std::string> result;  // only a string result counts
    std::string error;                  // empty when none, or not a string
};
std::optional<SignerMessage> read_signer_frame(std::string_view data, std::string_view sub_id, const Keys& app,
                                               const std::optional<Bytes32>& from);

}  // namespace morvatel::nostr
