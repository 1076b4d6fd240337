// The background preparation jobs (disc preparation, rebuild, toolchain, FMV optimisation and
// timing, BIOS preparation): starting one on its own thread, its progress and cancel callbacks,
// collecting its result each frame; and the gates of the mods and netplay pages.
// Dormant: a job runs only for a descriptor that offers the setup jobs (and the gates serve only
// the mods and netplay pages), and this program's descriptor offers none. Kept with the shared
// launcher, which serves descriptors that offer them; the tests run it.
#include <cstdio>
#include <cstring>
#include <thread>

#include "launcher/model/launcher_files.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

bool is_disc_console(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }

// Returns one of the two pointers without copying, so the result is valid only as long as the text
// behind it.
const char* text_or(const char* text, const char* fallback) { return lm_empty(text) ? fallback : text; }

// Body of the worker thread. It writes output, message and result without the lock; that works
// because the poll reads them only after it has seen done set. Progress travels separately,
// through prep_progress_cb and the lock.
void prep_thread_main(LauncherPrepJob* job) {
    job->output[0] = '\0';
    job->message[0] = '\0';
    job->result = 0;
    // Any kind outside 1 to 5 becomes 0, which keeps the index into kMissing below within its six
    // entries.
    int32_t kind = (job->kind >= 1 && job->kind <= 5) ? job->kind : 0;
    int32_t rc = 0;
    bool called = true;
    if (kind == LAUNCHER_JOB_TOOLCHAIN) {
        // The zip path is handed over in mode 0 alone; in the other modes the callback gets null.
        if (job->toolchain_fn)
            rc = job->toolchain_fn(job->toolchain_mode, job->toolchain_mode == 0 ? job->toolchain_zip : nullptr,
                                   job->message, 256, prep_progress_cb, job);
        else
            called = false;
    } else if (kind == LAUNCHER_JOB_BIOS_PREPARE) {
        if (job->bios_fn)
            rc = job->bios_fn(job->input, job->message, 256, prep_progress_cb, job);
        else
            called = false;
    } else if (job->job_fn) {
        // Rebuild, both FMV jobs and disc preparation share this signature. The callback writes
        // the resulting path to output, which the poll requires for success.
        rc = job->job_fn(job->input, job->output, 512, job->message, 256, prep_progress_cb, job);
    } else if (kind == LAUNCHER_JOB_PREPARE_DISC && job->disc_fn) {
        // Used for a disc when no callback with progress was supplied. It receives no progress
        // function, so the model's progress stays at -1 while it runs.
        rc = job->disc_fn(job->input, job->output, 512, job->message, 256);
    } else {
        called = false;
    }
    if (!called) {
        // Indexed by job kind, so the order of the texts has to match the values of the job
        // constants.
        static const char* kMissing[] = {"No prepare callback.",      "No rebuild callback.",
                                         "No toolchain ensure callback.", "No PGO optimize callback.",
                                         "No FMV timing optimize callback.", "No BIOS prepare callback."};
        safe_copy(job->message, sizeof job->message, kMissing[kind]);
        rc = 0;
    }
    // The callbacks were told sizes of 512 and 256 and may fill a buffer completely, so the last
    // byte of each is forced to the terminator.
    job->output[511] = '\0';
    job->message[255] = '\0';
    job->result = rc != 0 ? 1 : 0;
    // These two callbacks have no output parameter. The poll counts a BIOS job as successful only
    // with a non-empty output, so a marker text is stored here.
    if (job->result && (kind == LAUNCHER_JOB_TOOLCHAIN || kind == LAUNCHER_JOB_BIOS_PREPARE))
        safe_copy(job->output, sizeof job->output, "ok");
    // Must stay the last write. The release store pairs with the acquire load in the poll and
    // makes the results written above visible there; anything written later could be missed.
    job->done.store(1, std::memory_order_release);
}

