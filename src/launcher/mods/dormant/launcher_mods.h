#pragma once
// The launcher's side of the mod provider: guarded calls into the provider's table, the
// search, sort and option rules of the mods pages, feature switching, the pre-launch commit
// and the commit job that runs a long commit on a thread of its own.
//
// Every record the provider fills comes back through the mod_get_ helpers below: the record
// is zeroed first, and after the call every text field is cut at its last byte and every count
// inside it is clamped, so nothing the provider writes can run past a field.
// Dormant: this program's descriptor supplies no mod provider, so what of this runs finds none and
// does nothing. Kept with the shared launcher, which serves descriptors that supply one; the tests
// run it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/model/dormant/quarn_mod_provider.h"

struct LauncherTheme;

namespace tolvane::launcher {

struct LauncherModel;
struct LauncherShell;

// One row of the features list: the feature's index with its record.
struct ModFeatureListItem {
    int index;
    QuarnLauncherCModFeature feature;
};

// ---- guarded provider calls --------------------------------------------------------------------
// The most rows any count is believed; a provider that claims more is cut here.
constexpr int kModMaxRows = 4096;

// Which operation groups the provider offers.
bool mod_has_packages(const QuarnLauncherCModProvider* pv);  // 1, 2
bool mod_has_features(const QuarnLauncherCModProvider* pv);  // 14, 15, 16, 18, 19
bool mod_has_resources(const QuarnLauncherCModProvider* pv); // 25, 26, 27

// Counts: 0 for a missing operation, else the answer clamped to 0..kModMaxRows.
int mod_package_count(const QuarnLauncherCModProvider* pv);
int mod_feature_count(const QuarnLauncherCModProvider* pv);
int mod_version_count(const QuarnLauncherCModProvider* pv, const char* package);
int mod_validation_count(const QuarnLauncherCModProvider* pv, const char* package, const char* feature);
int mod_resource_count(const QuarnLauncherCModProvider* pv, const char* package, const char* feature);
int mod_load_failure_count(const QuarnLauncherCModProvider* pv);

// Getters: false for a missing operation or a refusal; the record is always zeroed first and
// sealed after.
bool mod_get_package(const QuarnLauncherCModProvider* pv, int index, QuarnLauncherCModPackage* out);
bool mod_get_feature(const QuarnLauncherCModProvider* pv, int index, QuarnLauncherCModFeature* out);
bool mod_get_package_option(const QuarnLauncherCModProvider* pv, const char* package, int index,
                            QuarnLauncherCModOption* out);
bool mod_get_feature_option(const QuarnLauncherCModProvider* pv, const char* package, const char* feature, int index,
                            QuarnLauncherCModOption* out);
bool mod_get_package_choice(const QuarnLauncherCModProvider* pv, const char* package, const char* option, int index,
                            QuarnLauncherCModChoice* out);
bool mod_get_feature_choice(const QuarnLauncherCModProvider* pv, const char* package, const char* feature,
                            const char* option, int index, QuarnLauncherCModChoice* out);
bool mod_get_version(const QuarnLauncherCModProvider* pv, const char* package, int index, QuarnLauncherCModVersion* out);
bool mod_get_validation(const QuarnLauncherCModProvider* pv, const char* package, const char* feature, int index,
                        QuarnLauncherCModReport* out);
bool mod_get_load_failure(const QuarnLauncherCModProvider* pv, int index, QuarnLauncherCModReport* out);
bool mod_get_resource(const QuarnLauncherCModProvider* pv, const char* package, const char* feature, int index,
                      QuarnLauncherCModResource* out);

// Cut every text field at its last byte and clamp the counts of a record.
void mod_seal(QuarnLauncherCModPackage* r);
void mod_seal(QuarnLauncherCModFeature* r);
void mod_seal(QuarnLauncherCModOption* r);
void mod_seal(QuarnLauncherCModChoice* r);
void mod_seal(QuarnLauncherCModVersion* r);
void mod_seal(QuarnLauncherCModReport* r);
void mod_seal(QuarnLauncherCModResource* r);

// The provider's last error, at most 1023 bytes, or "" when it gives none.
std::string mod_last_error(const QuarnLauncherCModProvider* pv);
// The package file extension and description, with their defaults for null or empty.
std::string mod_package_extension(const QuarnLauncherCModProvider* pv);
std::string mod_package_description(const QuarnLauncherCModProvider* pv);

// ---- status line, search, sort ------------------------------------------------------------------
extern const char kModFailed[]; // "The mod operation failed."

void mod_set_status(LauncherModel* m, const char* text);
// The provider's last error, or the fallback, into the status line.
void mod_note_error(LauncherModel* m);
// The BIOS re-check after a change, when the model needs a BIOS and the descriptor checks it.
void mod_recheck_bios(LauncherModel* m);

bool mod_text_matches(const char* search, const QuarnLauncherCModPackage& package);
bool mod_feature_matches(const char* search, const QuarnLauncherCModFeature& feature);
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
// Whether an option row stays visible under the search (its label, help text and section).
bool mod_option_matches(const char* search, const QuarnLauncherCModOption& option);

// Integer options: the value a text stands for (base 10, whole text, else the minimum), clamped;
// and a typed value clamped and snapped down onto minimum + k x step.
int64_t mod_integer_from_text(const QuarnLauncherCModOption& option, const char* text);
int64_t mod_integer_snap(const QuarnLauncherCModOption& option, int64_t value);
int64_t mod_integer_step(const QuarnLauncherCModOption& option);

// The comma-separated file patterns of a resource, empty pieces dropped.
std::vector<std::string> mod_split_patterns(const char* patterns);
bool mod_resource_is_folder(const QuarnLauncherCModResource& r);

// ---- operations ---------------------------------------------------------------------------------
// Switches one feature; the outcome is in the status line. True when the provider took it.
bool change_mod_feature(LauncherModel* m, const QuarnLauncherCModFeature& feature, bool enabled);
// Switches every enabled, unconcealed feature off, or none: a refusal puts back the ones
// already switched off, in reverse order.
bool mod_disable_all(LauncherModel* m);
// Installs a package file; the outcome is in the status line.
bool mod_install_package(LauncherModel* m, const char* path);
// Opens the package file picker and installs the chosen file.
void mod_request_install(LauncherModel* m);

// Resource pickers: the chosen path goes to set_resource; the completion gets the path (null
// when cancelled) and whether the provider took it.
typedef std::function<void(const char* path, bool ok)> ModResourceDone;
void pick_mod_feature_resource(LauncherModel* m, const char* package, const char* feature,
                               const QuarnLauncherCModResource& resource, ModResourceDone done);
// Leads the user through the required resources without a path, from the first index on,
// one picker at a time.
void prompt_missing_mod_resources(LauncherModel* m, const char* package, const char* feature, int first);

// ---- pieces of the mods pages -------------------------------------------------------------------
// The mods page (view 4): load failures, the form switch, then one of the two forms.
void draw_mods_page(LauncherModel* m, const LauncherTheme* th);
// "Install .ext" with its picker, followed on the same line by what comes next.
void draw_mod_install_button(LauncherModel* m);
void draw_mod_load_failures(LauncherModel* m, const LauncherTheme* th);
// The options of a package (feature null) or of a feature, with their section headers; a
// non-empty search hides the package options it does not match.
void draw_mod_options(LauncherModel* m, const LauncherTheme* th, const char* package, const char* feature, int count,
                      const char* search);
void draw_mod_resources(LauncherModel* m, const LauncherTheme* th, const QuarnLauncherCModFeature& feature);
void draw_linkified_mod_author(const char* author, const QuarnLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* th);
// Option editors; true when a new value was committed into out (128 bytes).
bool draw_mod_option(LauncherShell& sh, const QuarnLauncherCModOption& option, const std::vector<QuarnLauncherCModChoice>& choices,
                     char* out, const LauncherTheme* th);
bool draw_mod_text_option(LauncherShell& sh, const QuarnLauncherCModOption& option, char* out);
bool draw_mod_integer_option(LauncherShell& sh, const QuarnLauncherCModOption& option, char* out);
// Forgets the integer editors' remembered values (the process does it at exit).
void mod_integer_editors_reset(LauncherShell& sh);

// ---- commit job ---------------------------------------------------------------------------------
// One mod commit at a time on a standard thread. The progress pair is shared under the mutex;
// done, success and the error text are written by the worker and read after done.
struct LauncherModCommitJob {
    typedef int (*RunFn)(void* user, const char* argument);
    typedef int (*ProgressRunFn)(void* user, const char* argument, QuarnLauncherCModReportFn report, void* job);
    typedef const char* (*LastErrorFn)(void* user);

