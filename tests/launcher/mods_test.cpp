// The mods pages' rules that need no window (search, sort, integer options, file patterns,
// records sealed after the provider filled them, Disable all, resource prompts) and the
// pre-launch commit with its commit job and preparation, against an in-process provider.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "fake_mods.h"
#include "fixture.h"
#include "launcher/mods/dormant/launcher_mods.h"
#include "launcher/shell/launcher_shell.h"

using namespace tolvane::launcher;

using fake_mods::Provider;
using fake_mods::feature;
using fake_mods::option;
using fake_mods::package;

namespace {

// Fixture that joins a model to an in-process provider. The game holds the address of fake.table,
// so a test can change a slot or flag there later and the model meets the change without another
// init.
class Mods : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        // No desktop dialog: pickers open the built-in browser, which the tests answer.
        unsetenv("DISPLAY");
        // X11 and Wayland each have their own variable, so both must go. unsetenv acts on the
        // whole test process, and TearDown does not put the values back.
        unsetenv("WAYLAND_DISPLAY");
        game = gba_game("mods_rom.cfg");
        // The table has to be in game before launcher_model_init gets game. A test that swaps the
        // provider runs the init again for the same reason.
        game.mod_provider = &fake.table;
        m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &game, nullptr);
        // Attached after the init, as is the shell. Tests that call launcher_model_init again also
        // set m->shell again before they go on.
        m->mod_prep = &loop_prep; // what the launcher loop owns while it runs
        m->shell = &shell;
    }
    void TearDown() override {
        // A picker that is still open gets a cancel here, while the model and shell that its
        // answer writes to still exist.
        if (shell.picker.open) builtin_picker_finish(shell, nullptr);
        // Joins a worker that a test may have left running, because that worker calls into fake.
        loop_prep.shutdown();
        LauncherTempDir::TearDown();
    }
    // The order of the members matters: they are destroyed from the bottom up, so the model goes
    // first and the provider that everything points to goes last.
    Provider fake;
    QuarnLauncherCGame game{};
    LauncherModPreparation loop_prep;
    LauncherShell shell;
    std::unique_ptr<LauncherModel> m;
};

