#include "app/play_state.hpp"

#include "app/interaction.hpp"

namespace morvatel {

void PlayState::show(std::string text, double seconds) {
    auto now = InputClock::now();
    toast = Toast{std::move(text),
                  now + std::chrono::duration_cast<InputClock::duration>(std::chrono::duration<double>(seconds)), now};
}

void PlayState::show_to(std::size_t slot, std::string text, double seconds) {
    if (slot == 0) {
        show(std::move(text), seconds);
        return;
    }
    auto now = InputClock::now();
    slot_toasts[slot] =
        Toast{std::move(text), now + std::chrono::duration_cast<InputClock::duration>(std::chrono::duration<double>(seconds)), now};
}

bool PlayState::hint_once(std::uint8_t id, std::string text, double seconds) {
    if (!hints_shown.insert(id).second) return false;
    show(std::move(text), seconds);
    return true;
}

}  // namespace morvatel

namespace morvatel {

namespace {

PlayerList players_of(std::vector<PlayerSlot>& slots) {
    PlayerList players;
    for (PlayerSlot& s : slots) players.push_back(&s);
    return players;
}

}  // namespace

EditScope::EditScope(PlayWorld& pw) : ctx{pw.sim, players_of(pw.slots), pw.pending_edits, &events_}, pw_(pw) {}

void PlayWorld::take(EditEvents& events) {
    for (BlockPos p : events.removed)
        for (PlayerSlot& s : slots)
            for (auto* panel : {&s.chest_panel, &s.furnace_panel, &s.vendor_panel, &s.sign_panel, &s.grave_panel,
                                &s.tip_jar_panel, &s.auction_panel, &s.market_panel, &s.bounty_panel, &s.bell_panel})
                if (*panel == p) panel->reset();
    for (BlockPos p : events.relight)
        if (queue_light_remesh) queue_light_remesh(p);
    for (BlockPos p : events.redraw)
        if (rebuild_chunk_at) rebuild_chunk_at(p);
    for (EditEvents::Notice& n : events.notices) play.show_to(n.slot, std::move(n.text), n.seconds);
    for (const EditEvents::Wear& w : events.wear) interaction::handle_tool_use(play, w.slot, w.wear);
    events = {};
}

}  // namespace morvatel