    std::thread worker;
    std::atomic<uint8_t> done{0};
    std::atomic<uint8_t> cancel{0};
    std::mutex lock;
    float progress = -1.0f;       // under lock; -1 indeterminate, else 0..1
    char progress_text[1024] = {}; // under lock
    uint8_t running = 0;
    uint8_t shown = 0;
    uint8_t success = 0;
    RunFn run = nullptr;
    ProgressRunFn progress_run = nullptr;
    LastErrorFn last_error = nullptr;
    void* user = nullptr;
    std::string argument;
    char error[1024] = {};

    LauncherModCommitJob() = default;
    LauncherModCommitJob(const LauncherModCommitJob&) = delete;
    LauncherModCommitJob& operator=(const LauncherModCommitJob&) = delete;
    ~LauncherModCommitJob() { shutdown(); }

    // Stores the job and starts its thread; false when a job is running or nothing can run.
    bool queue(RunFn run_fn, LastErrorFn error_fn, void* user_data, const char* arg, ProgressRunFn progress_fn,
               void* unused);
    // Called by the provider on the worker thread: 1 go on, 0 cancel.
    static int report(void* job, float fraction, const char* text);
    // True once when a finished job has been joined; running is then cleared.
    bool collect();
    // The progress pair, read under the lock.
    float read_progress(char* text, std::size_t size);
    // Asks a running job to stop and waits for its thread.
    void shutdown();

private:
    void body();
};

// The commit job with the provider's preparation state, used by PLAY when the provider asks
// for a preparation step.
struct LauncherModPreparation : LauncherModCommitJob {
    const QuarnLauncherCModProvider* provider = nullptr;
    std::string observed_rom;
    uint64_t observed_revision = 0;
    uint8_t observing = 0;
    uint8_t force = 0;
    uint8_t failed = 0;
    char prep_error[1024] = {};

