// Every page and modal of the launcher drawn in headless ImGui frames, for this game's
// descriptor, for one that offers everything (on every console profile) and for copies of that
// one with random slots zeroed: no frame may trip an ImGui assertion (unbalanced Begin/End or
// Push/Pop) or give two items of one window the same ID.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fixture.h"
#include "launcher/input/launcher_input_sources.h"
#include "launcher/screens/launcher_screens.h"
#include "screen_descriptors.h"
#include "screen_harness.h"

using namespace tolvane::launcher;

namespace fs = std::filesystem;
using screen_harness::Frames;

namespace {

// The states a page can be in besides its resting one.
enum class Extra { none, key_capture, pad_capture, hotkey_capture, assist_capture, map_all, camera_capture, job, pads };

// Acts on a model that draw_all has already initialised. The capture states go through the
// launcher's own begin functions, while job and pads write their state directly.
void enter(LauncherModel* m, Extra e) {
    switch (e) {
    case Extra::none: break;
    case Extra::key_capture: launcher_model_begin_capture(m, 0); break;
    case Extra::pad_capture: launcher_model_begin_pad_capture(m, 1); break;
    case Extra::hotkey_capture: launcher_model_begin_hk_capture(m, 4); break;
    case Extra::assist_capture: launcher_model_begin_assist_capture(m, 0, 1); break;
    case Extra::map_all: launcher_model_begin_map_all(m); break;
    case Extra::camera_capture: launcher_model_begin_camera_capture(m, 2); break;
    // The fields are filled in by hand, so the page draws as if a job were running although
    // nothing here starts one.
    case Extra::job:
        m->job_running = 1;
        m->job_progress = -1.0f;
        std::snprintf(m->job_status, sizeof m->job_status, "WARNING: Do not close the window while the disc is read.");
        break;
    // The pads live in the harness's shared shell, not in the model, so they outlast this model
    // until pad_count is set back to 0. The shell's entries are filled first because their guids
    // are then passed to launcher_model_set_source. Ids 11 and 12 match on both sides, and the
    // second pad has an empty name there while its source is called "Gamepad".
    case Extra::pads:
        screen_harness::shell().pad_count = 2;
        screen_harness::shell().pads[0] = {11, "Pad One", "0300aaaa000000000000000000000001", 1, 0.5f};
        screen_harness::shell().pads[1] = {12, "", "0300aaaa000000000000000000000002", 0, 0.0f};
        launcher_model_set_source(m, 0, 2, 11, "Pad One", screen_harness::shell().pads[0].guid);
        launcher_model_set_source(m, 1, 2, 12, "Gamepad", screen_harness::shell().pads[1].guid);
        break;
    }
}

class EveryPage : public LauncherTempDir {
protected:
    void TearDown() override {
        // A failed assertion leaves draw_all before its own reset of pad_count, so the count is
        // cleared here too and the next test starts without pads.
        screen_harness::shell().pad_count = 0;
        LauncherTempDir::TearDown();
    }

    // Draws every view of the model at two window sizes, three frames each (children that
    // follow their contents settle on the second), in each extra state.
    void draw_all(const QuarnLauncherCGame& game, const std::string& what, bool with_media) {
        // These are the launcher's own view numbers, not a range: script_test.cpp shows 1 for
        // settings and 5 for assist_tools. With nine extras, two sizes, five views and three
        // frames, one full call draws 270 frames.
        static const uint32_t kViews[] = {0, 1, 2, 5, 6};
        // Kept in step with Extra by hand: a new enumerator is drawn only once it is listed here
        // as well as handled in enter.
        static const Extra kExtras[] = {Extra::none,           Extra::key_capture, Extra::pad_capture,
                                        Extra::hotkey_capture, Extra::assist_capture, Extra::map_all,
                                        Extra::camera_capture, Extra::job,         Extra::pads};
        for (Extra extra : kExtras) {
            // A fresh model for each extra keeps a capture or job begun for one state out of the
            // next. Within one extra the same model goes through both sizes and all the listed
            // views.
            auto m = std::make_unique<LauncherModel>();
            // Declared in the loop body, so the block handed to launcher_model_init stays alive
            // for every frame drawn from this model.
            QuarnLauncherCSettings block{};
            block.WindowScale = 3;
            block.Volume = 80;
            block.source[0] = 1;
            launcher_model_init(m.get(), &block, &game, nullptr);
            m->shell = &screen_harness::shell();
            launcher_binds_load(m.get(), game.config_path, game.bind_path);
            if (with_media) launcher_model_set_rom(m.get(), (dir / "game.bin").c_str());
            enter(m.get(), extra);
            for (const ImVec2 size : {ImVec2(600, 700), ImVec2(1400, 900)}) {
                Frames f(size.x, size.y);
                for (uint32_t view : kViews) {
                    launcher_model_set_view(m.get(), view);
                    // Cleared after the view change, so the first frame of each view starts with
                    // no action left over from the view before.
                    m->pending_action = 0;
                    for (int i = 0; i < 3; ++i) {
                        std::string why;
                        // ASSERT_TRUE returns from draw_all only, not from the test that called
                        // it, which is why callers that loop check HasFatalFailure. The message
                        // gives the extra as its enum value, for example 7 for job.
                        ASSERT_TRUE(f.frame([&] { draw_ui(m.get(), f.theme(), size.x); }, &why))
                            << what << ", view " << view << ", extra " << int(extra) << ", " << size.x << "x" << size.y
                            << ": " << why;
                    }
                }
            }
            // The shell outlives the loop. With pads last in kExtras, this mainly keeps the next
            // draw_all call from starting with two pads connected.
            screen_harness::shell().pad_count = 0;
        }
    }

