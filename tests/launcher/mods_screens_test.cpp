// The mods pages drawn in headless ImGui frames against an in-process provider: with random
// operations missing, refusals, records filled to the brim and random clicks no frame may
// trip an ImGui assertion or an ID clash; and the pages' search, sort, Disable all, integer
// steps, versions, Quick Mods and the way the launcher reaches them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "fake_mods.h"
#include "fixture.h"
#include "launcher/mods/dormant/launcher_mods.h"
#include "launcher/screens/launcher_screens.h"
#include "ui/launcher_text.h"
#include "screen_harness.h"

using namespace tolvane::launcher;

using fake_mods::Provider;
using fake_mods::feature;
using fake_mods::option;
using fake_mods::package;
using screen_harness::Frames;

namespace {

// Fills the provider with the records that the tests below share. They refer to entries by
// position, such as options[2] for Speed or features[0] for Free Look, so a new entry belongs at
// the end of its list. Package ids tie the lists together: features and reports name "cam", "wide"
// or "hd".
void fill(Provider& p) {
    p.packages = {package("cam", "Free Camera", "kestrel and sons"), package("wide", "Widescreen", "Orla", 0),
                  package("hd", "HD Textures", "Vey")};
    p.packages[0].link_count = 2;
    fake_mods::put(p.packages[0].links[0].name, "kestrel");
    fake_mods::put(p.packages[0].links[0].url, "https://example.invalid/k");
    fake_mods::put(p.packages[0].links[1].name, "sons");
    fake_mods::put(p.packages[0].links[1].url, "https://example.invalid/s");
    fake_mods::put(p.packages[0].source_url, "https://example.invalid/cam");
    fake_mods::put(p.packages[0].licence, "MIT");
    p.packages[1].has_status_note = 1;
    fake_mods::put(p.packages[1].status_note, "Needs an update.");
    // The last feature has an empty group and so appears under "General". Only Free Look starts
    // switched on, which the Disable all test relies on when it expects exactly one call.
    p.features = {feature("cam", "free", "Free Look", "Camera", 1), feature("wide", "ws", "Wide Screen", "Video"),
                  feature("hd", "tex", "Texture Pack", ""), feature("cam", "dev", "Debug Overlay", "Camera")};
    p.features[0].camera = 1;
    p.features[0].quick = 1;
    p.features[0].has_warning = 1;
    fake_mods::put(p.features[0].warning, "Motion sickness ahead.");
    p.features[1].maturity = 1;
    // Free Look and Wide Screen are the two quick mods; Texture Pack is left out so that the quick
    // list has something to filter away.
    p.features[1].quick = 1;
    p.features[3].maturity = 2;
    p.features[3].hidden = 1;
    fake_mods::put(p.features[0].author, "kestrel");
    // The four options use four different kinds, 0 to 3, so one package brings up a switch, a
    // choice, a number with step buttons and a text field. The text is read-only.
    p.options = {option("Enabled", 0, "true", "Look"), option("Mode", 1, "b", "Look"), option("Speed", 2, "40"),
                 option("Name", 3, "hello")};
    p.options[3].read_only = 1;
    // The second choice has no label and is the one currently selected, so drawing the option must
    // cope with an empty label.
    p.choices = {{"a", "Alpha"}, {"b", ""}};
    p.versions = {{"1.0", 0}, {"1.1", 1}};
    p.reports = {{2, "pack.cfg", "Manifest is broken.", "cam", "hd"}, {0, "", "Works.", "", ""}};
    // Value initialisation leaves every text empty and every flag 0, so the three resources differ
    // only in the fields set below. Between them they cover a folder with a path, an installed
    // pack and a required file that is still absent.
    QuarnLauncherCModResource folder{}, pack{}, file{};
    fake_mods::put(folder.id, "dir");
    fake_mods::put(folder.label, "Saves");
    fake_mods::put(folder.type, "folder");
    fake_mods::put(folder.path, "/tmp");
    fake_mods::put(pack.id, "pack");
    fake_mods::put(pack.label, "Pack");
    fake_mods::put(pack.pattern_description, "HD texture pack");
    pack.status_ok = 1;
    fake_mods::put(file.id, "rom");
    fake_mods::put(file.label, "Base ROM");
    fake_mods::put(file.status, "Not installed");
    file.required = 1;
    p.resources = {folder, pack, file};
}

// Every operation slot of the table, to zero at random.
#define SLOT(x) [](QuarnLauncherCModProvider& t) { t.x = nullptr; }
// Each entry is a lambda without captures, which converts to a plain function pointer and clears
// one slot. A slot that is not listed here is never removed by the random test, so a new operation
// in the table needs an entry too.
const std::vector<void (*)(QuarnLauncherCModProvider&)> kSlots = {
    SLOT(package_count),      SLOT(get_package),          SLOT(get_package_option), SLOT(get_package_option_choice),
    SLOT(version_count),      SLOT(get_version),          SLOT(install_package),    SLOT(remove_package),
    SLOT(set_package_enabled), SLOT(select_version),      SLOT(set_package_option), SLOT(commit),
    SLOT(last_error),         SLOT(feature_count),        SLOT(get_feature),        SLOT(get_feature_option),
    SLOT(get_feature_option_choice), SLOT(set_feature_enabled), SLOT(set_feature_option), SLOT(validation_count),
    SLOT(get_validation),     SLOT(package_extension),    SLOT(package_description), SLOT(commit_netplay),
    SLOT(resource_count),     SLOT(get_resource),         SLOT(set_resource),       SLOT(load_failure_count),
    SLOT(get_load_failure),   SLOT(prepare_check),        SLOT(read_revision),      SLOT(set_feature_quick),
    SLOT(commit_with_progress),
};
#undef SLOT
// Operations that the random test makes the provider refuse. This differs from an empty slot: the
// page finds the operation present and must deal with the call failing.
const char* const kOps[] = {"get_package", "get_feature", "get_feature_option", "get_package_option", "get_resource",
                            "set_feature_enabled", "set_package_option", "set_feature_option", "set_resource",
                            "get_validation", "get_load_failure", "get_version", "set_feature_quick", "remove_package"};

class ModScreens : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // A click on a link or "Open folder" must open nothing: no opener can be found.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir / "no-programs").c_str(), 1);
        // The shell is shared by all tests in the process, so text left in an integer editor by an
        // earlier test would otherwise show up in this one.
        mod_integer_editors_reset(screen_harness::shell());
    }
    void TearDown() override {
        // An open picker still points at its model. It is finished with a null path, as if
        // cancelled, before the fixture's members are destroyed and the models go with them.
        if (screen_harness::shell().picker.open) builtin_picker_finish(screen_harness::shell(), nullptr);
        setenv("PATH", old_path_.c_str(), 1);
        LauncherTempDir::TearDown();
    }
    std::string old_path_;
    // The models live until the fixture ends: a picker left open holds its model.
    LauncherModel* model_for(Provider* p) {
        game = gba_game("mods_screen_rom.cfg");
        game.mod_provider = p ? &p->table : nullptr;
        models.push_back(std::make_unique<LauncherModel>());
        launcher_model_init(models.back().get(), nullptr, &game, nullptr);
        models.back()->shell = &screen_harness::shell();
        return models.back().get();
    }
    QuarnLauncherCGame game{};
    // Held through unique_ptr so that a model's address stays the same when the vector grows; the
    // drawing closures and an open picker keep raw pointers to it.
    std::vector<std::unique_ptr<LauncherModel>> models;
};

