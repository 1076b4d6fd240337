// The shell's parts that need no window: the panel registry, asset paths, Play's gating
// reasons, the dashboard layout and row eliding in a headless ImGui frame, and file picking:
// the built-in browser's filter, listing and finish, its start folder, the fallback when no
// desktop dialog can run, and folder URLs.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "launcher/model/launcher_settings.h"
#include "fixture.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/screens/launcher_screens.h"
#include "launcher/shell/launcher_screen_registry.h"
#include "launcher/shell/launcher_shell.h"
#include "support/testdata.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;

namespace {

// Tests the launcher shell by building a model for a made-up cartridge, changing a few of its
// fields and calling the shell's functions directly. Drawing code runs inside an ImGui context
// with no window or renderer behind it, and is judged by the ImGui windows it leaves. The file
// picking tests share a fixture in which the model points at one shell, whose picker state they
// read after each call. A pick request moves into that state when the browser opens, and finishing
// the browser hands the chosen path, or null, to the request's callback.
std::unique_ptr<LauncherModel> gba_model() {
    auto m = std::make_unique<LauncherModel>();
    QuarnLauncherCGame g = gba_game("shell-test-rom.cfg");
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    return m;
}

// Owns an ImGui context for the life of one test. The shell holds a pointer to the theme in the
// same object, so a Gui must not be copied or moved.
struct Gui {
    ImGuiContext* ctx;
    LauncherTheme theme;
    LauncherShell shell; // the run's, drawn with the theme above
    Gui(float w, float h) {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Stops ImGui from writing its layout file into the working folder and from reading an old
        // one that could change window sizes.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* px;
        int tw, th;
        // Asking for the pixels builds the font atlas, which a renderer would normally do and
        // which has to exist before the first frame and before text is measured. The pixels
        // themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
        launcher_theme_by_name(&theme, "gba");
        shell.th = &theme;
    }
    ~Gui() {
        ImGui::DestroyContext(ctx);
    }
    // Finds a child window drawn in the current frame. ImGui names a child after its parent, a
    // slash, its own name, an underscore and an id, so "dash_l" is looked up as "/dash_l_".
    // Windows that exist but were not drawn this time are passed over.
    ImGuiWindow* window(const char* name) const {
        const std::string child = std::string("/") + name + "_";
        for (ImGuiWindow* w : ctx->Windows)
            if (w->Active && std::strstr(w->Name, child.c_str())) return w;
        return nullptr;
    }
};

} // namespace

TEST(PanelRegistry, RowsAndComposition) {
    const char* const names[] = {"game", "controller", "identity", "save", "tpak", "video", "audio", "input", "system",
                                 "solar", "hotkeys", "controller_config"};
    const LauncherPanel* p = launcher_panels_all();
    for (const char* n : names) {
        // Stops the test at a table that ends too soon, because the next check and the next step
        // would otherwise run past its last row.
        ASSERT_NE(p->name, nullptr);
        EXPECT_STREQ(p->name, n);
        // The search returns the address of the row in the table itself, so pointers can be
        // compared.
        EXPECT_EQ(launcher_panel_find(n), p);
        ++p;
    }
    // A row with a null name closes the table, and walking it depends on that row.
    EXPECT_EQ(p->name, nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_find("nope"), nullptr);
    EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);

    auto m = gba_model();
    // The list holds a name that the registry does not know, so being listed and being registered
    // can be tested apart.
    const char* const list[] = {"game", "solar", "nope", nullptr};
    EXPECT_EQ(find_composed(list, "game", m.get()), launcher_panel_find("game"));
    EXPECT_EQ(find_composed(list, "solar", m.get()), nullptr) << "this game has no light sensor";
    // The same list and name now give a result, so whether a panel shows depends on the model's
    // present state and not only on the profile.
    m->solar_present = 1;
    EXPECT_EQ(find_composed(list, "solar", m.get()), launcher_panel_find("solar"));
    EXPECT_EQ(find_composed(list, "controller", m.get()), nullptr) << "not in the list";
    EXPECT_EQ(find_composed(list, "nope", m.get()), nullptr) << "not in the registry";
    EXPECT_EQ(find_composed(nullptr, "game", m.get()), nullptr);
    // This game's profile lists its pages' panels.
    ASSERT_NE(m->profile, nullptr);
    EXPECT_NE(find_composed(m->profile->dashboard_panels, "game", m.get()), nullptr);
    EXPECT_NE(find_composed(m->profile->controller_panels, "controller_config", m.get()), nullptr);
}

