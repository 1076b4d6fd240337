// Options that only some consoles have: memory cards, multitap, players, stylus, transfer
// paks, audio device, battery-save import and clearing, MSU-1, solar sensor, integer
// scaling, HD texture pack, game password and light gun.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "common/text.h"
#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/model/dormant/quarnui_memcard.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace fs = std::filesystem;

namespace {

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }
bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }
bool memcards_offered(const LauncherModel* m) { return m && m->profile && m->profile->save_kind == 2; }
bool slot_ok(int32_t slot) { return slot == 0 || slot == 1; }
bool port_ok(const LauncherModel* m, int32_t port) { return m && port >= 0 && port < launcher_model_pak_ports(m); }

void inspect_memcard(LauncherModel* m, int32_t slot) {
    const char* path = m->settings.memcard_path[slot];
    if (!m->memcard_inspect || lm_empty(path)) return;
    QuarnLauncherCMemcardInfo info = {};
    if (!m->memcard_inspect(path, &info)) return;
    uint16_t mask = 0;
    for (int b = 0; b < 15; ++b)
        if (info.block_used[b]) mask = uint16_t(mask | (1u << b));
    m->memcard_blocks[slot] = mask;
    m->memcard_formatted[slot] = info.formatted ? 1 : 0;
    m->memcard_inspected[slot] = 1;
}

// Copies text with leading and trailing blanks and tabs removed.
void set_trimmed(char* dst, std::size_t size, const char* text) {
    const std::string t = text ? tolvane::trim(text, " \t") : std::string();
    const std::size_t n = std::min<std::size_t>(t.size(), size - 1);
    std::memcpy(dst, t.data(), n);
    dst[n] = '\0';
}

uint8_t password_check(const uint8_t digits[12]) {
    uint8_t h = uint8_t(digits[0] ^ 0x9A);
    for (int i = 1; i < 12; ++i) h = uint8_t((h * 33) ^ digits[i]);
    return h;
}

constexpr char kPasswordMagic[8] = {'G', 'R', 'D', 'P', 'A', 'S', 'S', '\0'};

} // namespace

extern "C" {

int launcher_model_memcard_enabled(const LauncherModel* m, int32_t slot) {
    if (!m || !slot_ok(slot)) return 0;
    return m->settings.memcard_enabled[slot] >= 0 ? 1 : 0;
}

uint16_t launcher_model_memcard_blocks_used(LauncherModel* m, int32_t slot) {
    if (!memcards_offered(m) || !slot_ok(slot)) return 0;
    if (m->memcard_inspected[slot]) return m->memcard_blocks[slot];
    if (m->memcard_new[slot] || m->memcard_inspect) return 0;
    if (m->profile->memcard_inspect && m->profile->memcard_inspect(m, slot)) return m->memcard_blocks[slot];
    return slot == 0 ? 37 : 9;
}

void launcher_model_set_memcard_path(LauncherModel* m, int32_t slot, const char* path) {
    if (!memcards_offered(m) || !slot_ok(slot)) return;
    safe_copy(m->settings.memcard_path[slot], 512, path);
    m->memcard_new[slot] = 0;
    m->memcard_formatted[slot] = 0;
    m->memcard_inspected[slot] = 0;
    inspect_memcard(m, slot);
}

// A blank card is written first; a card that cannot be written leaves the slot as it was.
void launcher_model_new_memcard(LauncherModel* m, int32_t slot, const char* path) {
    if (!memcards_offered(m) || !slot_ok(slot) || lm_empty(path)) return;
    if (quarnui_memcard_format_file(path) != 0) return;
    safe_copy(m->settings.memcard_path[slot], 512, path);
    m->memcard_new[slot] = 0;
    m->memcard_formatted[slot] = 0;
    m->memcard_inspected[slot] = 0;
    inspect_memcard(m, slot);
    m->memcard_new[slot] = 1;
}

// Off is kept as -1 so that it survives the next start; on (and never chosen) is 1.
void launcher_model_toggle_memcard(LauncherModel* m, int32_t slot) {
    if (!memcards_offered(m) || !slot_ok(slot)) return;
    int32_t& v = m->settings.memcard_enabled[slot];
    v = v >= 0 ? -1 : 1;
}

int launcher_model_multitap_available(const LauncherModel* m) {
    return (m && is_psx(m) && m->players > 2) ? 1 : 0;
}

int launcher_model_multitap_enabled(const LauncherModel* m) {
    return (launcher_model_multitap_available(m) && m->settings.multitap) ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!m || !is_psx(m) || m->players < 3) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    int32_t limit = m->settings.multitap ? std::min(m->players, 8) : 2;
    if (m->config_player >= limit) m->config_player = limit - 1;
}

