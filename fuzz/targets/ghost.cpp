// A .morghost file a player is given: read, then kept as a race rival in the
// trial records, which must read back on the next start.
#include "scenario/trial_bests.hpp"

#include "fuzz_target.hpp"

MORVATEL_FUZZ_TARGET(ghost) {
    auto file = morvatel::GhostShareFile::from_json(morvatel::fuzz::as_text(data, size));
    if (!file) return 0;
    morvatel::TrialBests bests;
    bests.rivals.insert_or_assign(file->trial_id,
                                  morvatel::RivalGhost{file->author.value_or("Friend"), file->ticks, file->ghost});
    auto text = bests.to_json();
    if (text && !morvatel::TrialBests::from_json(*text)) __builtin_trap();
    return 0;
}

MORVATEL_FUZZ_SEEDS(ghost) {
    morvatel::GhostShareFile run;
    run.trial_id = "sprint";
    run.trial_name = "The \"Sprint\"";
    run.ticks = 40;
    run.author = "Ana";
    for (int i = 0; i < 4; ++i) {
        const float t = static_cast<float>(i);
        run.ghost.frames.push_back({{0.5f + t, 63, 0.5f - t * 0.25f}, t * 0.5f, -0.125f * t});
    }
    morvatel::GhostShareFile anonymous = run;
    anonymous.author.reset();
    anonymous.trial_id = "roadrunner";
    anonymous.ghost.frames.resize(1);
    return {{"run", morvatel::fuzz::bytes_of(run.to_json())},
            {"anonymous", morvatel::fuzz::bytes_of(anonymous.to_json())}};
}
