// A world record with every field this build keeps filled in.
#pragma once

#include "save/world_save.hpp"

namespace morvatel {

// The one small plan the record reuses: it fills the plan box in the inventory, the latent print
// and the face blueprint. Only one of the eight cells in its 2 by 2 by 2 box is listed.
inline PlanData small_plan() {
    PlanData p;
    p.name = "hut";
    p.author_npub = "npub1x";
    p.width = p.depth = p.height = 2;
    p.cells = {{0, 1, 0, 5}};
    return p;
}

// Something in every list this build keeps, with counts above a stack where
// the record allows them.
inline WorldSave full_fixture() {
    // Callers compare this record with itself after a trip through the save code, so values must
    // already be in the form a save gives back: keyed lists in key order, and nothing that loading
    // would convert.
    WorldSave s;
    s.seed = 1234;
    s.player_x = 1.5f;
    s.player_y = 70;
    s.player_z = -3.25f;
    s.player_health = 17;
    s.hotbar_slot = 4;
    // One slot for each kind used here, in turn: block, tool, material, plan box, armour and
    // empty. The empty one comes last so that a dropped trailing slot would show as a shorter
    // list.
    s.inventory = {SavedSlot::block(3, 64), {Tool{ToolType::Axe, ToolMaterial::Iron, 99}},
                   {SavedSlot::Material{MaterialId::IronCart, 16}}, {PlanBox(small_plan())},
                   {ArmourItem{ArmourSlot::Boots, ArmourMaterial::Rubber, 40}}, SavedSlot::empty()};
    PlayerSaveData p;
    // These repeat the record's own player fields above. A save is given only the player list and
    // fills those fields from the first player, so a mismatch here would make the round trip
    // differ.
    p.x = 1.5f;
    p.y = 70;
    p.z = -3.25f;
    p.yaw = 0.5f;
    p.pitch = -0.25f;
    p.health = 17;
    p.hotbar_slot = 4;
    p.inventory = s.inventory;
    p.spawn_pos = std::array<float, 3>{0, 64, 0};
    p.hunger = 12;
    p.reputation = {{{2, -3}, -40}};
    // The index goes with the piece: 1 for the chestplate here, and 3 for the boots of the second
    // player below.
    p.armour_slots[1] = SavedArmourPiece{{ArmourSlot::Chestplate, ArmourMaterial::Iron, 200}};
    p.kill_counter = {{MobType::Wolf, 3}};
    p.bounties_claimed = {{7, 2}};
    s.players = {p};
    s.latent_prints = {{1, 2, 3, small_plan()}};
    // Village (1, -1) and its anchor recur in the raid below, and the village also in the
    // populated list, the treasury and the leaderboard, so the record agrees with itself.
    s.village_anchors = {{1, -1, {10, 64, -12}}};
    {
        auto plan = PlanData::from_imported("imported", 2, 1, 1, {{0, 0, 0, 1}, {1, 0, 0, 9}});
        // A commissioned plaque with a village and one without, so both presence bytes travel.
        // In map order, as a save gathers them.
        s.architect_plaques = {{-3, 70, 8,
                                {plan.derivation_chain, "survival",
                                 BuilderCredit{"Villager #7v1", "Village (1, -1)", "local-player-0"}}},
                               {12, 65, 21, {plan.derivation_chain, "creative", std::nullopt}}};
        // The region pair appears both as the key and inside the hideout, and the two must match.
        // The second entry leaves its optional value out, so both forms are written.
        s.hideouts = {{0, -1, {{500, 70, -600}, 0, -1, 3, 5, true, 24000, 50000, 42}},
                      {2, 3, {{2100, 66, 3200}, 2, 3, 0, 4, false, 0, std::nullopt, 42}}};
    }
    s.populated_villages = {{1, -1}};
    s.bells = {{5, 65, 6}};
    s.treasuries = {{{1, -1}, 5000}};
    Raid raid;
    raid.id = 9;
    raid.village_id = {1, -1};
    raid.village_anchor = {10, 64, -12};
    raid.wave_kind = WaveKind::Medium;
    // Player 0 has 4 here, lands the killing blow and stands at 4 on the leaderboard below.
    raid.contribution_table = {{0, 4}};
    raid.killing_blow = 0;
    raid.status = RaidStatus::Active;
    raid.mobs_total = 10;
    s.raids = {raid};
    s.raid_scheduler = {10, 3};
    s.raid_leaderboard = {{{1, -1}, 0, 4}};
    s.bounties = {{3, 2, 24000}};
    // One past the 3 of the bounty above, so a new bounty cannot reuse its id.
    s.next_bounty_id = 4;
    s.bounty_refresh_tick = 24000;
    s.face_overlays = {{1, 2, -1, 5, 12}};
    s.face_blueprints = {{4, 5, 6, 2, small_plan()}};
    s.face_blank_papers = {{7, 8, 9, 1}};
    s.workshop_projects.next_id = 3;
    s.waypoints = {{1, "Home", {0, 64, 0}, {255, 210, 64}, WaypointKind::DeathMarker}};
    s.block_meta = {{1, 2, 3, 7}};
    s.signs = {{0, 65, 0, SignData{"Welcome ✓"}}};
    s.locked_slots = {0, 8};
    s.hostile_acts = {{HostileActKind::CartRobbery, 1, 2, 3, 99}};
    WolfData wolf;
    wolf.state.kind = WolfAiKind::Sit;
    wolf.ownership.owner_pubkey = "local-player-0";
    HorseData horse;
    horse.kept_by = 1;
    SavedTamedPetData::Steed2 steed{MobType::Donkey, horse, ChestData::for_tier(ChestTier::Basic)};
    steed.pack->slots[3] = ItemStack{Item::block(4), 9};
    // The two steeds differ in the pack: the donkey carries a chest with one filled slot, the
    // horse has none, so the optional pack is written both ways.
    s.tamed_pets = {{1.5f, 64, 2.5f, {wolf}},
                    {0, 64, 0, {VirurareData{}}},
                    {1, 64, 0, {SavedTamedPetData::Companion2{MobType::Parrot, {"k", 1, 2}, CompanionState::Perch}}},
                    {2, 64, 0, {SavedTamedPetData::Authored{MobType::Cow}}},
                    {3, 64, 0, {steed}},
                    {4, 64, 0, {SavedTamedPetData::Steed2{MobType::Horse, horse, std::nullopt}}}};
    s.chests = {{0, 64, 0, ChestData::for_tier(ChestTier::Iron)}};
    s.campfires = {{1, 64, 1, CampfireData{.fuel_ticks = 30, .raid_warning = true}}};
    s.drying_racks = {{4, 64, 4, DryingRackData{{RackSlot{LogSpecies::Green, 1500}, RackSlot{}, RackSlot{LogSpecies::Green, 6000}}}}};
    // Raw iron, not raw meat: loading takes raw meat out of a furnace and turns it into a pending
    // drop, so the record would not come back equal.
    s.furnaces = {{2, 64, 1,
                   FurnaceData{.input = ItemStack{Item::material(MaterialId::RawIron), 3},
                               .fuel = ItemStack{Item::material(MaterialId::Coal), 150},
                               .lit = true}}};
    s.vendors = {{3, 64, 1,
                  VendorData{.owner = TradeOwner::npub("npub1v"),
                             .mode = VendorMode::Barter,
                             .goods = ItemStack{Item::material(MaterialId::WoodCart), 200},
                             .barter_request = ItemStack{Item::block(3), 255},
                             .price = 5,
                             .stock = 200}}};
    s.hives = {{4, 64, 1, HiveData{1, 4}}};
    s.tip_jars = {{5, 64, 1, TipJarData{.owner = TradeOwner::local(1), .in_jar = 21}}};
    s.auctions = {{6, 64, 1, AuctionData{.reserve = 100, .started = true}}};
    // As many slots as the players' bags have in these tests, all empty.
    s.graves = {{7, 64, 1, GraveData{std::vector<Slot>(36), 6000}}};
    s.power_devices = {{8, 64, 1, PowerDeviceData{.active = true, .burner = FurnaceData{}}}};
    s.item_frames = {{9, 64, 1, ItemFrameData{ItemStack{Item::block(3), 1}, 2}}};
    s.composters = {{10, 64, 1, WorkstationState{.progress = 7}}};
    s.dispensers = {{11, 64, 1, DispenserData{}}};
    s.dispensers[0].data.contents.slots[0] = ItemStack{Item::material(MaterialId::Arrow), 255};
    RigDisplay rig;
    rig.pos = {1, 2, 3};
    rig.rig.name = "walker";
    s.rig_displays = {rig};
    s.plots = {{PlotOwner::npub("npub1p"), {1, 64, 1}, -15, 17, -15, 17}};
    s.market_hubs = {{HubOwner::local(1), {2, 64, 2}, 32}};
    s.tavrik = {BlockPos{1, 64, 1}, true, true, false, true, 500, true};
    // The first exhibit sets link, sku and price and the second leaves all three out. The yaws are
    // the floats nearest to pi and a quarter of pi, which shows whether text output keeps enough
    // digits.
    s.exhibits = {{4, 65, -2, Presentation::Wall, "sunset.png", 2, 1.5f, 3.14159274f, "Sunset", "https://example.org/s",
                   "SKU-1", 2100},
                  {-1, 70, 9, Presentation::Standing, "bust.png", 1, 2, 0.785398185f, "", std::nullopt, std::nullopt,
                   std::nullopt}};
    // A second local player.
    PlayerSaveData p2 = p;
    // Starts as a copy of the first player, so whatever is not set below stays the same for both.
    p2.x = -8;
    p2.inventory.assign(36, SavedSlot::empty());
    p2.inventory[0] = SavedSlot::block(5, 200);  // a leftover returned to the hotbar
    // Clears the chestplate that came with the copy before the boots go in.
    p2.armour_slots = {};
    p2.armour_slots[3] = SavedArmourPiece{{ArmourSlot::Boots, ArmourMaterial::Rubber, 12}};
    p2.reputation = {{{0, 0}, 300}, {{5, 5}, -2}};
    p2.kill_counter = {{MobType::Brigand, 11}, {MobType::Hyena, 1}};
    p2.bounties_claimed = {};
    s.players.push_back(p2);
    // One tally for each of the two players, in the order of the player list.
    s.sats_tallies = {500, 7};
    s.architect_tips = {{"npub1arch", 12}};
    s.kept_sats = {{TradeOwner::npub("npub1away"), 40}, {TradeOwner::local(3), 7}};
    return s;
}

}  // namespace morvatel
