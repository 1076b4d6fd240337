// The setup gates every descriptor meets (finish setup, launch) and the end of a run's
// background job. Starting, running and collecting the jobs, and the gates of the mods and
// netplay pages, are in dormant/launcher_prep_jobs.cpp.
#include "launcher/model/launcher_jobs.h"

#include <cstring>

#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"

namespace tolvane::launcher {

LauncherPrepJob::~LauncherPrepJob() { launcher_prep_job_shutdown(this); }

namespace {

bool is_disc_console(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }
bool disc_verdict_bad(const LauncherModel* m) { return m->disc_info.verdict == 0 || m->disc_info.verdict == 3; }

} // namespace

extern "C" {

void launcher_prep_job_shutdown(LauncherPrepJob* job) {
    if (!job || !job->thread.joinable()) return;
    job->cancel.store(1, std::memory_order_release);
    job->thread.join();
}

int launcher_model_can_finish_setup(const LauncherModel* m) {
    if (!m || m->job_running || !m->media_selected || !m->media_path[0]) return 0;
    if (m->bios_uses && !m->bios_ok) return 0;
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) != m->disc_count) return 0;
    if (m->required_before_play && !m->prepared) return 0;
    if (is_disc_console(m) && (disc_verdict_bad(m) || (m->netplay_offered && !m->disc_info.known_title))) return 0;
    return 1;
}

void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_open = 0;
    m->job_status[0] = '\0';
    m->job_message[0] = '\0';
}

int launcher_model_can_launch(const LauncherModel* m) {
    if (!m || !m->media_selected || std::strcmp(m->media_size, "--") == 0) return 0;
    if (m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return 0;
    if (is_disc_console(m)) {
        if (disc_verdict_bad(m)) return 0;
    } else if (launcher_model_rom_has_fingerprint(m) && m->media_status != LAUNCHER_MEDIA_VERIFIED) {
        return 0;
    }
    if (m->bios_uses && !m->bios_ok) return 0;
    return m->job_running ? 0 : 1;
}

} // extern "C"

} // namespace tolvane::launcher