// Waits for a queued job's worker to finish and collects it.
bool finish(LauncherModCommitJob& job) {
    // At most 5000 rounds of one millisecond, so a stuck worker gives false after some seconds
    // instead of hanging the run. A preparation can be passed too, as
    // PreparationAnswersReadyQueuedOrFailed does.
    for (int i = 0; i < 5000 && !job.collect(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !job.running;
}

// The matchers join a record's fields into one text with spaces between them, then look for the
// search in it without regard to case. That is why a search may run from the end of one field into
// the next, but only in the order in which they are joined.
TEST(ModRules, SearchJoinsFieldsAndIgnoresLetterCase) {
    const QuarnLauncherCModPackage p = package("voxel.cam", "Free Camera", "kestrel and sons");
    QuarnLauncherCModFeature f = feature("pkg.a", "fov", "Wide View", "Camera");
    f.maturity = 1;
    const struct {
        const char* search;
        // Every search runs against both the package and the feature, so each row also states
        // which of the two must not match.
        bool package, feature;
    } cases[] = {
        {"", true, true},
        {"KESTREL", true, false},     // upper-case search, lower-case author
        {"voxel.CAM", true, false},   // the id
        {"camera voxel", true, false}, // across the joint of name and id
        {"a package", true, false},   // the description
        {"experimental", false, true}, // the maturity word of an experimental feature
        {"pkg.a", false, true},
        {"wide view fov camera", false, true},
        {"nothing like it", false, false},
    };
    for (const auto& c : cases) {
        // The empty search matches both records, which is what lets an empty search box show the
        // full list.
        EXPECT_EQ(mod_text_matches(c.search, p), c.package) << c.search;
        EXPECT_EQ(mod_feature_matches(c.search, f), c.feature) << c.search;
    }
    QuarnLauncherCModOption o = option("Shadows", 0, "true", "Lighting");
    EXPECT_TRUE(mod_option_matches("light", o)); // the section is searched with the help text
    EXPECT_TRUE(mod_option_matches("HELP", o));
    EXPECT_FALSE(mod_option_matches("volume", o));
}

TEST(ModRules, FeaturesSortByGroupTitlePackageThenId) {
    // The title Zeta has an empty group and still comes before each Alpha, which shows that the
    // group outranks the title. Among the Video rows the titles tie, so package a goes before b,
    // and within a the id x before y.
    std::vector<ModFeatureListItem> items = {
        {0, feature("b", "z", "Alpha", "Video")}, {1, feature("a", "y", "Alpha", "Video")},
        {2, feature("a", "x", "Alpha", "Video")}, {3, feature("a", "w", "Zeta", "")},
        {4, feature("a", "v", "Beta", "Audio")},  {5, feature("a", "v", "Beta", "Audio")},
    };
    // Rows 4 and 5 compare equal, so the comparison must be false both ways round. A plain
    // std::sort would be free to swap them.
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    std::vector<int> order;
    // The index travels with the row and names its place before the sort, so the list of indexes
    // shows the new order.
    for (const ModFeatureListItem& it : items) order.push_back(it.index);
    // The empty group first, then Audio (equal rows keep their order), then Video by package and id.
    EXPECT_EQ(order, (std::vector<int>{3, 4, 5, 2, 1, 0}));
}

TEST(ModRules, IntegerValuesClampAndSnapOntoTheStepGrid) {
    // The expected values below put this option on the range 0 to 100 in steps of 5.
    QuarnLauncherCModOption o = option("n", 2, "");
    const struct {
        // The value is clamped first and then rounded down to the grid, not to the nearest step:
        // 42 becomes 40, 4 becomes 0, and 130 is cut to 100, which is already on the grid.
        int64_t typed, committed;
    } snaps[] = {{42, 40}, {130, 100}, {-3, 0}, {100, 100}, {45, 45}, {4, 0}};
    for (const auto& c : snaps) EXPECT_EQ(mod_integer_snap(o, c.typed), c.committed) << c.typed;
    const struct {
        const char* text;
        // Text is clamped but not snapped, so 77 stays 77 although the step is 5. The whole text
        // must be a number that fits 64 bits: "12x" and the twenty-digit number give 0, not 12 or
        // the maximum.
        int64_t value;
    } texts[] = {{"77", 77}, {"abc", 0}, {"12x", 0}, {"", 0}, {"500", 100}, {"-9", 0}, {"99999999999999999999", 0}};
    for (const auto& c : texts) EXPECT_EQ(mod_integer_from_text(o, c.text), c.value) << c.text;

    o.step = 0; // no step: every integer is on the grid
    EXPECT_EQ(mod_integer_snap(o, 42), 42);
    // A step of 0 is read as 1, so code that moves the value by a step still moves it.
    EXPECT_EQ(mod_integer_step(o), 1);
    o.minimum = INT64_MIN; // the whole range: no overflow on the way
    o.maximum = INT64_MAX;
    o.step = 2;
    // The distance from the minimum is 2^64 - 1, more than a signed 64-bit integer can hold.
    // Divided by 2 it leaves 1, so the result is one below the maximum.
    EXPECT_EQ(mod_integer_snap(o, INT64_MAX), INT64_MAX - 1); // the grid is INT64_MIN + 2k
    EXPECT_EQ(mod_integer_snap(o, INT64_MIN), INT64_MIN);
    o.minimum = 7; // a grid that starts off zero
    o.maximum = 30;
    o.step = 4;
    // The grid counts from the minimum: 14 - 7 = 7, and 7 leaves 3 when divided by 4, so 14 drops
    // to 11. Counted from zero it would have been 12.
    EXPECT_EQ(mod_integer_snap(o, 14), 11);
}

// The text is cut at commas and the order is kept. A null text gives the same empty list as an
// empty one, so a caller need not tell them apart.
TEST(ModRules, PatternListsDropEmptyPiecesOnly) {
    const struct {
        const char* text;
        std::vector<std::string> patterns;
    } cases[] = {
        {"*.png,,*.jpg", {"*.png", "*.jpg"}},
        {"", {}},
        {",*.zip,", {"*.zip"}},
        {" *.a, *.b", {" *.a", " *.b"}}, // no trimming
        {nullptr, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(mod_split_patterns(c.text), c.patterns) << (c.text ? c.text : "(null)");
}

TEST(ModRules, RecordsFilledToTheBrimAreSealed) {
    // The getters take just a provider table, so no model or fixture is needed here.
    Provider fake;
    fake.packages = {package("p", "P", "a")};
    fake.features = {feature("p", "f", "F", "")};
    fake.options = {option("o", 1, "v")};
    fake.choices = {{"v", "V"}};
    fake.versions = {{"1.0", 1}};
    fake.reports = {{2, "res", "msg", "a", "b"}};
    fake.resources.resize(1);
    // With brim set the provider fills its text fields to the last byte and reports counts beyond
    // the limits. The getters have to repair the record after the call, before any code reads it
    // as C strings or loops over its rows.
    fake.brim = true;
    const QuarnLauncherCModProvider* pv = &fake.table;
    QuarnLauncherCModPackage p;
    ASSERT_TRUE(mod_get_package(pv, 0, &p));
    // A length of exactly one less than the field means the last byte became the terminator and
    // nothing else was lost. Without the seal strlen would run on past the field.
    EXPECT_EQ(std::strlen(p.id), sizeof p.id - 1);
    EXPECT_EQ(std::strlen(p.status_note), sizeof p.status_note - 1);
    // The last of the eight link slots is checked, as a seal that stopped early would miss it.
    EXPECT_EQ(std::strlen(p.links[7].url), sizeof p.links[7].url - 1);
    EXPECT_EQ(p.link_count, 8);
    QuarnLauncherCModFeature f;
    ASSERT_TRUE(mod_get_feature(pv, 0, &f));
    EXPECT_EQ(std::strlen(f.warning), sizeof f.warning - 1);
    EXPECT_EQ(f.link_count, 8);
    // Capped, since callers use this number as the bound of a loop over rows.
    EXPECT_EQ(f.option_count, kModMaxRows);
    QuarnLauncherCModOption o;
    ASSERT_TRUE(mod_get_feature_option(pv, "p", "f", 0, &o));
    EXPECT_EQ(std::strlen(o.value), sizeof o.value - 1);
    EXPECT_EQ(o.choice_count, kModMaxRows);
    QuarnLauncherCModChoice c;
    ASSERT_TRUE(mod_get_package_choice(pv, "p", "o", 0, &c));
    EXPECT_EQ(std::strlen(c.label), sizeof c.label - 1);
    QuarnLauncherCModVersion v;
    ASSERT_TRUE(mod_get_version(pv, "p", 0, &v));
    EXPECT_EQ(std::strlen(v.version), sizeof v.version - 1);
    QuarnLauncherCModReport r;
    ASSERT_TRUE(mod_get_load_failure(pv, 0, &r));
    EXPECT_EQ(std::strlen(r.second), sizeof r.second - 1);
    QuarnLauncherCModResource res;
    ASSERT_TRUE(mod_get_resource(pv, "p", "f", 0, &res));
    EXPECT_EQ(std::strlen(res.path), sizeof res.path - 1);
    EXPECT_EQ(std::strlen(res.type), sizeof res.type - 1);

    fake.brim = false; // a negative link count becomes none
    fake.packages[0].link_count = -4;
    ASSERT_TRUE(mod_get_package(pv, 0, &p));
    EXPECT_EQ(p.link_count, 0);
    // p still holds the record from the read before, so the empty id below proves that the getter
    // cleared it rather than left old data in place.
    fake.refuse.insert("get_package"); // a refusal leaves a zeroed record
    EXPECT_FALSE(mod_get_package(pv, 0, &p));
    EXPECT_STREQ(p.id, "");
    for (int wild : {-5, 1 << 30}) {
        // The counts come from the provider as well and are held between 0 and kModMaxRows: -5
        // gives 0 and 2^30 gives the maximum.
        fake.wild_count = wild;
        EXPECT_EQ(mod_package_count(pv), wild < 0 ? 0 : kModMaxRows) << wild;
        EXPECT_EQ(mod_load_failure_count(pv), wild < 0 ? 0 : kModMaxRows) << wild;
    }
    // A table whose slots are all null. Each accessor tests the slot before the call and falls
    // back to false, 0 or a default text, and a null table is handled in the same way.
    QuarnLauncherCModProvider empty{};
    EXPECT_FALSE(mod_get_feature(&empty, 0, &f));
    EXPECT_FALSE(mod_get_feature(nullptr, 0, &f));
    EXPECT_EQ(mod_feature_count(&empty), 0);
    EXPECT_EQ(mod_package_extension(&empty), ".brevmod");
    EXPECT_EQ(mod_package_description(&empty), "Brevik mod package (.brevmod)");
    EXPECT_EQ(mod_last_error(&empty), "");
}

TEST_F(Mods, DisableAllRollsBackWhenTheProviderRefusesOne) {
    fake.features = {feature("p", "f1", "One", "", 1), feature("p", "f2", "Two", "", 1), feature("p", "f3", "Three", "", 1)};
    // A refusal may name one exact call with its arguments. This one blocks switching f2 off,
    // while the rollback call for f1 goes through.
    fake.refuse.insert("set_feature_enabled p f2 0");
    fake.error = "f2 is locked";
    EXPECT_FALSE(mod_disable_all(m.get()));
    // f1 goes off, f2 is refused, and f1 is switched on again. f3 is never reached, so it needs no
    // rollback.
    EXPECT_EQ(fake.calls_of("set_feature_enabled"),
              (std::vector<std::string>{"set_feature_enabled p f1 0", "set_feature_enabled p f2 0",
                                        "set_feature_enabled p f1 1"}));
    // The provider's text for the refusal is what the user sees, although a rollback call came
    // after it.
    EXPECT_STREQ(m->mod_status, "f2 is locked");

    fake.calls.clear();
    fake.error = ""; // no error text: the fallback
    EXPECT_FALSE(mod_disable_all(m.get()));
    EXPECT_STREQ(m->mod_status, "The mod operation failed.");

    const struct {
        const char* what;
        std::vector<QuarnLauncherCModFeature> features;
        std::vector<std::string> calls;
    } cases[] = {
        {"none enabled", {feature("p", "a", "A", ""), feature("p", "b", "B", "")}, {}},
        {"a concealed one stays on",
         {feature("p", "a", "A", "", 1), [] {
              QuarnLauncherCModFeature f = feature("p", "h", "Hidden", "", 1);
              f.hidden = 1;
              return f;
          }()},
         {"set_feature_enabled p a 0"}},
    };
    fake.refuse.clear();
    // A hidden feature does not appear in the list when this flag is set, so Disable all must
    // leave it alone instead of changing something the user cannot see.
    fake.table.conceal_hidden = 1;
    for (const auto& c : cases) {
        fake.features = c.features;
        fake.calls.clear();
        EXPECT_TRUE(mod_disable_all(m.get())) << c.what;
        // Features that are already off get no call, yet the operation still counts as a success
        // and says so.
        EXPECT_EQ(fake.calls_of("set_feature_enabled"), c.calls) << c.what;
        EXPECT_STREQ(m->mod_status, "All mod features disabled. Changes apply on PLAY.") << c.what;
    }

    fake.features = {feature("p", "a", "A", "", 1), feature("p", "b", "B", "", 1)};
    fake.calls.clear();
    fake.refuse.insert("get_feature"); // a failed read changes nothing
    fake.error = "cannot read";
    EXPECT_FALSE(mod_disable_all(m.get()));
    // The read fails before the first switch, so there is neither a change nor anything to roll
    // back.
    EXPECT_TRUE(fake.calls_of("set_feature_enabled").empty());
    EXPECT_STREQ(m->mod_status, "cannot read");
}

TEST_F(Mods, ChangingAFeatureChecksEveryGateAndPromptsForMissingFiles) {
    QuarnLauncherCModResource need{}, optional{}, have{};
    fake_mods::put(need.id, "rom");
    fake_mods::put(need.label, "Base ROM");
    need.required = 1;
    fake_mods::put(need.patterns, "*.bin,,*.rom");
    // The records are copies with single fields changed. optional takes the patterns of need but
    // is not required, and have differs from need by its path.
    optional = need;
    optional.required = 0;
    fake_mods::put(optional.label, "Extras");
    have = need;
    fake_mods::put(have.path, "/x/have.bin");
    QuarnLauncherCModResource need2 = need;
    fake_mods::put(need2.id, "pack");
    fake_mods::put(need2.label, "Texture folder");
    fake_mods::put(need2.type, "folder");
    // The two entries that need no prompt come first, so the search has to step over both: one is
    // not required and the other already has a path.
    fake.resources = {optional, have, need, need2};
    const QuarnLauncherCModFeature f = feature("p", "f", "F", "");

    // The first required resource without a path gets a picker; choosing a file verifies it and
    // leads on to the next.
    EXPECT_TRUE(change_mod_feature(m.get(), f, true));
    // The feature is switched on before the first prompt, so a cancelled picker leaves it enabled
    // with the file still to be chosen.
    EXPECT_EQ(fake.calls.back(), "set_feature_enabled p f 1");
    ASSERT_TRUE(shell.picker.open);
    EXPECT_STREQ(shell.picker.title, "Base ROM");
    // The empty piece in "*.bin,,*.rom" is gone, as the patterns pass through the same splitting
    // as in PatternListsDropEmptyPiecesOnly.
    EXPECT_EQ(shell.picker.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
    // The answer is handled inside this call: it stores the path and, if that is accepted, opens
    // the picker for the next resource before it returns.
    builtin_picker_finish(shell, "/roms/base.bin");
    EXPECT_EQ(fake.calls.back(), "set_resource p f rom /roms/base.bin");
    ASSERT_TRUE(shell.picker.open);
    EXPECT_STREQ(shell.picker.title, "Texture folder");
    // The resource's type "folder" selects this picker mode.
    EXPECT_EQ(shell.picker.mode, 2);
    // A cancel names the resource and asks for nothing more.
    builtin_picker_finish(shell, nullptr);
    EXPECT_FALSE(shell.picker.open);
    EXPECT_STREQ(m->mod_status, "Texture folder not selected. Select it under Files before PLAY.");

    // A refused path stops the prompt with the provider's error.
    fake.refuse.insert("set_resource");
    fake.error = "bad dump";
    // The result tells whether the switch went through, not whether the files were chosen. The
    // picker is answered later, so a refused path cannot change it and shows up in the status
    // instead.
    EXPECT_TRUE(change_mod_feature(m.get(), f, true));
    builtin_picker_finish(shell, "/roms/wrong.bin");
    EXPECT_FALSE(shell.picker.open);
    EXPECT_STREQ(m->mod_status, "bad dump");
    fake.refuse.clear();

    // Switching off prompts for nothing.
    EXPECT_TRUE(change_mod_feature(m.get(), f, false));
    EXPECT_FALSE(shell.picker.open);

    const struct {
        const char* what;
        // Each step here runs after the init, so the gates have to look at the provider and the
        // model at the moment of the change.
        std::function<void(Provider&, LauncherModel&)> arrange;
        bool hidden;
    } refusals[] = {
        {"no switch operation", [](Provider& p, LauncherModel&) { p.table.set_feature_enabled = nullptr; }, false},
        {"mods locked", [](Provider&, LauncherModel& mm) { mm.mods_locked = 1; }, false},
        {"not listed", [](Provider& p, LauncherModel&) { p.table.conceal_hidden = 1; }, true},
        {"provider refuses", [](Provider& p, LauncherModel&) { p.refuse.insert("set_feature_enabled"); }, false},
    };
    for (const auto& c : refusals) {
        // A new provider for each round, so that a nulled slot or a refusal does not carry over
        // into the next case.
        Provider again;
        again.error = "no";
        // The missing files are still listed, so a gate that let the change through would open a
        // picker and be noticed.
        again.resources = fake.resources;
        game.mod_provider = &again.table;
        launcher_model_init(m.get(), nullptr, &game, nullptr);
        m->shell = &shell;
        c.arrange(again, *m);
        QuarnLauncherCModFeature g = f;
        g.hidden = c.hidden;
        EXPECT_FALSE(change_mod_feature(m.get(), g, true)) << c.what;
        // The text is the provider's last error in each case, even where the launcher itself
        // turned the change down.
        EXPECT_STREQ(m->mod_status, "no") << c.what;
        EXPECT_FALSE(shell.picker.open) << c.what;
        EXPECT_TRUE(again.calls_of("set_resource").empty()) << c.what;
    }
    // The provider of the last round no longer exists, so the pointer in game goes back to the
    // fixture's own.
    game.mod_provider = &fake.table;
}

TEST_F(Mods, InstallReportsItsOutcome) {
    EXPECT_TRUE(mod_install_package(m.get(), "/dl/a.tmod"));
    EXPECT_STREQ(m->mod_status, "Package installed. Changes apply when you press PLAY.");
    fake.refuse.insert("install_package");
    EXPECT_FALSE(mod_install_package(m.get(), "/dl/b.tmod"));
    // No error text was set in this test, so this is the fake's own default.
    EXPECT_STREQ(m->mod_status, "The provider refused.");
    mod_request_install(m.get());
    ASSERT_TRUE(shell.picker.open);
    EXPECT_STREQ(shell.picker.title, "Install Mod Package");
    // The pattern follows the extension that the provider reports. A provider without that slot
    // would get the default one checked in RecordsFilledToTheBrimAreSealed.
    EXPECT_EQ(shell.picker.patterns, (std::vector<std::string>{"*.tmod"}));
    builtin_picker_finish(shell, nullptr); // a cancel installs nothing
    // The accepted and the refused install are both in the log, and the cancelled picker added no
    // third.
    EXPECT_EQ(fake.calls_of("install_package").size(), 2u);
}

TEST_F(Mods, TheFirstEnabledFeatureThatForcesVsyncOffIsNamed) {
    QuarnLauncherCModFeature off = feature("p", "novsync", "Uncapped Frames", "");
    off.forces_vsync_off = 1;
    // Copied while off is still disabled, so enabled has to be set on the copy.
    QuarnLauncherCModFeature untitled = off;
    untitled.title[0] = '\0';
    untitled.enabled = 1;
    const struct {
        const char* what;
        std::vector<QuarnLauncherCModFeature> features;
        const char* name;
    } cases[] = {
        {"none forces it", {feature("p", "a", "A", "", 1)}, nullptr},
        {"the one that does is off", {off}, nullptr},
        {"enabled", {feature("p", "a", "A", "", 1), [&] { auto f = off; f.enabled = 1; return f; }()}, "Uncapped Frames"},
        {"no title: the id", {untitled}, "novsync"},
    };
    for (const auto& c : cases) {
        fake.features = c.features;
        // Both conditions must hold: the feature is enabled and it forces vsync off. The first
        // such one in list order gives its title, or its id when the title is empty.
        const char* got = mod_vsync_forced_off_by(m.get());
        if (c.name) EXPECT_STREQ(got, c.name) << c.what;
        else EXPECT_EQ(got, nullptr) << c.what;
    }
    // Without a way to read the features, or without a model, the answer is the same as when no
    // feature forces it.
    fake.table.get_feature = nullptr;
    EXPECT_EQ(mod_vsync_forced_off_by(m.get()), nullptr);
    EXPECT_EQ(mod_vsync_forced_off_by(nullptr), nullptr);
}

// ---- pre-launch commit and commit job ------------------------------------------------------------

int32_t bios_rejects(const char*, QuarnLauncherCBiosVerify* out, const char*) {
    // The verdict is in ok. The 1 returned below does not let the launch through, as the next test
    // shows.
    out->ok = 0;
    std::snprintf(out->message, sizeof out->message, "BIOS required.");
    return 1;
}

TEST_F(Mods, CommitLaunchNotesTheProvidersErrorAndGatesOnTheBios) {
    EXPECT_EQ(mod_commit_launch(nullptr), 1);
    EXPECT_EQ(mod_commit_launch(m.get()), 1);
    // One entry after two calls: the commit with a null model answered 1 without reaching a
    // provider.
    ASSERT_EQ(fake.calls_of("commit").size(), 1u);
    fake.refuse.insert("commit");
    fake.error = "out of space";
    EXPECT_EQ(mod_commit_launch(m.get()), 0);
    EXPECT_STREQ(m->mod_status, "out of space");
    fake.refuse.clear();
    game.bios_verify = bios_rejects;
    // The init has to run again for the model to take up the new callback and set bios_uses.
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    m->shell = &shell;
    ASSERT_TRUE(m->bios_uses);
    // The provider accepts commits again by now, so this 0 comes from the BIOS check alone.
    EXPECT_EQ(mod_commit_launch(m.get()), 0);
    EXPECT_STREQ(m->mod_status, m->bios_message);
    // Rules out that the two texts above are equal merely because both are empty.
    EXPECT_NE(m->mod_status[0], '\0');
}

TEST_F(Mods, CommitJobReportsProgressAndItsOutcome) {
    LauncherModCommitJob job;
    std::atomic<int> stage{0};
    float seen[3] = {};
    // This body runs on the job's worker thread and captures locals by reference, so the job has
    // to be finished before the test leaves this scope.
    fake.commit_body = [&](QuarnLauncherCModReportFn report, void* j) {
        const std::string long_text(3000, 'p');
        const float fractions[3] = {0.25f, 1.5f, -0.1f};
        for (int i = 0; i < 3; ++i) {
            // A result of 1 tells the provider to go on. Text comes with the first report alone,
            // and the later null texts must clear it rather than keep the old line.
            EXPECT_EQ(report(j, fractions[i], i == 0 ? long_text.c_str() : nullptr), 1);
            // The opaque pointer is the job itself. A null buffer of size 0 asks for the fraction
            // without the text.
            seen[i] = static_cast<LauncherModCommitJob*>(j)->read_progress(nullptr, 0);
        }
        stage = 1;
        return 1;
    };
    ASSERT_TRUE(job.queue(fake.table.commit, fake.table.last_error, &fake, "/r/game.gba", fake.table.commit_with_progress,
                          nullptr));
    // running stays set until collect takes the outcome, so this holds, and the second queue is
    // refused, even if the worker has already ended.
    EXPECT_TRUE(job.running && job.shown);
    EXPECT_FALSE(job.queue(fake.table.commit, nullptr, &fake, "x", nullptr, nullptr)); // one at a time
    ASSERT_TRUE(finish(job));
    EXPECT_TRUE(job.success);
    // The array has no lock. It can be read here because finish has waited for the worker that
    // wrote it.
    EXPECT_FLOAT_EQ(seen[0], 0.25f);
    EXPECT_FLOAT_EQ(seen[1], -1.0f); // outside 0..1: indeterminate
    EXPECT_FLOAT_EQ(seen[2], -1.0f);
    // Given both functions, the job runs the one with progress. The refused second queue left no
    // call in the log.
    EXPECT_EQ(fake.calls_of("commit_with_progress"), (std::vector<std::string>{"commit_with_progress /r/game.gba"}));
    char text[2048];
    job.read_progress(text, sizeof text);
    EXPECT_STREQ(text, ""); // the last report had no text

    // How the error text is chosen: the provider's own text, a fallback if that is empty, what()
    // for a standard exception, and a set sentence for anything else thrown. An exception that
    // left the worker thread would end the whole process.
    const struct {
        const char* what;
        std::function<int(QuarnLauncherCModReportFn, void*)> body;
        std::string provider_error;
        const char* error;
    } failures[] = {
        {"refused with a text", [](QuarnLauncherCModReportFn, void*) { return 0; }, "disk full", "disk full"},
        {"refused without one", [](QuarnLauncherCModReportFn, void*) { return 0; }, "", "The mod operation failed."},
        {"standard exception", [](QuarnLauncherCModReportFn, void*) -> int { throw std::runtime_error("boom"); }, "",
         "boom"},
        {"other exception", [](QuarnLauncherCModReportFn, void*) -> int { throw 42; }, "",
         "The mod operation raised an exception."},
    };
    for (const auto& c : failures) {
        fake.commit_body = c.body;
        fake.error = c.provider_error;
        // The same job is queued again after each failure, so old results must not show through. A
        // null argument is accepted as well.
        ASSERT_TRUE(job.queue(fake.table.commit, fake.table.last_error, &fake, nullptr, fake.table.commit_with_progress,
                              nullptr))
            << c.what;
        ASSERT_TRUE(finish(job)) << c.what;
        EXPECT_FALSE(job.success) << c.what;
        EXPECT_STREQ(job.error, c.error) << c.what;
    }
    // Without a progress function the plain run function runs, with the argument.
    ASSERT_TRUE(job.queue(fake.table.commit, fake.table.last_error, &fake, "/plain", nullptr, nullptr));
    ASSERT_TRUE(finish(job));
    // The throwing body of the last failure is still set, so this success shows that the plain
    // commit does not run it.
    EXPECT_TRUE(job.success);
    EXPECT_EQ(fake.calls.back(), "commit /plain");
    EXPECT_FALSE(job.queue(nullptr, nullptr, &fake, "x", nullptr, nullptr)); // nothing to run
}

TEST_F(Mods, CancelStopsAJobAndShutdownJoinsItsThread) {
    // Declared outside the block below, so that they outlive the job whose worker writes to them.
    std::atomic<bool> started{false}, stopped{false};
    fake.commit_body = [&](QuarnLauncherCModReportFn report, void* j) {
        // The first answer is kept, because a cancel may already have arrived by then and the loop
        // must not start.
        bool going = report(j, 0.5f, "working") != 0;
        started = true; // only once the first report is in
        while (going && report(j, 0.5f, "working")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = true;
        return 0;
    };
    {
        // The inner block makes the destructor run before the last check of the test.
        LauncherModCommitJob job;
        ASSERT_TRUE(job.queue(fake.table.commit, fake.table.last_error, &fake, "", fake.table.commit_with_progress, nullptr));
        while (!started) std::this_thread::yield();
        char text[64];
        EXPECT_FALSE(job.collect()); // still running
        EXPECT_FLOAT_EQ(job.read_progress(text, sizeof text), 0.5f);
        EXPECT_STREQ(text, "working");
        // Setting the flag is just a request. The worker learns of it when its next report returns
        // 0, so a body that never reports could not be stopped this way.
        job.cancel = 1;
        ASSERT_TRUE(finish(job));
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(job.success);
        EXPECT_EQ(LauncherModCommitJob::report(&job, 0.1f, "late"), 0); // after cancel: stop at once

        // Both flags are reset before the queue, or the wait below would pass on the values of the
        // previous run.
        stopped = started = false;
        ASSERT_TRUE(job.queue(fake.table.commit, fake.table.last_error, &fake, "", fake.table.commit_with_progress, nullptr));
        while (!started) std::this_thread::yield();
        job.shutdown(); // cancels and waits
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(job.worker.joinable());
        EXPECT_FALSE(job.running);

        stopped = started = false;
        ASSERT_TRUE(job.queue(fake.table.commit, fake.table.last_error, &fake, "", fake.table.commit_with_progress, nullptr));
        while (!started) std::this_thread::yield();
    } // the destructor joins a job still running
    // Destroying a std::thread that is still joinable ends the process, so the destructor has to
    // cancel and join. stopped proves that the body ran to its end first.
    EXPECT_TRUE(stopped);
}

TEST_F(Mods, PreparationAnswersReadyQueuedOrFailed) {
    LauncherModPreparation prep;
    uint64_t revision = 0;
    ASSERT_TRUE(prep.read_revision(&fake.table, &revision));
    EXPECT_EQ(revision, 7u);
    EXPECT_EQ(prep.observe(&fake.table, nullptr, revision), 1);
    // The null path is stored as an empty string, since building a std::string from a null pointer
    // is undefined.
    EXPECT_EQ(prep.observed_rom, "");
    EXPECT_TRUE(prep.observing);

    // request turns the check's answer into its own: 1 means ready and gives 1, 0 means a commit
    // is needed and gives 2 once the job is queued, and the 5 below is a failure that gives 3 with
    // the provider's text.
    fake.prepare_result = 1;
    EXPECT_EQ(prep.request(&fake.table, "/r.gba", 1), 1);
    EXPECT_EQ(fake.calls.back(), "prepare_check /r.gba /r.gba 1");
    fake.prepare_result = 5;
    fake.error = "stale cache";
    EXPECT_EQ(prep.request(&fake.table, "/r.gba", 1), 3);
    EXPECT_STREQ(prep.prep_error, "stale cache");

    fake.prepare_result = 0;
    std::atomic<bool> release{false};
    // The body waits for release, so the job is certain to be running when the second request
    // comes.
    fake.commit_body = [&](QuarnLauncherCModReportFn, void*) {
        while (!release) std::this_thread::yield();
        return 1;
    };
    EXPECT_EQ(prep.request(&fake.table, "/r.gba", 1), 2);
    EXPECT_TRUE(prep.force);
    EXPECT_EQ(prep.request(&fake.table, "/r.gba", 1), 3); // a job is running: no second commit
    release = true;
    ASSERT_TRUE(finish(prep));
    EXPECT_TRUE(prep.success);
    // Confirms that the request made during the job did not start another commit.
    EXPECT_EQ(fake.calls_of("commit").size(), 1u);

    // The check still answers 0, so a commit is needed, but there is no function to run and the
    // request fails.
    fake.table.commit = nullptr;
    EXPECT_EQ(prep.request(&fake.table, "/r.gba", 0), 3);
    // The callback's exception is caught and becomes a false result with its text in prep_error,
    // so it does not reach the caller.
    fake.table.read_revision = [](void*) -> uint64_t { throw std::runtime_error("index corrupt"); };
    EXPECT_FALSE(prep.read_revision(&fake.table, &revision));
    EXPECT_STREQ(prep.prep_error, "index corrupt");
    EXPECT_TRUE(prep.failed);
    fake.table.prepare_check = [](void*, const char*, const char*, int) -> int { throw 1; };
    EXPECT_EQ(prep.request(&fake.table, "/r.gba", 0), 3);
    EXPECT_STREQ(prep.prep_error, "The mod preparation callback raised an exception.");
}

TEST_F(Mods, PlayCommitsDirectlyOrThroughTheJobAndTheLoopStartsTheGame) {
    // The preparation switch off: PLAY commits itself and a refusal stops it with the message.
    fake.refuse.insert("commit");
    fake.error = "mods out of date";
    // The results of a press: 0 keeps the launcher on its page, 1 starts the game now, and 2 means
    // that a job was queued and mod_commit_frame has to follow it.
    EXPECT_EQ(mod_play_pressed(m.get()), 0);
    EXPECT_STREQ(m->mod_launch_message, "mods out of date");
    fake.refuse.clear();
    EXPECT_EQ(mod_play_pressed(m.get()), 1);
    // The successful press also clears the message that the refused one left behind.
    EXPECT_STREQ(m->mod_launch_message, "");
    // The space after the name keeps entries of commit_with_progress out of the count.
    EXPECT_EQ(fake.calls_of("commit ").size(), 2u); // once per press, never twice

    // The switch on with a preparation: the job runs and the loop starts the game on success.
    fake.table.preparation = 1;
    std::atomic<bool> release{false};
    fake.commit_body = [&](QuarnLauncherCModReportFn, void*) {
        while (!release) std::this_thread::yield();
        return 1;
    };
    EXPECT_EQ(mod_play_pressed(m.get()), 2);
    // True as long as the job goes on. The loop calls this once a frame, and the second argument
    // tells it that the window is closing.
    EXPECT_TRUE(mod_commit_frame(m.get(), false));
    EXPECT_EQ(m->pending_action, 0);
    release = true;
    while (mod_commit_frame(m.get(), false)) std::this_thread::yield();
    // The worker does not start the game itself. The frame that collects a successful job sets
    // this action for the loop.
    EXPECT_EQ(m->pending_action, 1);

    // A failing job leaves the launcher on its page with the job's error.
    m->pending_action = 0;
    fake.commit_body = [](QuarnLauncherCModReportFn, void*) { return 0; };
    fake.error = "patch conflict";
    EXPECT_EQ(mod_play_pressed(m.get()), 2);
    while (mod_commit_frame(m.get(), false)) std::this_thread::yield();
    EXPECT_EQ(m->pending_action, 0);
    EXPECT_STREQ(m->mod_launch_message, "patch conflict");

    // Closing the window during a job cancels it; the game does not start afterwards.
    fake.commit_body = [](QuarnLauncherCModReportFn report, void* j) {
        while (report(j, -1.0f, nullptr)) std::this_thread::yield();
        // The body reports success even though it was stopped, so the cancel has to outweigh the
        // provider's result for the game to stay unstarted.
        return 1;
    };
    EXPECT_EQ(mod_play_pressed(m.get()), 2);
    while (mod_commit_frame(m.get(), true)) std::this_thread::yield();
    EXPECT_EQ(m->pending_action, 0);
    // The last frame has collected the cancelled job, so no thread is left behind.
    EXPECT_FALSE(loop_prep.running);

    // The switch on without a preparation check: the job is queued straight away.
    fake.table.prepare_check = nullptr;
    // Without a body the fake's commit succeeds at once.
    fake.commit_body = nullptr;
    EXPECT_EQ(mod_play_pressed(m.get()), 2);
    while (mod_commit_frame(m.get(), false)) std::this_thread::yield();
    EXPECT_EQ(m->pending_action, 1);
}

} // namespace
