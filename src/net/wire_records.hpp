// Records of other subsystems that ride inside wire messages, gathered in one
// place so the protocol names them once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/binary.hpp"
#include "common/player_intent.hpp"
#include "nostr/varnet_wire.hpp"

#include "world/exhibit.hpp"
