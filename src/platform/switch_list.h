// Every environment switch the program and its launcher read: one line each, in the order
// `--help-env` prints them. The columns: the C++ name (platform::sw::<id>), the variable, its
// kind, the default as a user reads it, when it is read, and what it does.
//   start  taken into the switch record when it is loaded (read_settings reloads it first;
//          platform::env_set updates its entry);
//   live   read from the environment whenever its object is asked.
// Either way the modules see a switch as the settings record (settings.h) held it when
// read_settings built it: at the program's start and when a run starts.
// No include guard: the including file defines TOLVANE_SWITCH first.

TOLVANE_SWITCH(force_interp, "TOLVANE_FORCE_INTERP", flag, "off", start,
               "interprets every guest instruction instead of running the translated code")
TOLVANE_SWITCH(strict_static, "TOLVANE_STRICT_STATIC", flag, "off", live,
               "stops at the first code the translation does not cover instead of interpreting it")
TOLVANE_SWITCH(idle_elision, "TOLVANE_IDLE_ELISION", flag, "on", live,
               "0 turns the skipping of the game's idle loops off")
TOLVANE_SWITCH(vcount_spin_elision, "TOLVANE_VCOUNT_SPIN_ELISION", flag, "on", start,
               "0 turns the skipping of waits on the scanline counter off")
TOLVANE_SWITCH(yield_on_vblank, "TOLVANE_YIELD_ON_VBLANK", flag, "on", live,
               "0 keeps the guest running through its vblank wait instead of yielding there")
TOLVANE_SWITCH(present_in_place, "TOLVANE_PRESENT_IN_PLACE", flag, "on", live,
               "0 presents each frame after the guest stops instead of from inside its vblank wait")
TOLVANE_SWITCH(present_in_place_call_depth, "TOLVANE_PRESENT_IN_PLACE_CALL_DEPTH", number, "512", live,
               "guest call depth above which a frame is no longer presented in place (1 to 1023)")
TOLVANE_SWITCH(present_in_place_stack_kb, "TOLVANE_PRESENT_IN_PLACE_STACK_KB", number, "1024", live,
               "host stack, in KiB, a frame presented in place may use (64 to 65536)")
TOLVANE_SWITCH(bios_hle, "TOLVANE_BIOS_HLE", flag, "configuration", start,
               "1 answers BIOS calls in the host, 0 runs the BIOS image")
TOLVANE_SWITCH(bios_hle_keep_intro, "TOLVANE_BIOS_HLE_KEEP_INTRO", flag, "configuration", start,
               "with BIOS calls answered in the host, still shows the start-up intro")
TOLVANE_SWITCH(bios_skip_intro, "TOLVANE_BIOS_SKIP_INTRO", flag, "configuration", start,
               "1 skips the BIOS start-up intro, 0 shows it")
TOLVANE_SWITCH(save_type, "TOLVANE_SAVE_TYPE", text, "unset", start,
               "forces the battery save kind (sram, flash64, flash128, eeprom...)")
TOLVANE_SWITCH(solar, "TOLVANE_SOLAR", flag, "off", start,
               "gives the cartridge a solar sensor although its configuration has none")
TOLVANE_SWITCH(resize_view, "TOLVANE_RESIZE_VIEW", flag, "configuration", start,
               "1 lets the window's size drive the view, 0 keeps the fixed view")
TOLVANE_SWITCH(touch_emulation, "TOLVANE_TOUCH_EMULATION", flag, "configuration", start,
               "1 turns mouse clicks into touches, 0 keeps them clicks")
TOLVANE_SWITCH(view_density, "TOLVANE_VIEW_DENSITY", flag, "configuration", start,
               "1 scales the view with the display's pixel density")
TOLVANE_SWITCH(view_zoom, "TOLVANE_VIEW_ZOOM", number, "1", live,
               "zoom of the view, 0.25 to 4")
TOLVANE_SWITCH(view_width, "TOLVANE_VIEW_WIDTH", number, "--view-width", live,
               "width of the view in GBA pixels (240 and up); wins over the command line")
TOLVANE_SWITCH(widescreen, "TOLVANE_WIDESCREEN", number, "--widescreen", live,
               "extra GBA pixels on each side of the view; wins over the command line")
