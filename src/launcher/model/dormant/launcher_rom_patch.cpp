// The ROM patch of a descriptor that offers one, and the patched-ROM cache it is launched
// from; the MSU-1 patch that turns a matching ROM into an MSU-1 build beside it.
// Dormant: only a descriptor that offers a ROM patch (or, for MSU-1, a SNES one) reaches this,
// and this program's game offers none; PLAY still asks for the patch, which returns at once.
// Kept with the shared launcher, which serves descriptors that offer one; the tests run it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/crc32.h"
#include "launcher/model/dormant/ips_patch.h"
#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/sha1.h"
#include "platform/platform.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

void set_message(LauncherModel* m, const char* text) { safe_copy(m->patch_message, sizeof m->patch_message, text); }

// Both fields are emptied together. Each change of the patch choice below calls this, so a ROM
// prepared for an earlier choice isn't taken for the new one.
void clear_prepared(LauncherModel* m) {
    m->patch_prepared_path[0] = '\0';
    m->patch_prepared_sha1[0] = '\0';
}

// An empty file counts as read, so it goes on to the patch routine, which then accepts or refuses
// it; other outcomes are read failures.
bool read_whole(const char* path, std::vector<uint8_t>* out, uint64_t cap) {
    LmReadResult r = lm_read_whole_file(path, out, cap);
    return r == LmReadResult::ok || r == LmReadResult::empty;
}

std::string sha1_text(const uint8_t* data, std::size_t size) {
    uint8_t d[20];
    // SHA-1 gives 20 bytes, hence 40 hex digits and a NUL in the buffer below.
    quarnui_sha1_compute(data, size, d);
    char hex[41];
    quarnui_sha1_hex(d, hex);
    return hex;
}

// The source file's extension, dot included, or ".rom" when it has none or it is too long.
std::string cache_extension(const char* rom_path) {
    const char* name = lm_last_component(rom_path);
    const char* dot = std::strrchr(name, '.');
    // The limit counts the dot, so at most eleven characters may follow it: "game.v2.sfc" gives
    // ".sfc".
    if (!dot || std::strlen(dot) > 12) return ".rom";
    return dot;
}

// Frees the patch routine's output on every way out, early returns included; a null pointer is
// harmless. Since the release is std::free, the block must come from malloc. Don't copy this type:
// both copies would free the same block.
struct Malloced {
    uint8_t* p = nullptr;
    ~Malloced() { std::free(p); }
};

} // namespace

extern "C" {

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!m || !m->rom_patch_offered) return;
    safe_copy(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, path);
    // Decided from the stored copy: choosing a path switches the patch on at once, and an empty
    // one switches it off.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
    clear_prepared(m);
    m->patch_message[0] = '\0';
}

// Unlike the setter and the toggle, this doesn't ask whether a patch is offered, so leftover
// settings can be cleared for any descriptor.
void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    QuarnLauncherCSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc[0] = '\0';
    clear_prepared(m);
    m->patch_message[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m || !m->rom_patch_offered) return;
    if (m->settings.rom_patch_path[0]) {
        // The path survives switching off, so the patch can come back on without choosing the file
        // again.
        m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
        clear_prepared(m);
    } else {
        m->settings.rom_patch_enabled = 0;
        set_message(m, "Select a patch file first.");
    }
}