    void SetUp() override {
        // The base fixture goes first because the files below are written into dir. Both streams
        // are temporaries, so each file is flushed and closed by the end of its own statement.
        LauncherTempDir::SetUp();
        std::ofstream(dir / "game.bin", std::ios::binary) << std::string(4096, '\x5a');
        std::ofstream(dir / "game.sav", std::ios::binary) << std::string(512, '\0');
    }
    // An empty name gives the directory itself with a trailing separator, which the later tests
    // pass as the folder.
    std::string path(const char* name) const { return (dir / name).string(); }
};

} // namespace

TEST_F(EveryPage, ThisGamesDescriptor) {
    // The descriptor builders receive raw char pointers, so the strings are held in named locals
    // that outlive g and the draw_all calls.
    const std::string config = path("config.ini"), binds = path("keybinds.ini"), save = path("game.sav");
    const QuarnLauncherCGame g = screen_descriptors::this_game("pages-rom.cfg", config.c_str(), binds.c_str(), save.c_str());
    draw_all(g, "this game without a cartridge", false);
    draw_all(g, "this game with a cartridge", true);
}

TEST_F(EveryPage, EverythingOnForEveryConsole) {
    const std::string config = path("config.ini"), binds = path("keybinds.ini"), save = path("game.sav"), folder = path("");
    for (const char* system : screen_descriptors::kSystems) {
        const QuarnLauncherCGame g = screen_descriptors::everything(system, "pages-rom.cfg", config.c_str(), binds.c_str(),
                                                                    save.c_str(), folder.c_str());
        draw_all(g, system, true);
        // A failure has already ended draw_all, and this stops the remaining consoles from being
        // drawn after it.
        if (HasFatalFailure()) return;
    }
}

TEST_F(EveryPage, RandomNullSlots) {
    const std::string config = path("config.ini"), binds = path("keybinds.ini"), save = path("game.sav"), folder = path("");
    unsigned seed = 1;
    for (const char* system : screen_descriptors::kSystems) {
        // The seed runs on across consoles: the first gets 1, 2 and 3, the second 4, 5 and 6. It
        // is part of the failure text, so the failing copy can be built again.
        for (int n = 0; n < 3; ++n, ++seed) {
            const QuarnLauncherCGame full = screen_descriptors::everything(system, "pages-rom.cfg", config.c_str(),
                                                                           binds.c_str(), save.c_str(), folder.c_str());
            const QuarnLauncherCGame g = screen_descriptors::with_null_slots(full, seed);
            // Rounds 0 and 2 load the cartridge and round 1 does not, so on the first console
            // seeds 1 and 3 draw with it and seed 2 without.
            draw_all(g, std::string(system) + " seed " + std::to_string(seed), n % 2 == 0);
            if (HasFatalFailure()) return;
        }
    }
}

// The harness itself: an unbalanced frame and two buttons with one label are caught.
TEST(ScreenHarness, CatchesUnbalancedFramesAndIdClashes) {
    {
        Frames f(400, 300);
        std::string why;
        // A passing frame first: it differs from the next one only in the second label, so the
        // failure that follows comes from the repeated "a".
        EXPECT_TRUE(f.frame([] {
            ImGui::Begin("w");
            ImGui::Button("a");
            ImGui::Button("b");
            ImGui::End();
        }, &why)) << why;
        EXPECT_FALSE(f.frame([] {
            ImGui::Begin("w");
            ImGui::Button("a");
            ImGui::Button("a");
            ImGui::End();
        }, &why));
        EXPECT_NE(why.find("ID clash"), std::string::npos) << why;
    }
    {
        Frames f(400, 300);
        std::string why;
        EXPECT_FALSE(f.frame([] {
            ImGui::Begin("w");
            // The window itself is closed properly, and only the colour stack is left one entry
            // too deep.
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
            ImGui::End();
        }, &why));
        EXPECT_NE(why.find("PushStyleColor/PopStyleColor"), std::string::npos) << why;
    }
    {
        Frames f(400, 300);
        std::string why;
        EXPECT_FALSE(f.frame([] { ImGui::Begin("w"); }, &why));
        EXPECT_NE(why.find("assertion"), std::string::npos) << why;
    }
}
