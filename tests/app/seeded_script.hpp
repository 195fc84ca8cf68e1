// What the seeded item checks share: a script of named steps, each with the
// salt its draws start from, shortened while it still fails so a failure
// names few, and written out as a line that replays it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace morvatel::seeded_script {

struct Step {
    std::string name;
    std::uint64_t salt = 0;
};

// The step a run of `steps` went wrong after (0 at the start), or none when it kept everything.
using FailingAt = std::function<std::optional<std::size_t>(const std::vector<Step>&)>;

// Drops steps while the run still goes wrong, within `budget` runs.
inline std::vector<Step> shortened(std::vector<Step> steps, const FailingAt& failing_at, std::size_t budget = 40) {
    if (auto at = failing_at(steps); at && *at > 0 && *at <= steps.size()) steps.resize(*at);
    for (std::size_t chunk = steps.size() / 2; chunk >= 1 && budget > 0; chunk /= 2) {
        for (std::size_t i = 0; i + chunk <= steps.size() && budget > 0;) {
            std::vector<Step> fewer = steps;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i),
                        fewer.begin() + static_cast<std::ptrdiff_t>(i + chunk));
            --budget;
            if (failing_at(fewer)) steps = std::move(fewer);
            else i += chunk;
        }
        if (chunk == 1) break;
    }
    return steps;
}

// The steps one a line, then the variable that replays them.
inline std::string listed(std::uint32_t seed, const std::vector<Step>& steps, std::string_view replay_variable) {
    std::string out, replay;
    for (const Step& s : steps) {
        out += fmt::format("  {} (salt {})\n", s.name, s.salt);
        replay += fmt::format("{}{}@{}", replay.empty() ? "" : ";", s.name, s.salt);
    }
    return out + fmt::format("{}='{}:{}'\n", replay_variable, seed, replay);
}

// "<seed>:<row>@<salt>;<row>@<salt>..." read back; none, with a failure, for
// a step that is not one of the rows `known` names.
inline std::vector<Step> parsed(std::string_view text, const std::function<bool(std::string_view)>& known) {
    std::vector<Step> steps;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return steps;
    for (std::size_t at = colon + 1; at < text.size();) {
        const std::size_t end = std::min(text.find(';', at), text.size());
        const std::string one(text.substr(at, end - at));
        const auto sep = one.rfind('@');
        if (sep == std::string::npos || !known(std::string_view(one).substr(0, sep))) {
            ADD_FAILURE() << "no such step: " << one;
            return {};
        }
        steps.push_back({one.substr(0, sep), std::strtoull(one.c_str() + sep + 1, nullptr, 10)});
        at = end + 1;
    }
    return steps;
}

}  // namespace morvatel::seeded_script