// Every view the model can be on is drawn by exactly one row; a view no row claims falls back
// to the dashboard; a header button always leads to a page.
TEST(ScreenRegistry, EachViewHasOneRowAndButtonsLeadToPages) {
    std::set<std::string> names;
    // One counter for each view from 0 to 9.
    int claims[10] = {};
    for (const LauncherScreen* s = launcher_screens(); s->name; ++s) {
        EXPECT_TRUE(names.insert(s->name).second) << "two rows named " << s->name;
        // Some rows carry a negative view because they are not pages. The bounds check keeps those
        // from counting outside the array.
        if (s->view >= 0 && s->view < 10) claims[s->view] += 1;
        // Holds in both directions: a page without a draw function fails, and so does a draw
        // function on a row that is no page.
        EXPECT_EQ(s->view >= 0, s->draw != nullptr) << s->name << ": a page, and only a page, draws";
        if (s->button) {
            EXPECT_GE(s->view, 0) << s->name << ": its button opens no page";
        }
    }
    for (int view = 0; view < 10; ++view) {
        // Zero would mean a view that nothing draws, and two would make the result depend on the
        // order of the rows.
        EXPECT_EQ(claims[view], 1) << "view " << view;
        const LauncherScreen* s = launcher_screen_for_view(view);
        ASSERT_NE(s, nullptr) << view;
        EXPECT_EQ(s->view, view);
    }
    // These are the values just below and just above the valid views and one far outside. View 0
    // is the dashboard.
    for (int32_t stray : {-1, 10, 1000}) {
        const LauncherScreen* s = launcher_screen_for_view(stray);
        ASSERT_NE(s, nullptr) << stray;
        EXPECT_EQ(s->view, 0) << stray;
        EXPECT_TRUE(s->buttons) << "the dashboard lists the pages' buttons";
    }
}

TEST(ShellChrome, AssetPaths) {
    // An empty name gives the base folder with its closing slash, which the relative cases below
    // build upon.
    const std::string base = asset("");
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.back(), '/');
    struct Case {
        const char* in;
        std::string want;
    };
    // A path counts as absolute if it starts with a slash, or with a letter, a colon and a
    // separator. "1:/x.tga" fails on the letter and "C:x.tga" on the separator, so both are placed
    // under the base. Backslashes become slashes either way.
    const Case cases[] = {
        {"/abs/x.tga", "/abs/x.tga"},
        {"C:/Games/x.tga", "C:/Games/x.tga"},
        {"c:\\Games\\x.tga", "c:/Games/x.tga"},
        {"assets\\img\\pad.tga", base + "assets/img/pad.tga"},
        {"1:/x.tga", base + "1:/x.tga"},
        {"C:x.tga", base + "C:x.tga"},
        {nullptr, base},
    };
    for (const Case& c : cases) EXPECT_EQ(asset(c.in), c.want) << (c.in ? c.in : "(null)");
}

