#include "app/play_state.hpp"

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

EditContext PlayWorld::edits() {
    PlayerList players;
    for (PlayerSlot& s : slots) players.push_back(&s);
    EditHooks hooks;
    hooks.rebuild_chunk_at = rebuild_chunk_at;
    hooks.queue_light_remesh = queue_light_remesh;
    hooks.notify = [this](std::size_t, std::string text, double seconds) { play.show(std::move(text), seconds); };
    hooks.block_removed = [this](BlockPos p) {
        for (PlayerSlot& s : slots)
            for (auto* panel : {&s.chest_panel, &s.furnace_panel, &s.vendor_panel, &s.sign_panel, &s.grave_panel,
                                &s.tip_jar_panel, &s.auction_panel, &s.market_panel, &s.bounty_panel, &s.bell_panel})
                if (*panel == p) panel->reset();
    };
    return EditContext{sim, std::move(players), pending_edits, std::move(hooks)};
}

}  // namespace morvatel