// The mods page alone in a window of its own.
std::function<void()> page(LauncherModel* m, const LauncherTheme* th, bool quick = false) {
    return [=] {
        // Position and size are fixed on every frame and nothing is saved, so item positions do
        // not depend on an earlier test or a settings file.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 800));
        ImGui::Begin("mods", nullptr, ImGuiWindowFlags_NoSavedSettings);
        if (quick) draw_quick_mods(m, th);
        else draw_mods_page(m, th);
        ImGui::End();
    };
}

TEST_F(ModScreens, EveryFormSurvivesMissingOperationsRefusalsAndWildRecords) {
    const char* const searches[] = {"", "cam", "EXPERIMENTAL", "zzz"};
    int drawn = 0;                 // seeds whose page showed a provider's row
    std::size_t changes = 0;       // calls the random clicks made
    for (unsigned seed = 0; seed < 120; ++seed) {
        // The seed is the loop number and is printed on failure, so a failing run can be repeated
        // exactly. The draws depend on their order: adding or moving one rng() call changes what
        // every seed tests.
        std::mt19937 rng(seed);
        Provider p;
        fill(p);
        for (auto zero : kSlots)
            if (rng() % 4 == 0) zero(p.table);
        for (const char* op : kOps)
            if (rng() % 5 == 0) p.refuse.insert(op);
        p.brim = rng() % 6 == 0;
        // In about one seed in seven the count runs from -10 to 29, so negative and excessive
        // counts both occur. Otherwise it is 0.
        p.wild_count = rng() % 7 == 0 ? int(rng() % 40) - 10 : 0;
        p.error = rng() % 2 ? "Refused." : "";
        p.table.conceal_hidden = int(rng() % 2);
        auto m = model_for(&p);
        m->quick_mods = uint8_t(rng() % 2);
        m->mod_page_form = uint8_t(rng() % 2);
        // Both selections run from -4 to 7 against four features and three packages, so they often
        // point before the first or past the last entry.
        m->mod_feature_selected = int(rng() % 12) - 4;
        m->mod_package_selected = int(rng() % 12) - 4;
        safe_copy(m->mod_search, sizeof m->mod_search, searches[rng() % 4]);
        Frames f(1200, 800);
        std::string why;
        for (bool quick : {false, true}) {
            // Several frames are drawn before the first click because ImGui settles sizes and
            // scroll ranges over successive frames.
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.frame(page(m, f.theme(), quick), &why)) << seed << ": " << why;
            drawn += !quick && (f.shows("Free Look") || f.shows("Free Camera"));
            for (int i = 0; i < 6; ++i) {
                // A random item of the last frame: buttons, boxes, rows, links, headers.
                std::vector<ImVec2> centres;
                // Collected again before each click, since the previous one may have switched the
                // form, opened a section or removed a row, and old positions would then miss.
                for (const auto& item : screen_harness::state().items) centres.push_back(item.second.rect.GetCenter());
                if (centres.empty()) break;
                const ImVec2 at = centres[rng() % centres.size()];
                ASSERT_TRUE(f.click_at(at, page(m, f.theme(), quick), &why)) << seed << ": " << why;
                // A click may have opened the file picker. It is closed at once, with a path or as
                // cancelled, so both outcomes reach the page and the next click meets the page
                // again.
                if (screen_harness::shell().picker.open) builtin_picker_finish(screen_harness::shell(), rng() % 2 ? "/tmp/chosen.bin" : nullptr);
            }
        }
        // The whole launcher on the mods page, as the router draws it.
        launcher_model_set_view(m, 4);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(f.frame([&] { draw_ui(m, f.theme(), 1200.0f); }, &why)) << seed << ": " << why;
        // The entries are prefixes: "set_" gathers every setter, while the others pick out
        // installing, removing and selecting a version. The provider is new for each seed, so
        // nothing is counted twice.
        for (const char* op : {"set_", "install", "remove", "select"}) changes += p.calls_of(op).size();
    }
    // These two bounds guard against an empty success. If so many operations were missing that
    // pages stayed blank or clicks hit nothing, the loop above would pass without having tested
    // anything.
    EXPECT_GT(drawn, 40);
    EXPECT_GT(changes, 20u);
}