TOLVANE_SWITCH(ws_wip, "TOLVANE_WS_WIP", flag, "off", live,
               "the unfinished widescreen: views up to 1280 pixels wide and arms the widescreen sidecar")
TOLVANE_SWITCH(tcp_observe, "TOLVANE_TCP_OBSERVE", number, "unset", start,
               "serves the observation protocol on this TCP port (as --tcp-observe)")
TOLVANE_SWITCH(screen, "TOLVANE_SCREEN", text, "configuration", live,
               "the screen the picture imitates, by name (as in the settings page)")
TOLVANE_SWITCH(vsync, "TOLVANE_VSYNC", flag, "off", start,
               "waits for the display's refresh before presenting")
TOLVANE_SWITCH(no_vsync, "TOLVANE_NO_VSYNC", flag, "off", start,
               "never waits for the display's refresh (wins over TOLVANE_VSYNC)")
TOLVANE_SWITCH(window_hidden, "TOLVANE_WINDOW_HIDDEN", flag, "off", start,
               "opens the window hidden")
TOLVANE_SWITCH(force_drawable, "TOLVANE_FORCE_DRAWABLE", text, "unset", live,
               "WxH: takes the window's drawable size as this, whatever the system says")
TOLVANE_SWITCH(touch_controls, "TOLVANE_TOUCH_CONTROLS", flag, "off", live,
               "shows the on-screen touch controls")
TOLVANE_SWITCH(touch_dpi, "TOLVANE_TOUCH_DPI", number, "the display's", live,
               "pixel density, in dots per inch, the touch controls are sized for (40 and up)")
TOLVANE_SWITCH(safe_insets, "TOLVANE_SAFE_INSETS", text, "unset", live,
               "left,top,right,bottom: the edges, in pixels, the touch controls keep clear of")
TOLVANE_SWITCH(present_cadence, "TOLVANE_PRESENT_CADENCE", flag, "off", start,
               "records when each frame was presented and writes the records at exit")
TOLVANE_SWITCH(present_cadence_dump, "TOLVANE_PRESENT_CADENCE_DUMP", path, "_present_cadence.csv", start,
               "the file TOLVANE_PRESENT_CADENCE writes")
TOLVANE_SWITCH(audio_direct, "TOLVANE_AUDIO_DIRECT", flag, "on", live,
               "0 plays the sound through the resampling bridge instead of queueing it directly")
TOLVANE_SWITCH(audio_device, "TOLVANE_AUDIO_DEVICE", text, "the system's", start,
               "the sound output device, by name")
TOLVANE_SWITCH(audio_probe, "TOLVANE_AUDIO_PROBE", flag, "off", start,
               "prints what the sound device was opened with and how its queue fills")
TOLVANE_SWITCH(audio_shadow, "TOLVANE_AUDIO_SHADOW", flag, "configuration", start,
               "1 turns the enhanced sound on, 0 off; wins over the configuration and the menu")
TOLVANE_SWITCH(audio_fifo_trace, "TOLVANE_AUDIO_FIFO_TRACE", flag, "off", start,
               "prints every write to the sound FIFOs")
TOLVANE_SWITCH(no_launcher, "TOLVANE_NO_LAUNCHER", flag, "off", live,
               "starts the game without showing the launcher")
TOLVANE_SWITCH(no_dialog, "TOLVANE_NO_DIALOG", flag, "off", live,
               "when set, never shows a system dialog (headless runs never block)")
TOLVANE_SWITCH(diagnostics, "TOLVANE_DIAGNOSTICS", flag, "config.ini", start,
               "0 turns the replay recording off; 1 records even a run without a window")
TOLVANE_SWITCH(diagnostics_dir, "TOLVANE_DIAGNOSTICS_DIR", path, "the state folder", start,
               "the folder replay recordings go to")
TOLVANE_SWITCH(diagnostics_history_mib, "TOLVANE_DIAGNOSTICS_HISTORY_MIB", number, "256", start,
               "memory, in MiB, the replay recorder keeps for checkpoints (8 to 4096)")
