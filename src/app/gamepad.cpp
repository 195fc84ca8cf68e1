/*
 * Turns SDL game controller events into a state per pad, and that state into the intent a player
 * acts on. Each update clears the one-shot presses, then applies the events handed over through
 * the queue, then those still waiting in SDL. Presses therefore last from one update to the next,
 * while toggles, sticks and triggers carry over. Pads live in numbered slots held in parallel
 * lists; a slot stays when its pad is unplugged, so the same device can return to it.
 */
#include "app/gamepad.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "common/log.hpp"

namespace morvatel {

namespace {

auto pad_log() { return log::get("morvatel_engine::gamepad"); }

// The gap is cut to whole milliseconds before the comparison, so 299.9 ms still counts as a double
// tap and 300 ms does not.
constexpr long DOUBLE_TAP_MS = 299;

// Buttons are named by their place on the pad, and those without a case here become Other, which
// the press handler ignores.
PadButton button_of(std::uint8_t b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::South;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::East;
    case SDL_CONTROLLER_BUTTON_X: return PadButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return PadButton::North;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftBumper;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightBumper;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadButton::LeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadButton::RightStick;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
    default: return PadButton::Other;
    }
}

PadAxis axis_of(std::uint8_t a) {
    switch (a) {
    case SDL_CONTROLLER_AXIS_LEFTX: return PadAxis::LeftX;
    case SDL_CONTROLLER_AXIS_LEFTY: return PadAxis::LeftY;
    case SDL_CONTROLLER_AXIS_RIGHTX: return PadAxis::RightX;
    case SDL_CONTROLLER_AXIS_RIGHTY: return PadAxis::RightY;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return PadAxis::LeftTrigger;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return PadAxis::RightTrigger;
    default: return PadAxis::Other;
    }
}

// The raw range is lopsided: 32767 gives exactly 1, but -32768 would give slightly less than -1,
// hence the clamp.
float unit(std::int16_t raw) { return std::max(static_cast<float>(raw) / 32767.0f, -1.0f); }

std::string identity_of(int device_index, SDL_GameController* handle) {
    char guid[64] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device_index), guid, sizeof guid);
    std::string id = guid;
    // Two pads of one model share a GUID; the serial (or the device path) tells them apart.
    const char* serial = handle ? SDL_GameControllerGetSerial(handle) : nullptr;
    const char* path = handle ? SDL_GameControllerPath(handle) : nullptr;
    if (serial && *serial) id += std::string("|s:") + serial;
    else if (path && *path) id += std::string("|p:") + path;
    // With neither serial nor path the GUID stands alone. Two such pads still get separate slots,
    // because connect reuses a slot only while its pad is disconnected.
    return id;
}

}  // namespace

// Leaves the held flag, the toggles, the sticks, the triggers and the time of the last south press
// alone, since these must outlive a single update.
void GamepadState::clear_presses() {
    just_disconnected = false;
    south_pressed = east_pressed = west_pressed = north_pressed = start_pressed = false;
    left_bumper_pressed = right_bumper_pressed = left_stick_pressed = false;
    dpad_up_pressed = dpad_down_pressed = dpad_left_pressed = dpad_right_pressed = false;
    south_double_tap = false;
}

void pad_button_down(GamepadState& p, PadButton b, PadClock::time_point now) {
    switch (b) {
    case PadButton::South:
        p.south_pressed = p.south_held = true;
        // The gap is measured before the new time is stored; the other way round it would be zero
        // at every press. The first press has nothing to compare with and cannot be a double tap.
        if (p.last_south_press &&
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *p.last_south_press).count() <= DOUBLE_TAP_MS)
            p.south_double_tap = true;
        p.last_south_press = now;
        break;
    case PadButton::East: p.east_pressed = true; break;
    case PadButton::West: p.west_pressed = true; break;
    case PadButton::North: p.north_pressed = true; break;
    case PadButton::Start: p.start_pressed = true; break;
    case PadButton::LeftBumper: p.left_bumper_pressed = true; break;
    case PadButton::RightBumper: p.right_bumper_pressed = true; break;
    case PadButton::LeftStick:
        p.left_stick_pressed = true;
        p.sprint_toggle = !p.sprint_toggle;
        break;
    case PadButton::RightStick: p.sneak_toggle = !p.sneak_toggle; break;
    case PadButton::DpadUp: p.dpad_up_pressed = true; break;
    case PadButton::DpadDown: p.dpad_down_pressed = true; break;
    case PadButton::DpadLeft: p.dpad_left_pressed = true; break;
    case PadButton::DpadRight: p.dpad_right_pressed = true; break;
    case PadButton::Other: break;
    }
}

// South is the one button whose release matters. The pressed flag stays set, so a tap that begins
// and ends within one update is still seen.
void pad_button_up(GamepadState& p, PadButton b) {
    if (b == PadButton::South) p.south_held = false;
}

