// What runs every frame for the pads, in menus too: the poll, one intent per
// slot with the press latch, and the pad's GUI navigation; four players, four pads.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "app/game_state.hpp"
#include "app/gamepad_play.hpp"

namespace morvatel {
namespace {

// Times one frame of gamepad handling, using virtual SDL joysticks in place of real hardware. Sofa
// attaches and opens four pads, runs an update before adding the other three players, and closes
// and detaches the pads when it goes. Each iteration moves the sticks, updates the pads, latches
// presses, and then builds the players' intents and the menu keys. That order matters because the
// later calls work from the state the update has just read.
struct Sofa {
    std::unique_ptr<GameState> gs = GameState::create(nullptr);
    std::vector<SDL_Joystick*> sticks;
    std::vector<int> devices;

    Sofa() {
        for (int i = 0; i < 4; ++i) {
            // The description only points at this string's buffer, so the string has to live until
            // the pad is attached.
            std::string name = "Bench pad " + std::to_string(i);
            SDL_VirtualJoystickDesc d{};
            d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            d.naxes = SDL_CONTROLLER_AXIS_MAX;
            d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            d.vendor_id = 0x7e57;
            d.product_id = static_cast<Uint16>(100 + i);
            d.name = name.c_str();
            int dev = SDL_JoystickAttachVirtualEx(&d);
            sticks.push_back(SDL_JoystickOpen(dev));
        }
        gs->players.gamepads->update();
        for (std::size_t i = 1; i < 4; ++i) {
            gs->players.slots.push_back(PlayerSlot::create(static_cast<std::uint32_t>(i), {0, 80, 0}, 1.0f));
            // Slot 1 takes pad 0 and slot 3 takes pad 2; slot 0 keeps what it was created with.
            gs->players.slots.back().pad = i - 1;
        }
    }
    ~Sofa() {
        for (SDL_Joystick* j : sticks) SDL_JoystickClose(j);
        gs.reset();
        // Counts down because detaching a device shifts the indices of those after it. Joysticks
        // that are not virtual are left alone.
        for (int d = SDL_NumJoysticks() - 1; d >= 0; --d)
            if (SDL_JoystickIsVirtual(d)) SDL_JoystickDetachVirtual(d);
    }
};

void BM_PadsFrame(benchmark::State& state) {
    Sofa sofa;
    GameState& gs = *sofa.gs;
    std::int16_t v = 0;
    for (auto _ : state) {
        // Sticks move every frame, as they do in play.
        v = static_cast<std::int16_t>(v + 997);
        for (SDL_Joystick* j : sofa.sticks) SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, v);
        gs.players.gamepads->update();
        gamepad_play::latch_presses(gs);
        auto intents = gamepad_play::slot_intents(gs.hud.play.input, true, gs.players.gamepads->system(), gs.players.slots,
                                                  FRAME_PAD_FRAME_TIME);
        auto keys = gamepad_play::gamepad_nav_keys(gs.players.gamepads->system(), false);
        benchmark::DoNotOptimize(intents);
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_PadsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvatel

