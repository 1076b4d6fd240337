// The mods' pre-launch commit: the commit job that runs a long commit on its own thread with
// progress, the provider's preparation step, and what PLAY and the launcher loop do with them.
// Dormant: this program's descriptor supplies no mod provider, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <cmath>
#include <cstring>
#include <exception>

#include "launcher/model/launcher_model.h"
#include "launcher/mods/dormant/launcher_mods.h"
#include "launcher/shell/launcher_shell.h"
#include "ui/launcher_text.h"

namespace tolvane::launcher {

namespace {

// Shown for exceptions that are not std::exception and so carry no what() text; the others report
// their own message.
const char kRaised[] = "The mod operation raised an exception.";
const char kPrepRaised[] = "The mod preparation callback raised an exception.";

// Null and empty text both become kModFailed, so a failure is not reported with a blank message.
void copy_or_fallback(char* dst, std::size_t size, const char* text) {
    safe_copy(dst, size, text && text[0] ? text : kModFailed);
}

const char* rom_of(const LauncherModel* m) {
    const char* rom = launcher_model_effective_rom_path(m);
    return rom ? rom : "";
}

} // namespace

// ---- commit job ---------------------------------------------------------------------------------

bool LauncherModCommitJob::queue(RunFn run_fn, LastErrorFn error_fn, void* user_data, const char* arg,
                                 ProgressRunFn progress_fn, void*) {
    // running drops in collect() or shutdown(), not when the worker ends. A result that is ready
    // but not yet collected therefore still refuses a new job, which keeps its error and success
    // from being overwritten.
    if (!run_fn || running) return false;
    if (worker.joinable()) worker.join(); // a finished job nobody collected
    try {
        // The job keeps its own copy of the string, because the worker reads it after the caller
        // has returned. If the copy throws, no thread exists yet and running is still 0.
        argument = arg ? arg : "";
    } catch (const std::exception& e) {
        copy_or_fallback(error, sizeof error, e.what());
        return false;
    }
    run = run_fn;
    progress_run = progress_fn;
    last_error = error_fn;
    user = user_data;
    cancel.store(0);
    {
        std::lock_guard<std::mutex> hold(lock);
        // -1 stands for indeterminate until the first report arrives.
        progress = -1.0f;
        progress_text[0] = '\0';
    }
    error[0] = '\0';
    success = 0;
    // Cleared before the thread starts; a 1 left from the previous job would make collect() join
    // the new worker at once and stall the caller.
    done.store(0);
    running = shown = 1;
    try {
        worker = std::thread([this] { body(); });
    } catch (const std::exception& e) {
        // With no worker, done would stay 0 and collect() would report the job as running for
        // good, so both flags are taken back.
        running = shown = 0;
        copy_or_fallback(error, sizeof error, e.what());
        return false;
    }
    return true;
}

// Worker thread. Whatever happens ends up in error, success and done; an exception that left this
// function would end the process through std::terminate.
void LauncherModCommitJob::body() {
    int result = 0;
    std::string failure;
    try {
        // The progress variant is preferred when the provider has one. It gets this job as an
        // opaque pointer, which report() casts back.
        result = progress_run ? progress_run(user, argument.c_str(), &LauncherModCommitJob::report, this)
                              : run(user, argument.c_str());
        if (!result && last_error) {
            const char* e = last_error(user);
            // The copy is cut to what error can hold, so a very long provider text costs no more
            // than that.
            if (e) failure.assign(e, strnlen(e, sizeof error - 1));
        }
        if (!result && failure.empty()) failure = kModFailed;
    } catch (const std::exception& e) {
        result = 0;
        failure = e.what() && e.what()[0] ? e.what() : kModFailed;
    } catch (...) {
        result = 0;
        failure = kRaised;
    }
    // error and success are plain fields written before the release store of done. The acquire
    // load in collect() makes them visible to the launcher thread, so they must not be written
    // after done.
    safe_copy(error, sizeof error, failure.c_str());
    success = result != 0 ? 1 : 0;
    done.store(1, std::memory_order_release);
}

// Called by the running commit. The answer is 1 to go on and 0 to stop. A fraction of 0.5 is
// stored as it is, 1.5 becomes -1.
int LauncherModCommitJob::report(void* job, float fraction, const char* text) {
    auto* j = static_cast<LauncherModCommitJob*>(job);
    if (!j || j->cancel.load()) return 0;
    {
        std::lock_guard<std::mutex> hold(j->lock);
        // NaN fails both comparisons and is stored as indeterminate too.
        j->progress = (fraction >= 0.0f && fraction <= 1.0f) ? fraction : -1.0f;
        safe_copy(j->progress_text, sizeof j->progress_text, text);
    }
    // cancel is read a second time so that a request made while the text was being copied is
    // answered by this call and not the next one.
    return j->cancel.load() ? 0 : 1;
}

bool LauncherModCommitJob::collect() {
    if (!running || !done.load(std::memory_order_acquire)) return false;
    // done is raised just before body() returns, so this join waits only for the last steps of the
    // thread.
    if (worker.joinable()) worker.join();
    running = 0;
    return true;
}

// Copies under the lock because the worker may be rewriting the text. Pass a null text to get the
// fraction alone.
float LauncherModCommitJob::read_progress(char* text, std::size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    if (text && size) safe_copy(text, size, progress_text);
    return progress;
}

// Blocks until the commit returns. The callback learns of cancel only through report(), so a
// commit run without progress goes on to its end.
void LauncherModCommitJob::shutdown() {
    if (worker.joinable()) {
        cancel.store(1);
        worker.join();
    }
    running = 0;
}

// ---- preparation ----------------------------------------------------------------------------------

bool LauncherModPreparation::read_revision(const QuarnLauncherCModProvider* pv, uint64_t* out) {
    // A missing slot gives false without touching prep_error or failed; only a callback that
    // throws sets them.
    if (!pv || !pv->read_revision || !out) return false;
    try {
        *out = pv->read_revision(pv->user);
        return true;
    } catch (const std::exception& e) {
        copy_or_fallback(prep_error, sizeof prep_error, e.what());
    } catch (...) {
        safe_copy(prep_error, sizeof prep_error, kPrepRaised);
    }
    failed = 1;
    return false;
}

int LauncherModPreparation::observe(const QuarnLauncherCModProvider* pv, const char* rom, uint64_t revision) {
    provider = pv;
    observed_rom = rom ? rom : "";
    observed_revision = revision;
    observing = 1;
    failed = 0;
    return 1;
}

// Returns 1 when the caller may commit at once, 2 when a commit was queued on the worker, and 3
// when PLAY must stop. prepare_check decides: 1 passes through, 0 leads to the queue, other values
// are errors.
int LauncherModPreparation::request(const QuarnLauncherCModProvider* pv, const char* rom, int force_flag) {
    prep_error[0] = '\0';
    if (!pv || !pv->prepare_check) {
        safe_copy(prep_error, sizeof prep_error, kModFailed);
        return 3;
    }
    const char* path = rom ? rom : "";
    try {
        const int r = pv->prepare_check(pv->user, path, path, force_flag);
        if (r == 1) return 1;
        if (r != 0) {
            copy_or_fallback(prep_error, sizeof prep_error, mod_last_error(pv).c_str());
            return 3;
        }
        force = force_flag ? 1 : 0;
        if (running || !pv->commit) return 3;
        if (!queue(pv->commit, pv->last_error, pv->user, path, pv->commit_with_progress, nullptr)) {
            copy_or_fallback(prep_error, sizeof prep_error, error);
            return 3;
        }
        return 2;
    } catch (const std::exception& e) {
        copy_or_fallback(prep_error, sizeof prep_error, e.what());
    } catch (...) {
        safe_copy(prep_error, sizeof prep_error, kPrepRaised);
    }
    // Reached only after an exception; the ordinary refusals above return 3 and leave failed
    // alone.
    failed = 1;
    return 3;
}

// ---- PLAY and the loop ------------------------------------------------------------------------------

int mod_launch_bios_gate(LauncherModel* m) {
    if (!m || !m->bios_uses) return 1;
    if (!m->bios_verify && !m->media_bios_verify) return 1;
    // The status is worked out again at launch, so bios_ok does not rest on an earlier look at the
    // file.
    launcher_model_refresh_bios_status(m);
    if (m->bios_ok) return 1;
    mod_set_status(m, m->bios_message);
    return 0;
}

// Commits on the calling thread, then asks the BIOS gate. 1 lets the launch go on, 0 stops it with
// a status set.
int mod_commit_launch(LauncherModel* m) {
    if (!m) return 1;
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    if (pv && pv->commit && !pv->commit(pv->user, rom_of(m))) {
        mod_note_error(m);
        return 0;
    }
    return mod_launch_bios_gate(m);
}

// Returns 0 when PLAY is stopped, 1 when the launch may go on now, and 2 when a worker is
// committing and mod_commit_frame() will finish the launch later.
int mod_play_pressed(LauncherModel* m) {
    if (!m) return 0;
    m->mod_launch_message[0] = '\0';
    const QuarnLauncherCModProvider* pv = m->mod_provider;
    if (!pv || !pv->commit || !m->mod_prep) return mod_commit_launch(m);
    LauncherModPreparation& job = *m->mod_prep;
    const char* rom = rom_of(m);
    if (pv->preparation && pv->prepare_check && pv->read_revision) {
        uint64_t revision = 0;
        if (!job.read_revision(pv, &revision)) {
            copy_or_fallback(m->mod_launch_message, sizeof m->mod_launch_message, job.prep_error);
            return 0;
        }
        job.observe(pv, rom, revision);
        switch (job.request(pv, rom, 1)) {
        // No job was queued in this case, so the commit still has to run, here on the calling
        // thread.
        case 1: return mod_commit_launch(m);
        case 2: return 2;
        default:
            copy_or_fallback(m->mod_launch_message, sizeof m->mod_launch_message, job.prep_error);
            return 0;
        }
    }
    // The provider asks for preparation but lacks the check or the revision slot, so the commit
    // goes to the worker unchecked.
    if (pv->preparation) {
        if (job.queue(pv->commit, pv->last_error, pv->user, rom, pv->commit_with_progress, nullptr)) return 2;
        copy_or_fallback(m->mod_launch_message, sizeof m->mod_launch_message, job.error);
        return 0;
    }
    if (!pv->commit(pv->user, rom)) {
        copy_or_fallback(m->mod_launch_message, sizeof m->mod_launch_message, mod_last_error(pv).c_str());
        return 0;
    }
    // The commit has run; what mod_commit_launch adds after it is the BIOS gate.
    return mod_launch_bios_gate(m);
}

// Polled by the loop; true means a commit is still running and the loop must come back.
bool mod_commit_frame(LauncherModel* m, bool closing) {
    if (!m || !m->mod_prep || !m->mod_prep->running) return false;
    LauncherModPreparation& job = *m->mod_prep;
    if (closing) job.cancel.store(1);
    if (!job.collect()) return true;
    job.shown = 0;
    // A job that ends while the launcher is closing neither shows its error nor starts the game.
    if (closing) return false;
    if (!job.success) {
        copy_or_fallback(m->mod_launch_message, sizeof m->mod_launch_message, job.error);
    } else if (mod_launch_bios_gate(m)) {
        m->job_message[0] = '\0';
        m->pending_action = 1;
    }
    return false;
}

void mods_run_begin(LauncherModel* m) { m->mod_prep = new LauncherModPreparation; }

void mods_run_end(LauncherModel* m) {
    if (!m->mod_prep) return;
    // The worker uses the job's members, so it has to be joined before the delete.
    m->mod_prep->shutdown();
    delete m->mod_prep;
    m->mod_prep = nullptr;
}

} // namespace tolvane::launcher