TOLVANE_SWITCH(diagnostics_budget_mib, "TOLVANE_DIAGNOSTICS_BUDGET_MIB", number, "config.ini, else 512", start,
               "MiB all replay recordings may take on disk, the oldest sessions removed first (16 to 1048576, "
               "0 no bound; replay_budget_mib in [Diagnostics] of config.ini)")
TOLVANE_SWITCH(diagnostics_dump_frames, "TOLVANE_DIAGNOSTICS_DUMP_FRAMES", text, "unset", start,
               "first-last: the frames whose machine state a playback dumps")
TOLVANE_SWITCH(diagnostics_test_writer_delay_us, "TOLVANE_DIAGNOSTICS_TEST_WRITER_DELAY_US", number, "0", live,
               "slows each write of the replay writer by this many microseconds (for tests)")
TOLVANE_SWITCH(session_diagnostics, "TOLVANE_SESSION_DIAGNOSTICS", flag, "off", live,
               "keeps a folder of the session's reports beside the replay recording")
TOLVANE_SWITCH(input_record, "TOLVANE_INPUT_RECORD", path, "unset", start,
               "records the keys pressed to this trace file")
TOLVANE_SWITCH(input_replay, "TOLVANE_INPUT_REPLAY", path, "unset", start,
               "plays the keys back from this trace file")
TOLVANE_SWITCH(assist_script, "TOLVANE_ASSIST_SCRIPT", text, "unset", start,
               "timed slot saves, loads, rewinds and fast-forward, as a script")
TOLVANE_SWITCH(cheats, "TOLVANE_CHEATS", text, "unset", start,
               "cheat codes to apply; while given nothing is recorded for a replay")
TOLVANE_SWITCH(demo_input, "TOLVANE_DEMO_INPUT", text, "unset", start,
               "lets the game's demo player play, by stage name")
TOLVANE_SWITCH(boss_strategy, "TOLVANE_BOSS_STRATEGY", text, "the player's own", start,
               "the demo player's way of fighting bosses, by name")
TOLVANE_SWITCH(framedump_dir, "TOLVANE_FRAMEDUMP_DIR", path, "unset", live,
               "writes each presented frame as an image into this folder")
TOLVANE_SWITCH(framedump_start, "TOLVANE_FRAMEDUMP_START", number, "0", live,
               "the first frame TOLVANE_FRAMEDUMP_DIR writes")
TOLVANE_SWITCH(framedump_count, "TOLVANE_FRAMEDUMP_COUNT", number, "all", live,
               "how many frames TOLVANE_FRAMEDUMP_DIR writes")
TOLVANE_SWITCH(frame_phase, "TOLVANE_FRAME_PHASE", path, "unset", live,
               "writes the time each phase of every frame took to this file")
TOLVANE_SWITCH(miss_frag, "TOLVANE_MISS_FRAG", path, "the state folder", live,
               "the file of self-heal proposals (quarn_master_misses_<code>.toml.frag)")
TOLVANE_SWITCH(coverage_json, "TOLVANE_COVERAGE_JSON", path, "the state folder", live,
               "the file of the coverage report (quarn_coverage_<code>.json)")
TOLVANE_SWITCH(fp_save, "TOLVANE_FP_SAVE", path, "unset", start,
               "writes the footprint ring to this file at exit (with TOLVANE_INSN_TRACE=1)")
TOLVANE_SWITCH(irq_log, "TOLVANE_IRQ_LOG", path, "unset", start,
               "writes the IRQ log to this file at exit")
TOLVANE_SWITCH(swi_log, "TOLVANE_SWI_LOG", path, "unset", start,
               "records the BIOS calls and writes them to this file at exit")
TOLVANE_SWITCH(iwram_dump, "TOLVANE_IWRAM_DUMP", path, "unset", start,
               "writes internal work RAM to this file at exit")
TOLVANE_SWITCH(wram_trace, "TOLVANE_WRAM_TRACE", path, "unset", start,
               "writes one JSON line per guest memory byte that changed between frames")
TOLVANE_SWITCH(wram_trace_lo, "TOLVANE_WRAM_TRACE_LO", number, "0", start,
               "the lowest address TOLVANE_WRAM_TRACE watches")
