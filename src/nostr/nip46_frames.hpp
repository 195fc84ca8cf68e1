// Reading the frames of a conversation with a remote signer; apart from
// nip46.hpp; the JSON type is only declared here, its readers include the library.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "nostr/nip46.hpp"

namespace morvatel::nostr {

// One relay frame as the conversation with a signer reads it: an EVENT on
// `sub_id` of the signer kind, signed, from `from` (anyone when unset), holding
// a message encrypted to `app` that is a JSON object with a string "id". Any
// other frame is nothing, never an error: relays carry others' traffic too.
std::optional<std::pair<Bytes32, nlohmann::json>> read_signer_frame(std::string_view data, std::string_view sub_id,
                                                                    const Keys& app,
                                                                    const std::optional<Bytes32>& from);

}  // namespace morvatel::nostr