TEST(ShellChrome, PlayNamesItsFirstUnmetCondition) {
    struct Case {
        const char* what;
        std::function<void(LauncherModel&)> set;
        const char* want;
        // Kind 1 is a condition that still stops Play, and kind 2 is a note shown when nothing
        // does.
        int kind;
    };
    const Case cases[] = {
        {"no ROM and a missing BIOS: the BIOS first",
         [](LauncherModel& m) {
             // Two conditions are broken at once here, the BIOS and the ROM, and the expected text
             // shows that the BIOS is named first.
             m.bios_uses = 1;
             m.bios_ok = 0;
             m.media_selected = 0;
         },
         "Select the BIOS first", 1},
        {"a BIOS the cartridge does not need, but that failed its check: the check's words, no OpenBIOS",
         [](LauncherModel& m) {
             // The cartridge can do without a BIOS, yet a chosen file that failed its check still
             // counts. The text therefore adds the words of the check after the usual request.
             m.bios_ok = 0;
             m.bios_not_needed = 1;
             std::snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "/b.bin");
             std::snprintf(m.bios_message, sizeof m.bios_message, "BIOS SHA-1 mismatch: got aa expected bb");
         },
         "Select a valid BIOS first: BIOS SHA-1 mismatch: got aa expected bb", 1},
        {"no media", [](LauncherModel& m) { m.media_selected = 0; }, "Select a valid ROM first", 1},
        {"media of unknown size", [](LauncherModel& m) { std::snprintf(m.media_size, sizeof m.media_size, "--"); },
         "Select a valid ROM first", 1},
        {"unverified media where the game lists digests", [](LauncherModel& m) { m.media_status = LAUNCHER_MEDIA_WRONG; },
         "Select a verified ROM first", 1},
        {"a running job", [](LauncherModel& m) { m.job_running = 1; }, "Wait for the current setup job to finish", 1},
        {"a status note",
         [](LauncherModel& m) { std::snprintf(m.media_note, sizeof m.media_note, "Checked."); }, "ROM verified\nChecked.", 2},
    };
    for (const Case& c : cases) {
        auto m = gba_model();
        // A verified cartridge and BIOS, then one condition broken.
        static const char* const digest[] = {"aa"};
        // The model is given a pointer to the digest list, which is static and so outlives it.
        // With a list present, the media must also be verified and not just selected.
        m->expected_sha1 = digest;
        m->expected_sha1_count = 1;
        m->media_selected = 1;
        m->media_status = LAUNCHER_MEDIA_VERIFIED;
        std::snprintf(m->media_size, sizeof m->media_size, "16 KB");
        m->bios_ok = 1;
        // Clears the note so that a case which sets none cannot end up with kind 2.
        m->media_note[0] = '\0';
        // Runs last, so that it breaks a model in which the other conditions are already met.
        c.set(*m);
        char text[256];
        EXPECT_EQ(play_unmet_reason(m.get(), text, sizeof text), c.kind) << c.what;
        EXPECT_STREQ(text, c.want) << c.what;
    }
}

// A BIOS that runs although it is not the expected one leaves Play allowed, and Play says so
// with the check's words; a verified BIOS or one that failed its check carry no such note.
TEST(ShellChrome, PlayCarriesTheBiosWarning) {
    const char* kWarning = "BIOS SHA-1 mismatch: got aa expected bb; runs with a warning";
    // A warning needs three things together: the BIOS passed, a notice is raised, and there are
    // words to show. Each of the last three rows lacks at least one of them.
    struct Case {
        const char* what;
        int ok, notice;
        const char* message;
        bool warns;
    } cases[] = {
        {"another image", 1, 1, kWarning, true},
        {"the expected image", 1, 0, "Game Boy Advance BIOS verified (16 KB).", false},
        {"a failed check", 0, 0, "BIOS size mismatch: expected 16384 bytes, got 8192", false},
        {"a notice without words", 1, 1, "", false},
    };
    for (const Case& c : cases) {
        auto m = gba_model();
        m->bios_uses = 1;
        m->bios_ok = uint8_t(c.ok);
        m->bios_notice = uint8_t(c.notice);
        std::snprintf(m->bios_message, sizeof m->bios_message, "%s", c.message);
        // Starts with old text to show that the function empties the buffer when it has nothing to
        // warn about.
        char text[256] = "stale";
        EXPECT_EQ(play_warning(m.get(), text, sizeof text), c.warns) << c.what;
        EXPECT_STREQ(text, c.warns ? kWarning : "") << c.what;
    }
}

