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
