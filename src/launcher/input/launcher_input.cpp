/*
 * Tracks SDL game controllers by joystick instance id, in a table of open handles that the caller
 * passes in. The poll lists the connected controllers, opens those that have no slot yet, and then
 * closes slots whose id is no longer in the list. The button and at-rest queries look up a slot
 * and read SDL's current state, so they know a controller only after a poll has opened it.
 */
#include "launcher/input/launcher_input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace tolvane::launcher {

namespace {

using OpenPad = LauncherOpenPad;

const OpenPad* find_open(const LauncherOpenPads* open, int32_t id) {
    if (!open) return nullptr;
    for (const auto& s : open->slot)
        if (s.handle && s.instance_id == id) return &s;
    return nullptr;
}

OpenPad* find_open(LauncherOpenPads* open, int32_t id) {
    return const_cast<OpenPad*>(find_open(static_cast<const LauncherOpenPads*>(open), id));
}

void gyro_off(OpenPad& s) {
    if (!s.gyro_on) return;
    SDL_GameControllerSetSensorEnabled(s.handle, SDL_SENSOR_GYRO, SDL_FALSE);
    s.gyro_on = 0;
}

void close_slot(OpenPad& s) {
    // SDL needs the live handle to switch the sensor off, so this comes before the close; the
    // reset afterwards leaves a null handle, which marks the slot free.
    gyro_off(s);
    SDL_GameControllerClose(s.handle);
    s = OpenPad{};
}

// With motion wanted: switch the gyroscope on when there is one and take a reading.
void motion_step(OpenPad& s, LauncherGamepadInfo& rec, int motion) {
    if (!motion) {
        gyro_off(s);
        return;
    }
    // gyro_on is set only when SDL accepts the request, so a refusal is tried again on the next
    // poll that wants motion.
    if (!s.gyro_on && SDL_GameControllerHasSensor(s.handle, SDL_SENSOR_GYRO) &&
        SDL_GameControllerSetSensorEnabled(s.handle, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
        s.gyro_on = 1;
    float v[3] = {0, 0, 0};
    if (s.gyro_on && SDL_GameControllerGetSensorData(s.handle, SDL_SENSOR_GYRO, v, 3) == 0) {
        rec.has_gyro = 1;
        rec.gyro_rate = v[2];
    }
}

} // namespace

extern "C" {

int launcher_input_poll(LauncherOpenPads* open, LauncherGamepadInfo* pads, int capacity, int motion) {
    if (!open || !pads || capacity < 1) return 0;
    if (capacity > LAUNCHER_MAX_PADS) capacity = LAUNCHER_MAX_PADS;
    // Clearing first leaves has_gyro and gyro_rate at zero for a pad that gives no reading in this
    // poll.
    std::memset(pads, 0, sizeof(LauncherGamepadInfo) * std::size_t(capacity));
    int filled = 0;
    const int devices = SDL_NumJoysticks();
    for (int i = 0; i < devices && filled < capacity; ++i) {
        if (!SDL_IsGameController(i)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0) continue;
        LauncherGamepadInfo& rec = pads[filled++];
        rec.instance_id = id;
        const char* name = SDL_GameControllerNameForIndex(i);
        std::snprintf(rec.name, sizeof rec.name, "%s", name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), rec.guid, sizeof rec.guid);
        // SDL writes an all-zero GUID for devices that have none.
        if (std::strspn(rec.guid, "0") == std::strlen(rec.guid)) rec.guid[0] = 0;

        if (OpenPad* s = find_open(open, id)) {
            motion_step(*s, rec, motion);
            continue;
        }
        OpenPad* slot = nullptr;
        for (auto& s : open->slot)
            if (!s.handle) {
                slot = &s;
                break;
            }
        if (!slot) continue; // listed, opened by a later poll once a slot is free
        SDL_GameController* gc = SDL_GameControllerOpen(i);
        if (!gc) continue;
        slot->handle = gc;
        slot->instance_id = id;
        char* mapping = SDL_GameControllerMapping(gc);
        std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", unsigned(id),
                     rec.name[0] ? rec.name : "Gamepad", rec.guid[0] ? rec.guid : "unknown", mapping ? mapping : "");
        // SDL allocates the mapping string for the caller, so it has to go back through SDL_free.
        if (mapping) SDL_free(mapping);
        motion_step(*slot, rec, motion);
    }
    // This runs after the listing because it compares against the records just filled; a
    // controller left out because capacity was reached is closed as well.
    for (auto& s : open->slot) {
        if (!s.handle) continue;
        bool listed = false;
        for (int k = 0; k < filled; ++k) listed = listed || pads[k].instance_id == s.instance_id;
        if (!listed) close_slot(s);
    }
    return filled;
}

uint32_t launcher_input_gamepad_button_mask(const LauncherOpenPads* open, int32_t instance_id) {
    const OpenPad* s = find_open(open, instance_id);
    if (!s) return 0;
    uint32_t mask = 0;
    // Bit b stands for SDL button b, so buttons 0 and 11 held together give 1 + 2048 = 2049.
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(s->handle, SDL_GameControllerButton(b))) mask |= 1u << b;
    return mask;
}

int launcher_input_gamepad_at_rest(const LauncherOpenPads* open, int32_t instance_id) {
    const OpenPad* s = find_open(open, instance_id);
    // A controller that is not open counts as at rest, so a wait on one that was unplugged ends
    // instead of hanging.
    if (!s) return 1;
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(s->handle, SDL_GameControllerButton(b))) return 0;
    for (int a = 0; a < 6; ++a) {
        const int v = SDL_GameControllerGetAxis(s->handle, SDL_GameControllerAxis(a));
        // Readings from -7999 to 7999 pass as rest, which lets a stick sit slightly off centre;
        // 8000 does not.
        if (v < -7999 || v > 7999) return 0;
    }
    return 1;
}

void launcher_input_shutdown(LauncherOpenPads* open) {
    if (!open) return;
    for (auto& s : open->slot)
        if (s.handle) close_slot(s);
}

} // extern "C"

} // namespace tolvane::launcher