TEST(ShellChrome, DashboardColumnsFromTheWidth) {
    struct Case {
        float width;
        bool two_columns;
    };
    // The two widths lie on either side of the switch: 820 is the first that gives two columns.
    for (const Case& c : {Case{819.0f, false}, Case{820.0f, true}}) {
        // A new context for each width, so that the column windows of one case cannot be found in
        // the other.
        Gui g(1100, 800);
        auto m = gba_model();
        // The model only points at the shell inside the Gui. It is declared after the Gui and so
        // is destroyed before it.
        m->shell = &g.shell;
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(1100, 800));
        ImGui::Begin("host");
        // The width is an argument of its own, so the layout is decided by it and not by the 1100
        // pixels of the host window.
        draw_dashboard(m.get(), &g.theme, c.width);
        ImGui::End();
        ImGui::Render();
        // With one column no child of this name is drawn, so the result is null and its size must
        // not be read.
        ImGuiWindow* left = g.window("dash_l");
        EXPECT_EQ(left != nullptr, c.two_columns) << c.width;
        if (left) {
            EXPECT_FLOAT_EQ(left->Size.x, 400.0f);
        }
        EXPECT_EQ(g.window("dash_r") != nullptr, c.two_columns) << c.width;
        // The visible height is recorded in the model in both layouts, and here it equals the host
        // window's height.
        EXPECT_FLOAT_EQ(m->screens.game_visible_h, 800.0f);
    }
}

TEST(ShellChrome, EliderKeepsWholeCharacters) {
    Gui g(800, 600);
    ImGui::NewFrame();
    // Widths are measured with the font in use, so the test does not depend on its metrics. A text
    // exactly as wide as the space counts as fitting, and the result is then its full length of 6.
    const float w = ImGui::CalcTextSize("abcdef").x;
    char buf[64];
    EXPECT_EQ(elide_left("abcdef", w, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "abcdef");
    // Characters are dropped from the front because the file name at the end matters most. The
    // ellipsis itself takes part of the width.
    elide_left("/some/long/path/file.gba", ImGui::CalcTextSize("\xE2\x80\xA6" "file.gba").x, buf, sizeof buf);
    EXPECT_STREQ(buf, "\xE2\x80\xA6" "file.gba");
    // Even when there is no room at all, the ellipsis is still written.
    elide_left("abcdef", 1.0f, buf, sizeof buf);
    EXPECT_STREQ(buf, "\xE2\x80\xA6");
    // A tail never starts inside a multi-byte character.
    elide_left("x\xC3\xA9\xC3\xA9\xC3\xA9", ImGui::CalcTextSize("\xE2\x80\xA6\xC3\xA9").x + 0.5f, buf, sizeof buf);
    // The ellipsis takes three bytes, so index 3 is where the tail begins. In UTF-8 a byte whose
    // top two bits are 10 continues a character: the first byte of é, C3, passes, while its
    // second, A9, would fail.
    EXPECT_NE(static_cast<unsigned char>(buf[3]) & 0xC0, 0x80u);
    // Closes the frame without rendering, since only measurements were needed.
    ImGui::EndFrame();
}

// Joins a model to a shell and remembers HOME, which a test below replaces. The settings snapshot
// is taken again before and after each test, so that changed variables do not reach the next one.
class Picking : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        m_ = gba_model();
        m_->shell = &shell_;
        home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        unsetenv("QUARN_APPIMAGE_PATH");
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
    }
    void TearDown() override {
        builtin_picker_finish(shell_, nullptr);
        setenv("HOME", home_.c_str(), 1);
        unsetenv("QUARN_APPIMAGE_PATH");
        unsetenv("TOLVANE_NO_DIALOG");
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        LauncherTempDir::TearDown();
    }
    void touch(const fs::path& p) { std::ofstream(p) << "x"; }
    // Declared before the model that points at it, so the model is destroyed first.
    LauncherShell shell_;
    std::unique_ptr<LauncherModel> m_;
    std::string home_;
};

