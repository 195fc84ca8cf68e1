// The error text of a JSON document that does not parse: the reader's reason
// and where it stopped, as " at line L column C".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvatel::nostr {

// byte: the reader's count of the byte after the fault; what: its message.
std::string json_error_text(std::string_view text, std::size_t byte, std::string_view what);

}  // namespace morvatel::nostr
