// The settings table that a "SUPER NINTENDO" descriptor keeps in config.ini: which keys of which
// sections fill which fields of the settings block, read before the window opens and written
// back (changed values only) when it closes.
// Dormant: the launcher asks for it with every descriptor, but only one that names the system
// "SUPER NINTENDO" has it, and this program's names "GAME BOY ADVANCE". Kept with the shared
// launcher, which serves the other consoles' descriptors; the tests run it.
#include "launcher/boot/dormant/launcher_snes_settings.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>

#include "common/text.h"
#include "ui/launcher_ini.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// Maps lines of an INI file to fields of a C settings block through one constant table, which both
// loading and saving walk row by row. Loading splits the text into sections and keys, finds the
// matching row and stores the value if it parses. Saving compares two blocks field by field and
// writes the rows that differ, so the caller must keep a copy of the block as it was after
// loading. Both first ask launcher_settings_supported, which also rules out a null descriptor for
// the helpers.
enum ValueType { kInteger, kBoolean, kText, kOutputMethod, kVsync, kDisplayAspect };

// One key and the field it fills. Offset and size locate the field inside QuarnLauncherCSettings,
// so a row works on whichever block is passed in.
struct SettingRow {
    const char* section;
    const char* key;
    std::size_t offset;
    // For text this is the buffer size with its terminator: a 40-byte field takes at most 39
    // characters.
    std::size_t size;
    std::size_t gate; // offset of the descriptor flag that must be set, or kNoGate
    ValueType type;
    // Inclusive bounds of the stored number, not of the word in the file. VSync is stored as 1 to
    // 3 although the file says 1, 0 or adaptive. Text rows ignore them.
    int32_t min, max;
};

// The largest size_t can't be a member's offset, whereas 0 is the offset of a first member and
// could not mark "no gate".
constexpr std::size_t kNoGate = ~std::size_t(0);

// Expands to two initializers, so one S(...) fills both the offset and the size column.
#define S(field) offsetof(QuarnLauncherCSettings, field), sizeof(QuarnLauncherCSettings::field)
#define G(field) offsetof(QuarnLauncherCGame, field)

// The second player's rows add one element's size to the array's offset by hand. The 40 in the
// GUID rows must therefore follow the element size of pad_guid if that changes.
const SettingRow kSettings[] = {
    {"Graphics", "WindowScale", S(WindowScale), kNoGate, kInteger, 1, 8},
    {"Graphics", "Fullscreen", S(Fullscreen), kNoGate, kInteger, 0, 2},
    {"Graphics", "IgnoreAspectRatio", S(IgnoreAspectRatio), kNoGate, kBoolean, 0, 1},
    {"Graphics", "LinearFiltering", S(LinearFiltering), kNoGate, kBoolean, 0, 1},
    {"Graphics", "OutputMethod", S(OutputMethod), kNoGate, kOutputMethod, 0, 2},
    {"Graphics", "Shader", S(Shader), G(shader_offered), kText, 0, 0},
    {"Graphics", "DisplayAspect", S(DisplayAspect), G(aspect_offer_mask), kDisplayAspect, 0, 2},
    {"Graphics", "FrameBlend", S(FrameBlend), G(frame_blend_offered), kBoolean, 0, 1},
    {"Graphics", "VSync", S(VSync), G(vsync_offered), kVsync, 1, 3},
    {"Graphics", "Renderer", S(Renderer), G(renderer_offered), kText, 0, 0},
    {"Sound", "EnableAudio", S(audio_enabled), kNoGate, kBoolean, 0, 1},
    {"Sound", "AudioFreq", S(AudioFreq), kNoGate, kInteger, 8000, 96000},
    {"Sound", "Volume", S(Volume), kNoGate, kInteger, 0, 100},
    {"Sound", "Msu1Enabled", S(Msu1Enabled), G(msu1_offered), kBoolean, 0, 1},
    {"Sound", "Msu1Dir", S(Msu1Dir), G(msu1_offered), kText, 0, 0},
    {"General", "SkipLauncher", S(SkipLauncher), kNoGate, kBoolean, 0, 1},
    {"General", "RunAhead", S(RunAhead), G(run_ahead_offered), kInteger, 0, 4},
    {"Rewind", "Enabled", S(Enabled), G(rewind_offered), kBoolean, 0, 1},
    {"Rewind", "Depth", S(Depth), G(rewind_offered), kInteger, 1, 600},
    {"Rewind", "Interval", S(Interval), G(rewind_offered), kInteger, 1, 60},
    {"Controller", "SourceP1", offsetof(QuarnLauncherCSettings, source), sizeof(int32_t), kNoGate, kInteger, 0, 2},
    {"Controller", "SourceP2", offsetof(QuarnLauncherCSettings, source) + sizeof(int32_t), sizeof(int32_t), kNoGate,
     kInteger, 0, 2},
    {"GamepadMap", "Deadzone", offsetof(QuarnLauncherCSettings, deadzone), sizeof(int32_t), kNoGate, kInteger, 0, 100},
    {"GamepadMap", "DeadzoneP2", offsetof(QuarnLauncherCSettings, deadzone) + sizeof(int32_t), sizeof(int32_t), kNoGate,
     kInteger, 0, 100},
    {"Controller", "GuidP1", offsetof(QuarnLauncherCSettings, pad_guid), 40, kNoGate, kText, 0, 0},
    {"Controller", "GuidP2", offsetof(QuarnLauncherCSettings, pad_guid) + 40, 40, kNoGate, kText, 0, 0},
};