TEST_F(ModScreens, PackagesFormSearchesListsAndOffersVersions) {
    Provider p;
    fill(p);
    p.table.set_feature_option = nullptr; // no feature form: the packages form with switches
    auto m = model_for(&p);
    Frames f(1200, 800);
    std::string why;
    // The search ignores case and looks beyond the name: "KESTREL" occurs in the author of Free
    // Camera but not in its title.
    safe_copy(m->mod_search, sizeof m->mod_search, "KESTREL");
    ASSERT_TRUE(f.frame(page(m, f.theme()), &why)) << why;
    EXPECT_FALSE(f.shows("Installed packages")); // no form switch without features
    EXPECT_TRUE(f.shows("Free Camera\n1.0  [enabled]"));
    EXPECT_FALSE(f.shows("Widescreen"));
    EXPECT_TRUE(f.shows("Install .tmod"));
    // The version combo appears because two versions are listed. Further down the list is cut to
    // one and the combo must be gone.
    EXPECT_NE(f.item("mod_detail", "##mod_version"), nullptr);
    EXPECT_TRUE(f.shows("License: MIT"));

    safe_copy(m->mod_search, sizeof m->mod_search, "nothing at all");
    ASSERT_TRUE(f.frame(page(m, f.theme()), &why)) << why;
    EXPECT_TRUE(f.shows("No matching packages."));

    m->mod_search[0] = '\0';
    p.versions.resize(1); // one installed version: no combo
    ASSERT_TRUE(f.frame(page(m, f.theme()), &why)) << why;
    EXPECT_TRUE(f.shows("Widescreen\n1.0  [disabled]"));
    EXPECT_TRUE(f.shows("Needs an update."));
    EXPECT_EQ(f.item("mod_detail", "##mod_version"), nullptr);

    // Step buttons commit snapped values; a value that is not a number counts from the minimum.
    const struct {
        const char* value;
        const char* button;
        const char* committed;
    } steps[] = {{"40", "+", "45"}, {"100", "+", "100"}, {"junk", "+", "5"}, {"3", "-", "0"}};
    for (const auto& c : steps) {
        fake_mods::put(p.options[2].value, c.value);
        p.calls.clear();
        // The changed value has to be drawn once before the click, so that the button acts on the
        // new text and not on the one from the previous row.
        ASSERT_TRUE(f.frame(page(m, f.theme()), &why)) << why;
        ASSERT_TRUE(f.click_text(c.button, page(m, f.theme()), &why)) << why;
        EXPECT_EQ(p.calls_of("set_package_option"),
                  (std::vector<std::string>{std::string("set_package_option cam Speed ") + c.committed}))
            << c.value;
    }
}