// Returns 1 when the launch may go on, either with nothing to patch or with the patched ROM in the
// cache, and 0 with patch_message set when an enabled patch could not be prepared.
int launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (!m) return 0;
    QuarnLauncherCSettings& s = m->settings;
    if (!m->rom_patch_offered || !s.rom_patch_enabled) {
        clear_prepared(m);
        // With no patch in use, the unpatched ROM is recorded as the source and both result
        // checksums are emptied.
        safe_copy(s.rom_patch_source, sizeof s.rom_patch_source, m->media_path);
        s.rom_patch_sha1[0] = s.rom_patch_crc[0] = '\0';
        return 1;
    }
    // The hash is needed beyond verification: it forms the first half of the cache file name.
    if (!launcher_model_rom_verified(m) || !m->media_sha1[0]) {
        set_message(m, "The source ROM must verify before applying a patch.");
        return 0;
    }
    if (!s.rom_patch_path[0] || lm_empty(m->patch_cache_dir)) {
        set_message(m, "Patch file or cache directory is unavailable.");
        return 0;
    }
    // One limit bounds both inputs and is also handed to the patch routine for its output.
    const uint64_t cap = lm_media_cap(m);
    std::vector<uint8_t> rom, patch;
    if (!read_whole(m->media_path, &rom, cap) || !read_whole(s.rom_patch_path, &patch, cap)) {
        set_message(m, "Could not read the source ROM or patch file.");
        return 0;
    }
    Malloced result;
    std::size_t result_size = 0;
    if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &result.p, &result_size, cap)) {
        set_message(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
        return 0;
    }
    const std::string patch_sha1 = sha1_text(patch.data(), patch.size());
    const std::string result_sha1 = sha1_text(result.p, result_size);
    // An empty expected hash accepts any result; otherwise the patched bytes must match it before
    // anything is written to the cache.
    if (!lm_empty(m->patched_sha1) && !lps_streq_ci(m->patched_sha1, result_sha1.c_str())) {
        set_message(m, "This executable was built for a different patch release.");
        return 0;
    }
    std::snprintf(s.rom_patch_crc, sizeof s.rom_patch_crc, "%08x", quarnui_crc32_compute(result.p, result_size));

    std::string path = m->patch_cache_dir;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    // Naming the file by source and patch hashes gives each pair its own entry, and preparing the
    // same pair again replaces that entry. Directory "cache" and "game.sfc" give "cache/", 40
    // digits, "-", 40 digits, ".sfc".
    path += std::string(m->media_sha1) + "-" + patch_sha1 + cache_extension(m->media_path);
    if (path.size() >= 512) {
        set_message(m, "The patched-ROM cache path is too long.");
        return 0;
    }
    std::string reason;
    if (!tolvane::platform::durable_replace(path, result.p, result_size, &reason)) {
        // rfind with position 0 is a prefix test. The choice of message depends on the wording of
        // the reason, so the two must change together.
        set_message(m, reason.rfind("cannot replace", 0) == 0 ? "Could not publish the patched-ROM cache."
                                                               : "Could not write the patched-ROM cache.");
        return 0;
    }
    // Reached only after the cache file is written, so the path stored here names a completed
    // file.
    safe_copy(m->patch_prepared_path, sizeof m->patch_prepared_path, path.c_str());
    safe_copy(m->patch_prepared_sha1, sizeof m->patch_prepared_sha1, result_sha1.c_str());
    safe_copy(s.rom_patch_source, sizeof s.rom_patch_source, m->media_path);
    safe_copy(s.rom_patch_sha1, sizeof s.rom_patch_sha1, result_sha1.c_str());
    set_message(m, "Patch prepared and checksum-verified.");
    return 1;
}

// Failures go to stderr and leave the offer standing, so the patch can be tried again.
void launcher_model_apply_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_patch_offer || !m->media_selected || lm_empty(m->msu1_patch_path)) return;
    const uint64_t cap = lm_media_cap(m);
    std::vector<uint8_t> rom, patch;
    Malloced result;
    std::size_t result_size = 0;
    if (!read_whole(m->media_path, &rom, cap) || !read_whole(m->msu1_patch_path, &patch, cap) ||
        !ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &result.p, &result_size, cap)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
        return;
    }
    const char* name = lm_last_component(m->media_path);
    // The name points into media_path, so the difference is the length of the directory part,
    // separator included.
    const int dir_len = int(name - m->media_path);
    const char* dot = std::strrchr(name, '.');
    // A dot that begins the name isn't taken as an extension, which would leave an empty stem.
    const int stem_len = dot && dot != name ? int(dot - name) : int(std::strlen(name));
    const char* ext = dot && dot != name ? dot : "";
    char out_path[600];
    // For "roms/game.sfc" the lengths are 5 and 4, giving "roms/game.msu1.sfc"; the source ROM
    // keeps its own file.
    std::snprintf(out_path, sizeof out_path, "%.*s%.*s.msu1%s", dir_len, m->media_path, stem_len, name, ext);
    std::string reason;
    if (!tolvane::platform::durable_replace(out_path, result.p, result_size, &reason)) {
        std::fprintf(stderr, "launcher: cannot write %s\n", out_path);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", out_path);
    m->msu1_patch_done = 1;
    m->msu1_patch_offer = 0;
    launcher_model_set_rom(m, out_path);
}

// Leaves the two flags as a successful patch does, but keeps the selected ROM.
void launcher_model_skip_msu1_patch(LauncherModel* m) {
    if (!m || !m->msu1_patch_offer) return;
    m->msu1_patch_offer = 0;
    m->msu1_patch_done = 1;
}

} // extern "C"

} // namespace tolvane::launcher