TOLVANE_SWITCH(wram_trace_hi, "TOLVANE_WRAM_TRACE_HI", number, "0xFFFFFFFF", start,
               "the highest address TOLVANE_WRAM_TRACE watches")
TOLVANE_SWITCH(mmio_cap, "TOLVANE_MMIO_CAP", flag, "off", start,
               "captures every I/O register write")
TOLVANE_SWITCH(mmio_dump, "TOLVANE_MMIO_DUMP", path, "unset", start,
               "captures every I/O register write and writes them as CSV to this file at exit")
TOLVANE_SWITCH(log_unmapped, "TOLVANE_LOG_UNMAPPED", flag, "off", start,
               "when set, prints every access to unmapped memory")
TOLVANE_SWITCH(verbose_io_warnings, "TOLVANE_VERBOSE_IO_WARNINGS", flag, "off", start,
               "reports writes to I/O registers the console does not handle")
TOLVANE_SWITCH(dma_watch_addr, "TOLVANE_DMA_WATCH_ADDR", number, "unset", start,
               "reports DMA writes to this address")
TOLVANE_SWITCH(gyro_test, "TOLVANE_GYRO_TEST", text, "unset", start,
               "sweep, or a fixed offset: drives the cartridge's gyro sensor for tests")
TOLVANE_SWITCH(quarn_rtc_off, "QUARN_RTC_OFF", flag, "off", start,
               "when set, the cartridge's clock is switched off")
TOLVANE_SWITCH(quarn_trace_rtc, "QUARN_TRACE_RTC", flag, "off", start,
               "when set, prints every access to the cartridge's clock")
TOLVANE_SWITCH(quarn_rtc_epoch, "QUARN_RTC_EPOCH", number, "now", start,
               "a fixed start time, in seconds since 1970, for the cartridge's clock")
TOLVANE_SWITCH(quarn_solar_off, "QUARN_SOLAR_OFF", flag, "off", start,
               "when set, the solar sensor is switched off")
TOLVANE_SWITCH(quarn_solar_fixed, "QUARN_SOLAR_FIXED", number, "unset", start,
               "pins the solar sensor's brightness (0 to 255)")
TOLVANE_SWITCH(heal_backend, "TOLVANE_HEAL_BACKEND", text, "auto", live,
               "the compiler self-heal overlays use: tcc, gcc, auto or auto-no-gcc")
TOLVANE_SWITCH(heal_cache, "TOLVANE_HEAL_CACHE", path, "~/.cache/GelvoBimBamQuarn", live,
               "the folder compiled overlays are kept in")
TOLVANE_SWITCH(heal_tcc, "TOLVANE_HEAL_TCC", path, "the toolchain folder, else PATH", live,
               "the tcc the overlays are compiled with")
TOLVANE_SWITCH(heal_cxx, "TOLVANE_HEAL_CXX", path, "g++, gcc, cc or clang on PATH", live,
               "the C++ compiler the overlays are compiled with")
TOLVANE_SWITCH(heal_timeout, "TOLVANE_HEAL_TIMEOUT", number, "120", live,
               "seconds after which an overlay compiler that hangs is killed")
TOLVANE_SWITCH(selfheal_recompile, "TOLVANE_SELFHEAL_RECOMPILE", flag, "on", live,
               "0 turns the compiled self-heal overlays off")
TOLVANE_SWITCH(ram_overlay_heal, "TOLVANE_RAM_OVERLAY_HEAL", flag, "off", live,
               "also compiles overlays for code the game runs from work RAM")
TOLVANE_SWITCH(sync_overlay_heal, "TOLVANE_SYNC_OVERLAY_HEAL", flag, "off", live,
               "makes a miss wait for its overlay instead of interpreting meanwhile")
TOLVANE_SWITCH(heal_test_install_drains, "TOLVANE_HEAL_TEST_INSTALL_DRAINS", number, "unset", live,
               "installs each overlay at a point fixed by its address, 1 to this many install points after it was asked for, waiting for its compile there (for tests)")
TOLVANE_SWITCH(selfheal_verbose, "TOLVANE_SELFHEAL_VERBOSE", flag, "off", start,
               "prints every function healed and every miss")
