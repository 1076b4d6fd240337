// The shared launcher's C entry: window, model, theme, loop, the remembered window size, and
// the settings handed back; the netplay hand-off of a lobby program; the settings table that a
// "SUPER NINTENDO" descriptor keeps in config.ini.
#include "launcher/boot/launcher_ng_capi.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/dormant/launcher_netplay.h"
#include "launcher/shell/launcher_platform.h"
#include "launcher/shell/launcher_shell.h"
#include "platform/platform.h"
#include "launcher/model/launcher_settings.h"
#include "ui/launcher_ini.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// Process-wide by nature: the C entry's answer for quarn_launcher_relaunch_exe, which is asked
// after the run returned and its records are gone, and names no run.
char g_last_relaunch_exe[512] = {};

// ---- the settings table of a "SUPER NINTENDO" descriptor ---------------------------------------

enum ValueType { kInteger, kBoolean, kText, kOutputMethod, kVsync, kDisplayAspect };

struct SettingRow {
    const char* section;
    const char* key;
    std::size_t offset;
    std::size_t size;
    std::size_t gate; // offset of the descriptor flag that must be set, or kNoGate
    ValueType type;
    int32_t min, max;
};

constexpr std::size_t kNoGate = ~std::size_t(0);

#define S(field) offsetof(QuarnLauncherCSettings, field), sizeof(QuarnLauncherCSettings::field)
#define G(field) offsetof(QuarnLauncherCGame, field)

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

bool gate_open(const SettingRow& row, const QuarnLauncherCGame* game) {
    if (row.gate == kNoGate) return true;
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(game) + row.gate, sizeof v);
    return v != 0;
}

int32_t* int_field(QuarnLauncherCSettings* s, const SettingRow& row) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + row.offset);
}
const int32_t* int_field(const QuarnLauncherCSettings* s, const SettingRow& row) {
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(s) + row.offset);
}

// What the settings lines are trimmed of.
std::string trim(const std::string& s) { return tolvane::trim(s, " \t\r\n"); }

bool parse_decimal(const std::string& v, int32_t* out) {
    int32_t n = 0;
    const char* end = v.data() + v.size();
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
        if (is("SDL")) return *out = 0, true;
        if (is("SDL-Software")) return *out = 1, true;
        if (is("OpenGL")) return *out = 2, true;
        return false;
    case kVsync:
        if (is("1") || is("true")) return *out = 1, true;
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
        [[fallthrough]];
    case kInteger: {
        int32_t n = 0;
        if (!parse_decimal(v, &n) || n < row.min || n > row.max) return false;
        *out = n;
        return true;
    }
    case kText: return false;
    }
    return false;
}

std::string value_text(const SettingRow& row, int32_t v) {
    switch (row.type) {
    case kOutputMethod: return v == 0 ? "SDL" : v == 1 ? "SDL-Software" : "OpenGL";
    case kDisplayAspect: return v == 0 ? "4:3" : v == 1 ? "8:7" : "1:1";
    case kVsync: return v == 2 ? "0" : v == 3 ? "adaptive" : "1";
    default: return launcher_text::decimal(v);
    }
}

const char* config_path_of(const QuarnLauncherCGame* game) {
    return game && game->config_path && *game->config_path ? game->config_path : "config.ini";
}

// ---- window size file ---------------------------------------------------------------------------

std::string window_file_path(const QuarnLauncherCGame* game) {
    if (!game || !game->config_path || !*game->config_path) return {};
    const std::string cfg = game->config_path;
    const std::size_t slash = cfg.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : cfg.substr(0, slash + 1);
    if (folder.size() + 21 > 1024) return {};
    return folder + "launcher-window.ini";
}

void read_window_file(const std::string& path, int* w, int* h) {
    std::string text;
    if (path.empty() || lini::read(path.c_str(), &text) != lini::Read::ok) return;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(at, std::min<std::size_t>(nl - at, 255));
        if (line.rfind("logical_width=", 0) == 0) *w = launcher_window_dimension(line.c_str() + 14);
        else if (line.rfind("logical_height=", 0) == 0) *h = launcher_window_dimension(line.c_str() + 15);
        at = nl + 1;
    }
}

// ---- netplay hand-off -----------------------------------------------------------------------------

std::string json_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

struct HandoffContext {
    const char* record_path;
    const QuarnLauncherCGame* game;
    QuarnLauncherCSettings* settings;
    const char* rom_path;
    char* out_path;
    size_t out_size;
};

constexpr std::size_t kLaunchFileMax = 4194304;