TEST_F(ModScreens, FeaturesFormGroupsSortsAndDisablesAll) {
    Provider p;
    fill(p);
    p.reports.clear();
    auto m = model_for(&p);
    Frames f(1200, 800);
    std::string why;
    ASSERT_TRUE(f.frame(page(m, f.theme()), &why)) << why;
    // A reference to the harness's text and not a copy, so the positions below must be taken
    // before another frame is drawn.
    const std::string& log = f.log();
    // The empty group first, as "General", then the named groups in byte order.
    const std::size_t general = log.find("General\n"), camera = log.find("Camera\n"), video = log.find("Video\n");
    // Checked before the comparisons because npos is the largest value: a missing Video heading
    // would otherwise count as coming last and pass.
    ASSERT_NE(general, std::string::npos);
    ASSERT_NE(camera, std::string::npos);
    ASSERT_NE(video, std::string::npos);
    EXPECT_LT(general, camera);
    EXPECT_LT(camera, video);
    EXPECT_TRUE(f.shows("Wide Screen\nwide  1.0"));
    EXPECT_TRUE(f.shows("EXP"));
    EXPECT_FALSE(f.shows("Debug Overlay")); // hidden and off
    // The selected feature's details: its camera block and its files.
    EXPECT_TRUE(f.shows("Review Camera Bindings"));
    EXPECT_TRUE(f.shows("Base ROM"));
    EXPECT_TRUE(f.shows("Select Texture Pack Folder"));
    EXPECT_TRUE(f.shows("Open folder"));

    p.calls.clear();
    // An entry with arguments refuses just that one call, whereas a bare operation name, as in
    // kOps, refuses the operation whatever its arguments.
    p.refuse.insert("set_feature_enabled cam free 0");
    ASSERT_TRUE(f.click_text("Disable all", page(m, f.theme()), &why)) << why;
    EXPECT_EQ(p.calls_of("set_feature_enabled"), (std::vector<std::string>{"set_feature_enabled cam free 0"}));
    EXPECT_STREQ(m->mod_status, "The provider refused.");
    // The message is stored in mod_status by the click and looked for in a newly drawn frame.
    ASSERT_TRUE(f.frame(page(m, f.theme()), &why)) << why;
    EXPECT_TRUE(f.shows("The provider refused."));

    safe_copy(m->mod_search, sizeof m->mod_search, "nothing at all");
    ASSERT_TRUE(f.frame(page(m, f.theme()), &why)) << why;
    EXPECT_TRUE(f.shows("No matching features."));
    // The search text is still set, so this also shows that having no features at all takes
    // precedence over finding no match.
    p.features.clear();
    ASSERT_TRUE(f.frame(page(m, f.theme()), &why)) << why;
    EXPECT_TRUE(f.shows("No mod features installed."));
    EXPECT_TRUE(f.shows("Install or select a feature to configure it."));
}