TOLVANE_SWITCH(no_jt, "TOLVANE_NO_JT", flag, "off", live,
               "when set, the function finder does not follow jump tables")
TOLVANE_SWITCH(jt_report, "TOLVANE_JT_REPORT", flag, "off", live,
               "when set, the function finder reports each jump table")
TOLVANE_SWITCH(trace_on_dispatch_miss, "TOLVANE_TRACE_ON_DISPATCH_MISS", number, "unset", live,
               "1, or a guest address: prints the recent trace at a dispatch miss (there)")
TOLVANE_SWITCH(trace_dump_depth, "TOLVANE_TRACE_DUMP_DEPTH", number, "160", start,
               "how many trace records a trace dump prints (512 at a dispatch miss)")
TOLVANE_SWITCH(runtime_trace, "TOLVANE_RUNTIME_TRACE", flag, "off", start,
               "records the recent guest branches and memory accesses for trace dumps")
TOLVANE_SWITCH(insn_trace, "TOLVANE_INSN_TRACE", flag, "off", start,
               "records the footprint of every guest block for TOLVANE_FP_SAVE")
TOLVANE_SWITCH(abort_on_bios_write, "TOLVANE_ABORT_ON_BIOS_WRITE", flag, "off", live,
               "when set, stops with a trace at a write into the BIOS")
TOLVANE_SWITCH(abort_on_mem_write_addr, "TOLVANE_ABORT_ON_MEM_WRITE_ADDR", number, "unset", live,
               "stops with a trace at a write to this address")
TOLVANE_SWITCH(abort_on_mem_write_min_frame, "TOLVANE_ABORT_ON_MEM_WRITE_MIN_FRAME", number, "0", start,
               "TOLVANE_ABORT_ON_MEM_WRITE_ADDR only stops from this frame on")
TOLVANE_SWITCH(abort_on_mem_write_value, "TOLVANE_ABORT_ON_MEM_WRITE_VALUE", number, "unset", start,
               "TOLVANE_ABORT_ON_MEM_WRITE_ADDR only stops at a write of this value")
TOLVANE_SWITCH(abort_on_mem_read_high, "TOLVANE_ABORT_ON_MEM_READ_HIGH", flag, "off", live,
               "when set, stops with a trace at a read above the cartridge's address space")
TOLVANE_SWITCH(abort_after_branches, "TOLVANE_ABORT_AFTER_BRANCHES", number, "unset", live,
               "stops with a trace after this many guest branches")
TOLVANE_SWITCH(abort_on_branch_pc, "TOLVANE_ABORT_ON_BRANCH_PC", number, "unset", live,
               "stops with a trace at a branch to this address")
TOLVANE_SWITCH(abort_on_irq_depth, "TOLVANE_ABORT_ON_IRQ_DEPTH", number, "0", start,
               "stops when interrupts nest this deep (0: never)")
TOLVANE_SWITCH(bridge_entry_fp, "TOLVANE_BRIDGE_ENTRY_FP", path, "unset", start,
               "writes a footprint line to this file at each entry into the interpreter bridge")
TOLVANE_SWITCH(bridge_abort_fp, "TOLVANE_BRIDGE_ABORT_FP", path, "unset", start,
               "writes a footprint line to this file when the interpreter bridge gives up")
TOLVANE_SWITCH(break_fp, "TOLVANE_BREAK_FP", path, "unset", start,
               "writes the footprint ring to this file when the run stops at its break address")
TOLVANE_SWITCH(miss_ewram_dump, "TOLVANE_MISS_EWRAM_DUMP", path, "unset", live,
               "writes external work RAM to this file at the first miss in RAM code")
TOLVANE_SWITCH(miss_iwram_dump, "TOLVANE_MISS_IWRAM_DUMP", path, "unset", start,
               "writes internal work RAM to this file at the first miss in RAM code")
TOLVANE_SWITCH(phase_prof, "TOLVANE_PHASE_PROF", flag, "off", start,
               "measures where the host's time goes each frame and prints it")
