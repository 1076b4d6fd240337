// Options that only some descriptors offer: players, stylus, audio device, battery-save import
// and clearing, integer scaling, HD texture pack and game password. Those only other consoles
// have, and the solar sensor's, are in dormant/launcher_console_options.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace fs = std::filesystem;

namespace {

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }
// The null check covers the profile but not m itself, so callers test m first. A model with no
// profile counts as not PSX, which leaves its player count uncapped.
bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }

// Check byte over the twelve digit values (1 to 8, not their ASCII codes), kept to 8 bits at every
// step. For digits starting 1, 2: 1 ^ 0x9A is 0x9B (155), 155 * 33 is 5115, which wraps to 0xFB,
// and 0xFB ^ 2 gives 0xF9. Each step multiplies before mixing in the next digit, so the order of
// the digits counts. Reload and commit both use it; changing it makes records already on disk
// unreadable.
uint8_t password_check(const uint8_t digits[12]) {
    uint8_t h = uint8_t(digits[0] ^ 0x9A);
    for (int i = 1; i < 12; ++i) h = uint8_t((h * 33) ^ digits[i]);
    return h;
}

// Opens the 22-byte password record: bytes 0 to 7 are this tag with its zero, byte 8 is 1, bytes 9
// to 20 are the digits and byte 21 is the check byte.
constexpr char kPasswordMagic[8] = {'G', 'R', 'D', 'P', 'A', 'S', 'S', '\0'};

} // namespace

extern "C" {

// With players at 5, a PSX profile gives 2 while multitap is off and 5 once it is on. A count of 0
// or less becomes 1.
int32_t launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 1;
    int32_t n = clampi(m->players, 1, 8);
    if (is_psx(m) && n > 2 && !m->settings.multitap) n = 2;
    return n;
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return m ? m->virtual_stylus_offered : 0; }

// The setting is signed: a negative value means off, while zero and above mean on, so a
// zero-filled setting reads as enabled wherever the stylus is offered.
int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    return (m && m->virtual_stylus_offered && m->settings.virtual_stylus >= 0) ? 1 : 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    // Writes -1 or 1 and never 0; a setting still at zero counts as on, so its first toggle turns
    // it off.
    if (m && m->virtual_stylus_offered) m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

// Follows the same multitap cap as the visible player count, then limits the result to 4. A
// profile with has_controller_paks ignores pak_port_count: four players with pak_port_count 1 give
// 4 there and 1 elsewhere.
int32_t launcher_model_pak_ports(const LauncherModel* m) {
    if (!m) return 0;
    int32_t n = clampi(m->players, 1, 8);
    if (m->profile && n > 2 && is_psx(m) && !m->settings.multitap) n = 2;
    if (m->profile && m->profile->has_controller_paks) return clampi(n, 0, 4);
    return clampi(std::min(n, m->pak_port_count), 0, 4);
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (m) safe_copy(m->settings.audio_device, sizeof m->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
    // An empty name stands for the default device. Otherwise the pointer leads into the model's
    // own buffer, so it lasts no longer than the model and its text changes with the next set.
    if (!m || !m->settings.audio_device[0]) return "(system default)";
    return m->settings.audio_device;
}

// The chosen file replaces the battery save only after the old save is safely in ".bak".
int launcher_model_import_sram(LauncherModel* m, const char* path) {
    if (!m || lm_empty(m->save_path) || lm_empty(path)) return 0;
    // Tested before anything is written, so a refused import touches neither the save nor its
    // ".bak".
    if (lm_same_file(path, m->save_path)) {
        std::fprintf(stderr, "[launcher] import refused: %s is the battery save itself\n", path);
        return 0;
    }
    std::string reason;
    std::string bak = std::string(m->save_path) + ".bak";
    std::error_code ec;
    // A model whose save does not exist yet skips the backup and goes straight to the copy. The
    // error_code overload reports file system errors without throwing through the C interface.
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

// Returns 1 only when a save was really removed; having nothing to clear also gives 0. The backup
// has the same ".bak" name that import uses, so the two share one backup slot.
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

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m && m->integer_scale_offered) m->settings.integer_scale = m->settings.integer_scale ? 0 : 1;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m && m->hdpack_offered) m->settings.hdpack_enabled = m->settings.hdpack_enabled ? 0 : 1;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir) {
    if (m) safe_copy(m->settings.hdpack_dir, sizeof m->settings.hdpack_dir, dir);
}

