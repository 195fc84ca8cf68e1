// The guide character's words for each challenge and race, and the help a
// challenge shows before it is chosen. Keys are the bare trial keys
// ("mine", "sprint"), compared whole and case-sensitively.
#pragma once

#include <string>
#include <string_view>

namespace morvatel {

struct GuideLines {
    std::string briefing;
    std::string tip;
};

struct ChallengeHelp {
    std::string_view summary;
    std::string_view how_to;
};

// Both empty for a key without lines.
GuideLines trial_tavrik(std::string_view key);
// Both empty for a race or an unknown key; the texts live for the program.
ChallengeHelp challenge_help(std::string_view key);

}  // namespace morvatel