TOLVANE_SWITCH(cyc_lo, "TOLVANE_CYC_LO", number, "0", start,
               "the first guest cycle the cycle trace records")
TOLVANE_SWITCH(cyc_hi, "TOLVANE_CYC_HI", number, "0", start,
               "the last guest cycle the cycle trace records (0: none)")
TOLVANE_SWITCH(hang_watchdog, "TOLVANE_HANG_WATCHDOG", flag, "off", start,
               "writes the recent footprints when a frame takes longer than TOLVANE_HANG_SECONDS")
TOLVANE_SWITCH(hang_seconds, "TOLVANE_HANG_SECONDS", number, "4", start,
               "seconds a frame may take before the hang watchdog writes its report")
TOLVANE_SWITCH(sample, "TOLVANE_SAMPLE", flag, "off", start,
               "when set, samples the guest's program counter on a thread and prints where time goes")
TOLVANE_SWITCH(sample_live_seconds, "TOLVANE_SAMPLE_LIVE_SECONDS", number, "unset", start,
               "prints the sampler's figures every this many seconds during the run")
TOLVANE_SWITCH(ws_probe_drawblock, "TOLVANE_WS_PROBE_DRAWBLOCK", number, "unset", live,
               "the game's map block drawing routine: arms the tilemap provenance probe")
TOLVANE_SWITCH(ws_probe_camera, "TOLVANE_WS_PROBE_CAMERA", number, "0", live,
               "the probe's camera position address")
TOLVANE_SWITCH(ws_probe_mainstate, "TOLVANE_WS_PROBE_MAINSTATE", number, "0", live,
               "the probe's main state address")
TOLVANE_SWITCH(ws_probe_field_callback, "TOLVANE_WS_PROBE_FIELD_CALLBACK", number, "0", live,
               "the probe's field callback routine")
TOLVANE_SWITCH(ws_probe_dump, "TOLVANE_WS_PROBE_DUMP", path, "unset", start,
               "writes the provenance probe's report to this file at exit")
TOLVANE_SWITCH(ws_sidecar, "TOLVANE_WS_SIDECAR", flag, "off", live,
               "arms the widescreen sidecar, which draws the map beyond the screen's edges")
TOLVANE_SWITCH(ws_sc_drawblock, "TOLVANE_WS_SC_DRAWBLOCK", number, "unset", live,
               "the sidecar's map block drawing routine (needed)")
TOLVANE_SWITCH(ws_sc_tilemap_ptrs, "TOLVANE_WS_SC_TILEMAP_PTRS", number, "unset", live,
               "the sidecar's tilemap pointers address (needed)")
TOLVANE_SWITCH(ws_sc_mapheader, "TOLVANE_WS_SC_MAPHEADER", number, "0", live,
               "the sidecar's map header address")
TOLVANE_SWITCH(ws_sc_mainstate, "TOLVANE_WS_SC_MAINSTATE", number, "0", live,
               "the sidecar's main state address")
TOLVANE_SWITCH(ws_sc_field_callback, "TOLVANE_WS_SC_FIELD_CALLBACK", number, "0", live,
               "the sidecar's field callback routine")
TOLVANE_SWITCH(ws_sc_active, "TOLVANE_WS_SC_ACTIVE", flag, "off", live,
               "the sidecar also fills the cells beyond the edges by itself each frame")
TOLVANE_SWITCH(ws_sc_logdm, "TOLVANE_WS_SC_LOGDM", flag, "off", live,
               "the sidecar prints every map block drawn")
TOLVANE_SWITCH(ws_sc_curcoords, "TOLVANE_WS_SC_CURCOORDS", number, "0", live,
               "the sidecar's current coordinates address")
TOLVANE_SWITCH(ws_sc_centerx, "TOLVANE_WS_SC_CENTERX", number, "built in", live,
               "the sidecar's horizontal calibration")
TOLVANE_SWITCH(ws_sc_centery, "TOLVANE_WS_SC_CENTERY", number, "built in", live,
               "the sidecar's vertical calibration")
TOLVANE_SWITCH(ws_sc_c2x, "TOLVANE_WS_SC_C2X", number, "built in", live,
               "the sidecar's second horizontal calibration")
