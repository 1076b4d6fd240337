// Background jobs through fake callbacks on the real job thread: progress, results of every
// kind, a refused second start, and cancel at shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "fixture.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "support/testdata.h"

using namespace tolvane::launcher;

namespace {

// Atomic because the test thread sets these while the job thread reads them. g_output is a plain
// string, so it may change only while no job is running; SetUp is the one place that writes it.
std::atomic<int> g_release{0};
std::atomic<int> g_result{1};
std::string g_output;

// Reports half-way, then waits for the test to let it finish.
int32_t wait_for_release(void* job, QuarnLauncherCProgressFn progress) {
    progress(job, 0.5f, "halfway");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The deadline keeps a test that never releases the job from hanging in the shutdown, which
    // waits for the thread.
    while (!g_release.load() && !launcher_prep_job_cancel_requested(job) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A cancel gives 0 even when g_result is 1, so a cancelled job looks like a failed one.
    // Running into the deadline returns g_result as usual.
    return launcher_prep_job_cancel_requested(job) ? 0 : g_result.load();
}

// Stands in for four different callbacks. The output path is written on failure too; the message
// is filled only when the result is 0.
int32_t fake_job(const char*, char* out, int32_t out_size, char* msg, int32_t msg_size,
                 QuarnLauncherCProgressFn progress, void* job) {
    int32_t rc = wait_for_release(job, progress);
    std::snprintf(out, std::size_t(out_size), "%s", g_output.c_str());
    std::snprintf(msg, std::size_t(msg_size), "%s", rc ? "" : "callback says no");
    return rc;
}

int32_t fake_toolchain(int32_t mode, const char*, char* msg, int32_t msg_size, QuarnLauncherCProgressFn progress,
                       void* job) {
    // The toolchain case sets toolchain_auto_download to 1 before it starts the job, and the
    // callback must then be handed mode 1.
    EXPECT_EQ(mode, 1);
    int32_t rc = wait_for_release(job, progress);
    std::snprintf(msg, std::size_t(msg_size), "%s", rc ? "" : "callback says no");
    return rc;
}

int32_t fake_bios_prepare(const char*, char* msg, int32_t msg_size, QuarnLauncherCProgressFn progress, void* job) {
    int32_t rc = wait_for_release(job, progress);
    std::snprintf(msg, std::size_t(msg_size), "%s", rc ? "" : "callback says no");
    return rc;
}

class LauncherJobsTest : public LauncherTempDir {
protected:
    void SetUp() override {
        // The base goes first: gba_game below reads the scratch folder's path from it.
        LauncherTempDir::SetUp();
        // These globals outlive a test, so values left by the previous one are reset before a job
        // can read them.
        g_release = 0;
        g_result = 1;
        g_output = tolvane_test::cartridge("demo").string();
        game = gba_game("jobs_test.cfg");
        game.bios_applies = 0;
        game.host_persists_sidecars = 1;
        game.jobs_offered = 1;
        game.prepare_disc_progress = fake_job;
        game.rebuild = fake_job;
        game.pgo_optimize = fake_job;
        game.fmv_timing = fake_job;
        game.toolchain_step = 1;
        game.ensure_toolchain = fake_toolchain;
        game.bios_prepare = fake_bios_prepare;
    }
    void TearDown() override {
        // Ends the thread before the scratch folder goes. This also covers a test that stopped at
        // a failed assertion with its job still waiting for release.
        launcher_prep_job_shutdown(&job);
        LauncherTempDir::TearDown();
    }
    // Polls the model until `done` holds or 20 s have passed.
    template <class Done>
    static void poll_until(LauncherModel& m, Done done) {
        // The model learns of progress and results only through the poll call, so waiting without
        // polling would never finish. A time-out returns silently; callers check the condition
        // again afterwards.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < until) {
            launcher_model_poll_prepare_disc(&m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Polls until the model shows the job's progress, lets it finish, polls until collected.
    void run_to_end(LauncherModel& m) {
        // A failed ASSERT leaves only this helper, and the calling test carries on. g_release must
        // still be 0 on entry, or the job could end before the half-way state is seen.
        ASSERT_EQ(m.job_running, 1);
        // 0.5 is exact in binary floating point, so comparing with == is reliable here.
        poll_until(m, [&] { return m.job_progress == 0.5f; });
        EXPECT_EQ(m.job_progress, 0.5f);
        EXPECT_STREQ(m.job_status, "halfway");
        g_release = 1;
        poll_until(m, [&] { return m.job_running == 0; });
        EXPECT_EQ(m.job_running, 0);
        // -1 is the progress value of a model with no job running.
        EXPECT_EQ(m.job_progress, -1.0f);
    }
    QuarnLauncherCGame game;
    LauncherPrepJob job; // the launcher run's one job
};

struct JobCase {
    const char* name;
    std::function<void(LauncherModel&)> start;
    // What the fake callback returns. In these cases 1 leads to a status and an empty message, 0
    // to an empty status and the callback's message.
    int result;
    const char* status;
    const char* message;
};

TEST_F(LauncherJobsTest, EveryKindReportsProgressAndItsResult) {
    const std::string demo = tolvane_test::cartridge("demo").string();
    auto with_media = [demo](LauncherModel& m) { launcher_model_set_rom(&m, demo.c_str()); };
    const JobCase cases[] = {
        {"prepare disc", [demo](LauncherModel& m) { launcher_model_start_prepare_disc(&m, demo.c_str()); }, 1,
         "Disc ready.", ""},
        {"rebuild", [&](LauncherModel& m) { with_media(m); launcher_model_start_rebuild(&m); }, 1, "Build complete.", ""},
        {"rebuild fails", [&](LauncherModel& m) { with_media(m); launcher_model_start_rebuild(&m); }, 0, "",
         "callback says no"},
        {"toolchain", [](LauncherModel& m) { m.toolchain_auto_download = 1; launcher_model_start_ensure_toolchain(&m); },
         1, "Build tools ready — continue with BIOS and disc.", ""},
        {"fmv optimise",
         [&](LauncherModel& m) {
             with_media(m);
             // The request only opens the confirmation; the job starts when it is accepted.
             launcher_model_request_pgo_optimize(&m);
             EXPECT_EQ(m.pgo_confirm_open, 1);
             launcher_model_pgo_confirm_accept(&m);
         },
         1, "FMV optimize complete.", ""},
        {"fmv timing",
         [&](LauncherModel& m) {
             with_media(m);
             launcher_model_request_fmv_timing_optimize(&m);
             launcher_model_fmv_timing_confirm_accept(&m);
         },
         1, "FMV timing applied.", ""},
        {"bios prepare",
         [](LauncherModel& m) {
             // No such file is created: the fake callback ignores the path it is given.
             std::strcpy(m.settings.bios_path, "bios.bin");
             launcher_model_begin_bios_prepare(&m);
         },
         1, "BIOS ready.", ""},
        {"bios prepare fails",
         [](LauncherModel& m) {
             std::strcpy(m.settings.bios_path, "bios.bin");
             launcher_model_begin_bios_prepare(&m);
         },
         0, "", "callback says no"},
    };
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_release = 0;
        g_result = c.result;
        // Each case has a new model but uses the fixture's one job, so a job must be startable
        // again once its last result was collected.
        LauncherModel m;
        launcher_model_init(&m, nullptr, &game, nullptr);
        // launcher_model_init is not given the job, so it is attached here, before anything is
        // started.
        m.prep_job = &job;
        c.start(m);
        run_to_end(m);
        EXPECT_STREQ(m.job_status, c.status);
        EXPECT_STREQ(m.job_message, c.message);
    }
}

TEST_F(LauncherJobsTest, OneJobAtATimeAndOnlyItsOwnerCollects) {
    LauncherModel m, other;
    launcher_model_init(&m, nullptr, &game, nullptr);
    launcher_model_init(&other, nullptr, &game, nullptr);
    m.prep_job = other.prep_job = &job;
    launcher_model_set_rom(&m, g_output.c_str());
    launcher_model_start_rebuild(&m);
    ASSERT_EQ(m.job_running, 1);
    // A second start on the same model is refused by its running flag.
    launcher_model_start_ensure_toolchain(&m);
    // The status still belongs to the rebuild, so the refused start did not overwrite it.
    EXPECT_STREQ(m.job_status, "Building game…");
    EXPECT_EQ(launcher_model_can_launch(&m), 0);
    // Another model cannot start over the running job, nor collect it.
    other.job_running = 1;
    // The running flag was set by hand, so this model polls as if it had a job. The flag must stay
    // set, because the job's result belongs to the first model.
    launcher_model_poll_prepare_disc(&other);
    EXPECT_EQ(other.job_running, 1);
    // Cleared again so that the next start gets past the model's own flag and is turned down by
    // the busy job itself.
    other.job_running = 0;
    launcher_model_set_rom(&other, g_output.c_str());
    launcher_model_start_rebuild(&other);
    EXPECT_EQ(other.job_running, 0);
    EXPECT_STREQ(other.job_message, "Failed to start prepare thread.");
    // A model of another launcher run has a job of its own: it starts beside this one.
    LauncherPrepJob its_job;
    LauncherModel elsewhere;
    launcher_model_init(&elsewhere, nullptr, &game, nullptr);
    elsewhere.prep_job = &its_job;
    launcher_model_set_rom(&elsewhere, g_output.c_str());
    launcher_model_start_rebuild(&elsewhere);
    EXPECT_EQ(elsewhere.job_running, 1);
    EXPECT_STREQ(elsewhere.job_message, "");
    // g_release is shared, so letting this job finish releases the other run's job too; that one
    // is then only waited for and collected below.
    run_to_end(m);
    EXPECT_STREQ(m.job_status, "Build complete.");
    // The path the fake callback wrote to its output buffer, handed on by the poll that collected
    // the job.
    EXPECT_STREQ(m.rebuilt_path, g_output.c_str());
    poll_until(elsewhere, [&] { return elsewhere.job_running == 0; });
    EXPECT_STREQ(elsewhere.job_status, "Build complete.");
}

TEST_F(LauncherJobsTest, ShutdownCancelsARunningJob) {
    LauncherModel m;
    launcher_model_init(&m, nullptr, &game, nullptr);
    m.prep_job = &job;
    launcher_model_set_rom(&m, g_output.c_str());
    launcher_model_start_rebuild(&m);
    ASSERT_EQ(m.job_running, 1);
    // g_release is still 0, so the cancel request is what ends the wait. TearDown calls shutdown
    // again on this finished job, so a second call has to work.
    launcher_prep_job_shutdown(&job); // returns only once the thread has ended
    EXPECT_EQ(job.done.load(), 1);
    // Ending the thread does not update the model; a poll still has to collect the result. The
    // cancelled callback returned 0, hence its failure message.
    launcher_model_poll_prepare_disc(&m);
    EXPECT_EQ(m.job_running, 0);
    EXPECT_STREQ(m.job_message, "callback says no");
}

TEST_F(LauncherJobsTest, WithoutCallbacksNothingStarts) {
    // This descriptor has none of the job callbacks that SetUp adds to the fixture's own.
    QuarnLauncherCGame g = gba_game("jobs_test.cfg");
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    launcher_model_request_pgo_optimize(&m);
    EXPECT_EQ(m.pgo_confirm_open, 0);
    launcher_model_start_rebuild(&m);
    EXPECT_EQ(m.job_running, 0);
    EXPECT_EQ(launcher_model_bios_prepare_available(&m), 0);
    EXPECT_EQ(launcher_model_setup_media_confirm_only(&m), 0);
    // With no toolchain step in the descriptor there is nothing to wait for, so the user may go
    // on.
    EXPECT_EQ(launcher_model_can_advance_toolchain(&m), 1);
    // The descriptor's jobs flag gates every job callback.
    QuarnLauncherCGame off = game;
    // All callbacks are still set in this copy; just the flag differs. After init the model must
    // hold neither the rebuild callback nor the toolchain step.
    off.jobs_offered = 0;
    launcher_model_init(&m, nullptr, &off, nullptr);
    EXPECT_EQ(m.rebuild, nullptr);
    EXPECT_EQ(m.toolchain_step, 0);
}

} // namespace
