// The shared launcher as a player meets it: the program started with --classic-launcher on a
// private X server, its window measured, clicked and typed into, its screen captured.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "launcher/model/launcher_settings.h"
#include "fixture.h"
#include "platform/platform.h"
#include "support/testdata.h"
#include "support/x11_session.h"

#include "support/reference_image.h"

using namespace tolvane::launcher;

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using x11_test::Screenshot;

namespace {

// Colours of the launcher's Game Boy Advance theme, as ImGui rounds them to bytes.
constexpr uint32_t kControl = 0x1E1C33; // buttons and frames
constexpr uint32_t kAccent = 0x766DF1;  // the top of the Play button's gradient
constexpr uint32_t kOk = 0x46E39B;      // the tick of a verified item

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program, started from a folder of its own (a link to the built program, so its settings
// files land there) with the given environment, output going to files.
class Program {
public:
    Program(const fs::path& dir, const fs::path& cwd, std::vector<std::string> args,
            const std::map<std::string, std::string>& env)
        : out_(dir / "stdout.txt"), err_(dir / "stderr.txt") {
        const std::string exe = (dir / "GelvoBimBamQuarn").string();
        std::error_code ec;
        fs::remove(out_, ec); // an earlier run's output must not be read as this one's
        fs::remove(err_, ec);
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            tolvane::launcher_use_settings(tolvane::platform::read_settings());
            if (!std::freopen(out_.c_str(), "w", stdout) || !std::freopen(err_.c_str(), "w", stderr)) _exit(126);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code, or -1 when it does not end in time (it is then killed).
    int wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                done_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        stop();
        return -1;
    }
    void stop() {
        if (done_) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        done_ = true;
    }
    bool await_output(const std::string& text, bool on_stdout, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (slurp(on_stdout ? out_ : err_).find(text) != std::string::npos) return true;
            int status = 0;
            if (!done_ && waitpid(pid_, &status, WNOHANG) == pid_) done_ = true;
            if (done_) return slurp(on_stdout ? out_ : err_).find(text) != std::string::npos;
            std::this_thread::sleep_for(30ms);
        }
        return false;
    }
    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }

private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    bool done_ = false;
};

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int count = 0;
    bool empty() const { return count == 0; }
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};

// Runs of rows holding the colour (within the tolerance) inside a region, top to bottom, each
// with its bounds.
std::vector<Box> colour_bands(const Screenshot& s, uint32_t colour, int rx0, int ry0, int rx1, int ry1,
                              int tolerance = 0) {
    std::vector<Box> bands;
    Box cur;
    int last_row = -10;
    for (int y = std::max(0, ry0); y < std::min(s.h, ry1); ++y) {
        bool any = false;
        for (int x = std::max(0, rx0); x < std::min(s.w, rx1); ++x) {
            if (!s.near(x, y, colour, tolerance)) continue;
            any = true;
            if (y > last_row + 1 && !cur.empty()) {
                bands.push_back(cur);
                cur = Box{};
            }
            cur.x0 = std::min(cur.x0, x);
            cur.x1 = std::max(cur.x1, x);
            cur.y0 = std::min(cur.y0, y);
            cur.y1 = std::max(cur.y1, y);
            cur.count++;
        }
        if (any) last_row = y;
    }
    if (!cur.empty()) bands.push_back(cur);
    return bands;
}

// The rectangle of the window whose title ends in the given text, from the X server's tree.
bool find_window(const std::string& display, const std::string& title_end, int* x, int* y, int* w, int* h,
                 std::string* id = nullptr) {
    const auto r = tolvane::platform::spawn_process({"xwininfo", "-display", display, "-root", "-tree"}, 10000, true);
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(title_end + "\"") == std::string::npos) continue;
        const std::size_t g = line.find(")  ");
        if (g == std::string::npos) continue;
        int gw, gh, gx, gy;
        if (std::sscanf(line.c_str() + g + 3, "%dx%d+%d+%d", &gw, &gh, &gx, &gy) == 4 && gw > 100) {
            *x = gx, *y = gy, *w = gw, *h = gh;
            if (id) std::istringstream(line) >> *id;
            return true;
        }
    }
    return false;
}