// Starts a job of the given kind; false (with the model's message set) when it cannot.
bool start_job(LauncherModel* m, int32_t kind, const char* title, const char* status) {
    LauncherPrepJob* job = m->prep_job;
    // A thread that is joinable but not done is still working on this record, so the record cannot
    // be reused yet.
    if (!job || (job->thread.joinable() && !job->done.load(std::memory_order_acquire))) {
        safe_copy(m->job_message, sizeof m->job_message, "Failed to start prepare thread.");
        return false;
    }
    // A finished thread that was never collected is joined here, because assigning a new
    // std::thread over a joinable one in launch_thread would end the program.
    if (job->thread.joinable()) job->thread.join();
    {
        LauncherPrepJob& j = *job;
        std::lock_guard<std::mutex> lock(j.lock);
        // The poll ignores a job whose owner is another model, so the owner is set before the job
        // can report anything.
        j.owner = m;
        j.input[0] = j.output[0] = j.message[0] = j.progress_text[0] = j.toolchain_zip[0] = '\0';
        // A negative value means no fraction is known; the poll passes on values from 0 upwards.
        j.progress = -1.0f;
        j.kind = kind;
        j.toolchain_mode = 0;
        j.result = 0;
        // Has to be cleared before the new thread starts, or the next poll would take the old
        // completion for the new job's.
        j.done.store(0);
        j.progress_changed = 0;
        j.cancel.store(0);
        // The toolchain and BIOS jobs get null here because their callbacks have signatures of
        // their own. Disc preparation may fill both job_fn and disc_fn, and the worker then
        // prefers job_fn.
        j.job_fn = kind == LAUNCHER_JOB_REBUILD        ? m->rebuild
                   : kind == LAUNCHER_JOB_FMV_OPTIMIZE ? m->pgo_optimize
                   : kind == LAUNCHER_JOB_FMV_TIMING   ? m->fmv_timing
                   : kind == LAUNCHER_JOB_PREPARE_DISC ? m->prepare_disc_progress
                                                       : nullptr;
        j.disc_fn = kind == LAUNCHER_JOB_PREPARE_DISC ? m->prepare_disc : nullptr;
        j.toolchain_fn = kind == LAUNCHER_JOB_TOOLCHAIN ? m->ensure_toolchain : nullptr;
        j.bios_fn = kind == LAUNCHER_JOB_BIOS_PREPARE ? m->bios_prepare : nullptr;
        // The input is copied into the job, so the worker does not read the model's paths while
        // the interface may change them. A toolchain job keeps an empty input.
        if (kind == LAUNCHER_JOB_BIOS_PREPARE)
            safe_copy(j.input, sizeof j.input, m->settings.bios_path);
        else if (kind != LAUNCHER_JOB_TOOLCHAIN)
            safe_copy(j.input, sizeof j.input, m->media_path);
    }
    // The job counts as running from here although no thread exists yet. The caller must go on to
    // launch_thread, and may fill in further job fields in between.
    m->job_running = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    m->job_message[0] = '\0';
    // A null title keeps the one already shown.
    if (title) safe_copy(m->job_title, sizeof m->job_title, title);
    safe_copy(m->job_status, sizeof m->job_status, status);
    return true;
}

// Starts the worker for a job that start_job has prepared. std::thread throws when the system
// cannot create a thread; the catch block then takes back the running state, since otherwise every
// later job would be refused and the poll would wait forever.
void launch_thread(LauncherModel* m) {
    LauncherPrepJob* job = m->prep_job;
    try {
        job->thread = std::thread(prep_thread_main, job);
    } catch (...) {
        m->job_running = 0;
        m->job_status[0] = '\0';
        safe_copy(m->job_message, sizeof m->job_message, "Failed to start prepare thread.");
        std::lock_guard<std::mutex> lock(job->lock);
        job->owner = nullptr;
    }
}

void setup_tail(LauncherModel* m) {
    // Brings the player back to step 1 of the setup if they came from it or if setup must be
    // finished before play. bios_from_setup is tested first and then cleared, so it applies to one
    // job.
    if (m->bios_from_setup || m->required_before_play) {
        m->setup_open = 1;
        m->setup_step = 1;
    }
    m->bios_from_setup = 0;
}

} // namespace