TEST_F(Picking, PatternsMatchNamesWithoutRegardToCase) {
    struct Case {
        std::vector<std::string> patterns;
        const char* path;
        bool want;
    };
    // Only the file name is compared, not the folder. A star followed by text asks for that
    // ending, so "*.gba" needs the dot and refuses a file called "gba". A question mark has no
    // special meaning. An empty pattern, "*", "*.*" and an empty list let every name through.
    const Case cases[] = {
        {{}, "/a/anything", true},
        {{"*.gba"}, "/a/GAME.GBA", true},
        {{"*.GBA"}, "/a/game.gba", true},
        {{"*.gba"}, "/a/game.gbc", false},
        {{"*.gba"}, "/a/gba", false},
        {{"rom.bin"}, "/a/ROM.BIN", true},
        {{"rom.bin"}, "/a/xrom.bin", false},
        {{"*"}, "/a/x", true},
        {{"*.*"}, "/a/x", true},
        {{""}, "/a/x", true},
        {{"*.ips", "*.bps"}, "/a/p.BPS", true},
        {{"g?me.gba"}, "/a/game.gba", false},
    };
    for (const Case& c : cases) {
        PickRequest r;
        r.patterns = c.patterns;
        // The match uses the patterns of the browser now open, so it is opened anew for each case.
        // The request is moved away, which is why the loop builds another one each time.
        open_builtin_picker(shell_, nullptr, std::move(r));
        EXPECT_EQ(builtin_picker_matches(shell_, c.path), c.want) << c.path;
    }
}

TEST_F(Picking, ListingPutsFoldersFirstAndFilters) {
    fs::create_directories(dir / "Z");
    fs::create_directories(dir / "a_dir");
    // This file has no ending and must be missing from the filtered list.
    touch(dir / "b");
    touch(dir / "c.gba");
    touch(dir / "A.gba");
    // A link to a folder is listed as a folder. The link below has a fitting name but no target,
    // and is left out.
    fs::create_symlink(dir / "Z", dir / "link_to_dir");
    fs::create_symlink(dir / "gone", dir / "dangling.gba");
    PickRequest r;
    r.patterns = {"*.gba"};
    open_builtin_picker(shell_, nullptr, std::move(r));
    char message[256] = "";
    std::vector<std::string> names;
    for (const PickerEntry& e : builtin_picker_list(shell_, dir.string().c_str(), 0, message, sizeof message))
        names.push_back((e.folder ? "[" : "") + fs::path(e.path).filename().string());
    // Folders come first, and each group is sorted without regard to case. A plain byte order
    // would put "Z" ahead of "a_dir".
    EXPECT_EQ(names, (std::vector<std::string>{"[a_dir", "[link_to_dir", "[Z", "A.gba", "c.gba"}));
    EXPECT_STREQ(message, "");
    names.clear();
    // Mode 2 picks folders, so files are left out even when they fit the pattern.
    for (const PickerEntry& e : builtin_picker_list(shell_, dir.string().c_str(), 2, message, sizeof message))
        names.push_back(fs::path(e.path).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"a_dir", "link_to_dir", "Z"}));
    // A folder that cannot be read gives an empty list and a message, which tells it apart from a
    // folder with nothing in it.
    EXPECT_TRUE(builtin_picker_list(shell_, (dir / "nope").string().c_str(), 0, message, sizeof message).empty());
    EXPECT_STREQ(message, "Unable to open this folder.");
}

TEST_F(Picking, StartFolderPreselectionAndTitle) {
    fs::create_directories(dir / "roms");
    touch(dir / "roms" / "game.gba");
    fs::create_directories(dir / "app");
    // HOME points at a known folder, so that the last fallback gives a result that can be checked.
    setenv("HOME", (dir / "roms").string().c_str(), 1);
    tolvane::launcher_use_settings(tolvane::platform::read_settings());
    struct Case {
        const char* what;
        int mode;
        std::string start, appimage, media;
        std::string folder, name;
        const char* title;
    };
    const std::string roms = (dir / "roms").string(), file = (dir / "roms" / "game.gba").string();
    // The sources are tried in order: the start path, the model's media, the application image,
    // then HOME. A start path that does not exist is passed over, as the third case shows. The
    // preselected name is a full path, not just the file name. The titles are the defaults for
    // modes 0, 1 and 2, since the request sets none.
    const Case cases[] = {
        {"a start file opens its folder preselected", 0, file, "", "", roms, file, "Select file"},
        {"folders are not preselected", 2, file, "", "", roms, "", "Select folder"},
        {"a missing start falls back to the model's media", 1, (dir / "gone").string(), "", file, roms, file, "Save file"},
        {"then the application image's folder", 0, "", (dir / "app" / "x.AppImage").string(), "", (dir / "app").string(), "",
         "Select file"},
        {"then HOME", 0, "", "", "", roms, "", "Select file"},
    };
    for (const Case& c : cases) {
        auto m = gba_model();
        std::snprintf(m->media_path, sizeof m->media_path, "%s", c.media.c_str());
        if (c.appimage.empty()) unsetenv("QUARN_APPIMAGE_PATH");
        else setenv("QUARN_APPIMAGE_PATH", c.appimage.c_str(), 1);
        // The image path is read from the snapshot, so it must be renewed after each change of the
        // variable.
        tolvane::launcher_use_settings(tolvane::platform::read_settings());
        PickRequest r;
        r.mode = c.mode;
        r.start_path = c.start;
        open_builtin_picker(shell_, m.get(), std::move(r));
        EXPECT_TRUE(shell_.picker.open) << c.what;
        EXPECT_EQ(std::string(shell_.picker.folder), c.folder) << c.what;
        EXPECT_EQ(std::string(shell_.picker.name), c.name) << c.what;
        EXPECT_STREQ(shell_.picker.title, c.title) << c.what;
    }
}

