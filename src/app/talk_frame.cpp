/*
 * Runs conversations between a player and the guide or a villager. use() opens one by storing the
 * target entity in the player's slot, and those optional fields are the whole record of what is
 * open. Each frame draw_guide or draw_villager checks that the entity still exists, draws the
 * matching dialogue and applies the answer at once. close() clears the fields again, whether the
 * talk ends by an answer, by Escape or because the entity is gone. The guide's progress lives in
 * the world and is shared by all slots, while quests and offers belong to each slot.
 */
#include "app/talk_frame.hpp"

#include <string>

#include "app/game_state.hpp"
#include "app/play_state.hpp"
#include "app/remote_play.hpp"
#include "app/interaction.hpp"
#include "app/scenario_play.hpp"
#include "entities/entity.hpp"
#include "entities/villager.hpp"
#include "scenario/test_board.hpp"
#include "sim/creatures/combat.hpp"
#include "sim/villages/tavrik.hpp"
#include "sim/villages/villager_talk.hpp"
#include "world/block_ids.hpp"
#include "ui/villager_ui.hpp"

namespace morvatel::talk_frame {
namespace {

// Put on the slot whenever use() takes the press, for a commission as well as for a talk.
constexpr std::uint32_t TALK_COOLDOWN = 8;

// Slot 0's notices only: a second player's gift is told by the bag itself.
void tell_first(GameState& gs, std::size_t slot, std::string_view text, double seconds) {
    if (slot == 0) gs.hud.play.show(std::string(text), seconds);
}

void run_mission(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    test_board::Walk& walk = gs.scenario.test_board;
    // The list is loaded the first time the mission is drawn and then kept in the scenario state,
    // along with the player's place in it.
    if (walk.items.empty()) walk.items = test_board::load_registry();
    std::optional<villager_ui::MissionItem> item;
    if (const TestItem* t = walk.current()) item = villager_ui::MissionItem{t->title, t->summary};
    const auto choice = villager_ui::draw_tavrik_mission(*gs.gui, vp, slot, item, walk.mission_index,
                                                         walk.items.size(), walk.note);
    using C = villager_ui::MissionChoice;
    if (choice == C::None) return;
    // Copied because the call below receives the whole game state, which owns the original note
    // and could change it while the answer is being handled.
    const std::string note = walk.note;
    const test_board::Answer answer = choice == C::Worked   ? test_board::Answer::Worked
                                      : choice == C::Broken ? test_board::Answer::Broken
                                      : choice == C::Skip   ? test_board::Answer::Skip
                                                            : test_board::Answer::Later;
    scenario_play::answer_test_board(gs, slot, answer, note);
    // Only Later ends the talk; after the other answers the panel stays open and is drawn again
    // from the walk's state next frame.
    if (answer == test_board::Answer::Later) close(gs, slot);
}

void run_guide(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    TavrikState& st = gs.sim.world.tavrik;
    const bool creative = gs.sim.play_mode == PlayMode::Creative;
    using S = villager_ui::GuideStage;
    // Checked from the latest stage back: once the plan has been given the guide is at Return,
    // whatever the other flags say. Creative play skips Welcome and its food gift and goes
    // straight to Plan.
    const S stage = st.schematic_gifted ? S::Return : (creative || st.has_gifted) ? S::Plan : S::Welcome;
    const auto choice = villager_ui::draw_tavrik_dialogue(*gs.gui, vp, slot, stage, creative);
    PlayerSlot& s = gs.players.slots[slot];
    switch (choice) {
        case villager_ui::GuideChoice::None: break;
        case villager_ui::GuideChoice::ThankYou:
            // The talk stays open whether or not the gift fitted, and the next frame works out the
            // stage again from the shared state.
            tell_first(gs, slot,
                       tavrik::give_welcome_gift(st, s.inventory)
                           ? "Tavrik shared some food with you."
                           : "Make a little room in your bag, then take Tavrik's gift.",
                       3.0);
            break;
        case villager_ui::GuideChoice::TakePlan:
            // A full bag leaves the talk open, so the player can make room and ask again; only a
            // plan that was handed over closes it.
            if (tavrik::give_schematic(st, s.inventory)) {
                tell_first(gs, slot, "Tavrik gave you a starter plan \u2014 lay it down to build along.", 4.0);
                close(gs, slot);
            } else {
                tell_first(gs, slot, "Make a little room in your bag first, then take the plan.", 4.0);
            }
            break;
        case villager_ui::GuideChoice::Explore:
            st.has_greeted = true;
            st.waved_off = true;
            close(gs, slot);
            break;
    }
}

// Needs talking_to_villager to be set, which draw_villager checks first. The villager or position
// component may be missing: the title then falls back to a short text for the entity, and the raid
// and heroes lines are left out.
void run_villager(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    PlayerSlot& s = gs.players.slots[slot];
    const Entity who = *s.talking_to_villager;
    const VillagerComponent* vc = gs.sim.entities.get<VillagerComponent>(who);
    const Position* at = gs.sim.entities.get<Position>(who);
    const Profession profession = vc ? vc->profession : Profession::None;
    villager_ui::VillagerView view;
    view.title = vc ? villager_talk::villager_label(who, profession) : villager_talk::short_text(who);
    view.profession = static_cast<std::uint8_t>(profession);
    if (vc && vc->gossip) view.gossip = *vc->gossip;
    if (at) {
        auto lines = villager_talk::village_lines(gs.sim.world, {at->x, at->y, at->z});
        view.raid_line = std::move(lines.raid);
        view.heroes_line = std::move(lines.heroes);
    }
    const auto accepted = s.quests.accepted.find(who);
    // A quest already accepted from this villager takes precedence over an offer. Its progress is
    // counted from the bag and from the kills made since it was accepted, so the stage can change
    // between frames while the talk is open.
    if (accepted != s.quests.accepted.end()) {
        const std::uint32_t kills = s.quests.kills_since_accepted(who);
        const auto [have, need] = quest::progress_against(accepted->second, s.inventory.slots, kills);
        view.quest_text = fmt::format("{}  Progress: {} / {}.", quest::summarise(accepted->second), have, need);
        view.stage = quest::is_complete(accepted->second, s.inventory.slots, kills) ? villager_ui::QuestStage::Complete
                                                                                     : villager_ui::QuestStage::InProgress;
    } else if (s.villager_offer) {
        view.quest_text = quest::summarise(*s.villager_offer);
    }
    const auto choice = villager_ui::draw_villager_dialogue(*gs.gui, vp, slot, view);
    using C = villager_ui::VillagerChoice;
    switch (choice) {
        // Returns instead of breaking, because every other choice falls through to the close() at
        // the end. Without this the dialogue would shut on the first frame with no answer.
        case C::None: return;
        case C::Accept:
            if (view.stage == villager_ui::QuestStage::Offer && s.villager_offer) {
                // The offer is read here, before close() clears it from the slot.
                villager_talk::accept(s.quests, static_cast<std::uint32_t>(slot), who, *s.villager_offer);
                gs.hud.play.show_to(slot, std::string(villager_talk::ACCEPTED_NOTICE), 3.0);
            }
            break;
        case C::Decline: villager_talk::decline(s.quests, who, gs.sim.clock.tick_count); break;
        case C::TurnIn: {
            auto done = villager_talk::turn_in(gs.sim, s, who);
            if (!done.notice.empty()) gs.hud.play.show_to(slot, done.notice, done.seconds);
            break;
        }
        case C::Close: break;
    }
    // Any answer ends the talk, including an Accept with no offer to take and a turn-in that
    // returned no notice.
    close(gs, slot);
}

}  // namespace

// Returns true only when the press opened something; on false the slot is left unchanged. A joined
// game is refused at once, as is a slot that is already talking, so an open conversation is never
// replaced by another.
bool use(PlayWorld& pw, std::size_t slot) {
    if (pw.joined) return false;
    PlayerSlot& s = pw.slots[slot];
    if (s.talking_to_tavrik || s.talking_to_villager) return false;
    const auto target = combat::find_use_target(pw.sim.entities, s, [](Entity, MobType kind) {
        return kind == MobType::Villager || kind == MobType::Peddler;
    });
    if (!target) return false;
    const Position* at = pw.sim.entities.get<Position>(target->entity);
    if (!at) return false;
    const float eye_y = s.position[1] + 1.62f;
    const float dx = at->x - s.position[0], dy = at->y - eye_y, dz = at->z - s.position[2];
    // Compares squared distance with 4 squared, measured from the player's eyes to the villager's
    // position. With both standing at the same height, 3.5 blocks away gives 12.25 + 2.62 = 14.87
    // and is accepted, while 4 blocks gives 18.62 and is refused.
    if (dx * dx + dy * dy + dz * dz > 16.0f) return false;
    // A Builder at a drafting table is hired rather than talked to.
    if (const auto* v = pw.sim.entities.get<VillagerComponent>(target->entity);
        v && v->profession == Profession::Builder && v->workstation &&
        pw.world.get_block(v->workstation->x, v->workstation->y, v->workstation->z) == block::DRAFTING_TABLE) {
        interaction::open_commission(s, target->entity, *v->workstation);
        s.use_cooldown = TALK_COOLDOWN;
        return true;
    }
    if (pw.sim.entities.has<TavrikMarker>(target->entity)) {
        s.talking_to_tavrik = target->entity;
    } else {
        s.talking_to_villager = target->entity;
        const VillagerComponent* vc = pw.sim.entities.get<VillagerComponent>(target->entity);
        // An offer is made only when no quest from this villager is under way; otherwise the
        // dialogue shows that quest's progress. It is fetched once on opening and kept in the
        // slot, so the text stays the same from frame to frame.
        if (!s.quests.accepted.contains(target->entity))
            s.villager_offer = villager_talk::offer(s.quests, target->entity, vc ? vc->profession : Profession::None,
                                                    pw.sim.clock.tick_count);
    }
    s.use_cooldown = TALK_COOLDOWN;
    return true;
}

bool draw_guide(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    PlayerSlot& s = gs.players.slots[slot];
    if (!s.talking_to_tavrik) return false;
    // The entity can vanish while the talk is open. Closing here keeps the slot from holding on to
    // a dead entity, and false tells the caller that no talk is open.
    if (!gs.sim.entities.contains(*s.talking_to_tavrik)) {
        close(gs, slot);
        return false;
    }
    // Without a GUI nothing is drawn, but the talk still counts as open.
    if (!gs.gui) return true;
    if (gs.scenario.in_test_lab) run_mission(gs, slot, vp);
    else run_guide(gs, slot, vp);
    return true;
}

// Works like draw_guide. True means the talk was open when the call began, even if the answer
// given this frame has just closed it.
bool draw_villager(GameState& gs, std::size_t slot, const hud_ui::Viewport& vp) {
    PlayerSlot& s = gs.players.slots[slot];
    if (!s.talking_to_villager) return false;
    if (!gs.sim.entities.contains(*s.talking_to_villager)) {
        close(gs, slot);
        return false;
    }
    if (gs.gui) run_villager(gs, slot, vp);
    return true;
}

// The offer is cleared along with the partner, since use() does not overwrite it for a villager
// whose quest is already accepted and an old offer would otherwise carry over. Calling this with
// nothing open does no harm.
void close(GameState& gs, std::size_t slot) {
    PlayerSlot& s = gs.players.slots[slot];
    s.talking_to_tavrik.reset();
    s.talking_to_villager.reset();
    s.villager_offer.reset();
}

bool escape(GameState& gs) {
    if (gs.players.slots.empty()) return false;
    PlayerSlot& s = gs.players.slots[0];
    if (!s.talking_to_tavrik && !s.talking_to_villager) return false;
    // Leaving the mission this way is "I'll come back": the place in the list stays, the note goes.
    if (s.talking_to_tavrik) gs.scenario.test_board.note.clear();
    close(gs, 0);
    return true;
}

// The key does nothing while player 1 has a modal panel open or the game is joined to another.
// Otherwise the guide is toggled first, and the result of that toggle picks the notice to show.
void handle_keys(GameState& gs) {
    if (!gs.hud.play.input.summon_pressed || gs.players.slots.empty() || gs.p0_ui_modal_open()) return;
    if (remote_play::joined(gs.net)) return;
    gs.hud.play.show(std::string(tavrik::summon_notice(tavrik::toggle_summon(gs.sim.entities))), 3.0);
}

}  // namespace morvatel::talk_frame
