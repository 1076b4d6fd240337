// The session's state files on a running demo console: slot saves and loads with their lines
// and resets, the suspend marker and its battery fingerprint, the suspend write at background
// and termination, the resume at start, the timed autosave and the observe server's requests.
#include "runtime/session/session_states.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/sha1.h"
#include "runtime/session/battery_save.h"
#include "runtime/session/input_arbiter.h"
#include "runtime/session/session_loop.h"
#include "scratch_folder.h"
#include "state_fixture.h"

namespace fs = std::filesystem;
using namespace tolvane;
using state_test::DemoMachine;

namespace {

using StatesTest = ScratchFolderTest;

// A demo console with the session's states kept in dir/states and a battery file.
struct Session {
    // Members are built in this order and destroyed in reverse. The battery, the keys and the
    // states are built from parts of the machine, so d comes first; states also takes the
    // counters, battery and keys, so it comes last.
    DemoMachine d;
    SessionCounters counters;
    BatterySave battery{d.m.bus->save, true};
    InputArbiter keys{&d.m.bus->io};
    SessionStates states;
    Session(const fs::path& dir)
        : states(*d.m.console, state_test::kRomSha1, counters, StateFiles((dir / "states").string(), ""), &battery,
                 keys) {
        battery.set_path((dir / "demo.sav").string());
    }
};

// A state with the clock's cycle count zeroed: every session load starts that count over, so
// it is the one field a reloaded machine saves differently.
std::vector<uint8_t> without_cycles(std::vector<uint8_t> state) {
    state_test::Container c(state);
    state_test::put64(c.payload("TIME"), 0, 0);
    return c.bytes();
}

} // namespace

