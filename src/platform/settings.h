#pragma once
// The settings record: every environment switch the program reads, taken once when a run (or
// the launcher) starts, grouped by the module that uses it. read_settings() in settings.cpp is
// the one place that reads the switches; each module receives its part at construction or at
// its start and never asks the environment itself. The command line, the TOML file and
// config.ini are merged with it where the session reads its arguments (the environment wins).
#include <optional>
#include <string>

namespace tolvane::platform {

// One switch's value as it was when the record was built, read by the same rules as Switch.
struct SwitchValue {
    std::optional<std::string> value;  // nullopt: not set

    const std::optional<std::string>& text() const { return value; }
    // The value, or null when unset: valid as long as the record.
    const char* raw() const { return value ? value->c_str() : nullptr; }
    // Set, even empty.
    bool is_set() const { return value.has_value(); }
    // Set, not empty and not beginning with '0'.
    bool on() const;
    // The whole value as a number (0x.., 0.., decimal); nullopt when unset, empty or not one.
    std::optional<long long> number() const;
};

// Each list names the switches (their C++ names in switch_list.h) a module reads.
#define TOLVANE_GUEST_SETTINGS(X)                                                                                    \
    X(strict_static) X(selfheal_verbose) X(bridge_entry_fp) X(bridge_abort_fp) X(miss_ewram_dump) X(miss_iwram_dump) \
    X(trace_on_dispatch_miss) X(trace_dump_depth) X(abort_on_irq_depth) X(phase_prof) X(yield_on_vblank)             \
    X(present_in_place_call_depth) X(present_in_place_stack_kb) X(cyc_lo) X(cyc_hi) X(hang_watchdog)                 \
    X(hang_seconds) X(break_fp) X(miss_frag) X(coverage_json) X(heal_backend) X(xdg_cache_home) X(home)              \
    X(selfheal_recompile) X(ram_overlay_heal) X(sync_overlay_heal) X(heal_test_install_drains) X(heal_cache)          \
    X(runtime_trace)                                                                                                 \
    X(abort_on_bios_write) X(abort_on_mem_write_addr) X(abort_on_mem_write_min_frame) X(abort_on_mem_write_value)    \
    X(abort_on_mem_read_high) X(abort_after_branches) X(abort_on_branch_pc) X(insn_trace) X(swi_log) X(sample)      \
    X(sample_live_seconds) X(idle_elision) X(vcount_spin_elision)

#define TOLVANE_SESSION_SETTINGS(X)                                                                                  \
    X(fp_save) X(irq_log) X(swi_log) X(iwram_dump) X(wram_trace) X(wram_trace_lo) X(wram_trace_hi) X(input_record)   \
    X(input_replay) X(cheats) X(assist_script) X(demo_input) X(boss_strategy) X(diagnostics)                         \
    X(diagnostics_history_mib) X(diagnostics_dir) X(diagnostics_dump_frames) X(diagnostics_test_writer_delay_us)     \
    X(diagnostics_budget_mib) X(session_diagnostics) X(mmio_dump) X(bios_hle) X(bios_hle_keep_intro)                 \
    X(bios_skip_intro) X(resize_view) X(touch_emulation) X(view_density) X(tcp_observe) X(view_zoom) X(view_width)   \
    X(widescreen) X(ws_wip) X(framedump_dir) X(framedump_start) X(framedump_count) X(frame_phase)                    \
    X(present_in_place) X(force_interp) X(strict_static) X(solar) X(save_type) X(quarn_ui_theme)

// The devices' switches, by name: gba::parse_device_switches asks for them one by one.
#define TOLVANE_DEVICE_SETTINGS(X)                                                                                   \
    X(log_unmapped) X(verbose_io_warnings) X(dma_watch_addr) X(mmio_cap) X(mmio_dump) X(quarn_rtc_off)               \
    X(quarn_trace_rtc) X(quarn_rtc_epoch) X(quarn_solar_off) X(quarn_solar_fixed) X(gyro_test) X(audio_shadow)      \
    X(audio_fifo_trace)

#define TOLVANE_HOST_SETTINGS(X)                                                                                     \
    X(touch_controls) X(safe_insets) X(window_hidden) X(touch_dpi) X(vsync) X(no_vsync) X(screen)       \
    X(present_cadence) X(present_cadence_dump) X(force_drawable) X(audio_probe) X(audio_direct) X(audio_device)

#define TOLVANE_RECOMPILER_SETTINGS(X) X(heal_backend) X(path) X(heal_timeout) X(heal_tcc) X(heal_cxx) X(no_jt) X(jt_report)

#define TOLVANE_GAME_SETTINGS(X)                                                                                     \
    X(ws_wip) X(ws_probe_drawblock) X(ws_probe_camera) X(ws_probe_mainstate) X(ws_probe_field_callback)              \
    X(ws_probe_dump) X(ws_sidecar) X(ws_sc_drawblock) X(ws_sc_tilemap_ptrs) X(ws_sc_mapheader) X(ws_sc_mainstate)   \
    X(ws_sc_field_callback) X(ws_sc_active) X(ws_sc_logdm) X(ws_sc_curcoords) X(ws_sc_centerx) X(ws_sc_centery)     \
    X(ws_sc_c2x) X(ws_sc_c2y) X(ws_sc_dump) X(gelvo_launcher_autoplay) X(gelvo_ui_debug) X(gelvo_ws_debug)         \
    X(gelvo_ws_time) X(audio_direct)

#define TOLVANE_LAUNCHER_SETTINGS(X)                                                                                 \
    X(no_launcher) X(quarn_netplay_launch) X(lng_force_scale) X(lng_force_usable_bounds) X(lng_script)              \
    X(lng_test_hidden) X(lng_smoke_frames) X(lng_nav_always) X(lng_boot_timing) X(psx_launcher_boot_timing)         \
    X(quarn_appimage_path) X(home) X(quarn_ui_theme) X(quarn_ui_skin_dir) X(quarn_ui_picker_selftest)               \
    X(quarn_disc_hint)

#define TOLVANE_PLATFORM_SETTINGS(X) X(no_dialog) X(tmpdir)

#define TOLVANE_SETTING_FIELD(id) SwitchValue id;

struct GuestSettings { TOLVANE_GUEST_SETTINGS(TOLVANE_SETTING_FIELD) };
struct SessionSettings { TOLVANE_SESSION_SETTINGS(TOLVANE_SETTING_FIELD) };
struct DeviceSettings {
    TOLVANE_DEVICE_SETTINGS(TOLVANE_SETTING_FIELD)
    // The value of the device switch with this variable name; nullopt when unset or not one.
    std::optional<std::string> named(const char* name) const;
};
struct HostSettings { TOLVANE_HOST_SETTINGS(TOLVANE_SETTING_FIELD) };
struct RecompilerSettings { TOLVANE_RECOMPILER_SETTINGS(TOLVANE_SETTING_FIELD) };
struct GameSettings { TOLVANE_GAME_SETTINGS(TOLVANE_SETTING_FIELD) };
struct LauncherSettings { TOLVANE_LAUNCHER_SETTINGS(TOLVANE_SETTING_FIELD) };
struct PlatformSettings { TOLVANE_PLATFORM_SETTINGS(TOLVANE_SETTING_FIELD) };

#undef TOLVANE_SETTING_FIELD

struct Settings {
    GuestSettings guest;
    SessionSettings session;
    DeviceSettings devices;
    HostSettings host;
    RecompilerSettings recompiler;
    GameSettings game;
    LauncherSettings launcher;
    PlatformSettings platform;
};

// The record from the switches as they are now (the start switches reloaded first).
Settings read_settings();

} // namespace tolvane::platform