TOLVANE_SWITCH(ws_sc_c2y, "TOLVANE_WS_SC_C2Y", number, "built in", live,
               "the sidecar's second vertical calibration")
TOLVANE_SWITCH(ws_sc_dump, "TOLVANE_WS_SC_DUMP", path, "unset", start,
               "writes the widescreen sidecar's report to this file at exit")
TOLVANE_SWITCH(gelvo_launcher_autoplay, "GELVO_LAUNCHER_AUTOPLAY", flag, "off", live,
               "when set, the game's own launcher chooses Play by itself after 60 frames")
TOLVANE_SWITCH(gelvo_ui_debug, "GELVO_UI_DEBUG", flag, "off", start,
               "when set, prints what the game's screen capture reads")
TOLVANE_SWITCH(gelvo_ws_debug, "GELVO_WS_DEBUG", flag, "off", start,
               "when set, prints the game's widescreen field map decisions")
TOLVANE_SWITCH(gelvo_ws_time, "GELVO_WS_TIME", flag, "off", start,
               "when set, prints how long the game's widescreen field map takes")
TOLVANE_SWITCH(lng_script, "LNG_SCRIPT", text, "unset", live,
               "drives the launcher by ;-separated commands (see the README)")
TOLVANE_SWITCH(lng_smoke_frames, "LNG_SMOKE_FRAMES", number, "unset", live,
               "closes the launcher after this many frames")
TOLVANE_SWITCH(lng_force_scale, "LNG_FORCE_SCALE", number, "the display's", live,
               "the launcher's UI scale (above 1, at most 4)")
TOLVANE_SWITCH(lng_force_usable_bounds, "LNG_FORCE_USABLE_BOUNDS", text, "the display's", live,
               "WxH: the usable screen the launcher lays out for")
TOLVANE_SWITCH(lng_test_hidden, "LNG_TEST_HIDDEN", flag, "off", start,
               "when set with LNG_SCRIPT, keeps the launcher's window hidden")
TOLVANE_SWITCH(lng_nav_always, "LNG_NAV_ALWAYS", flag, "off", start,
               "1 always shows the launcher's navigation cursor")
TOLVANE_SWITCH(lng_boot_timing, "LNG_BOOT_TIMING", flag, "off", live,
               "prints the launcher's start-up timings")
TOLVANE_SWITCH(psx_launcher_boot_timing, "PSX_LAUNCHER_BOOT_TIMING", flag, "off", live,
               "the same as LNG_BOOT_TIMING, checked first")
TOLVANE_SWITCH(quarn_ui_theme, "QUARN_UI_THEME", text, "gelvo", live,
               "the launcher's colour theme, by name")
TOLVANE_SWITCH(quarn_ui_skin_dir, "QUARN_UI_SKIN_DIR", path, "the game's skin", live,
               "the folder of the launcher's background and button images")
TOLVANE_SWITCH(quarn_ui_picker_selftest, "QUARN_UI_PICKER_SELFTEST", text, "unset", live,
               "opens one file dialog of this kind, prints what happened and exits")
TOLVANE_SWITCH(quarn_disc_hint, "QUARN_DISC_HINT", path, "unset", start,
               "the file the game file picker starts at when no cartridge is chosen")
TOLVANE_SWITCH(quarn_appimage_path, "QUARN_APPIMAGE_PATH", path, "unset", live,
               "the AppImage the program runs from; its folder is where the file picker starts")
TOLVANE_SWITCH(quarn_netplay_launch, "QUARN_NETPLAY_LAUNCH", text, "unset", live,
               "a netplay launch handed to the program the launcher starts")
TOLVANE_SWITCH(home, "HOME", path, "the system's", live,
               "your home folder: the cache folder and the file picker start below it")
TOLVANE_SWITCH(xdg_cache_home, "XDG_CACHE_HOME", path, "~/.cache", start,
               "the folder the overlay cache goes into")
TOLVANE_SWITCH(tmpdir, "TMPDIR", path, "/tmp", live,
               "the last folder a battery save is rescued to when no other can take it")
TOLVANE_SWITCH(path, "PATH", path, "the system's", live,
               "where the overlay compilers are looked for")