#undef S
#undef G

// A closed gate hides the row from loading and saving alike, so its line in the file stays as it
// is. Any nonzero value opens it, which lets a mask such as aspect_offer_mask serve as a flag.
bool gate_open(const SettingRow& row, const QuarnLauncherCGame* game) {
    if (row.gate == kNoGate) return true;
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(game) + row.gate, sizeof v);
    return v != 0;
}

// Valid only for rows that are not kText. The type of the field is not checked, so such a row must
// point at an int32_t.
int32_t* int_field(QuarnLauncherCSettings* s, const SettingRow& row) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + row.offset);
}
const int32_t* int_field(const QuarnLauncherCSettings* s, const SettingRow& row) {
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(s) + row.offset);
}

// What the settings lines are trimmed of.
std::string trim(const std::string& s) { return tolvane::trim(s, " \t\r\n"); }

// Accepts a number only if it uses up the whole string: "12" passes, "12x" and a value too large
// for int32_t fail. On failure *out is left alone.
bool parse_decimal(const std::string& v, int32_t* out) {
    int32_t n = 0;
    const char* end = v.data() + v.size();
    // from_chars takes a minus sign but no plus sign, so a leading plus is stepped over.
    const auto r = std::from_chars(v.data() + (v.size() && v[0] == '+' ? 1 : 0), end, n);
    if (r.ec != std::errc() || r.ptr != end || v.empty()) return false;
    *out = n;
    return true;
}

// The stored value of a value word, or false when it does not parse.
bool parse_value(const SettingRow& row, const std::string& v, int32_t* out) {
    auto is = [&](const char* w) { return lps_streq_ci(v.c_str(), w) != 0; };
    switch (row.type) {
    case kOutputMethod:
        // The comma operator stores the number first and then yields true as the result.
        if (is("SDL")) return *out = 0, true;
        if (is("SDL-Software")) return *out = 1, true;
        if (is("OpenGL")) return *out = 2, true;
        return false;
    case kVsync:
        if (is("1") || is("true")) return *out = 1, true;
        // Off is stored as 2, not 0; value_text turns the 2 back into "0".
        if (is("0") || is("false")) return *out = 2, true;
        if (is("adaptive")) return *out = 3, true;
        return false;
    case kDisplayAspect:
        if (is("4:3") || is("CRT") || is("0")) return *out = 0, true;
        if (is("8:7") || is("SquarePixels") || is("1")) return *out = 1, true;
        if (is("1:1") || is("SquareFrame") || is("2")) return *out = 2, true;
        return false;
    case kBoolean:
        if (is("true")) return *out = 1, true;
        if (is("false")) return *out = 0, true;
        // A boolean that is not a word may still be a number; the row's range of 0 to 1 then
        // rejects a 2.
        [[fallthrough]];
    case kInteger: {
        int32_t n = 0;
        // Out-of-range numbers are refused, not clamped: Volume = 150 leaves the field as it was.
        if (!parse_decimal(v, &n) || n < row.min || n > row.max) return false;
        *out = n;
        return true;
    }
    case kText: return false;
    }
    return false;
}