int32_t launcher_model_netplay_room_max_players(const LauncherModel* m, int flag) {
    (void)flag;
    if (!m) return 2;
    // The service's own room-size answer is asked by the netplay pages.
    return m->players == 1 ? 2 : std::min(m->players, 8);
}

int32_t launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 1;
    int32_t n = clampi(m->players, 1, 8);
    if (is_psx(m) && n > 2 && !m->settings.multitap) n = 2;
    return n;
}

int launcher_model_multitap_analog_available(const LauncherModel* m) {
    if (!m || !is_psx(m) || m->players <= 2) return 0;
    if (!m->per_player_pad_modes && m->fixed_pad_mode == 2) return 0;
    return 1;
}

int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return (launcher_model_multitap_analog_available(m) && m->settings.multitap_analog) ? 1 : 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m) && m->players >= 3)
        m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return m ? m->virtual_stylus_offered : 0; }

int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    return (m && m->virtual_stylus_offered && m->settings.virtual_stylus >= 0) ? 1 : 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    if (m && m->virtual_stylus_offered) m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

int32_t launcher_model_pak_ports(const LauncherModel* m) {
    if (!m) return 0;
    int32_t n = clampi(m->players, 1, 8);
    if (m->profile && n > 2 && is_psx(m) && !m->settings.multitap) n = 2;
    if (m->profile && m->profile->has_controller_paks) return clampi(n, 0, 4);
    return clampi(std::min(n, m->pak_port_count), 0, 4);
}

void lm_inspect_tpak(LauncherModel* m, int32_t port) {
    if (!m || port < 0 || port > 3) return;
    std::memset(m->tpak_info[port], 0, sizeof m->tpak_info[port]);
    m->tpak_inspected[port] = 0;
    const char* rom = m->settings.tpak_rom[port];
    if (!m->tpak_inspect || lm_empty(rom)) return;
    const char* save = m->settings.tpak_save[port];
    if (m->tpak_inspect(rom, lm_empty(save) ? nullptr : save, m->tpak_info[port]))
        m->tpak_inspected[port] = 1;
    else
        std::memset(m->tpak_info[port], 0, sizeof m->tpak_info[port]);
}

void launcher_model_set_tpak_rom(LauncherModel* m, int32_t port, const char* path) {
    if (!port_ok(m, port)) return;
    safe_copy(m->settings.tpak_rom[port], 512, path);
    if (!lm_empty(path)) m->settings.tpak_state[port] = 1;
    lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int32_t port, const char* path) {
    if (!port_ok(m, port)) return;
    safe_copy(m->settings.tpak_save[port], 512, path);
    lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int32_t port) {
    if (!port_ok(m, port)) return;
    m->settings.tpak_rom[port][0] = '\0';
    m->settings.tpak_save[port][0] = '\0';
    m->settings.tpak_state[port] = 0;
    lm_inspect_tpak(m, port);
}