TEST_F(Picking, FinishingClosesFirstAndCallsOnce) {
    int calls = 0;
    std::string got = "unset";
    PickRequest r;
    r.title = std::string(200, 't');
    // The callback refers to locals of this test, so it must be answered or dropped before they go
    // out of scope.
    r.on_done = [&](const char* path) {
        ++calls;
        got = path ? path : "(cancelled)";
        // Closing has to come first. If the browser closed after the callback, it would shut the
        // one that the callback has just opened.
        EXPECT_FALSE(shell_.picker.open) << "the browser closes before the callback";
        PickRequest again;
        again.title = "Next";
        open_builtin_picker(shell_, nullptr, std::move(again)); // the callback may open another one
    };
    open_builtin_picker(shell_, nullptr, std::move(r));
    // The title is cut to the space it has in the picker, which leaves 95 of its 200 characters.
    EXPECT_EQ(std::strlen(shell_.picker.title), 95u);
    builtin_picker_finish(shell_, "/x/y.gba");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, "/x/y.gba");
    // The browser is open again because of the request made inside the callback, and the new title
    // shows that the old state did not overwrite it.
    EXPECT_TRUE(shell_.picker.open);
    EXPECT_STREQ(shell_.picker.title, "Next");
    builtin_picker_finish(shell_, nullptr);
    EXPECT_EQ(calls, 1) << "the replacement had no callback";
    EXPECT_FALSE(shell_.picker.open);

    // Opening over an open browser drops the earlier callback unanswered.
    PickRequest first;
    first.on_done = [&](const char*) { ++calls; };
    open_builtin_picker(shell_, nullptr, std::move(first));
    // The second request has no callback, and the first one's is gone with its request. Finishing
    // therefore leaves the count at 1.
    open_builtin_picker(shell_, nullptr, PickRequest{});
    builtin_picker_finish(shell_, nullptr);
    EXPECT_EQ(calls, 1);
}

TEST_F(Picking, WithoutADesktopDialogTheBuiltInBrowserTakesOver) {
    setenv("TOLVANE_NO_DIALOG", "1", 1);
    tolvane::launcher_use_settings(tolvane::platform::read_settings());
    bool called = false;
    testing::internal::CaptureStderr();
    ui_pick_file(m_.get(), "Select ROM", {"*.gba"}, "GBA ROM", [&](const char*) { called = true; });
    const std::string err = testing::internal::GetCapturedStderr();
    // Nothing has been chosen yet, so the callback waits with the request in the built-in browser.
    EXPECT_FALSE(called);
    EXPECT_TRUE(shell_.picker.open);
    // The failure is recorded in the shell, next to the picker it opened.
    EXPECT_TRUE(shell_.native_picker_failed);
    EXPECT_STREQ(shell_.picker.title, "Select ROM");
    // Title, description and patterns of the original call carry over to the built-in browser.
    EXPECT_EQ(shell_.picker.description, "GBA ROM");
    EXPECT_EQ(shell_.picker.patterns, std::vector<std::string>{"*.gba"});
    EXPECT_NE(err.find("no desktop file picker could run; using the built-in browser"), std::string::npos) << err;
}

