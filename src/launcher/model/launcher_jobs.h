#pragma once
// A launcher run's one background preparation job (disc preparation, rebuild, toolchain,
// FMV optimisation and timing, BIOS preparation). The work is a descriptor callback run on a
// thread of its own; the model starts it, mirrors its progress and collects its result. The
// record belongs to whoever runs the launcher and is handed to the model as its prep_job.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "launcher/model/quarn_launcher_c.h"

namespace tolvane::launcher {

struct LauncherModel;

enum {
    LAUNCHER_JOB_PREPARE_DISC = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_TOOLCHAIN = 2,
    LAUNCHER_JOB_FMV_OPTIMIZE = 3,
    LAUNCHER_JOB_FMV_TIMING = 4,
    LAUNCHER_JOB_BIOS_PREPARE = 5,
};

struct LauncherPrepJob {
    LauncherModel* owner = nullptr; // cleared when the result is collected
    char input[512] = {};
    char output[512] = {};
    char message[256] = {};
    char progress_text[256] = {};
    char toolchain_zip[512] = {};
    float progress = -1.0f; // 0..1, -1 unknown; under lock
    int32_t kind = 0;
    int32_t toolchain_mode = 0; // 0 from zip, 1 download, 2 update
    int32_t result = 0;
    std::atomic<int32_t> done{0}; // published last by the job thread
    int32_t progress_changed = 0; // under lock
    std::atomic<int32_t> cancel{0}; // asked to stop (shutdown); callbacks may poll it
    // The callbacks are taken from the model at start, so the thread never reads the model.
    QuarnLauncherCJobFn job_fn = nullptr;
    QuarnLauncherCPrepareDiscFn disc_fn = nullptr;
    QuarnLauncherCToolchainFn toolchain_fn = nullptr;
    QuarnLauncherCBiosPrepareFn bios_fn = nullptr;
    std::mutex lock;
    std::thread thread;

    LauncherPrepJob() = default;
    LauncherPrepJob(const LauncherPrepJob&) = delete;
    LauncherPrepJob& operator=(const LauncherPrepJob&) = delete;
    // The run never ends under a running job.
    ~LauncherPrepJob();
};

// The BIOS side of a finished job: put back the BIOS a pending switch replaced, or make the
// switch final.
void lm_bios_restore_previous(LauncherModel* m);
void lm_bios_drop_undo(LauncherModel* m);

extern "C" {
// Progress callback handed to every job callback; safe from the job thread at any time.
void prep_progress_cb(void* job, float fraction, const char* text);
// Non-zero once the launcher wants the job to stop; long callbacks should poll it.
int launcher_prep_job_cancel_requested(void* job);
// Asks a running job to stop and waits for its thread. Called when the record's run ends.
void launcher_prep_job_shutdown(LauncherPrepJob* job);
}

} // namespace tolvane::launcher