bool launcher_window(const std::string& display, int* x, int* y, int* w, int* h) {
    return find_window(display, "Launcher", x, y, w, h);
}

const Box& widest(const std::vector<Box>& bands) {
    return *std::max_element(bands.begin(), bands.end(), [](const Box& a, const Box& b) { return a.count < b.count; });
}

class LauncherWindow : public LauncherTempDir {
protected:
    void SetUp() override {
        LauncherTempDir::SetUp();
        x = std::make_unique<x11_test::XServer>(1600, 1200);
        if (!x->ready()) GTEST_SKIP() << x->why();
        // A hard link, not a symbolic one: the program finds its own folder through the link,
        // so what other tests leave beside the built program (rom.cfg, bios.cfg) is not read.
        std::error_code ec;
        fs::create_hard_link(tolvane_test::program_path(), dir / "GelvoBimBamQuarn", ec);
        if (ec) fs::copy_file(tolvane_test::program_path(), dir / "GelvoBimBamQuarn");
        // The game's TOML file beside the program names the BIOS and the cartridge identity,
        // not the cartridge itself: that is picked in the launcher.
        fs::create_directories(dir / "variants" / "gelvo_bimbam");
        std::ofstream(dir / "variants" / "gelvo_bimbam" / "game.toml")
            << "[bios]\npath = \"" << tolvane_test::project_bios().string()
            << "\"\nsha1 = \"cb57e706a2e98220efc532b9dfd6ea16264a173c\"\n[rom]\nsha1 = \""
               "231db9c7370c36d218c6b4e117fc819580a12917\"\n";
        env = {{"DISPLAY", x->name()},       {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
               {"LNG_BOOT_TIMING", "1"},     {"TOLVANE_NO_DIALOG", "1"}, {"QUARN_UI_THEME", ""},
               {"TOLVANE_NO_LAUNCHER", ""},  {"LNG_SMOKE_FRAMES", ""},
               // A game started from the launcher records its replay here, not in the user's folder;
               // the settings files go to the per-user folder below.
               {"XDG_STATE_HOME", (dir / "state").string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}};
    }
    // The per-user settings folder the program writes its files to.
    fs::path settings() const { return dir / "config" / "GelvoBimBamQuarn"; }
    // The demo cartridge as a player keeps it: the image, a BIOS (in a folder whose long name
    // keeps the temporary folder out of the elided path on screen), the battery save of an
    // earlier session, and the TOML file naming them with the cartridge's SHA-1 (or a wrong one).
    fs::path demo_toml(bool wrong_sha1 = false, const std::string& rom_name = "demo.gba") {
        const fs::path d = dir / "a-folder-name-long-enough-to-fill-the-row-of-the-system-panel";
        fs::create_directories(d);
        fs::copy_file(tolvane_test::cartridge("demo"), d / rom_name, fs::copy_options::overwrite_existing);
        fs::copy_file(tolvane_test::project_bios(), d / "gba_bios.bin", fs::copy_options::overwrite_existing);
        std::ofstream(d / "demo.sav", std::ios::binary) << std::string(32768, '\x5A');
        const std::string sha = wrong_sha1 ? std::string(40, '0') : "231db9c7370c36d218c6b4e117fc819580a12917";
        std::ofstream(d / "game.toml") << "[bios]\npath = \"gba_bios.bin\"\nsha1 = \"cb57e706a2e98220efc532b9dfd6ea16264a173c\"\n"
                                          "[rom]\npath = \""
                                       << rom_name << "\"\nsha1 = \""
                                       << sha << "\"\n[save]\npath = \"demo.sav\"\ntype = \"sram\"\n";
        return d / "game.toml";
    }
    // The launcher window's picture, written to the shots folder (kept for a person to look at).
    ::testing::AssertionResult window_matches(const char* name) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        if (!launcher_window(x->name(), &wx, &wy, &ww, &wh)) return ::testing::AssertionFailure() << "no launcher window";
        Screenshot shot;
        std::string why;
        if (!x11_test::screenshot(x->name(), dir / "shot.xwd", &shot, &why)) return ::testing::AssertionFailure() << why;
        const fs::path png = fs::temp_directory_path() / "tolvane-launcher-shots" / name;
        fs::create_directories(png.parent_path());
        x11_test::write_png(png, reference_image::crop(shot, wx, wy, ww, wh));
        return reference_image::matches_reference(png, std::string("launcher/reference/") + name);
    }
    std::unique_ptr<x11_test::XServer> x;
    std::map<std::string, std::string> env;
};

} // namespace