    bool read_revision(const QuarnLauncherCModProvider* pv, uint64_t* out);
    int observe(const QuarnLauncherCModProvider* pv, const char* rom, uint64_t revision);
    // 1 ready, 2 a commit job was queued, 3 failed.
    int request(const QuarnLauncherCModProvider* pv, const char* rom, int force_flag);
};

// PLAY with a mod provider: 1 the game may start now, 0 it may not (the launch message or the
// status line says why), 2 a commit job runs and the loop starts the game when it succeeds.
// The job is the model's mod_prep, which the launcher loop owns and joins before it returns;
// without one there is no loop to wait on a job, so the commit runs before PLAY returns.
int mod_play_pressed(LauncherModel* m);
// Once a frame from the loop: collects a finished commit job and starts the game on success
// (unless the window is closing). True while a job still runs.
bool mod_commit_frame(LauncherModel* m, bool closing);
// The loop's commit job: made when the loop starts, joined and dropped when it ends.
void mods_run_begin(LauncherModel* m);
void mods_run_end(LauncherModel* m);
// The title of the first enabled mod feature that forces vsync off (its id without a title),
// or null; the text stays valid until the next call on the same model.
const char* mod_vsync_forced_off_by(const LauncherModel* m);
// A launcher opened from the game and closed without a choice plays on: the mods' commit runs
// first. 1 when the game may start.
int mod_commit_launch(LauncherModel* m);
// What mod_commit_launch checks after the commit: the BIOS gate.
int mod_launch_bios_gate(LauncherModel* m);

} // namespace tolvane::launcher