// The launch file a lobby program names: a regular file of 1 byte to 4 MiB, read whole and
// terminated. Anything else (a folder, a pipe that would block, a device) is refused.
bool read_launch_file(const std::string& path, std::string* text, std::string* why) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
        *why = "cannot read the launch record " + path;
        return false;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        *why = "cannot read the launch record " + path;
        return false;
    }
    if (size == 0 || size > kLaunchFileMax) {
        *why = "the launch record " + path + " is empty or too large";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = "cannot read the launch record " + path;
        return false;
    }
    text->assign(std::size_t(size), '\0');
    const bool read = std::fread(text->data(), 1, text->size(), f) == text->size();
    std::fclose(f);
    if (!read) *why = "cannot read the launch record " + path;
    return read;
}

// Settles the match through the descriptor's netplay table: the service takes the launch
// file, then hands back the launch record. Empty on success, else why it failed.
std::string settle_match(const HandoffContext& c, NetplayLaunchRecord* record) {
    const QuarnLauncherCNetplayCallbacks* cb = c.game ? c.game->netplay : nullptr;
    if (!cb || !cb->accept_launch_file || !cb->get_launch)
        return "this build of the game cannot start a match it did not negotiate itself; update the game";
    std::string text, why;
    if (!read_launch_file(c.record_path, &text, &why)) return why;
    char error[512] = {};
    if (cb->accept_launch_file(cb->user, text.c_str(), error, int32_t(sizeof error)) != 0) {
        launcher_text::terminate(error, sizeof error);
        return error[0] ? error : "the game refused the launch record";
    }
    *record = NetplayLaunchRecord{};
    if (!cb->get_launch(cb->user, record) || record->active == 0 || !np_launch_record_valid(record)) {
        char last[256] = {};
        if (cb->last_error) {
            const char* e = cb->last_error(cb->user);
            if (e) launcher_text::copy_n(last, sizeof last, e, strnlen(e, sizeof last - 1));
        }
        return std::string("the game could not settle the match") + (last[0] ? ": " : "") + last;
    }
    const QuarnLauncherCModProvider* p = c.game->mod_provider;
    if (p && p->commit_netplay && !p->commit_netplay(p->user, c.rom_path ? c.rom_path : ""))
        return "the game's mods could not be cleared for the match";
    if (cb->launch_taken) cb->launch_taken(cb->user);
    return "";
}

// A lobby program started the game with a launch file: settle the match without a window and
// answer in the status file beside the launch file.
int32_t netplay_handoff(const HandoffContext& c) {
    tolvane::platform::env_set("QUARN_NETPLAY_LAUNCH", "", true);
    const std::string path = c.record_path;
    // Settled once: a launcher opened again in this process shows its window.
    tolvane::platform::LauncherSettings settled = tolvane::launcher_settings();
    settled.quarn_netplay_launch.value = "";
    tolvane::launcher_use_settings(settled, tolvane::launcher_platform_settings());
    NetplayLaunchRecord record{};
    // A longer path would be cut and another file read and answered: refused whole.
    const std::string why = path.size() > 1023 ? "the launch record path is too long" : settle_match(c, &record);
    if (why.empty()) {
        if (c.settings) std::memcpy(c.settings->netplay_launch, &record, sizeof record);
        if (c.out_path && c.out_size) launcher_text::copy(c.out_path, c.out_size, c.rom_path ? c.rom_path : "");
        std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", path.c_str(), unsigned(record.active),
                     int(record.player_index));
        lini::write((path + ".status").c_str(), "{\"ok\":true}\n");
        return QUARN_LAUNCHER_PLAY;
    }
    std::fprintf(stderr, "netplay handoff: %s\n", why.c_str());
    const std::string status = "{\"ok\":false,\"why\":\"" + json_escape(why) + "\"}\n";
    lini::write((path + ".status").c_str(), status);
    return QUARN_LAUNCHER_QUIT;
}

} // namespace

extern "C" {

void quarn_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(preserve ? 0 : 1); }

int quarn_launcher_relaunch_exe(char* buffer, size_t size) {
    if (!buffer || size == 0 || !g_last_relaunch_exe[0]) return 0;
    launcher_text::copy(buffer, size, g_last_relaunch_exe);
    return 1;
}

int launcher_window_dimension(const char* text) {
    if (!text) return 0;
    const char* end = text;
    while (*end >= '0' && *end <= '9') ++end;
    if (end == text || end - text > 6) return 0;
    for (const char* p = end; *p; ++p)
        if (!std::strchr(" \t\r\n", *p)) return 0;
    int v = 0;
    std::from_chars(text, end, v);
    return v >= 200 && v <= 16384 ? v : 0;
}