TEST_F(Picking, ADesktopHelperAnswersThroughTheCallback) {
    // A stand-in zenity that prints one path, or exits 1 as a cancelled dialog does.
    fs::create_directories(dir / "bin");
    const fs::path helper = dir / "bin" / "zenity";
    // The script looks for the cancel file on every run, so creating that file between two calls
    // is enough to change its answer.
    std::ofstream(helper) << "#!/bin/sh\nif [ -e \"" << (dir / "cancel").string() << "\" ]; then exit 1; fi\n"
                          << "echo " << (dir / "picked.gba").string() << "\n";
    fs::permissions(helper, fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* old_display = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the pointer that getenv returned. Afterwards the old
    // pointer serves only to tell whether the variable was set.
    const std::string saved_display = old_display ? old_display : "";
    setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    setenv("DISPLAY", ":99", 1);
    std::vector<std::string> answers;
    auto record = [&](const char* p) { answers.push_back(p ? p : "(cancelled)"); };
    ui_pick_file(m_.get(), nullptr, {"*.gba"}, nullptr, record);
    // The first pick has already been answered by now, so the file affects only the second.
    touch(dir / "cancel");
    ui_pick_file(m_.get(), nullptr, {"*.gba"}, nullptr, record);
    setenv("PATH", old_path.c_str(), 1);
    if (old_display) setenv("DISPLAY", saved_display.c_str(), 1);
    else unsetenv("DISPLAY");
    // The line break that echo adds is not part of the path. A cancelled dialog is reported to the
    // callback as null and counts as an answer, which is why the built-in browser stays closed.
    EXPECT_EQ(answers, (std::vector<std::string>{(dir / "picked.gba").string(), "(cancelled)"}));
    EXPECT_FALSE(shell_.picker.open);
}

TEST(FolderUrls, PathsBecomeFileUrls) {
    struct Case {
        const char* path;
        const char* want;
    };
    // Backslashes become slashes, and "." and ".." are resolved, so "/a/./b/../c" gives "/a/c". A
    // leading double slash turns the next part into the host. Other characters are escaped byte by
    // byte, so é becomes %C3%A9. The colon of a drive letter is kept, while the one in "rel:x" is
    // written as %3A.
    const Case cases[] = {
        {"/home/u/mods", "file:///home/u/mods"},
        {"C:\\Games\\My ROMs", "file:///C:/Games/My%20ROMs"},
        {"C:/Games/My ROMs", "file:///C:/Games/My%20ROMs"},
        {"\\\\server\\share\\d", "file://server/share/d"},
        {"//server/share/d", "file://server/share/d"},
        {"/a/#x/\xC3\xA9", "file:///a/%23x/%C3%A9"},
        {"/a/./b/../c", "file:///a/c"},
        {"rel:x", "file:///rel%3Ax"},
        {"", "file:///"},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_directory_path_url(c.path), c.want) << c.path;

    std::string url, error;
    EXPECT_FALSE(launcher_directory_url("", &url, &error));
    EXPECT_EQ(error, "No folder selected.");
    const fs::path tmp = fs::temp_directory_path();
    EXPECT_TRUE(launcher_directory_url(tmp.string().c_str(), &url, &error));
    // The checked form adds only the test that the folder exists. The address itself comes from
    // the same conversion as above, applied to the absolute path.
    EXPECT_EQ(url, launcher_directory_path_url(fs::absolute(tmp).string()));
    // The process number keeps test runs that share the temporary folder from using the same file.
    const fs::path file = tmp / ("tolvane-url-" + std::to_string(::getpid()));
    std::ofstream(file) << "x";
    // A plain file is refused with the same words as a missing folder.
    EXPECT_FALSE(launcher_directory_url(file.string().c_str(), &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    // The address from the successful call above is cleared, so a caller that overlooks the result
    // does not open the previous folder.
    EXPECT_EQ(url, "");
    EXPECT_FALSE(launcher_directory_url((tmp / "no-such-folder-here").string().c_str(), &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    fs::remove(file);
}
