// The shared launcher's C entry: window, model, theme, loop, the remembered window size, and
// the settings handed back; the netplay hand-off of a lobby program. The settings table that a
// "SUPER NINTENDO" descriptor keeps in config.ini is in dormant/launcher_snes_settings.cpp.
#include "launcher/boot/launcher_ng_capi.h"
#include "launcher/boot/dormant/launcher_snes_settings.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