int launcher_settings_supported(const QuarnLauncherCGame* game) {
    return game && game->system_name && lps_streq_ci(game->system_name, "SUPER NINTENDO") ? 1 : 0;
}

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
        at = nl + 1;
        if (len > 2047 || line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            section = close == std::string::npos ? std::string() : trim(line.substr(1, std::min<std::size_t>(close - 1, 63)));
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string raw = trim(line.substr(eq + 1));
        for (const SettingRow& row : kSettings) {
            if (!lps_streq_ci(row.section, section.c_str()) || !lps_streq_ci(row.key, key.c_str()) || !gate_open(row, game))
                continue;
            if (row.type == kText) {
                if (raw.size() < row.size) launcher_text::copy(reinterpret_cast<char*>(s) + row.offset, row.size, raw.c_str());
            } else {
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
            if (!memchr(a, 0, row.size) || !memchr(b, 0, row.size) || std::strcmp(a, b) == 0) continue;
            if (launcher_text::has_line_break(a)) continue; // never written
            launcher_ini_kv_write(path, row.section, row.key, a);
            continue;
        }
        const int32_t v = *int_field(cur, row);
        if (v == *int_field(loaded, row) || v < row.min || v > row.max) continue;
        launcher_ini_kv_write(path, row.section, row.key, value_text(row, v).c_str());
    }
    for (int p = 0; p < 2; ++p)
        if (cur->source[p] != loaded->source[p])
            launcher_ini_kv_write(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                                  cur->source[p] == 2 ? "true" : "false");
}

int32_t quarn_launcher_run_window(const char* title, QuarnLauncherCSettings* settings, const QuarnLauncherCGame* game,
                                  const void*, const char* rom_path, char* out_path, size_t out_size) {
    g_last_relaunch_exe[0] = '\0';
    if (launcher_file_picker_selftest()) return QUARN_LAUNCHER_FAILED;
    if (const char* given = tolvane::launcher_settings().quarn_netplay_launch.raw(); given && *given) {
        const std::string record = given;  // the handoff settles the switch, and its text with it
        return netplay_handoff({record.c_str(), game, settings, rom_path, out_path, out_size});
    }
    launcher_boot_timing_mark("zui:run_window:enter");

    const std::string window_file = window_file_path(game);
    int lw = 0, lh = 0;
    read_window_file(window_file, &lw, &lh);
    if (lw == 0 || lh == 0) {
        lw = 1100;
        lh = 880;
    }
    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, title ? title : "Launcher", lw, lh)) return QUARN_LAUNCHER_FAILED;

    // The model is large; it lives on the heap for the call.
    const auto model = std::make_unique<LauncherModel>();
    LauncherModel* m = model.get();
    // The run's background job; it is joined before the model goes.
    LauncherPrepJob prep_job;
    QuarnLauncherCSettings block = settings ? *settings : QuarnLauncherCSettings{};
    if (game) {
        launcher_platform_set_icon(&platform, game->window_icon_path);
        if (!game->opened_from_game) launcher_settings_load(&block, game);
        launcher_model_init(m, &block, game, rom_path);
        m->snes_settings = launcher_settings_supported(game) ? 1 : 0;
        launcher_binds_load(m, game->config_path, game->bind_path);
    } else {
        launcher_settings_load(&block, nullptr);
        launcher_model_init(m, &block, nullptr, rom_path);
        m->snes_settings = 0;
        launcher_binds_load(m, nullptr, nullptr);
    }
    m->prep_job = &prep_job;
    // The shell's state for this run: images, pads, sprites and pickers, none left from a run before.
    const auto shell = std::make_unique<LauncherShell>();
    m->shell = shell.get();
    const QuarnLauncherCSettings loaded = m->settings;
    launcher_boot_timing_mark("zui:model+binds_ready");

    LauncherTheme theme;
    launcher_theme_by_name(&theme, launcher_theme_choice(game ? game->theme_id : nullptr, tolvane::launcher_settings().quarn_ui_theme.raw()));
    const int result = launcher_backend_run(&platform, m, &theme);

    if (!window_file.empty() && platform.logical_width >= 200 && platform.logical_width <= 16384 &&
        platform.logical_height >= 200 && platform.logical_height <= 16384) {
        char text[128];
        std::snprintf(text, sizeof text, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                      platform.logical_width, platform.logical_height);
        lini::write(window_file.c_str(), text);
    }
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("zui:platform_closed");
    if (m->handover) return QUARN_LAUNCHER_HANDOVER;

    launcher_model_commit(m, settings);
    if (settings) launcher_settings_save(&m->settings, &loaded, game);
    if (result == 1 || result == 3) {
        if (out_path && out_size) {
            const char* effective = launcher_model_effective_rom_path(m);
            launcher_text::copy(out_path, out_size,
                                effective && *effective ? effective : rom_path ? rom_path : "");
        }
        if (result == 1) return QUARN_LAUNCHER_PLAY;
        if (m->rebuilt_path[0]) launcher_text::copy(g_last_relaunch_exe, sizeof g_last_relaunch_exe, m->rebuilt_path);
        return QUARN_LAUNCHER_RELAUNCH;
    }
    if (settings) std::memset(settings->netplay_launch, 0, sizeof settings->netplay_launch);
    return QUARN_LAUNCHER_QUIT;
}

} // extern "C"

} // namespace tolvane::launcher
