/*
 * Collects daylight on plans still latent and lets a finished print be taken back. tick_develop
 * walks the world's latent sites, exposes whatever lies under open sky and drops a site once
 * nothing there is latent. retrieve_print works on a single position and changes the world only
 * after the inventory has accepted the plan.
 */
#include "sim/plans/latent_print.hpp"

#include <cmath>

#include "items/inventory.hpp"
#include "sim/plans/plan_capture.hpp"
#include "world/world.hpp"

namespace morvatel::latent_print {

namespace {

// Saturating; true once the print has collected enough.
bool expose(DevelopState& d) {
    // Stopping at 0xffff keeps a full counter from wrapping to 0. A count of 1799 becomes 1800
    // here and develops on this call.
    if (d.exposure_ticks != 0xffff) ++d.exposure_ticks;
    if (d.exposure_ticks < DEVELOP_TICKS) return false;
    d = DevelopState::developed();
    return true;
}

bool open_sky_above(const World& world, BlockPos p) {
    // Above the top of the world reads as open sky.
    return world.sky_light_at(p.x, p.y + 1, p.z) == 15;
}

}  // namespace

float daylight_factor(std::uint32_t time) {
    // The shift by a quarter turn puts the low at time 0 and the peak at 12000. At 6000 the sine
    // is about 0, giving 0.15, still under MIN_DAYLIGHT.
    const float s = std::sin(static_cast<float>(time) / 24000.0f * 6.2831855f - 1.5707964f);
    const float d = s > 0.0f ? 0.85f * s + 0.15f : 0.15f * std::max(s, -1.0f) + 0.15f;
    return std::min(std::max(d, 0.05f), 1.0f);
}

std::vector<BlockPos> tick_develop(World& world, std::uint32_t time) {
    std::vector<BlockPos> developed;
    // Nothing collects at night, whatever lies out; the daylight is the same for all.
    if (world.latent_sites.empty() || daylight_factor(time) < MIN_DAYLIGHT) return developed;
    for (auto site = world.latent_sites.begin(); site != world.latent_sites.end();) {
        const BlockPos pos = *site;
        bool still_latent = false;
        const bool open = open_sky_above(world, pos);
        if (auto* print = world.block_entity_mut<LatentPrint>(pos); print && print->plan.develop_state.latent)
            still_latent = !(open && expose(print->plan.develop_state));
        if (auto found = world.face_attachments.find(pos); found != world.face_attachments.end())
            for (auto& slot : found->second) {
                auto* sheet = slot ? std::get_if<BlueprintAttachment>(&slot->value) : nullptr;
                if (!sheet || !sheet->plan.get().develop_state.latent) continue;
                // Two sheets finishing at one position on the same tick list it twice.
                if (open && expose(sheet->plan.get().develop_state)) developed.push_back(pos);
                else still_latent = true;
            }
        site = still_latent ? std::next(site) : world.latent_sites.erase(site);
    }
    return developed;
}

RetrieveResult retrieve_print(World& world, Inventory& inv, BlockPos p) {
    const PlanData* plan = world.latent_print_at(p);
    if (!plan) return {};
    // A returned remainder means the single item did not fit, so the print stays where it is.
    if (inv.add_item(ItemStack{Item::plan(*plan), 1})) return {Retrieved::InventoryFull, {}};
    world.set_block(p.x, p.y, p.z, 0);
    world.remove_block_entity(p);
    RetrieveResult r{Retrieved::Taken, {}};
    for (auto& slot : world.remove_face_attachments_at(p))
        if (slot) r.recovered.push_back(blueprint_attach::recovered_item_for(*slot));
    return r;
}

}  // namespace morvatel::latent_print