TEST_F(ModScreens, LoadFailuresAreCountedAboveThePage) {
    Provider p;
    fill(p);
    p.table.validation_count = nullptr; // the reports stand for load failures only
    auto m = model_for(&p);
    Frames f(1200, 800);
    std::string why;
    ASSERT_TRUE(f.frame(page(m, f.theme()), &why)) << why;
    EXPECT_TRUE(f.shows("2 mod packages could not be loaded"));
    // One report is left to check the singular wording, and it is the one whose text and file name
    // are looked for after the click.
    p.reports.resize(1);
    ASSERT_TRUE(f.frame(page(m, f.theme()), &why)) << why;
    EXPECT_TRUE(f.shows("1 mod package could not be loaded"));
    ASSERT_TRUE(f.click_text("1 mod package could not be loaded", page(m, f.theme()), &why)) << why;
    // The click changes the header's state, and another frame is drawn so that the details beneath
    // it are in the log.
    ASSERT_TRUE(f.frame(page(m, f.theme()), &why)) << why;
    EXPECT_TRUE(f.shows("Manifest is broken."));
    EXPECT_TRUE(f.shows("pack.cfg"));
}

TEST_F(ModScreens, QuickModsToggleTheirFeaturesUnlessModsAreLocked) {
    Provider p;
    fill(p);
    auto m = model_for(&p);
    Frames f(600, 400);
    std::string why;
    ASSERT_TRUE(f.frame(page(m, f.theme(), true), &why)) << why;
    EXPECT_TRUE(f.shows("Free Look"));
    EXPECT_TRUE(f.shows("Wide Screen"));
    EXPECT_FALSE(f.shows("Texture Pack")); // not a quick mod
    ASSERT_TRUE(f.click_text("Wide Screen", page(m, f.theme(), true), &why)) << why;
    EXPECT_EQ(p.calls_of("set_feature_enabled"), (std::vector<std::string>{"set_feature_enabled wide ws 1"}));
    // With mods locked the entry is still drawn and can be clicked, since click_text has to
    // succeed, but no call may reach the provider.
    m->mods_locked = 1;
    p.calls.clear();
    ASSERT_TRUE(f.click_text("Free Look", page(m, f.theme(), true), &why)) << why;
    EXPECT_TRUE(p.calls_of("set_feature_enabled").empty());
}

TEST_F(ModScreens, TheLauncherReachesTheModsPageWhenTheDescriptorHasAProvider) {
    Frames f(1200, 800);
    std::string why;
    auto none = model_for(nullptr);
    // Without a provider the launcher must not show the word Mods anywhere, navigation included.
    ASSERT_TRUE(f.frame([&] { draw_ui(none, f.theme(), 1200.0f); }, &why)) << why;
    EXPECT_FALSE(f.shows("Mods"));

    Provider p;
    fill(p);
    auto m = model_for(&p);
    // The model keeps the address of the provider's table and no copy, so the provider has to stay
    // alive while the model is drawn.
    ASSERT_EQ(m->mod_provider, &p.table);
    auto ui = [&] { draw_ui(m, f.theme(), 1200.0f); };
    ASSERT_TRUE(f.frame(ui, &why)) << why;
    ASSERT_TRUE(f.click_text("Mods", ui, &why)) << why;
    EXPECT_EQ(m->view, 4);
    ASSERT_TRUE(f.frame(ui, &why)) << why;
    EXPECT_TRUE(f.shows("Features"));
    EXPECT_TRUE(f.shows("Installed packages"));
    EXPECT_TRUE(f.shows("Disable all"));
    ASSERT_TRUE(f.click_text("Installed packages", ui, &why)) << why;
    EXPECT_EQ(m->mod_page_form, 1);
    ASSERT_TRUE(f.frame(ui, &why)) << why;
    // The same package row as in the packages form test, but features exist here, so switching on
    // and off belongs to the features form and the row carries no state.
    EXPECT_TRUE(f.shows("Free Camera\n1.0")); // feature mode: no switch in the rows
    EXPECT_FALSE(f.shows("[enabled]"));
}

} // namespace