extern "C" {

// Called by the job callbacks from the worker thread. It touches the job record alone, under its
// lock; the poll carries the values over to the model on its own thread.
void prep_progress_cb(void* job, float fraction, const char* text) {
    auto* j = static_cast<LauncherPrepJob*>(job);
    if (!j) return;
    std::lock_guard<std::mutex> lock(j->lock);
    j->progress = fraction;
    // Empty text keeps the previous line, so a call with 0.4 and no text moves the progress
    // without changing the status.
    if (!lm_empty(text)) safe_copy(j->progress_text, sizeof j->progress_text, text);
    j->progress_changed = 1;
}

int launcher_prep_job_cancel_requested(void* job) {
    auto* j = static_cast<LauncherPrepJob*>(job);
    // A null job answers that cancelling was requested, so a callback without a job record stops.
    return j ? j->cancel.load(std::memory_order_acquire) : 1;
}

int launcher_model_can_open_mods(const LauncherModel* m) {
    if (!m || m->mods_locked || m->job_running) return 0;
    // Cartridge consoles pass without selected media; a disc console needs a selected disc with
    // verdict 1.
    if (!is_disc_console(m)) return 1;
    return (m->media_selected && m->disc_info.verdict == 1) ? 1 : 0;
}

int launcher_model_netplay_disc_ok(const LauncherModel* m) {
    if (!m || !m->netplay_offered) return 0;
    if (!is_disc_console(m)) return 1;
    // Stricter than the mods gate: the disc must also be a known title and have an identity text.
    return (m->media_selected && m->disc_info.verdict == 1 && m->disc_info.known_title && m->disc_info.identity[0])
               ? 1
               : 0;
}

int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return (m && m->jobs_offered && !m->required_before_play && (m->prepare_disc || m->prepare_disc_progress)) ? 1
                                                                                                               : 0;
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (!m || m->job_running || !(m->prepare_disc || m->prepare_disc_progress) || lm_empty(path)) return;
    // start_job takes its input from media_path, so a different path has to be selected first. A
    // path that is already selected is not set again.
    if (std::strcmp(path, m->media_path) != 0) launcher_model_set_rom(m, path);
    lm_persist_setup_sidecars(m);
    if (start_job(m, LAUNCHER_JOB_PREPARE_DISC, nullptr, text_or(m->prepare_status_text, "Preparing disc image…")))
        launch_thread(m);
}

// Makes no checks of its own: the caller has made sure that m is valid, that a rebuild callback
// exists and that no job runs. The caller must not hold the job's lock, because start_job takes it
// and a std::mutex cannot be locked twice by one thread.
void launcher_model_begin_rebuild_locked(LauncherModel* m) {
    if (start_job(m, LAUNCHER_JOB_REBUILD, nullptr, text_or(m->rebuild_status_text, "Building game…")))
        launch_thread(m);
}

void launcher_model_start_rebuild(LauncherModel* m) {
    if (!m || m->job_running || !m->rebuild) return;
    if (!m->media_selected) {
        safe_copy(m->job_message, sizeof m->job_message, "Select a ROM before rebuilding.");
        return;
    }
    // The rebuild passes no title, so a title left by an earlier job is cleared here.
    m->job_title[0] = '\0';
    launcher_model_begin_rebuild_locked(m);
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->pgo_optimize) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->pgo_confirm_open = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    if (!m) return;
    m->pgo_confirm_open = 0;
    // Checked again because a job may have started while the question was open. The dialog is
    // closed in either case.
    if (m->job_running || !m->pgo_optimize) return;
    if (!m->media_selected) {
        safe_copy(m->job_message, sizeof m->job_message, "Select a disc image before optimizing FMV.");
        return;
    }
    if (start_job(m, LAUNCHER_JOB_FMV_OPTIMIZE, "Optimize FMV Playback",
                  text_or(m->pgo_status_text, "Optimizing FMV (instrument → train → rebuild)…")))
        launch_thread(m);
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    if (m && !m->job_running && m->fmv_timing) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m) m->fmv_timing_confirm_open = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    if (!m) return;
    m->fmv_timing_confirm_open = 0;
    if (m->job_running || !m->fmv_timing) return;
    if (!m->media_selected) {
        safe_copy(m->job_message, sizeof m->job_message, "Select a disc image before applying FMV timing.");
        return;
    }
    if (start_job(m, LAUNCHER_JOB_FMV_TIMING, "Apply FMV Timing Opt",
                  text_or(m->fmv_timing_status_text, "Regenerating sources and rebuilding…")))
        launch_thread(m);
}

void launcher_model_begin_bios_prepare(LauncherModel* m) {
    if (!m || m->job_running || !m->bios_prepare || !m->settings.bios_path[0]) return;
    if (start_job(m, LAUNCHER_JOB_BIOS_PREPARE, text_or(m->bios_prepare_title, "Prepare this BIOS"),
                  text_or(m->bios_prepare_status, "Compiling your BIOS for this build…")))
        launch_thread(m);
}

