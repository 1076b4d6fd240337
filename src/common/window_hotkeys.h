#pragma once
// The hotkeys the game window serves, by their config.ini [KeyMap] names, with the chords they
// have while [KeyMap] does not name them. The window reads this table and the launcher shows
// the same defaults, so a binding the launcher lists is one the game answers.
namespace tolvane {

struct WindowHotkey {
    const char* name;
    const char* chord; // "" unbound
};

inline constexpr int kWindowHotkeyCount = 11;
inline constexpr WindowHotkey kWindowHotkeys[kWindowHotkeyCount] = {
    {"Fullscreen", "Alt+Return"}, {"Pause", "Shift+P"},     {"Turbo", "Tab"},        {"WindowBigger", ""},
    {"WindowSmaller", ""},       {"VolumeUp", "Keypad +"}, {"VolumeDown", "Keypad -"}, {"DisplayPerf", "F"},
    {"SolarBrighter", ""},       {"SolarDimmer", ""},      {"SolarLive", ""},
};

} // namespace tolvane