void pad_axis(GamepadState& p, PadAxis a, float v) {
    switch (a) {
    case PadAxis::LeftX: p.left_stick[0] = v; break;
    case PadAxis::LeftY: p.left_stick[1] = v; break;
    case PadAxis::RightX: p.right_stick[0] = v; break;
    case PadAxis::RightY: p.right_stick[1] = v; break;
    case PadAxis::LeftTrigger: p.left_trigger = v; break;
    case PadAxis::RightTrigger: p.right_trigger = v; break;
    case PadAxis::Other: break;
    }
}

float shape_stick(float v) {
    if (std::isnan(v)) return v;
    float a = std::abs(v);
    if (a < 0.15f) return 0.0f;
    if (a > 0.95f) return std::copysign(1.0f, v);
    return std::copysign((a - 0.15f) / 0.8f, v);
}

PlayerIntent pad_intent(const GamepadState& p, double frame_time) {
    PlayerIntent i;
    // Stick look is a speed, so it is scaled by the frame time to turn equally fast at any frame
    // rate: a full deflection over 0.02 seconds gives 2.5 * 0.02 = 0.05. Vertical look has the
    // opposite sign to the stick.
    i.look_delta = {static_cast<double>(shape_stick(p.right_stick[0])) * 2.5 * frame_time,
                    static_cast<double>(shape_stick(p.right_stick[1])) * -2.5 * frame_time};
    // The vertical axis comes first here, unlike in the stick arrays.
    i.movement = {shape_stick(p.left_stick[1]), shape_stick(p.left_stick[0])};
    // The left bumper wins when both were pressed in the same update.
    i.scroll = p.left_bumper_pressed ? 1.0f : p.right_bumper_pressed ? -1.0f : 0.0f;
    i.sprint = p.sprint_toggle;
    i.sneak = p.sneak_toggle;
    // The pressed flag is included because a quick tap may already have been released, leaving the
    // held flag false.
    i.jump = p.south_pressed || p.south_held;
    i.jump_pressed = p.south_pressed;
    i.toggle_flight = p.south_double_tap;
    i.primary_held = p.right_trigger > 0.5f;
    i.secondary_held = p.left_trigger > 0.5f;
    i.toggle_crafting = p.east_pressed;
    i.drop_item = p.dpad_down_pressed;
    i.pad_start = p.start_pressed;
    i.pad_north = p.north_pressed;
    i.cursor_captured = true;
    i.cycle_camera = p.west_pressed;
    return i;
}

std::optional<PlayerIntent> GamepadSystem::to_intent(std::size_t pad, double frame_time) const {
    // Checked before the slot is indexed; a pad that is not connected gives no intent at all,
    // rather than an idle one.
    if (!connected(pad)) return std::nullopt;
    return pad_intent(pads[pad], frame_time);
}

std::optional<std::size_t> GamepadSystem::first_connected() const {
    for (std::size_t i = 0; i < pads.size(); ++i)
        if (pads[i].connected) return i;
    return std::nullopt;
}

// A range test on SDL's consecutive event numbers, with the same bounds update uses to fetch
// events, so both routes accept the same types.
bool is_controller_event(const SDL_Event& e) {
    return e.type >= SDL_CONTROLLERAXISMOTION && e.type <= SDL_CONTROLLERSENSORUPDATE;
}

// Never returns null. If both attempts to start fail, the backend has no pads and started_ stays
// false, which keeps update and the destructor away from the SDL subsystem.
std::unique_ptr<NativeBackend> NativeBackend::create() {
    std::unique_ptr<NativeBackend> b(new NativeBackend());
    // Pads keep working while another window has the focus (and under a bare X server).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        pad_log()->warn("Failed to init gamepad system: {}", SDL_GetError());
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            pad_log()->warn("Playing without gamepads: {}", SDL_GetError());
            return b;
        }
    }
    b->started_ = true;
    // SDL also queues an added event for pads present at start. When that event is handled,
    // connect finds the id known and keeps the slot instead of opening the pad again.
    for (int d = 0; d < SDL_NumJoysticks(); ++d) {
        if (!SDL_IsGameController(d)) continue;
        const char* n = SDL_GameControllerNameForIndex(d);
        pad_log()->info("Gamepad detected: {} ({})", n ? n : "", SDL_JoystickGetDeviceInstanceID(d));
        b->connect(d);
    }
    return b;
}