// Without a toolchain step there is nothing to wait for. Otherwise a ready toolchain is enough
// unless an update is pending; then the player needs automatic download or a chosen zip, or must
// skip the update. Ready with a pending update and neither source gives 0.
int launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m) return 0;
    if (!m->toolchain_step) return 1;
    if (m->job_running) return 0;
    bool update_pending = m->toolchain_update_available && !m->toolchain_update_skipped;
    return ((m->toolchain_ready && !update_pending) || m->toolchain_auto_download || m->toolchain_zip[0]) ? 1 : 0;
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
    if (!m || !m->toolchain_step || !m->toolchain_ready || !m->toolchain_update_available) return;
    // Makes the update no longer count as pending, so the existing toolchain satisfies the checks
    // again.
    m->toolchain_update_skipped = 1;
    m->setup_step = 1;
    m->job_message[0] = '\0';
    safe_copy(m->job_status, sizeof m->job_status, "Keeping current toolchain — continue with BIOS and disc.");
}

// Settles the toolchain step in the cheapest way: nothing to do, an existing toolchain, and only
// then a job. The first two move straight to step 1 without starting a thread.
void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!m || m->job_running) return;
    if (!m->toolchain_step) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        return;
    }
    const bool update_pending = m->toolchain_update_available && !m->toolchain_update_skipped;
    // A pending update skips this shortcut, even with a working toolchain. The installed check is
    // called only when the model does not already know that the toolchain is ready.
    if (!update_pending &&
        (m->toolchain_ready || (m->toolchain_installed && m->toolchain_installed() != 0))) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        m->job_message[0] = '\0';
        safe_copy(m->job_status, sizeof m->job_status, "Using existing portable toolchain.");
        return;
    }
    if (!m->ensure_toolchain) {
        safe_copy(m->job_message, sizeof m->job_message, "Toolchain install is not available in this build.");
        return;
    }
    const char* title = update_pending ? "Updating build tools…" : "Installing build tools…";
    int32_t mode;
    const char* status;
    // Automatic download wins over a chosen zip. The mode passed to the callback is 1 for a first
    // download, 2 for an update and 0 for a zip.
    if (m->toolchain_auto_download) {
        mode = update_pending ? 2 : 1;
        status = update_pending ? "Downloading toolchain update…" : "Downloading portable cmake/clang…";
    } else if (m->toolchain_zip[0]) {
        mode = 0;
        status = "Installing toolchain from zip…";
    } else {
        safe_copy(m->job_message, sizeof m->job_message,
                  "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    // start_job resets the mode and the zip path, so both are filled in after it and before
    // launch_thread; set earlier, they would be lost.
    if (!start_job(m, LAUNCHER_JOB_TOOLCHAIN, title, status)) return;
    {
        LauncherPrepJob& j = *m->prep_job;
        std::lock_guard<std::mutex> lock(j.lock);
        j.toolchain_mode = mode;
        if (mode == 0) safe_copy(j.toolchain_zip, sizeof j.toolchain_zip, m->toolchain_zip);
    }
    launch_thread(m);
}

// Called every frame while a job runs. It passes progress on, and once the worker is done it
// collects the result and applies it to the model on the calling thread.
void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (!m || !m->job_running) return;
    // Runs from 0 to 1 in about 50 calls and then starts over.
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f) m->job_spinner = 0.0f;
    if (!m->prep_job) return;
    LauncherPrepJob& j = *m->prep_job;
    int32_t kind, result;
    char output[512], message[256];
    {
        std::lock_guard<std::mutex> lock(j.lock);
        // Either the job belongs to another model or its result has already been collected.
        if (j.owner != m) return;
        if (j.progress_changed) {
            if (j.progress >= 0.0f) m->job_progress = j.progress;
            if (j.progress_text[0]) safe_copy(m->job_status, sizeof m->job_status, j.progress_text);
            j.progress_changed = 0;
        }
        // Tested after the progress was copied, so the worker's last status text is still taken
        // over. Until done is set, output, message and result belong to the worker and must not be
        // read.
        if (!j.done.load(std::memory_order_acquire)) return;
        kind = j.kind;
        result = j.result;
        safe_copy(output, sizeof output, j.output);
        safe_copy(message, sizeof message, j.message);
        // The results are now in local copies, and clearing the owner keeps them from being
        // collected twice.
        j.owner = nullptr;
    }
    // Done outside the lock. The worker has already set done, so the join waits only for it to
    // return. The lock must also be free because a follow-up rebuild locks the same job again.
    if (j.thread.joinable()) j.thread.join();
    m->job_running = 0;
    m->job_progress = -1.0f;
    // Success needs a nonzero result and an output text: a callback that reports success without a
    // path counts as failed.
    const bool ok = result != 0 && output[0];

    switch (kind) {
    case LAUNCHER_JOB_REBUILD:
    case LAUNCHER_JOB_FMV_OPTIMIZE:
    case LAUNCHER_JOB_FMV_TIMING: {
        const char* failed = kind == 3 ? "FMV optimize failed." : (kind == 4 ? "FMV timing apply failed." : "Rebuild failed.");
        if (!ok) {
            // A failed build puts back the BIOS choice that lm_bios_restore_previous keeps; the
            // undo is dropped only on success.
            lm_bios_restore_previous(m);
            m->job_status[0] = '\0';
            safe_copy(m->job_message, sizeof m->job_message, message[0] ? message : failed);
            setup_tail(m);
            return;
        }
        safe_copy(m->rebuilt_path, sizeof m->rebuilt_path, output);
        m->rebuild_done = 1;
        lm_bios_drop_undo(m);
        // Cleared directly instead of through setup_tail, so a successful build does not reopen
        // the setup.
        m->bios_from_setup = 0;
        lm_persist_setup_sidecars(m);
        m->prepared = 1;
        const char* done = kind == 3 ? text_or(m->pgo_done_text, "FMV optimize complete.")
                                     : (kind == 4 ? text_or(m->fmv_timing_done_text, "FMV timing applied.")
                                                  : text_or(m->rebuild_done_text, "Build complete."));
        safe_copy(m->job_status, sizeof m->job_status, done);
        m->job_message[0] = '\0';
        if (m->relaunch_after_build) {
            // Replaces the completion text set just above, as the program is about to restart.
            safe_copy(m->job_status, sizeof m->job_status,
                      kind == 3 ? "FMV optimize complete — restarting…"
                                : (kind == 4 ? "FMV timing applied — restarting…" : "Build complete — restarting…"));
            m->pending_action = 3;
        }
        return;
    }
    case LAUNCHER_JOB_TOOLCHAIN:
        m->job_title[0] = '\0';
        // Tests result rather than ok, since a toolchain job yields no path.
        if (result) {
            m->toolchain_ready = 1;
            // With both update flags cleared and the toolchain ready,
            // launcher_model_can_advance_toolchain lets the player continue.
            m->toolchain_update_available = 0;
            m->toolchain_update_skipped = 0;
            m->setup_step = 1;
            m->job_message[0] = '\0';
            safe_copy(m->job_status, sizeof m->job_status, "Build tools ready — continue with BIOS and disc.");
        } else {
            m->job_status[0] = '\0';
            safe_copy(m->job_message, sizeof m->job_message, message[0] ? message : "Toolchain install failed.");
        }
        return;
    case LAUNCHER_JOB_BIOS_PREPARE:
        m->job_title[0] = '\0';
        if (ok) {
            lm_bios_drop_undo(m);
            launcher_model_refresh_bios_status(m);
            m->job_message[0] = '\0';
            safe_copy(m->job_status, sizeof m->job_status, text_or(m->bios_ready_text, "BIOS ready."));
        } else {
            lm_bios_restore_previous(m);
            m->job_status[0] = '\0';
            safe_copy(m->job_message, sizeof m->job_message, message[0] ? message : "BIOS prepare failed.");
        }
        // Runs after success as well as failure, so a BIOS prepared from the setup leads back to
        // step 1 for the disc.
        setup_tail(m);
        return;
    default:
        if (ok) {
            // The prepared image becomes the selected one, and the rebuild below then takes it as
            // its input.
            launcher_model_set_rom(m, output);
            m->job_message[0] = '\0';
            if (m->rebuild_after_prepare && m->rebuild) {
                // Returns before the undo is dropped, so the previous BIOS can still be restored
                // if the rebuild fails. The running flag is set again by start_job.
                launcher_model_begin_rebuild_locked(m);
                return;
            }
            lm_bios_drop_undo(m);
            m->bios_from_setup = 0;
            m->prepared = 1;
            safe_copy(m->job_status, sizeof m->job_status, text_or(m->prepared_text, "Disc ready."));
            return;
        }
        lm_bios_restore_previous(m);
        m->job_status[0] = '\0';
        safe_copy(m->job_message, sizeof m->job_message, message[0] ? message : "Disc prepare failed.");
        setup_tail(m);
        return;
    }
}

} // extern "C"

} // namespace tolvane::launcher
