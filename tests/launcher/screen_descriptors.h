/*
 * Builds the descriptors in layers: this_game starts from the launcher profile, everything
 * overwrites and extends that result, and with_null_slots takes a finished descriptor and clears
 * parts of it. The constant arrays supply the lists, and the fake_ functions stand in for the
 * callbacks, answering at once with canned results and opening no files, so a screen draws the
 * same content on each run. Descriptors hold plain pointers to these arrays and to the caller's
 * strings, so those strings have to outlive any descriptor made from them.
 */
#pragma once
// Game descriptors for drawing the launcher's screens: this game's own (as its boot seam builds
// it), one that offers everything for any console, and copies of that one with random words
// zeroed (a zero-filled descriptor is valid, so any zeroed slot must be too).
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "fixture.h"
#include "launcher/boot/game_launcher_boot.h"
#include "launcher/input/launcher_binds.h"
#include "launcher/model/launcher_model.h"

using namespace tolvane::launcher;

namespace screen_descriptors {

inline const char* const kAspect[] = {"Native (240 px)", "16:10 (256 px)", "16:9 (284 px)", "Ultrawide (384 px)"};
inline const char* const kList3[] = {"First", "Second", "Third"};
inline const char* const kRendererIds[] = {"gl", "sw", "vk"};
// Runs parallel to kList3 wherever both are given, so "Third" stands for 4. The two arrays must
// keep the same length, because one count covers both.
inline const int32_t kValues3[] = {1, 2, 4};
inline const char* const kPatterns[] = {"*.bin", "*.iso"};
inline const QuarnLauncherCDisc kDiscs[] = {{1, "Disc 1", nullptr}, {2, "Disc 2", nullptr}};
inline const char* const kAssistRows[] = {"Rewind", "Fast-forward", "Slow motion"};
// Eight slots, of which the first three line up with kAssistRows. The zeros fill the slots that
// have no row.
inline const int32_t kAssistKeys[8] = {30, 31, 32, 0, 0, 0, 0, 0};
// One code of each form that settings_pad_label can name: 1 is a single button, 101 the positive
// side of the first axis, and 1003 a chord of two buttons.
inline const int32_t kAssistPads[8] = {1, 101, 1003, 0, 0, 0, 0, 0};
inline const char* const kSystems[] = {"GAME BOY ADVANCE", "PLAYSTATION",  "SUPER NINTENDO",
                                       "NINTENDO 64",      "SEGA GENESIS", "NINTENDO ENTERTAINMENT SYSTEM",
                                       "GAME BOY COLOR",   "GAME BOY",     "NINTENDO DS",
                                       "MASTER SYSTEM",    "VIRTUAL BOY"};

// The verdict goes into out->ok and the return value is 1 either way, so a rejected path is still
// a completed call. A null path is tested before it is read, and null and empty both give "BIOS
// required."; any other text is accepted without looking at the file.
inline int32_t fake_bios(const char* path, QuarnLauncherCBiosVerify* out, const char*) {
    out->ok = path && *path;
    std::snprintf(out->message, sizeof out->message, "%s", out->ok ? "BIOS accepted." : "BIOS required.");
    return 1;
}
// Fills a result with something to report, including a detail line and three tracks. Fields not
// assigned here keep what the caller put in them.
inline int32_t fake_disc(const char*, QuarnLauncherCDiscInfo* out) {
    std::snprintf(out->serial, sizeof out->serial, "ABCD-01234");
    std::snprintf(out->region, sizeof out->region, "NTSC-J");
    out->iso_header_valid = 1;
    out->verdict = 2;
    out->track_count = 3;
    std::snprintf(out->detail, sizeof out->detail, "Track 2 is shorter than expected.");
    out->sbi_state = 1;
    return 1;
}
inline int32_t fake_card(const char*, QuarnLauncherCMemcardInfo* out) {
    out->formatted = 1;
    // Marks two blocks that are not neighbours, so a drawn block map has a gap between them. The
    // other blocks are left as the caller set them.
    out->block_used[0] = out->block_used[3] = 1;
    return 1;
}
inline int32_t fake_tpak(const char*, const char*, uint8_t* record) {
    // The braces zero the fields not set below, so the bytes copied out are all defined.
    QuarnLauncherCTpakInfo info{};
    std::snprintf(info.title, sizeof info.title, "POCKET MONSTERS");
    std::snprintf(info.save_summary, sizeof info.save_summary, "Save present");
    std::snprintf(info.cart_id, sizeof info.cart_id, "APSJ");
    info.cart_kind = 2;
    // The callback hands over raw bytes, so record must have room for sizeof info. Copying with
    // memcpy asks nothing of the buffer's alignment.
    std::memcpy(record, &info, sizeof info);
    return 1;
}
// One stub serves four slots in everything(): prepare_disc_progress, rebuild, pgo_optimize and
// fmv_timing. It neither reports progress nor writes to the text buffers, so a caller sees those
// as it left them.
inline int32_t fake_job(const char*, char*, int32_t, char*, int32_t, QuarnLauncherCProgressFn, void*) { return 1; }
inline int32_t fake_prepare(const char*, char*, int32_t, char*, int32_t) { return 1; }
// Used as toolchain_installed, where it answers zero while ensure_toolchain is also given.
inline int32_t fake_check() { return 0; }
inline int32_t fake_toolchain(int32_t, const char*, char*, int32_t, QuarnLauncherCProgressFn, void*) { return 1; }
inline int32_t fake_sbi(const char*, const char*, char*, int32_t, char*, int32_t) { return 0; }

// This game's descriptor, as the boot seam fills it.
inline QuarnLauncherCGame this_game(const char* sidecar, const char* config, const char* binds, const char* save) {
    QuarnLauncherCGame g{};
    // Runs before the assignments below so that they win over whatever the profile sets in the
    // same fields.
    launcher_profile_apply(&g);
    g.title = "Gelvo BimBam Harrowmark: Vostrelle (Japan)";
    g.region = "JPN";
    g.rom_sidecar_name = sidecar;
    g.program_dir = scratch_program_dir();
    g.config_path = config;
    g.bind_path = binds;
    g.save_path = save;
    g.aspect_labels = kAspect;
    // Must equal the length of kAspect, since the array is passed as a bare pointer.
    g.aspect_count = 4;
    g.aspect_experimental = 1;
    g.bios_verify = seam::verify_retail_gba_bios;
    g.ff_min = 2;
    g.ff_max = 10;
    g.assist_page_notice = "Rewind returns to a recent point kept in memory. Fast-forward runs without the normal frame "
                           "limiter. Keyboard and controller controls can be changed below.";
    return g;
}

// Every offer on, every list and callback given.
inline QuarnLauncherCGame everything(const char* system, const char* sidecar, const char* config, const char* binds,
                                     const char* save, const char* folder) {
    // Starting from this_game keeps its title, paths and aspect list. Fields assigned again below,
    // such as bios_verify and the fast-forward limits, lose the values it gave them.
    QuarnLauncherCGame g = this_game(sidecar, config, binds, save);
    g.system_name = system;
    g.theme_id = nullptr;
    g.players = 4;
    g.widescreen_offered = g.msu1_offered = g.pad_modes_offered = g.per_player_pad_modes = 1;
    g.msu1_prompt = "An MSU-1 soundtrack exists.";
    g.msu1_patch_path = "msu1.bps";
    g.tpak_offered = 0;
    g.aspect_offer_mask = 6;
    g.window_size_offered = g.renderer_offered = g.internal_resolution_offered = g.antialiasing_offered = 1;
    g.texture_filter_offered = g.screen_model_offered = g.frame_interp_offered = g.spu_hq_offered = 1;
    g.skip_fmv_offered = g.bios_applies = g.deadzone_step_offered = 1;
    g.language_names = kList3;
    g.language_count = 3;
    g.disc_identify = fake_disc;
    g.memcard_inspect = fake_card;
    g.audio_devices = kList3;
    g.audio_device_count = 3;
    g.renderer_labels = kList3;
    g.renderer_count = 3;
    g.renderer_ids = kRendererIds;
    g.renderer_note = "Renderer note.";
    g.pak_port_count = 4;
    g.tpak_inspect = fake_tpak;
    g.mouse_offered = g.integer_scale_offered = g.hdpack_offered = 1;
    g.password_text_path = "password.txt";
    g.password_label = "Password";
    g.password_record_path = "password.bin";
    g.password_record_label = "Continue code";
    g.password_record_size = 64;
    g.light_gun_offered = g.solar_present = g.adaptive_view_offered = 1;
    g.setup_requested = 1;
    // Replaces the real verifier from this_game, so any non-empty path passes without a BIOS dump.
    g.bios_verify = fake_bios;
    g.prepare_disc = fake_prepare;
    g.gyro_offered = g.scaling_filter_offered = g.affine_filter_offered = 1;
    g.display_layouts = kList3;
    g.display_layout_count = 3;
    g.prepare_disc_progress = fake_job;
    g.rebuild = fake_job;
    g.pgo_optimize = fake_job;
    g.fmv_timing = fake_job;
    g.toolchain_step = 1;
    g.toolchain_installed = fake_check;
    g.ensure_toolchain = fake_toolchain;
    g.rewind_offered = g.vsync_offered = g.jobs_offered = 1;
    g.aspect_caption = "View";
    g.aspect_tooltip = "Wider views show more of the field.";
    g.assist_page_offered = 1;
    g.credits = "Everyone.";
    g.binds_in_settings = 1;
    g.assist_rows = kAssistRows;
    g.assist_row_count = 3;
    g.identity_offered = 1;
    g.identity_text = "Shown to other players.";
    g.shader_offered = g.fmv_filter_offered = 1;
    g.assist_default_keys = kAssistKeys;
    g.assist_default_pads = kAssistPads;
    // These limits are in units of 1/ff_scale, so 10 to 50 with a scale of 10 means speeds from
    // 1.0 to 5.0. The three values belong together: changing the scale alone would change the
    // speeds offered.
    g.ff_min = 10;
    g.ff_max = 50;
    g.ff_scale = 10;
    g.rom_patch_offered = 1;
    g.patch_cache_dir = folder;
    g.discs = kDiscs;
    g.disc_count = 2;
    g.virtual_stylus_offered = 1;
    g.sbi = fake_sbi;
    g.frame_blend_offered = g.run_ahead_offered = g.open_launcher_hotkey_offered = g.scanlines_offered = 1;
    g.disc_patterns = kPatterns;
    g.disc_pattern_count = 2;
    g.disc_pattern_desc = "Disc image";
    g.bios_text = "PlayStation BIOS";
    g.bios_patterns = kPatterns;
    g.bios_pattern_count = 2;
    g.bios_pattern_desc = "BIOS image";
    g.internal_res_labels = kList3;
    g.internal_res_values = kValues3;
    g.internal_res_count = 3;
    g.internal_res_note = "Higher costs more.";
    g.render_pipeline_offered = 1;
    g.bios_prepare_title = "Prepare the BIOS";
    g.bios_prepare_note = "It is compiled in.";
    g.bios_prepare_button = "Prepare";
    g.texture_filter_labels = kList3;
    g.texture_filter_values = kValues3;
    g.texture_filter_count = 3;
    g.extra_media_note = "Any dump works.";
    g.quick_mods = 1;
    g.artwork_dir = folder;
    return g;
}

// The descriptor with random 8-byte words zeroed, one chance in three each.
inline QuarnLauncherCGame with_null_slots(QuarnLauncherCGame g, unsigned seed) {
    // The mt19937 sequence is fixed by the standard, so a seed that makes a screen fail clears the
    // same words when it is run again.
    std::mt19937 rng(seed);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&g);
    // With 64-bit pointers a pointer field fills one word and is kept or cleared whole, while two
    // neighbouring 32-bit fields go together. A list and its count are cleared independently, so a
    // null list can come with a count of 3. The bound keeps the last write inside the struct.
    for (std::size_t at = 0; at + 8 <= sizeof g; at += 8)
        if (rng() % 3 == 0) std::memset(bytes + at, 0, 8);
    // The argument was taken by value, so the caller's descriptor is unchanged and can be reused
    // with the next seed.
    return g;
}

} // namespace screen_descriptors