TEST_F(StatesTest, BatteryFingerprints) {
    put(p("empty.sav"), "");
    put(p("x.sav"), "abc");
    // A folder exists but cannot be read as a file, which must give an empty fingerprint and not
    // "missing".
    fs::create_directory(p("folder.sav"));
    struct Case {
        std::string path;
        std::string want;
    } cases[] = {
        {"", "disabled"},
        {p("none.sav"), "missing"},
        {p("empty.sav"), gba::sha1("", 0).hex()},
        {p("x.sav"), gba::sha1("abc", 3).hex()},
        {p("folder.sav"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(suspend_battery_fingerprint(c.path), c.want) << c.path;
}

TEST_F(StatesTest, MarkerMatchesOnlyTheBatteryItWasWrittenFor) {
    put(p("x.sav"), "abc");
    ASSERT_TRUE(write_suspend_marker(p("m"), p("x.sav"), 1234));
    // The marker is two lines, the frame number in decimal and then the battery's fingerprint,
    // each ended by a newline.
    EXPECT_EQ(get(p("m")), "1234\n" + gba::sha1("abc", 3).hex() + "\n");
    EXPECT_TRUE(suspend_marker_matches_battery(p("m"), p("x.sav")));
    // The length is the same as before, so only the hash of the contents can tell the two apart.
    put(p("x.sav"), "abd");  // the launcher imported another battery save meanwhile
    EXPECT_FALSE(suspend_marker_matches_battery(p("m"), p("x.sav")));

    struct Case {
        const char* name;
        std::string marker;   // "-": no marker file
        std::string battery;  // the battery path
        bool match;
    } cases[] = {
        {"disabled battery", "7\ndisabled\n", "", true},
        {"missing battery", "7\nmissing\n", p("gone.sav"), true},
        {"no frame number", "disabled\n", "", false},
        {"negative frame", "-1\ndisabled\n", "", false},
        {"no fingerprint", "7\n", "", false},
        {"no marker", "-", "", false},
        {"one character off", "7\n" + gba::sha1("abc", 3).hex() + "\n", p("x.sav"), false},
    };
    for (const Case& c : cases) {
        fs::remove(p("m2"));
        if (c.marker != "-") put(p("m2"), c.marker);
        EXPECT_EQ(suspend_marker_matches_battery(p("m2"), c.battery), c.match) << c.name;
    }
    // An unreadable battery gives no fingerprint, so nothing is written.
    fs::create_directory(p("folder.sav"));
    EXPECT_FALSE(write_suspend_marker(p("m3"), p("folder.sav"), 1));
    EXPECT_FALSE(fs::exists(p("m3")));
}

// Slot actions: a saved slot loads back with the session's resets; an empty slot is one line
// and no change.
TEST_F(StatesTest, SlotSaveAndLoadWithTheirLinesAndResets) {
    Session s(dir);
    s.d.run_frames(20);
    testing::internal::CaptureStdout();
    s.states.save_to_slot(3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "savestate_saved slot=3 path=\"" + p("states/state3") + "\"\n");
    const std::vector<uint8_t> at_save = s.d.save();
    const uint64_t frame = s.d.m.ppu->frame_count;

    s.d.run_frames(10);
    // Any value but zero will do, so that the reset done by the load shows.
    g_runtime_cycles = 12345;
    const uint64_t epoch = g_runtime_state_epoch;
    // A clear bit means a held key: 0x3FF is all ten keys up and 0x3FE clears bit 0. The slot was
    // saved with no key held, so reading 0x3FE after the load shows that the register follows
    // keys_physical and not the saved value.
    s.d.m.bus->io.keys_physical = 0x3FE;  // A held now
    testing::internal::CaptureStdout();
    ASSERT_TRUE(s.states.load_from_slot(3));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("savestate_loaded slot=3 path=\"" + p("states/state3") + "\" pc=0x", 0), 0u) << out;
    EXPECT_NE(out.find(" frame=" + std::to_string(frame) + "\n"), std::string::npos) << out;
    EXPECT_EQ(g_runtime_cycles, 0u);
    EXPECT_GT(g_runtime_state_epoch, epoch);
    EXPECT_EQ(s.counters.frame_mirror, frame);
    EXPECT_EQ(s.d.m.bus->io.load16(0x130), 0x3FEu) << "the keys held now are applied again";
    // The saved state had every key up, so the register is put back before the comparison; the
    // held A alone would make it fail.
    s.d.m.bus->io.set_keyinput(0x3FF);
    EXPECT_EQ(without_cycles(s.d.save()), without_cycles(at_save));

    const std::vector<uint8_t> before = s.d.save();
    testing::internal::CaptureStderr();
    std::string why;
    EXPECT_FALSE(s.states.load_from_slot(4, &why));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tolvane:runtime] savestate load (slot 4) failed: no state at " + p("states/state4") + "\n");
    EXPECT_EQ(why, "slot 4 is empty") << "the menu's toast says it so";
    // A failed load leaves the cycle count alone too, so the states are compared whole here,
    // without going through without_cycles.
    EXPECT_EQ(s.d.save(), before);
    // A slot file that is there but cannot be read gives the reader's reason.
    std::filesystem::create_directories(p("states/state5"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.states.load_from_slot(5, &why));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(why.find("state5"), std::string::npos) << why;
}

TEST_F(StatesTest, AStateOfAnotherCartridgeIsRefused) {
    Session s(dir);
    s.d.run_frames(2);
    s.states.save_to_slot(1);
    DemoMachine& d = s.d;
    SessionCounters counters;
    // This object shares the console and the state folder with s but is given another ROM hash,
    // which is what the refusal names.
    SessionStates other(*d.m.console, "ffffffffffffffffffffffffffffffffffffffff", counters,
                        StateFiles((dir / "states").string(), ""), nullptr, s.keys);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(other.load_startup_state(p("states/state1")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tolvane:runtime] --load-state \"" + p("states/state1") +
                  "\" failed: snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)\n");
}

// The suspend write: its lifecycle line for each outcome, the marker and the keep flag.
TEST_F(StatesTest, SuspendWritesStateAndMarkerUnlessNoFrameRan) {
    {
        Session s(dir);
        s.d.m.ppu->frame_count = 0;
        // Set to the opposite of the expected value, so the check below proves that write_suspend
        // raised the flag.
        s.states.keep_marker = false;
        testing::internal::CaptureStderr();
        // The first argument picks the words terminating or entering background, the second the
        // save= part: kBatteryWritten prints flushed, kBatteryFailed prints FAILED. The result is
        // about the state alone, so a failed battery write can still return true.
        EXPECT_FALSE(s.states.write_suspend(true, kBatteryWritten));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[tolvane:runtime] terminating: save=flushed suspend_state=FAILED no frame run, previous state kept\n");
        EXPECT_TRUE(s.states.keep_marker);
        EXPECT_FALSE(fs::exists(s.states.files().suspend_state_path()));
    }
    Session s(dir);
    s.d.run_frames(3);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(s.states.write_suspend(false, kBatteryFailed));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[tolvane:runtime] entering background: save=FAILED suspend_state=" +
                                                          p("states/suspend.state") + "\n");
    EXPECT_FALSE(s.states.keep_marker) << "only a termination keeps the marker";
    EXPECT_TRUE(suspend_marker_matches_battery(p("states/suspend.pending"), p("demo.sav")));

    testing::internal::CaptureStderr();
    // Raises the flag again, so that the false expected after the failed write below is a real
    // change.
    EXPECT_TRUE(s.states.write_suspend(true, kBatteryNothing));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(s.states.keep_marker);

    // A state that cannot be written clears the flag, so the next start does not resume an
    // older state over a newer battery.
    fs::remove_all(dir / "states");
    put(p("states"), "a file where the folder should be");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s.states.write_suspend(true, kBatteryWritten));
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.rfind("[tolvane:runtime] terminating: save=flushed suspend_state=FAILED snapshot: cannot open for write: ", 0),
              0u)
        << line;
    EXPECT_FALSE(s.states.keep_marker);
}

