/*
 * Keeps the notices on screen and settles what block edits leave behind. An EditScope lends the
 * edit rules the world, the players and the pending edit list, and acts when it ends: it copies
 * the edits added meanwhile to own_edits, tells a joined game what they changed, and hands the
 * events to PlayWorld::take. That closes panels, remeshes, shows notices and wears tools. Scopes
 * may nest, and open_edit_scopes tells the outermost apart.
 */
#include "app/play_state.hpp"

#include <algorithm>

#include "app/interaction.hpp"
#include "app/remote_play.hpp"
#include "entities/entity.hpp"

namespace morvatel {

namespace {

// A notice raised again while it still shows (a refusal while a button is
// held) only stays up longer: it keeps its first moment, so the chat log
// holds it once.
void raise(std::optional<Toast>& toast, std::string text, double seconds) {
    auto now = InputClock::now();
    auto until = now + std::chrono::duration_cast<InputClock::duration>(std::chrono::duration<double>(seconds));
    if (toast && toast->text == text && now < toast->until) {
        // Taking the later end means a repeat never cuts a notice short: with 3 seconds left, a
        // repeat of 1 second changes nothing.
        toast->until = std::max(toast->until, until);
        return;
    }
    toast = Toast{std::move(text), until, now};
}

}  // namespace

void PlayState::show(std::string text, double seconds) { raise(toast, std::move(text), seconds); }

void PlayState::show_to(std::size_t slot, std::string text, double seconds) {
    if (slot == 0) {
        show(std::move(text), seconds);
        return;
    }
    std::optional<Toast> current;
    if (auto it = slot_toasts.find(slot); it != slot_toasts.end()) current = it->second;
    raise(current, std::move(text), seconds);
    // Both paths through raise leave a toast in `current`, so it can be read without a check.
    slot_toasts.insert_or_assign(slot, *current);
}

void PlayState::show_notices(std::vector<SimNotice>& outbox) {
    for (SimNotice& n : outbox) {
        if (n.to == SimNotice::To::Player) show_to(n.slot, std::move(n.text), n.seconds);
        else show(std::move(n.text), n.seconds);
    }
    outbox.clear();
}

bool PlayState::hint_once(std::uint8_t id, std::string text, double seconds) {
    // The id counts as shown from here on, even if another notice replaces the hint at once.
    if (!hints_shown.insert(id).second) return false;
    show(std::move(text), seconds);
    return true;
}

}  // namespace morvatel

namespace morvatel {

namespace {

PlayerList players_of(std::vector<PlayerSlot>& slots) {
    PlayerList players;
    // These point into the vector, so no slot may be added or removed while an EditScope is alive.
    for (PlayerSlot& s : slots) players.push_back(&s);
    return players;
}

}  // namespace

EditScope::EditScope(PlayWorld& pw)
    : ctx{pw.sim, players_of(pw.slots), pw.pending_edits, &events_}, pw_(pw), edits_before_(pw.pending_edits.size()) {
    // A nested scope finds the count above zero and leaves bag_before_ empty, so its destructor
    // skips the prediction and the outermost scope reports the whole change.
    if (pw.open_edit_scopes++ == 0 && pw.joined && !pw.slots.empty()) {
        bag_before_ = pw.slots[0].inventory;
        pw.sim.entities.each<ItemEntity>([&](Entity e, ItemEntity&) { lying_before_.insert(e); });
    }
}

EditScope::~EditScope() {
    const auto& edits = pw_.pending_edits;
    if (edits.size() > edits_before_)
        pw_.play.own_edits.insert(pw_.play.own_edits.end(), edits.begin() + static_cast<std::ptrdiff_t>(edits_before_),
                                  edits.end());
    --pw_.open_edit_scopes;
    if (bag_before_ && edits.size() > edits_before_) {
        std::vector<std::pair<Entity, ItemStack>> spilled;
        pw_.sim.entities.each<ItemEntity>([&](Entity e, ItemEntity& item) {
            if (!lying_before_.contains(e)) spilled.emplace_back(e, item.stack);
        });
        // The bag goes over before take handles tool wear, so it shows what the edits themselves
        // did to it.
        remote_play::note_prediction(*pw_.joined, std::span(edits).subspan(edits_before_), *bag_before_,
                                     pw_.slots[0].inventory, std::move(spilled));
    }
    // A joined game's kept bag takes the cells with the change they made to it.
    if (pw_.joined) remote_play::note_made(*pw_.joined, edits);
    pw_.take(events_);
}

void PlayWorld::take(EditEvents& events) {
    for (BlockPos p : events.removed)
        for (PlayerSlot& s : slots)
            for (auto* panel : {&s.chest_panel, &s.furnace_panel, &s.vendor_panel, &s.sign_panel,
                                &s.tip_jar_panel, &s.auction_panel, &s.market_panel, &s.bounty_panel, &s.bell_panel})
                if (*panel == p) panel->reset();
    // Both mesh hooks may be unset, as over a bare simulation.
    for (BlockPos p : events.relight)
        if (queue_light_remesh) queue_light_remesh(p);
    for (BlockPos p : events.redraw)
        if (rebuild_chunk_at) rebuild_chunk_at(p);
    play.show_notices(sim.notices);
    for (const EditEvents::Wear& w : events.wear) interaction::handle_tool_use(play, w.slot, w.wear);
    events = {};
}

}  // namespace morvatel
