// SDL virtual joysticks that look like game controllers, for tests that need
// real library events without hardware or a display.
#pragma once

#include <SDL.h>

#include <string>

namespace morvatel::test {

struct VirtualPad {
    int device = -1;
    SDL_Joystick* joy = nullptr;

    // Attaches a pad named `name`; different names give different GUIDs.
    static VirtualPad attach(const std::string& name, std::uint16_t product = 1) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.vendor_id = 0x7e57;
        d.product_id = product;
        d.name = name.c_str();
        VirtualPad p;
        p.device = SDL_JoystickAttachVirtualEx(&d);
        if (p.device >= 0) p.joy = SDL_JoystickOpen(p.device);
        return p;
    }
    // Unplugs it; the device index of later pads shifts down by one.
    void detach() {
        if (joy) SDL_JoystickClose(joy);
        joy = nullptr;
        for (int d = 0; d < SDL_NumJoysticks(); ++d)
            if (SDL_JoystickIsVirtual(d) && SDL_JoystickGetDeviceInstanceID(d) == instance) {
                SDL_JoystickDetachVirtual(d);
                break;
            }
    }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joy, b, down ? 1 : 0); }
    void axis(SDL_GameControllerAxis a, std::int16_t v) { SDL_JoystickSetVirtualAxis(joy, a, v); }
    // A press and release that arrive in one frame's events.
    void tap(SDL_GameControllerButton b) {
        button(b, true);
        SDL_JoystickUpdate();
        button(b, false);
    }
    SDL_JoystickID instance = -1;
};

inline VirtualPad attach_pad(const std::string& name, std::uint16_t product = 1) {
    VirtualPad p = VirtualPad::attach(name, product);
    if (p.joy) p.instance = SDL_JoystickInstanceID(p.joy);
    return p;
}

}  // namespace morvatel::test