TEST_F(StatesTest, ResumeNeedsSupportAMatchingMarkerAndTheState) {
    // Kept outside the block because the first session is destroyed at its end. The later sessions
    // are new machines that pick up from the files in dir.
    std::vector<uint8_t> suspended;
    uint64_t frame = 0;
    {
        Session s(dir);
        s.d.run_frames(12);
        // The byte gives flush something to write. The flush has to come before write_suspend,
        // because the marker records the fingerprint of the battery file at that moment and a
        // later change would make it stale.
        s.d.m.bus->save.sram_write(0, 1);
        ASSERT_EQ(s.battery.flush(), kBatteryWritten);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(s.states.write_suspend(true, kBatteryWritten));
        testing::internal::GetCapturedStderr();
        suspended = s.d.save();
        frame = s.d.m.ppu->frame_count;
    }
    const std::string marker = p("states/suspend.pending");
    {
        Session s(dir);
        EXPECT_FALSE(s.states.resume_suspend_state(false)) << "the game does not allow suspend";
        EXPECT_TRUE(fs::exists(marker));
    }
    {
        Session s(dir);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(s.states.resume_suspend_state(true));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "suspend_resumed path=\"" + p("states/suspend.state") +
                                                              "\" frame=" + std::to_string(frame) + "\n");
        EXPECT_EQ(without_cycles(s.d.save()), without_cycles(suspended));
        EXPECT_FALSE(fs::exists(marker)) << "the marker goes after the attempt";
        EXPECT_FALSE(s.states.resume_suspend_state(true)) << "no marker, no resume";
    }
    // A battery written after the suspend makes the marker stale: the state is not resumed.
    ASSERT_TRUE(write_suspend_marker(marker, p("demo.sav"), frame));
    put(p("demo.sav"), std::string(32768, 'N'));
    {
        Session s(dir);
        EXPECT_FALSE(s.states.resume_suspend_state(true));
        EXPECT_TRUE(fs::exists(marker)) << "a stale marker stays";
    }
    // A damaged state boots normally after one line, and the marker goes.
    ASSERT_TRUE(write_suspend_marker(marker, p("demo.sav"), frame));
    // The marker was renewed first so that it matches the battery file; otherwise the resume would
    // stop there and never read these four bytes. With nothing after GBAS the reader reports file
    // version 0.
    put(p("states/suspend.state"), "GBAS");
    {
        Session s(dir);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s.states.resume_suspend_state(true));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[tolvane:runtime] suspend resume failed: snapshot: version mismatch (file v0, runtime v6) (booting "
                  "normally)\n");
        // Unlike a stale marker, this one is used up, so the next start does not try the damaged
        // state again.
        EXPECT_FALSE(fs::exists(marker));
    }
}