TEST_F(LauncherWindow, SmokeFramesDrawThenCloseAsAQuitAndTheSizeIsRemembered) {
    env["LNG_SMOKE_FRAMES"] = "3";
    Program p(dir, dir, {"--classic-launcher"}, env);
    ASSERT_EQ(p.wait(30s), 0) << p.err();
    const std::string err = p.err();
    EXPECT_NE(err.find("zui:first_swap"), std::string::npos) << err;
    EXPECT_NE(err.find("zui:backend_closed"), std::string::npos) << err;
    EXPECT_EQ(p.out().find("rom_loaded"), std::string::npos) << "a closed launcher is a quit: the game does not run";
    EXPECT_EQ(slurp(settings() / "launcher-window.ini"),
              "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
    EXPECT_FALSE(fs::exists(settings() / "config.ini")) << "quitting saves nothing";
    EXPECT_FALSE(fs::exists(dir / "launcher-window.ini")) << "nothing beside the program";
}

TEST_F(LauncherWindow, WindowSizesFromTheFileTheDisplayAndTheForcedScale) {
    struct Case {
        const char* what;
        std::string file; // launcher-window.ini before the run, "" for none
        std::map<std::string, std::string> env;
        int window_w, window_h;   // on the X server
        int logical_w, logical_h; // written back
    };
    const Case cases[] = {
        {"the remembered size", "logical_width=900\nlogical_height=700 \n", {}, 900, 700, 900, 700},
        {"one invalid value resets both", "logical_width=1500\nlogical_height=150\n", {}, 1100, 880, 1100, 880},
        {"a unit after the number is invalid", "logical_width=1500px\nlogical_height=900\n", {}, 1100, 880, 1100, 880},
        {"a small usable area caps the window", "", {{"LNG_FORCE_USABLE_BOUNDS", "1366x728"}}, 1100, 696, 1100, 696},
        {"a forced scale doubles the window, not the logical size", "",
         {{"LNG_FORCE_SCALE", "2"}, {"LNG_FORCE_USABLE_BOUNDS", "3000x2000"}}, 2200, 1760, 1100, 880},
    };
    for (const Case& c : cases) {
        fs::create_directories(settings());
        fs::remove(settings() / "launcher-window.ini");
        if (!c.file.empty()) std::ofstream(settings() / "launcher-window.ini") << c.file;
        std::map<std::string, std::string> e = env;
        // Two thirds of a second after the first frame: time enough to look the window up.
        e["LNG_SMOKE_FRAMES"] = "40";
        for (const auto& [k, v] : c.env) e[k] = v;
        Program p(dir, dir, {"--classic-launcher"}, e);
        ASSERT_TRUE(p.await_output("zui:first_swap", false, 30s)) << c.what << "\n" << p.err();
        int wx = 0, wy = 0, ww = 0, wh = 0;
        EXPECT_TRUE(launcher_window(x->name(), &wx, &wy, &ww, &wh)) << c.what;
        EXPECT_EQ(ww, c.window_w) << c.what;
        EXPECT_EQ(wh, c.window_h) << c.what;
        ASSERT_EQ(p.wait(30s), 0) << c.what;
        EXPECT_EQ(slurp(settings() / "launcher-window.ini"), "# Launcher dimensions in logical UI units.\nlogical_width=" +
                                                          std::to_string(c.logical_w) + "\nlogical_height=" +
                                                          std::to_string(c.logical_h) + "\n")
            << c.what;
    }
}

// Pick the demo cartridge with the built-in browser (no desktop dialog helper here), see it
// verified on the dashboard, press Play and watch the game start with it.
TEST_F(LauncherWindow, PickingTheDemoCartridgeAndPlayingStartsTheGame) {
    x11_test::XInput input(x->name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    const fs::path cart = dir / "cart";
    fs::create_directories(cart);
    fs::create_symlink(tolvane_test::cartridge("demo"), cart / "demo.gba");
    Program p(dir, cart, {"--classic-launcher"}, env);
    ASSERT_TRUE(p.await_output("zui:first_swap", false, 30s)) << p.err();
    std::this_thread::sleep_for(400ms);
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(launcher_window(x->name(), &wx, &wy, &ww, &wh));
    Screenshot shot;
    std::string why;
    auto capture = [&] {
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(x11_test::screenshot(x->name(), dir / "shot.xwd", &shot, &why)) << why;
    };

    // The cartridge's Browse button: the first button in the left column below the header.
    capture();
    const std::vector<Box> left = colour_bands(shot, kControl, wx, wy + 150, wx + ww * 2 / 5, wy + wh - 150);
    ASSERT_GE(left.size(), 1u) << "no button in the game panel";
    input.click(left[0].cx(), left[0].cy());

    // The browser opens with the name field focused; the program runs in the cartridge's folder.
    capture();
    ASSERT_NE(p.err().find("no desktop file picker could run; using the built-in browser"), std::string::npos) << p.err();
    input.type("demo.gba");
    capture();
    // Behind the modal everything is dimmed, so exact button colours lie inside it only; its
    // last row holds "Use selected file" and "Cancel", the first of them further left.
    const std::vector<Box> modal = colour_bands(shot, kControl, wx, wy, wx + ww, wy + wh);
    ASSERT_GE(modal.size(), 3u);
    const Box& last = modal.back();
    input.click(last.x0 + 60, last.cy());

    // The dashboard now shows the verified cartridge and an enabled Play button.
    capture();
    const fs::path png = fs::temp_directory_path() / "tolvane-launcher-dashboard.png";
    EXPECT_TRUE(x11_test::write_png(png, shot));
    std::cout << "dashboard screenshot: " << png << "\n";
    const std::vector<Box> ticks = colour_bands(shot, kOk, wx, wy + 100, wx + ww / 2, wy + wh * 3 / 4);
    ASSERT_GE(ticks.size(), 1u) << "the cartridge carries the verified tick";
    const std::vector<Box> play = colour_bands(shot, kAccent, wx + ww / 2, wy + wh - 120, wx + ww, wy + wh, 10);
    ASSERT_FALSE(play.empty()) << "Play is drawn enabled";
    const Box& button = widest(play);
    EXPECT_GE(button.x1 - button.x0, 150) << "the button is 210 wide";

    // The game's own window opens only after the session found the cartridge and checked its
    // digest against the TOML file's; then it shows the demo's picture, not a black screen.
    input.click(button.cx(), button.cy() + 10);
    ASSERT_TRUE(p.await_output("host_window: render surface logical=240x160", false, 30s)) << p.out() << "\n" << p.err();
    EXPECT_EQ(p.err().find("SHA-1 mismatch"), std::string::npos);
    std::this_thread::sleep_for(1s);
    int gx = 0, gy = 0, gw = 0, gh = 0;
    ASSERT_TRUE(find_window(x->name(), "(Japan)", &gx, &gy, &gw, &gh));
    capture();
    int lit = 0;
    for (int yy = gy; yy < gy + gh; yy += 4)
        for (int xx = gx; xx < gx + gw; xx += 4) lit += shot.at(xx, yy)[0] + shot.at(xx, yy)[1] + shot.at(xx, yy)[2] > 60;
    EXPECT_GT(lit, (gw / 4) * (gh / 4) / 2) << "the game window shows a picture";
    p.stop();
    std::string remembered = slurp(settings() / "rom.cfg");
    ASSERT_FALSE(remembered.empty());
    remembered.pop_back(); // the line feed
    EXPECT_EQ(fs::canonical(cart / remembered), fs::canonical(cart / "demo.gba")) << remembered;
    const std::string ini = slurp(settings() / "config.ini");
    EXPECT_NE(ini.find("[Launcher]\nscale = 3\n"), std::string::npos) << ini;
    EXPECT_EQ(slurp(settings() / "bios.cfg"), fs::weakly_canonical(tolvane_test::project_bios()).string() + "\n");
}

// Every page of this game's launcher through the script switch: the dashboard without and with
// the demo cartridge, the settings page at its default size, stacked at 600x700 and in two
// columns at 1400x900 (with the 8 hotkeys of this console), the controller page; each shot is
// compared with its reference. A button and a hotkey bound by capture land in their files.
TEST_F(LauncherWindow, ScriptedPagesMatchTheirReferencesAndCapturesWriteTheFiles) {
    // The BIOS path is shown elided from the left; a deep folder keeps the temporary folder's
    // name out of the pictures.
    const fs::path bios = dir / "a-folder-name-long-enough-to-fill-the-row-of-the-system-panel" / "gba_bios.bin";
    fs::create_directories(bios.parent_path());
    fs::copy_file(tolvane_test::project_bios(), bios);
    std::ofstream(dir / "variants" / "gelvo_bimbam" / "game.toml")
        << "[bios]\npath = \"" << bios.string() << "\"\nsha1 = \"cb57e706a2e98220efc532b9dfd6ea16264a173c\"\n[rom]\nsha1 = \""
           "231db9c7370c36d218c6b4e117fc819580a12917\"\n";
    const fs::path shots = dir / "shots";
    fs::create_directories(shots);
    auto shot = [&](const char* name) { return "shot:" + (shots / name).string() + ";"; };

    env["LNG_SCRIPT"] = "wait:4;" + shot("dashboard-no-rom.png") + "view:settings;wait:3;" + shot("settings.png") +
                        "size:600x700;wait:4;" + shot("settings-600x700.png") + "size:1400x900;wait:4;" +
                        shot("settings-1400x900.png") + "size:1100x880;view:controller;wait:4;" + shot("controller.png") +
                        "capbtn:0;key:Q;wait:2;caphk:2;key:F5;wait:2;quit";
    {
        Program p(dir, dir, {"--classic-launcher"}, env);
        ASSERT_EQ(p.wait(60s), 0) << p.err();
        EXPECT_NE(p.err().find("[dbg] script: 22 commands"), std::string::npos) << p.err();
        EXPECT_EQ(p.out().find("rom_loaded"), std::string::npos) << "the script quits the launcher";
    }
    for (const char* name : {"dashboard-no-rom.png", "settings.png", "settings-600x700.png", "settings-1400x900.png",
                             "controller.png"})
        EXPECT_TRUE(reference_image::matches_reference(shots / name, std::string("launcher/reference/") + name));
    const std::string binds = slurp(settings() / "keybinds.ini");
    const std::size_t player1 = binds.find("[player1]"), player2 = binds.find("[player2]");
    ASSERT_NE(player1, std::string::npos) << binds;
    const std::size_t up = binds.find("\nup      = Q\n", player1);
    EXPECT_TRUE(up != std::string::npos && up < player2) << "Up of player 1 became Q:\n" << binds;
    const std::string config = slurp(settings() / "config.ini");
    EXPECT_NE(config.find("[KeyMap]\nPause = F5\n"), std::string::npos) << config;

    // A copy of its own, so the save row does not depend on a save other runs left beside the
    // built cartridge.
    fs::create_directories(dir / "demo");
    fs::copy_file(tolvane_test::cartridge("demo"), dir / "demo" / "demo.gba");
    std::ofstream(settings() / "rom.cfg") << (dir / "demo" / "demo.gba").string() << "\n";
    env["LNG_SCRIPT"] = "wait:4;" + shot("dashboard-demo.png") + "quit";
    {
        Program p(dir, dir, {"--classic-launcher"}, env);
        ASSERT_EQ(p.wait(60s), 0) << p.err();
    }
    EXPECT_TRUE(reference_image::matches_reference(shots / "dashboard-demo.png", "launcher/reference/dashboard-demo.png"));
}

// The launcher started with the demo's TOML file as a player would: the window's name is valid
// UTF-8, the dashboard says the cartridge is verified and shows the save of the earlier session,
// and the keyboard alone reaches the settings page and then PLAY (Tab never gets stuck), which
// starts the demo.
TEST_F(LauncherWindow, DemoTomlIsVerifiedWithItsSaveAndTheKeyboardReachesPlay) {
    x11_test::XInput input(x->name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    const fs::path toml = demo_toml();
    Program p(dir, dir, {"--classic-launcher", toml.string()}, env);
    ASSERT_TRUE(p.await_output("zui:first_swap", false, 30s)) << p.err();
    std::this_thread::sleep_for(600ms);
    int wx = 0, wy = 0, ww = 0, wh = 0;
    std::string id;
    ASSERT_TRUE(find_window(x->name(), "Launcher", &wx, &wy, &ww, &wh, &id));
    EXPECT_EQ(x11_test::window_utf8_name(x->name(), id), "Gelvo BimBam Harrowmark: Vostrelle (Japan) \xE2\x80\x94 Launcher");
    input.move(wx + 4, wy + 4); // a corner with nothing under the pointer
    EXPECT_TRUE(window_matches("demo-toml-dashboard.png"));

    input.tap(x11_test::kUp); // from PLAY up to Settings
    input.tap(x11_test::kReturn);
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(window_matches("demo-toml-settings.png"));
    for (int i = 0; i < 3; ++i) input.tap(x11_test::kTab);
    input.tap(x11_test::kReturn);
    ASSERT_TRUE(p.await_output("host_window: render surface logical=240x160", false, 30s)) << p.out() << "\n" << p.err();
    p.stop();
    EXPECT_EQ(slurp(settings() / "rom.cfg"), (toml.parent_path() / "demo.gba").string() + "\n");
}

// A virtual game controller (through SDL, as a real one) reaches the settings page and PLAY.
TEST_F(LauncherWindow, AVirtualGamepadReachesPlay) {
    const fs::path toml = demo_toml();
    const fs::path shot = dir / "pad-settings.png";
    env["LNG_SCRIPT"] = "wait:10;vpad;wait:10;vpad:dpup;wait:10;vpad:a;wait:15;shot:" + shot.string() +
                        ";vpad:dpdown;wait:10;vpad:a;wait:600";
    Program p(dir, dir, {"--classic-launcher", toml.string()}, env);
    ASSERT_TRUE(p.await_output("host_window: render surface logical=240x160", false, 60s)) << p.out() << "\n" << p.err();
    p.stop();
    EXPECT_EQ(p.err().find("[dbg] unknown"), std::string::npos) << p.err();
    EXPECT_TRUE(reference_image::matches_reference(shot, "launcher/reference/pad-settings.png"));
}

// A cartridge whose SHA-1 is not the TOML file's: the dashboard names both digests, PLAY stays
// disabled, and pressing it keeps the launcher open instead of starting a session that fails.
TEST_F(LauncherWindow, AWrongSha1KeepsTheLauncherOpenNamingBothDigests) {
    x11_test::XInput input(x->name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    Program p(dir, dir, {"--classic-launcher", demo_toml(true).string()}, env);
    ASSERT_TRUE(p.await_output("zui:first_swap", false, 30s)) << p.err();
    std::this_thread::sleep_for(600ms);
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(launcher_window(x->name(), &wx, &wy, &ww, &wh));
    input.move(wx + 4, wy + 4);
    EXPECT_TRUE(window_matches("wrong-sha1-dashboard.png"));
    input.tap(x11_test::kReturn);
    EXPECT_EQ(p.wait(2s), -1) << "the launcher is still open";
    EXPECT_EQ(p.err().find("host_window: render surface"), std::string::npos) << p.err();
}

// A BIOS of the right size that is not the TOML file's runs as the session runs it, with a
// warning: the System panel gives the verdict with both digests, PLAY stays allowed and says
// the same when the pointer rests on it, and the game it starts prints the warning too.
TEST_F(LauncherWindow, AnotherBiosRunsWithTheSessionsWarning) {
    x11_test::XInput input(x->name());
    ASSERT_TRUE(input.ready()) << "XTest is not usable";
    const fs::path toml = demo_toml();
    const fs::path bios = toml.parent_path() / "gba_bios.bin";
    std::string image = slurp(bios);
    image.back() = char(image.back() ^ 0xFF);
    std::ofstream(bios, std::ios::binary) << image;
    Program p(dir, dir, {"--classic-launcher", toml.string()}, env);
    ASSERT_TRUE(p.await_output("zui:first_swap", false, 30s)) << p.err();
    std::this_thread::sleep_for(600ms);
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(launcher_window(x->name(), &wx, &wy, &ww, &wh));
    input.move(wx + ww - 130, wy + wh - 62); // on PLAY, at the footer's right end
    std::this_thread::sleep_for(1200ms);     // the tooltip's delay
    EXPECT_TRUE(window_matches("other-bios-dashboard.png"));
    input.move(wx + 4, wy + 4);
    input.tap(x11_test::kUp); // from PLAY up to Settings
    input.tap(x11_test::kReturn);
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(window_matches("other-bios-settings.png"));
    for (int i = 0; i < 3; ++i) input.tap(x11_test::kTab);
    input.tap(x11_test::kReturn);
    ASSERT_TRUE(p.await_output("host_window: render surface logical=240x160", false, 30s)) << p.out() << "\n" << p.err();
    p.stop();
    EXPECT_NE(p.err().find("[tolvane:runtime] warning: GBA BIOS hash mismatch:\n  SHA-1 got "), std::string::npos) << p.err();
}

// The settings page's display and audio choices, changed and then the launcher closed: they are
// in config.ini, the next launcher shows them, and a game started from it gets them.
TEST_F(LauncherWindow, DisplayAndAudioChoicesHoldAcrossARestart) {
    const fs::path toml = demo_toml();
    // Linear filtering on, volume one step down, window scale 4x from its list.
    env["LNG_SCRIPT"] = "wait:5;view:settings;wait:5;click:493,293;wait:3;click:905,209;wait:3;click:435,167;wait:5;"
                        "click:400,295;wait:5;quit";
    {
        Program p(dir, dir, {"--classic-launcher", toml.string()}, env);
        ASSERT_EQ(p.wait(60s), 0) << p.err();
        EXPECT_EQ(p.out().find("rom_loaded"), std::string::npos) << "closed: no game";
    }
    const std::string ini = slurp(settings() / "config.ini");
    EXPECT_NE(ini.find("[Launcher]\nscale = 4\nfullscreen = 0\nlinear_filter = 1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\nvolume = 95\n"), std::string::npos) << ini;

    const fs::path shot = dir / "settings-kept.png";
    env["LNG_SCRIPT"] = "wait:5;view:settings;wait:5;shot:" + shot.string() + ";view:dashboard;wait:3;key:Tab;wait:3;key:Return;wait:600";
    Program p(dir, dir, {"--classic-launcher", toml.string()}, env);
    ASSERT_TRUE(p.await_output("host_window: render surface logical=240x160", false, 60s)) << p.out() << "\n" << p.err();
    std::this_thread::sleep_for(500ms);
    int gx = 0, gy = 0, gw = 0, gh = 0;
    ASSERT_TRUE(find_window(x->name(), "(Japan)", &gx, &gy, &gw, &gh));
    EXPECT_EQ(gw, 960) << "the game's window at the kept scale 4";
    p.stop();
    EXPECT_TRUE(reference_image::matches_reference(shot, "launcher/reference/settings-kept.png"));
}

// Characters beyond ASCII draw as glyphs, never as "?": a cartridge file name holding an emoji
// shows it as a colour sprite on the dashboard, and the elided BIOS path on the settings page
// starts with the ellipsis.
TEST_F(LauncherWindow, AnEmojiAndTheEllipsisDrawAsGlyphs) {
    const fs::path toml = demo_toml(false, "demo \xF0\x9F\x98\x80.gba");
    const fs::path dash = dir / "emoji-dashboard.png", set = dir / "ellipsis-settings.png";
    env["LNG_SCRIPT"] = "wait:5;shot:" + dash.string() + ";view:settings;wait:5;shot:" + set.string() + ";quit";
    Program p(dir, dir, {"--classic-launcher", toml.string()}, env);
    ASSERT_EQ(p.wait(60s), 0) << p.err();
    EXPECT_TRUE(reference_image::matches_reference(dash, "launcher/reference/emoji-dashboard.png"));
    EXPECT_TRUE(reference_image::matches_reference(set, "launcher/reference/ellipsis-settings.png"));
    // The grin in the File row is yellow: the sprite keeps its colours instead of the text's.
    const reference_image::Picture pic = reference_image::load_png(dash);
    int yellow = 0;
    for (int y = 450; y < 480 && y < pic.h; ++y)
        for (int x = 120; x < 400 && x < pic.w; ++x) {
            const uint8_t* c = &pic.rgb[(size_t(y) * size_t(pic.w) + size_t(x)) * 3];
            yellow += c[0] > 200 && c[1] > 150 && c[2] < 80;
        }
    EXPECT_GT(yellow, 30) << "the emoji's own colours";
}

// Skipping the launcher: the confirmation names the key that brings it back, the choice is kept,
// the next start goes straight into the game, and that key set back to 0 shows the launcher.
// The dimming behind the confirmation fades in over a sixth of a second of wall time, not over
// a number of frames: the shot waits 15 frames (each at least 16 ms), so it shows the fade
// finished also where frames come at 60 per second.
TEST_F(LauncherWindow, SkippingTheLauncherAndTheKeyThatBringsItBack) {
    const fs::path toml = demo_toml();
    const fs::path shot = dir / "skip-confirm.png";
    env["LNG_SCRIPT"] = "wait:5;click:40,818;wait:15;shot:" + shot.string() + ";click:459,488;wait:5;quit";
    {
        Program p(dir, dir, {"--classic-launcher", toml.string()}, env);
        ASSERT_EQ(p.wait(60s), 0) << p.err();
    }
    EXPECT_TRUE(reference_image::matches_reference(shot, "launcher/reference/skip-confirm.png"));
    const std::string ini = slurp(settings() / "config.ini");
    EXPECT_NE(ini.find("\nskip_launcher = 1\n"), std::string::npos) << ini;
    env.erase("LNG_SCRIPT");
    {
        Program p(dir, dir, {"--classic-launcher", toml.string()}, env);
        ASSERT_TRUE(p.await_output("host_window: render surface logical=240x160", false, 30s)) << p.err();
        EXPECT_EQ(p.err().find("zui:first_swap"), std::string::npos) << "no launcher window";
        p.stop();
    }
    std::string edited = ini;
    edited.replace(edited.find("skip_launcher = 1"), 17, "skip_launcher = 0");
    std::ofstream(settings() / "config.ini") << edited;
    env["LNG_SMOKE_FRAMES"] = "3";
    Program p(dir, dir, {"--classic-launcher", toml.string()}, env);
    EXPECT_EQ(p.wait(30s), 0) << p.err();
    EXPECT_NE(p.err().find("zui:first_swap"), std::string::npos) << "the launcher is back";
}
