// The one-line notices the rules give the players, as plain records. The
// rules put them in the simulation's outbox; each host takes them in order
// beside its block changes and effects, and shows them (or drops them where
// nobody reads them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvatel {

struct SimNotice {
    enum class To : std::uint8_t {
        Player,    // the player at `slot`, on their own notice line
        Everyone,  // the shared notice line, for whoever is looking
    };
    To to = To::Player;
    std::size_t slot = 0;  // the player it is for; told to everyone, the one it is about
    std::string text;
    double seconds = 2.0;
    bool operator==(const SimNotice&) const = default;
};

}  // namespace morvatel
