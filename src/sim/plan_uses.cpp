/*
 * Turns a press of the held Drafting Stamp into a pending capture, or into a notice saying why
 * there is none. The tool is checked first, then the paper under the cell, then the capture
 * itself, and the first failure ends the call.
 */
#include "sim/plan_uses.hpp"

#include <string>
#include <variant>

namespace morvatel::edits {

namespace {

constexpr std::uint32_t REFUSED_COOLDOWN = 4;
constexpr std::uint32_t USE_COOLDOWN = 8;

// A refusal still counts as a use taken, with the shorter cooldown and no pending capture.
StampResult refuse(EditContext& ctx, std::size_t slot, std::string_view text) {
    ctx.notify(slot, std::string(text), 3.0);
    return {{true, REFUSED_COOLDOWN}, std::nullopt};
}

}  // namespace

StampResult use_drafting_stamp(EditContext& ctx, std::size_t slot, BlockPos cell) {
    PlayerRecord& s = *ctx.players[slot];
    auto tool = s.held_tool();
    if (!tool || tool->tool_type != ToolType::DraftingStamp) return {};
    auto paper = blueprint_attach::paper_tile_under(ctx.sim.world, cell);
    if (!paper) return refuse(ctx, slot, NO_BLUEPRINT_TEXT);
    const char* mode = ctx.sim.play_mode == PlayMode::Creative ? "creative" : "survival";
    auto captured = plan::capture(ctx.sim.world, *paper, mode);
    if (auto* e = std::get_if<plan::CaptureError>(&captured)) return refuse(ctx, slot, plan::capture_error_text(*e));
    auto pending = plan::make_pending(std::move(std::get<plan::CaptureCandidate>(captured)), s.inventory);
    return {{true, USE_COOLDOWN}, std::move(pending)};
}

}  // namespace morvatel::edits