int launcher_model_tpak_enabled(const LauncherModel* m, int32_t port) {
    if (!port_ok(m, port)) return 0;
    int32_t st = m->settings.tpak_state[port];
    if (st > 0) return 1;
    if (st < 0) return 0;
    return m->settings.tpak_rom[port][0] ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, int32_t port) {
    if (!port_ok(m, port)) return;
    m->settings.tpak_state[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (m) safe_copy(m->settings.audio_device, sizeof m->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
    if (!m || !m->settings.audio_device[0]) return "(system default)";
    return m->settings.audio_device;
}

// The chosen file replaces the battery save only after the old save is safely in ".bak".
int launcher_model_import_sram(LauncherModel* m, const char* path) {
    if (!m || lm_empty(m->save_path) || lm_empty(path)) return 0;
    if (lm_same_file(path, m->save_path)) {
        std::fprintf(stderr, "[launcher] import refused: %s is the battery save itself\n", path);
        return 0;
    }
    std::string reason;
    std::string bak = std::string(m->save_path) + ".bak";
    std::error_code ec;
    if (fs::exists(m->save_path, ec) && !lm_copy_file_verified(m->save_path, bak.c_str(), &reason)) {
        std::fprintf(stderr, "[launcher] battery save left unchanged: %s\n", reason.c_str());
        return 0;
    }
    if (!lm_copy_file_verified(path, m->save_path, &reason)) {
        std::fprintf(stderr, "[launcher] battery save import failed: %s\n", reason.c_str());
        return 0;
    }
    return 1;
}

int launcher_model_clear_sram(LauncherModel* m) {
    if (!m || lm_empty(m->save_path)) return 0;
    std::error_code ec;
    if (!fs::exists(m->save_path, ec)) return 0;
    std::string reason;
    std::string bak = std::string(m->save_path) + ".bak";
    if (!lm_copy_file_verified(m->save_path, bak.c_str(), &reason)) {
        std::fprintf(stderr, "[launcher] battery save left in place: %s\n", reason.c_str());
        return 0;
    }
    return fs::remove(m->save_path, ec) ? 1 : 0;
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && m->msu1_offered) m->settings.Msu1Enabled = m->settings.Msu1Enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir) {
    if (m) safe_copy(m->settings.Msu1Dir, sizeof m->settings.Msu1Dir, dir);
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    if (m && m->solar_present) set_trimmed(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (m && m->solar_present) set_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* m, int32_t source) {
    if (m && m->solar_present) m->settings.solar_source = source == 0 ? 0 : 1;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int32_t level) {
    if (m && m->solar_present) m->settings.solar_manual_step = clampi(level, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int32_t irradiance) {
    if (m && m->solar_present) m->settings.solar_full_sun = clampi(irradiance, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m && m->integer_scale_offered) m->settings.integer_scale = m->settings.integer_scale ? 0 : 1;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m && m->hdpack_offered) m->settings.hdpack_enabled = m->settings.hdpack_enabled ? 0 : 1;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir) {
    if (m) safe_copy(m->settings.hdpack_dir, sizeof m->settings.hdpack_dir, dir);
}

void launcher_model_password_reload(LauncherModel* m) {
    if (!m) return;
    m->game_password[0] = '\0';
    if (!lm_empty(m->password_record_path)) {
        std::ifstream in(m->password_record_path, std::ios::binary);
        if (!in) return;
        if (m->password_record_offset > 0) in.seekg(m->password_record_offset);
        uint8_t rec[22];
        if (!in.read(reinterpret_cast<char*>(rec), sizeof rec)) return;
        if (std::memcmp(rec, kPasswordMagic, 8) != 0 || rec[8] != 1) return;
        for (int i = 0; i < 12; ++i)
            if (rec[9 + i] < 1 || rec[9 + i] > 8) return;
        if (password_check(rec + 9) != rec[21]) return;
        const uint8_t* d = rec + 9;
        std::snprintf(m->game_password, sizeof m->game_password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1],
                      d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (!lm_empty(m->password_text_path)) {
        std::ifstream in(m->password_text_path);
        std::string line;
        if (!in || !std::getline(in, line)) return;
        if (line.size() > 127) line.resize(127);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        safe_copy(m->game_password, sizeof m->game_password, line.c_str());
    }
}

void launcher_model_password_commit(LauncherModel* m, const char* text) {
    if (!m) return;
    if (lm_empty(m->password_record_path)) {
        if (lm_empty(m->password_text_path)) return;
        std::ofstream out(m->password_text_path);
        if (!out) return;
        out << (text ? text : "") << "\n";
        out.close();
        launcher_model_password_reload(m);
        return;
    }
    if (lm_empty(text)) return;
    uint8_t digits[12];
    int n = 0;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-') continue;
        if (c < '1' || c > '8' || n == 12) return;
        digits[n++] = uint8_t(c - '0');
    }
    if (n != 12) return;
    int64_t offset = std::max<int32_t>(m->password_record_offset, 0);
    int64_t need = m->password_record_size > 0 ? m->password_record_size : 2048;
    need = std::max<int64_t>(need, offset + 22);
    std::fstream f(m->password_record_path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) {
        std::ofstream create(m->password_record_path, std::ios::binary);
        create.close();
        f.open(m->password_record_path, std::ios::in | std::ios::out | std::ios::binary);
        if (!f) return;
    }
    f.seekg(0, std::ios::end);
    int64_t len = int64_t(f.tellg());
    if (len < need) {
        f.seekp(0, std::ios::end);
        static const char zeros[256] = {};
        while (len < need) {
            int64_t piece = std::min<int64_t>(256, need - len);
            f.write(zeros, piece);
            len += piece;
        }
    }
    uint8_t rec[22];
    std::memcpy(rec, kPasswordMagic, 8);
    rec[8] = 1;
    std::memcpy(rec + 9, digits, 12);
    rec[21] = password_check(digits);
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(rec), sizeof rec);
    f.close();
    launcher_model_password_reload(m);
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (!m || !m->light_gun_offered) return;
    m->zapper_mouse = m->zapper_mouse ? 0 : 1;
    if (m->binds_in_settings) m->settings.zapper_mouse = m->zapper_mouse ? 1 : -1;
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (!m || !m->light_gun_offered) return;
    m->zapper_crosshair = m->zapper_crosshair ? 0 : 1;
    if (m->binds_in_settings) m->settings.zapper_crosshair = m->zapper_crosshair ? 1 : -1;
}

} // extern "C"

} // namespace tolvane::launcher