// Gives one spelling per stored value, each of which parse_value reads back. The last arm of each
// choice catches all other numbers, so the caller checks the range first.
std::string value_text(const SettingRow& row, int32_t v) {
    switch (row.type) {
    case kOutputMethod: return v == 0 ? "SDL" : v == 1 ? "SDL-Software" : "OpenGL";
    case kDisplayAspect: return v == 0 ? "4:3" : v == 1 ? "8:7" : "1:1";
    case kVsync: return v == 2 ? "0" : v == 3 ? "adaptive" : "1";
    default: return launcher_text::decimal(v);
    }
}

// The fallback is a bare name, hence relative to the working directory. The result is not a copy
// and lives as long as the descriptor's string.
const char* config_path_of(const QuarnLauncherCGame* game) {
    return game && game->config_path && *game->config_path ? game->config_path : "config.ini";
}

} // namespace

extern "C" {

int launcher_settings_supported(const QuarnLauncherCGame* game) {
    return game && game->system_name && lps_streq_ci(game->system_name, "SUPER NINTENDO") ? 1 : 0;
}

// Fields whose key is absent or whose value is refused keep what the caller put there, so defaults
// belong in the block before this call. When a key occurs twice, the last valid line wins.
void launcher_settings_load(QuarnLauncherCSettings* s, const QuarnLauncherCGame* game) {
    if (!s || !launcher_settings_supported(game)) return;
    std::string text;
    if (lini::read(config_path_of(game), &text) != lini::Read::ok) return;
    std::string section;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::size_t len = nl - at;
        const std::string line = trim(text.substr(at, len));
        // Moves on before the skips below, so that a continue can't meet the same line again.
        at = nl + 1;
        if (len > 2047 || line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // For "[Sound]" close is 6 and five characters are taken. A header without its bracket
            // gives an empty section, which no row has, so the keys under it are ignored.
            section = close == std::string::npos ? std::string() : trim(line.substr(1, std::min<std::size_t>(close - 1, 63)));
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        // Only the first equals sign splits the line, so a text value may contain more of them.
        const std::string raw = trim(line.substr(eq + 1));
        for (const SettingRow& row : kSettings) {
            if (!lps_streq_ci(row.section, section.c_str()) || !lps_streq_ci(row.key, key.c_str()) || !gate_open(row, game))
                continue;
            if (row.type == kText) {
                // Text keeps any # or ; since a path may contain them. A value that does not fit
                // is dropped whole, not cut short.
                if (raw.size() < row.size) launcher_text::copy(reinterpret_cast<char*>(s) + row.offset, row.size, raw.c_str());
            } else {
                // Numbers and words may carry a trailing remark: "80 ; loud" becomes "80 " and
                // then 80.
                std::string v = raw.substr(0, raw.find_first_of("#;"));
                int32_t n = 0;
                if (parse_value(row, trim(v), &n)) *int_field(s, row) = n;
            }
            break;
        }
    }
}

void launcher_settings_save(const QuarnLauncherCSettings* cur, const QuarnLauncherCSettings* loaded,
                            const QuarnLauncherCGame* game) {
    if (!cur || !loaded || !launcher_settings_supported(game)) return;
    const char* path = config_path_of(game);
    for (const SettingRow& row : kSettings) {
        if (!gate_open(row, game)) continue;
        if (row.type == kText) {
            const char* a = reinterpret_cast<const char*>(cur) + row.offset;
            const char* b = reinterpret_cast<const char*>(loaded) + row.offset;
            // Both buffers must hold a terminator within their size before strcmp may run over
            // them.
            if (!memchr(a, 0, row.size) || !memchr(b, 0, row.size) || std::strcmp(a, b) == 0) continue;
            // The file is read line by line, so a break inside a value would turn its rest into a
            // line of its own.
            if (launcher_text::has_line_break(a)) continue; // never written
            launcher_ini_kv_write(path, row.section, row.key, a);
            continue;
        }
        const int32_t v = *int_field(cur, row);
        if (v == *int_field(loaded, row) || v < row.min || v > row.max) continue;
        launcher_ini_kv_write(path, row.section, row.key, value_text(row, v).c_str());
    }
    // A changed source is written a second time as a yes/no key, true only for source 2. No table
    // row reads these keys, so loading ignores them.
    for (int p = 0; p < 2; ++p)
        if (cur->source[p] != loaded->source[p])
            launcher_ini_kv_write(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                                  cur->source[p] == 2 ? "true" : "false");
}

} // extern "C"

} // namespace tolvane::launcher