// Every interval, and right after a battery write; a failure is reported once until a success.
TEST_F(StatesTest, TimedAutosaveFollowsItsIntervalAndReportsFailuresOnce) {
    Session s(dir);
    s.d.run_frames(1);
    // Five seconds at 60 frames each are 300 frames, counted from frame 100, so the first save is
    // due at 400 and not at 399.
    s.states.enable_autosave(5, 100);
    s.states.autosave_if_due(399);
    EXPECT_FALSE(fs::exists(s.states.files().suspend_state_path()));
    s.states.autosave_if_due(400);
    ASSERT_TRUE(fs::exists(s.states.files().suspend_state_path()));
    EXPECT_TRUE(suspend_marker_matches_battery(s.states.files().suspend_marker_path(), p("demo.sav")));
    EXPECT_EQ(get(s.states.files().suspend_marker_path()).substr(0, 4), "400\n");

    fs::remove_all(dir / "states");
    put(p("states"), "blocks the folder");
    testing::internal::CaptureStderr();
    // 700 is 300 frames after the save at 400, so this save is due. It fails, and it is the one
    // failure that prints.
    s.states.autosave_if_due(700);
    // This call does not wait for the interval. The next one, at 1010, comes 300 frames after it
    // and 310 after the one at 700, so it is due by either count.
    s.states.timed_autosave(710);
    s.states.autosave_if_due(1010);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[tolvane:runtime] autosave FAILED: snapshot: cannot open for write: ", 0), 0u) << err;
    EXPECT_EQ(err.find("autosave FAILED", err.find("autosave FAILED") + 1), std::string::npos) << "reported once: " << err;
    fs::remove(p("states"));
    testing::internal::CaptureStderr();
    // The folder can be created again by now. 1010 + 300 = 1310, so the save is due, and a success
    // prints nothing.
    s.states.autosave_if_due(1310);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::exists(s.states.files().suspend_state_path()));
}

// The observe server's thread queues a request and waits; the main thread runs it between
// frames. Names leave the state folder for no one.
TEST_F(StatesTest, ObserveRequestsRunOnTheMainThread) {
    Session s(dir);
    s.d.run_frames(4);
    const std::vector<uint8_t> at_save = s.d.save();
    ObserveStateQueue queue;
    struct Case {
        bool load;
        std::string name;
        bool ok;
        std::string line;
    };
    // The rows run in order: the load in the second needs the file saved by the first. The last
    // two point outside the state folder, through .. and through an absolute path, and are
    // refused; their lines repeat the name as it was given.
    const std::vector<Case> cases = {
        {false, "probe.state", true, "observer_savestate_saved path=\"" + p("states/probe.state") + "\" ok=1\n"},
        {true, "probe.state", true, "observer_savestate_loaded path=\"" + p("states/probe.state") + "\" ok=1\n"},
        {true, "../demo.sav", false, "observer_savestate_loaded path=\"../demo.sav\" ok=0\n"},
        {false, "/tmp/x", false, "observer_savestate_saved path=\"/tmp/x\" ok=0\n"},
    };
    for (const Case& c : cases) {
        if (c.load) s.d.run_frames(2);
        ObserveStateRequest request;
        request.load = c.load;
        request.name = c.name;
        // The thread publishes the request's address under the mutex and sleeps on changed until
        // done is set. The request lives on this loop's stack, so the thread must be joined before
        // the pass ends.
        std::thread server([&] {
            std::unique_lock<std::mutex> lock(queue.mutex);
            queue.pending = &request;
            queue.changed.wait(lock, [&] { return request.done; });
        });
        testing::internal::CaptureStdout();
        bool loaded = false;
        // The thread may not have queued its request yet, so the main thread keeps asking, at most
        // 2000 times with a millisecond's pause, about two seconds.
        for (int i = 0; i < 2000 && !request.done; ++i) {
            // The call stands on the left of ||, so it runs on every pass, and a true result is
            // not lost when a later pass returns false.
            loaded = s.states.run_observe_request(queue) || loaded;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        server.join();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.name;
        EXPECT_EQ(request.ok, c.ok) << c.name << ": " << request.error;
        // Only a load that worked returns true; a save that worked returns false.
        EXPECT_EQ(loaded, c.load && c.ok) << c.name;
        EXPECT_EQ(queue.pending, nullptr);
        if (c.load && c.ok) {
            EXPECT_EQ(without_cycles(s.d.save()), without_cycles(at_save));
        }
    }
    // A refused absolute path must not be cut down to its last part and written in the scratch
    // folder either.
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(s.states.run_observe_request(queue)) << "nothing pending";
}