// Pads are closed before the subsystem that owns them is shut down. Slots of unplugged pads hold
// null and are skipped.
NativeBackend::~NativeBackend() {
    for (SDL_GameController* h : handles_)
        if (h) SDL_GameControllerClose(h);
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// Also finds slots whose pad is gone, as their ids are kept, so callers that need a live pad must
// check connected too.
std::optional<std::size_t> NativeBackend::index_of(std::int32_t id) const {
    for (std::size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == id) return i;
    return std::nullopt;
}

std::string NativeBackend::name(std::size_t pad) const { return pad < names_.size() ? names_[pad] : std::string(); }

void NativeBackend::connect(int device_index) {
    std::int32_t id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0) return;
    std::size_t idx;
    if (auto known = index_of(id)) {
        idx = *known;
        system_.pads[idx].connected = true;
        system_.pads[idx].just_disconnected = false;
    } else {
        SDL_GameController* h = SDL_GameControllerOpen(device_index);
        if (!h) {
            pad_log()->warn("Cannot open gamepad {}: {}", device_index, SDL_GetError());
            return;
        }
        std::string identity = identity_of(device_index, h);
        const char* n = SDL_GameControllerName(h);
        std::optional<std::size_t> returning;
        // A pad plugged in again has a new instance id, so its old slot is found by identity.
        // Skipping connected slots stops a second pad with an equal identity from taking over one
        // in use.
        for (std::size_t i = 0; i < identities_.size(); ++i)
            if (identities_[i] == identity && !system_.pads[i].connected) {
                returning = i;
                break;
            }
        if (returning) {
            idx = *returning;
            if (handles_[idx]) SDL_GameControllerClose(handles_[idx]);
            handles_[idx] = h;
            ids_[idx] = id;
            names_[idx] = n ? n : "";
            // It comes back with what its toggles were; the sticks restart from rest.
            GamepadState& p = system_.pads[idx];
            p.connected = true;
            p.just_disconnected = false;
        } else {
            // The lists grow together, so one index fits them all.
            idx = system_.pads.size();
            system_.pads.emplace_back();
            ids_.push_back(id);
            identities_.push_back(std::move(identity));
            names_.push_back(n ? n : "");
            handles_.push_back(h);
        }
    }
    pad_log()->info("Gamepad connected: {} (slot {})", names_[idx], idx);
}

// Keeps the slot and its identity for a later return. South is let go here because its release
// event may never come, which would leave the player jumping.
void NativeBackend::disconnect(std::int32_t id) {
    auto idx = index_of(id);
    if (!idx) return;
    GamepadState& p = system_.pads[*idx];
    p.connected = false;
    p.just_disconnected = true;
    p.south_held = false;
    if (handles_[*idx]) {
        SDL_GameControllerClose(handles_[*idx]);
        // Nulled so that neither the destructor nor a reconnect closes it twice.
        handles_[*idx] = nullptr;
    }
    pad_log()->info("Gamepad disconnected (slot {})", *idx);
}

// Takes a copy of an event already removed from SDL's queue, which update could no longer fetch
// itself.
void NativeBackend::queue(const SDL_Event& e) {
    if (is_controller_event(e)) queued_.push_back(e);
}

void NativeBackend::handle(const SDL_Event& e) {
    switch (e.type) {
    // In an added event this field is a device index, but in a removed event it is the instance
    // id, so the two handlers take different numbers.
    case SDL_CONTROLLERDEVICEADDED: connect(e.cdevice.which); return;
    case SDL_CONTROLLERDEVICEREMOVED: disconnect(e.cdevice.which); return;
    default: break;
    }
    std::int32_t id = e.type == SDL_CONTROLLERAXISMOTION ? e.caxis.which : e.cbutton.which;
    if (e.type != SDL_CONTROLLERAXISMOTION && e.type != SDL_CONTROLLERBUTTONDOWN && e.type != SDL_CONTROLLERBUTTONUP)
        return;
    auto idx = index_of(id);
    if (!idx || !system_.pads[*idx].connected) return;
    GamepadState& p = system_.pads[*idx];
    if (e.type == SDL_CONTROLLERBUTTONDOWN) pad_button_down(p, button_of(e.cbutton.button), PadClock::now());
    else if (e.type == SDL_CONTROLLERBUTTONUP) pad_button_up(p, button_of(e.cbutton.button));
    else {
        PadAxis a = axis_of(e.caxis.axis);
        float v = unit(e.caxis.value);
        // The library's stick y grows downwards; the game's grows upwards.
        if (a == PadAxis::LeftY || a == PadAxis::RightY) v = -v;
        pad_axis(p, a, v);
    }
}

void NativeBackend::update() {
    // Clearing must come before any event is handled, or the new presses and disconnect marks
    // would be lost before being read.
    for (GamepadState& p : system_.pads) p.clear_presses();
    for (const SDL_Event& e : queued_) handle(e);
    queued_.clear();
    if (!started_) return;
    SDL_PumpEvents();
    SDL_Event batch[32];
    for (;;) {
        // Fetches up to 32 events at a time until none are left: 40 waiting events take rounds of
        // 32 and 8, and an empty third round ends the loop. An error gives a negative count and
        // ends it too.
        int n = SDL_PeepEvents(batch, 32, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERSENSORUPDATE);
        if (n <= 0) break;
        for (int k = 0; k < n; ++k) handle(batch[k]);
    }
    // Raw joystick events are the library's view of the same devices; nobody reads them.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYBATTERYUPDATED);
}

}  // namespace morvatel
