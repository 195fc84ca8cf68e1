#include "scenario/guide_lines.hpp"

namespace morvatel {
namespace {

struct Line {
    std::string_view key;
    std::string_view briefing;
    std::string_view tip;
    std::string_view help;
};

// One row per challenge key; rows are added as the guide's lines are written.
constexpr Line LINES[] = {
    {"", "", "", ""},
};

const Line* find(std::string_view key) {
    for (const Line& l : LINES)
        if (!l.key.empty() && l.key == key) return &l;
    return nullptr;
}

}  // namespace

GuideLines trial_tavrik(std::string_view key) {
    const Line* l = find(key);
    if (!l) return {};
    return {std::string(l->briefing), std::string(l->tip)};
}

std::string challenge_help(std::string_view key) {
    const Line* l = find(key);
    return l ? std::string(l->help) : std::string();
}

}  // namespace morvatel