// Emptying the password first means that every early return below leaves it blank and not stale. A
// record path takes priority: once it is set, the text file is not consulted, even if the record
// proves invalid.
void launcher_model_password_reload(LauncherModel* m) {
    if (!m) return;
    m->game_password[0] = '\0';
    if (!lm_empty(m->password_record_path)) {
        std::ifstream in(m->password_record_path, std::ios::binary);
        if (!in) return;
        // Zero and negative offsets both read from the start of the file, matching the clamp to 0
        // in commit.
        if (m->password_record_offset > 0) in.seekg(m->password_record_offset);
        uint8_t rec[22];
        if (!in.read(reinterpret_cast<char*>(rec), sizeof rec)) return;
        if (std::memcmp(rec, kPasswordMagic, 8) != 0 || rec[8] != 1) return;
        // Digits are stored as raw values 1 to 8. This range also keeps each one to a single
        // character when it is formatted below.
        for (int i = 0; i < 12; ++i)
            if (rec[9 + i] < 1 || rec[9 + i] > 8) return;
        if (password_check(rec + 9) != rec[21]) return;
        const uint8_t* d = rec + 9;
        // Digits 1 2 3 4 5 6 7 8 1 2 3 4 become "1234-5678-1234", 14 characters and a terminator.
        // Commit skips hyphens, so this text can be passed back to it unchanged.
        std::snprintf(m->game_password, sizeof m->game_password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1],
                      d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
        return;
    }
    if (!lm_empty(m->password_text_path)) {
        std::ifstream in(m->password_text_path);
        std::string line;
        if (!in || !std::getline(in, line)) return;
        // Only the first line counts, cut to 127 bytes; the loop below then drops a carriage
        // return left by CRLF line endings.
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
        // In the text form, null or empty text writes a blank line and so clears the password. The
        // record form ignores empty text and keeps the stored one.
        out << (text ? text : "") << "\n";
        // Closing flushes the stream, so that the reload on the next line reads the new text from
        // disk.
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
        // A 0, a 9, a letter or a thirteenth digit rejects the whole input. All parsing ends
        // before the file is opened, so bad input cannot leave a half-written record.
        if (c < '1' || c > '8' || n == 12) return;
        digits[n++] = uint8_t(c - '0');
    }
    if (n != 12) return;
    int64_t offset = std::max<int32_t>(m->password_record_offset, 0);
    int64_t need = m->password_record_size > 0 ? m->password_record_size : 2048;
    // The file must at least hold the whole record. With no size given and an offset of 4096, need
    // rises from 2048 to 4118.
    need = std::max<int64_t>(need, offset + 22);
    // Opening for both in and out neither creates nor truncates, so other data around the record
    // survives. A missing file fails here and is created empty below, then reopened in the same
    // mode.
    std::fstream f(m->password_record_path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) {
        std::ofstream create(m->password_record_path, std::ios::binary);
        create.close();
        f.open(m->password_record_path, std::ios::in | std::ios::out | std::ios::binary);
        if (!f) return;
    }
    f.seekg(0, std::ios::end);
    int64_t len = int64_t(f.tellg());
    // Only a short file is padded, with zeros at its end; a longer one keeps its length. A gap of
    // 300 bytes is written as 256 and then 44.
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
    // Reading the record back makes game_password show what is on disk, in its hyphenated form,
    // and not what was typed.
    launcher_model_password_reload(m);
}

} // extern "C"

} // namespace tolvane::launcher
