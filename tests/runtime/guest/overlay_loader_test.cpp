// The overlay loader against a console holding a small cartridge: keys, the compile thread and
// the drain, failures remembered once, RAM code and its guard, resumes inside an overlay, the
// adoption modes, the warm load's file names, the replay key sets, and a run's loader handing
// nothing to the next. The suite shares one loader (its cache lives on), so every test uses
// addresses of its own.
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "runtime/guest/runtime_settings.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "gba/gba_console.h"
#include "recompiler/overlay_compile.h"
#include "recompiler/overlay_image.h"
#include "runtime/guest/runtime_control.h"
#include "runtime/guest/runtime_overlay_api.h"
#include "runtime/guest/self_heal.h"
#include "runtime/guest/guest_machine.h"

namespace {

namespace fs = std::filesystem;
using namespace overlay_test;

// Thumb functions of this test's own, laid out after the shared image's.
constexpr uint32_t kFnA = 0x08000E00u;  // movs r0, #3; bx lr
constexpr uint32_t kFnB = 0x08000E10u;
constexpr uint32_t kFnC = 0x08000E20u;
constexpr uint32_t kFnD = 0x08000E30u;
constexpr uint32_t kFnE = 0x08000E40u;
constexpr uint32_t kFnF = 0x08000E50u;
constexpr uint32_t kFnG = 0x08000E70u;
constexpr uint32_t kFnH = 0x08000E80u;
constexpr uint32_t kFnI = 0x08000E90u;
constexpr uint32_t kStop = 0x08000F00u;  // b .

std::vector<uint8_t> cartridge() {
    std::vector<uint8_t> img = image();
    for (uint32_t fn : {kFnA, kFnB, kFnC, kFnD, kFnE, kFnF, kFnG, kFnH, kFnI}) {
        put16(img, fn, 0x2003);
        put16(img, fn + 2, 0x4770);
    }
    put16(img, kStop, 0xE7FE);
    return img;
}

void setenv_str(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

// One console and one loader for the whole program, handed to the guest as a session does.
class Loader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cache_ = fs::temp_directory_path() / ("tolvane_loader_" + std::to_string(getpid()));
        fs::remove_all(cache_);
        setenv_str("TOLVANE_HEAL_CACHE", cache_.string());
        setenv_str("TOLVANE_HEAL_BACKEND", "tcc");
        setenv_str("TOLVANE_RAM_OVERLAY_HEAL", "1");
        ::unsetenv("TOLVANE_SYNC_OVERLAY_HEAL");
        ::unsetenv("TOLVANE_SELFHEAL_RECOMPILE");  // the test runner's default leaves overlays off
        tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
        tolvane::runtime_reset_state();
        console_ = std::make_unique<gba::GbaConsole>(cartridge(), gba::GbaBios{});
        tolvane::set_active_console(console_.get());
        runtime_init(&console_->bus());
        loader_ = make_loader();
        tolvane::overlay_loader_init("", "0123456789abcdef0123456789abcdef01234567", nullptr);
    }
    static void TearDownTestSuite() {
        tolvane::overlay_loader_shutdown();
        loader_.reset();
        runtime_shutdown();
        tolvane::set_active_console(nullptr);
        console_.reset();
        fs::remove_all(cache_);
    }

    // A loader with the recompiler, handed to the guest.
    static tolvane::OverlayLoaderPtr make_loader() {
        tolvane::OverlayLoaderPtr loader = tolvane::overlay_loader_create(&tolvane::recompiler_overlay_compiler(), {});
        tolvane::overlay_use_loader(loader.get());
        return loader;
    }
    // Drains until the key is installed, or gives up after 20 s.
    static bool wait_installed(uint32_t pc, bool thumb) {
        for (int i = 0; i < 2000; ++i) {
            tolvane::overlay_drain_ready();
            if (tolvane::overlay_query(pc, thumb, nullptr)) return true;
            usleep(10000);
        }
        return false;
    }
    static uint64_t counter(int which) {
        uint64_t v[4] = {};
        tolvane::overlay_counters(&v[0], &v[1], &v[2], &v[3]);
        return v[which];
    }
    // Calls the guest function at pc as a BL from kStop would: its return comes back here. The
    // PC is the target's already, as a yield at the function's entry leaves it.
    static void call(uint32_t pc, bool thumb) {
        g_cpu.R[15] = pc;
        g_cpu.R[14] = kStop | 1u;
        g_cpu.cpsr = 0x1Fu | (thumb ? 0x20u : 0u);
        runtime_call_push_return(kStop);
        runtime_dispatch(pc);
    }

    static inline fs::path cache_;
    static inline tolvane::OverlayLoaderPtr loader_;
    static inline std::unique_ptr<gba::GbaConsole> console_;
};

TEST_F(Loader, OddAndEvenThumbAddressesAreOneOverlayCompiledOnce) {
    EXPECT_TRUE(tolvane::overlay_enabled());
    EXPECT_FALSE(tolvane::overlay_request_compile(kFnA | 1u, true)) << "queued, not yet installed";
    const uint64_t in_flight = counter(2);
    EXPECT_FALSE(tolvane::overlay_request_compile(kFnA, true)) << "the second miss queues nothing";
    EXPECT_EQ(counter(2), in_flight);
    ASSERT_TRUE(wait_installed(kFnA, true));
    EXPECT_TRUE(tolvane::overlay_query(kFnA | 1u, true, nullptr));
    EXPECT_FALSE(tolvane::overlay_query(kFnA, false, nullptr)) << "the ARM key is another overlay";
    EXPECT_TRUE(tolvane::overlay_request_compile(kFnA, true));

    g_cpu.R[0] = 0;
    call(kFnA, true);
    EXPECT_EQ(g_cpu.R[0], 3u) << "the overlay ran";
    uint64_t hits = 0;
    ASSERT_TRUE(tolvane::overlay_query(kFnA, true, &hits));
    EXPECT_EQ(hits, 1u);
}

TEST_F(Loader, AFailureIsRememberedAndNeverAskedAgain) {
    const uint64_t failed = counter(3), in_flight = counter(2);
    // ARM code at a Thumb-only address: the finder finds nothing, the thread reports it.
    EXPECT_FALSE(tolvane::overlay_request_compile(kThumbOnly, false));
    for (int i = 0; i < 2000 && counter(3) == failed; ++i) {
        tolvane::overlay_drain_ready();
        usleep(10000);
    }
    EXPECT_EQ(counter(3), failed + 1);
    EXPECT_EQ(counter(2), in_flight);
    EXPECT_FALSE(tolvane::overlay_request_compile(kThumbOnly, false));
    EXPECT_EQ(counter(2), in_flight) << "a failed key is not queued again";
    // An address with no code image fails at once.
    EXPECT_FALSE(tolvane::overlay_request_compile(0x0E000000u, true));
    EXPECT_EQ(counter(3), failed + 2);
}

TEST_F(Loader, AYieldInsideAnOverlayResumesInsideIt) {
    ASSERT_FALSE(tolvane::overlay_request_compile(kSpin, true));
    ASSERT_TRUE(wait_installed(kSpin, true));
    const uint64_t in_flight = counter(2), failed = counter(3);
    // Stopped at the loop's branch, the guest comes back there: the overlay resumes at it.
    g_cpu.R[15] = kSpin + 2;
    g_cpu.cpsr = 0x3Fu;
    g_runtime_break_pc = kSpin;
    EXPECT_EQ(overlay_covers(kSpin + 2, 1), 1);
    EXPECT_EQ(overlay_try_dispatch(kSpin + 2, true), 1);
    g_runtime_break_pc = 0;
    EXPECT_EQ(g_cpu.R[15], kSpin) << "the branch ran and the loop reached its top";
    EXPECT_EQ(counter(2), in_flight) << "no compile seeded mid-function";
    EXPECT_EQ(counter(3), failed);
    EXPECT_EQ(overlay_covers(kSpin + 4, 1), 0) << "past the body";
    EXPECT_EQ(overlay_covers(kSpin + 2, 0), 0) << "another instruction set";
}

TEST_F(Loader, RamCodeRunsOnlyWhileItsBytesStillMatch) {
    gba::GbaBus& bus = console_->bus();
    const uint32_t pc = 0x0203FFFCu;  // the last halfwords of EWRAM
    bus.write16(pc, 0x2007);          // movs r0, #7
    bus.write16(pc + 2, 0x4770);      // bx lr
    // Compiled in the background from the bytes seen at the miss, like cartridge code.
    EXPECT_FALSE(tolvane::overlay_request_compile(pc, true)) << "queued, not compiled on the game thread";
    ASSERT_TRUE(wait_installed(pc, true));
    EXPECT_EQ(overlay_covers(pc, 1), 1);
    bus.write16(pc, 0x2008);
    EXPECT_EQ(overlay_covers(pc, 1), 0) << "a changed byte";
    EXPECT_EQ(overlay_try_dispatch(pc, true), 0) << "falls back to the bridge";
    bus.write16(pc, 0x2007);
    EXPECT_EQ(overlay_covers(pc, 1), 1);
    const uint64_t failed = counter(3);
    EXPECT_FALSE(tolvane::overlay_request_compile(0x02040000u, true)) << "beyond EWRAM";
    EXPECT_EQ(counter(3), failed + 1);
}

// The dispatcher keeps its answer for RAM code with the bytes the overlay was built from: each
// entry compares them again, so a rewritten byte sends the call to the interpreter and the
// bytes written back bring the overlay back.
TEST_F(Loader, RamCodeTheDispatcherKeepsRunsOnlyWhileItsBytesMatch) {
    gba::GbaBus& bus = console_->bus();
    const uint32_t pc = 0x03000100u;
    bus.write16(pc, 0x2009);      // movs r0, #9
    bus.write16(pc + 2, 0x4770);  // bx lr
    ASSERT_FALSE(tolvane::overlay_request_compile(pc, true));
    ASSERT_TRUE(wait_installed(pc, true));
    tolvane::overlay_set_adoption_mode(tolvane::kOverlayNoBackground);  // the rewritten code stays interpreted
    struct Step {
        const char* name;
        uint16_t first;
        uint32_t r0;
        uint64_t hits;
    };
    const Step steps[] = {
        {"looked up", 0x2009, 9, 1},
        {"kept answer", 0x2009, 9, 2},
        {"byte rewritten", 0x2008, 8, 2},
        {"rewritten again", 0x2008, 8, 2},
        {"written back", 0x2009, 9, 3},
        {"kept again", 0x2009, 9, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        bus.write16(pc, s.first);
        g_cpu.R[0] = 0;
        call(pc, true);
        EXPECT_EQ(g_cpu.R[0], s.r0);
        uint64_t hits = 0;
        ASSERT_TRUE(tolvane::overlay_query(pc, true, &hits));
        EXPECT_EQ(hits, s.hits);
    }
    tolvane::overlay_set_adoption_mode(tolvane::kOverlayInstall);
}

// A call from one overlay to another, and the jump after it into the next function, take the
// caller's links once the dispatcher kept the targets' answers; a target set aside leaves its
// link behind (that part is interpreted) and comes back with it.
TEST_F(Loader, CallsAndJumpsBetweenOverlaysFollowTheInstalledSet) {
    const uint32_t after = kCaller + 6;  // pop {pc}: the function the caller falls through to
    ASSERT_FALSE(tolvane::overlay_request_compile(kCaller, true));
    ASSERT_TRUE(wait_installed(kCaller, true));
    // The callee may be in already: it was asked for ahead with the caller.
    tolvane::overlay_request_compile(kAddOne, true);
    ASSERT_TRUE(wait_installed(kAddOne, true));
    // The caller's last instruction is the call, which returns into the function after it: that
    // one is asked for with the caller.
    ASSERT_TRUE(wait_installed(after, true));
    const std::vector<uint64_t> all = tolvane::overlay_active_keys();
    auto all_but = [&all](uint32_t pc) {
        std::vector<uint64_t> keys = all;
        keys.erase(std::remove(keys.begin(), keys.end(), (uint64_t(pc) << 1) | 1u), keys.end());
        return keys;
    };
    const std::vector<uint64_t> no_callee = all_but(kAddOne), no_after = all_but(after);
    tolvane::overlay_set_adoption_mode(tolvane::kOverlayNoBackground);
    struct Step {
        const char* name;
        const std::vector<uint64_t>* active;
        uint64_t callee_runs, after_runs;  // native runs this call adds
    };
    const Step steps[] = {
        {"through the dispatcher", &all, 1, 1}, {"through the links", &all, 1, 1}, {"again", &all, 1, 1},
        {"callee set aside", &no_callee, 0, 1}, {"callee back", &all, 1, 1},      {"jump target set aside", &no_after, 1, 0},
        {"jump target back", &all, 1, 1},       {"links again", &all, 1, 1},
    };
    auto hits_of = [](uint32_t pc) {
        uint64_t hits = 0;
        tolvane::overlay_query(pc, true, &hits);
        return hits;
    };
    std::string missing;
    uint64_t callee = hits_of(kAddOne), next = hits_of(after);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(tolvane::overlay_replay_set_active(*s.active, &missing)) << missing;
        g_cpu.R[0] = 0;
        g_cpu.R[13] = 0x03007F00u;
        call(kCaller, true);
        EXPECT_EQ(g_cpu.R[0], 2u) << "the callee ran, natively or not";
        EXPECT_EQ(g_cpu.R[15], kStop) << "and the function after the call returned";
        // A key set aside keeps its count; it is read again once the key is back.
        if (s.active != &no_callee) {
            EXPECT_EQ(hits_of(kAddOne), callee + s.callee_runs);
            callee = hits_of(kAddOne);
        }
        if (s.active != &no_after) {
            EXPECT_EQ(hits_of(after), next + s.after_runs);
            next = hits_of(after);
        }
    }
    tolvane::overlay_set_adoption_mode(tolvane::kOverlayInstall);
}

TEST_F(Loader, ParkedCompilesWaitForTheRecorderAndPlaybackQueuesNothing) {
    tolvane::overlay_set_adoption_mode(tolvane::kOverlayPark);
    ASSERT_FALSE(tolvane::overlay_request_compile(kFnB, true));
    for (int i = 0; i < 2000 && counter(2) != 0; ++i) {
        tolvane::overlay_drain_ready();
        usleep(10000);
    }
    EXPECT_FALSE(tolvane::overlay_query(kFnB, true, nullptr)) << "parked, not installed";
    tolvane::overlay_set_adoption_mode(tolvane::kOverlayPark);
    EXPECT_FALSE(tolvane::overlay_query(kFnB, true, nullptr)) << "park to park installs nothing";
    tolvane::overlay_set_adoption_mode(tolvane::kOverlayNoBackground);
    EXPECT_TRUE(tolvane::overlay_query(kFnB, true, nullptr)) << "leaving park installs what waited";
    EXPECT_TRUE(tolvane::overlay_adopt_parked().empty());

    const uint64_t in_flight = counter(2), failed = counter(3);
    EXPECT_FALSE(tolvane::overlay_request_compile(kFnC, true));
    EXPECT_EQ(counter(2), in_flight);
    EXPECT_EQ(counter(3), failed) << "the key stays eligible";
    setenv_str("TOLVANE_SYNC_OVERLAY_HEAL", "1");
    tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
    tolvane::overlay_loader_shutdown();
    tolvane::overlay_loader_init("", "0123456789abcdef0123456789abcdef01234567", nullptr);
    // A synchronous request waits a few frames for its compile (installed then), and a compile
    // that takes longer is adopted at a later drain.
    tolvane::overlay_request_compile(kFnC, true);
    EXPECT_TRUE(wait_installed(kFnC, true)) << "synchronous compiles still happen";
    ::unsetenv("TOLVANE_SYNC_OVERLAY_HEAL");
    tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
    tolvane::overlay_loader_shutdown();
    tolvane::overlay_loader_init("", "0123456789abcdef0123456789abcdef01234567", nullptr);
    tolvane::overlay_set_adoption_mode(tolvane::kOverlayInstall);
}

TEST_F(Loader, ReplaySetsAsideAndRestoresWithTheirHits) {
    ASSERT_FALSE(tolvane::overlay_request_compile(kFnD, true));
    ASSERT_TRUE(wait_installed(kFnD, true));
    call(kFnD, true);
    const std::vector<uint64_t> before = tolvane::overlay_active_keys();
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
    std::string missing = "(unchanged)";
    EXPECT_TRUE(tolvane::overlay_replay_set_active({}, &missing));
    EXPECT_TRUE(tolvane::overlay_active_keys().empty());
    EXPECT_EQ(missing, "(unchanged)");
    EXPECT_TRUE(tolvane::overlay_replay_set_active(before, &missing));
    EXPECT_EQ(tolvane::overlay_active_keys(), before);
    uint64_t hits = 0;
    ASSERT_TRUE(tolvane::overlay_query(kFnD, true, &hits));
    EXPECT_EQ(hits, 1u) << "the hit count came back with it";
    // A key that was never compiled is compiled on request.
    const uint64_t key_e = (uint64_t(kFnE) << 1) | 1u;
    EXPECT_TRUE(tolvane::overlay_replay_set_active({key_e}, &missing));
    EXPECT_TRUE(tolvane::overlay_query(kFnE, true, nullptr));
    EXPECT_TRUE(tolvane::overlay_replay_set_active(before, &missing));
}

// Dispatch remembers recent answers: each one asked before a change of the installed set must
// be asked afresh after it.
TEST_F(Loader, CoverageFollowsEveryChangeOfTheInstalledSet) {
    EXPECT_EQ(overlay_covers(kFnG, 1), 0);
    EXPECT_EQ(overlay_covers(kFnG + 2, 1), 0);
    ASSERT_FALSE(tolvane::overlay_request_compile(kFnG, true));
    ASSERT_TRUE(wait_installed(kFnG, true));
    EXPECT_EQ(overlay_covers(kFnG, 1), 1) << "installed by the drain";
    EXPECT_EQ(overlay_covers(kFnG + 2, 1), 1) << "inside the body";
    EXPECT_EQ(overlay_covers(kFnG, 0), 0) << "the ARM set";
    const std::vector<uint64_t> before = tolvane::overlay_active_keys();
    std::string missing;
    ASSERT_TRUE(tolvane::overlay_replay_set_active({}, &missing));
    EXPECT_EQ(overlay_covers(kFnG, 1), 0) << "set aside for a replay";
    EXPECT_EQ(overlay_try_dispatch(kFnG + 2, true), 0);
    ASSERT_TRUE(tolvane::overlay_replay_set_active(before, &missing));
    EXPECT_EQ(overlay_covers(kFnG + 2, 1), 1) << "restored";
    g_cpu.R[0] = 0;
    call(kFnG, true);
    EXPECT_EQ(g_cpu.R[0], 3u) << "the overlay ran";
}

TEST_F(Loader, ColdStartInstallsCachedModulesOfCartridgeCodeOnly) {
    ASSERT_FALSE(tolvane::overlay_request_compile(kFnF, true));
    ASSERT_TRUE(wait_installed(kFnF, true));
    // Every cartridge module in the cache is loaded again; RAM code (the EWRAM module an earlier
    // test left) and names of another shape are not.
    fs::path folder;
    size_t cartridge_modules = 0;
    for (const auto& e : fs::recursive_directory_iterator(cache_)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".so" || name.size() != 22) continue;
        folder = e.path().parent_path();
        if (name.rfind("08", 0) != 0) continue;
        // A group's module holds the functions its unit records.
        size_t functions = 1;
        if (name[18] == 'g') {
            std::ifstream unit(e.path().parent_path() / (name.substr(0, 19) + ".c"));
            functions = 0;
            for (std::string line; std::getline(unit, line);) functions += line.rfind("// function 0x", 0) == 0;
        }
        cartridge_modules += functions;
    }
    ASSERT_FALSE(folder.empty());
    for (const char* junk : {"08000E60_00000000_x.so", "08000E60_00000000_t.SO", "008000E60_0000000_t.so"})
        std::ofstream(folder / junk) << "x";
    tolvane::overlay_loader_shutdown();
    tolvane::overlay_loader_init("", "0123456789abcdef0123456789abcdef01234567", nullptr);
    EXPECT_EQ(tolvane::overlay_warm_loaded(), cartridge_modules);
    EXPECT_TRUE(tolvane::overlay_query(kFnF, true, nullptr));
}

// The threads of this process now.
int thread_count() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// Each run below caches under a cartridge digest of its own, so it starts from an empty cache.
constexpr const char* kSecondRun = "1111111111111111111111111111111111111111";
constexpr const char* kEndedRun = "2222222222222222222222222222222222222222";
constexpr const char* kBoundedRun = "3333333333333333333333333333333333333333";
constexpr const char* kCappedRun = "4444444444444444444444444444444444444444";
constexpr const char* kDeferredRun = "5555555555555555555555555555555555555555";
constexpr const char* kRefusingRun = "6666666666666666666666666666666666666666";
constexpr const char* kManyFailuresRun = "7777777777777777777777777777777777777777";
constexpr const char* kReadFailuresRun = "8888888888888888888888888888888888888888";
constexpr const char* kThreadedRun = "9999999999999999999999999999999999999999";
constexpr const char* kGroupedRun = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* kLoopRun = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
constexpr const char* kLoopCopyRun = "bcbcbcbcbcbcbcbcbcbcbcbcbcbcbcbcbcbcbcbc";
constexpr const char* kAheadRun = "cccccccccccccccccccccccccccccccccccccccc";
constexpr const char* kParkedAheadRun = "dddddddddddddddddddddddddddddddddddddddd";
constexpr const char* kCappedAheadRun = "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee";

// The next run's loader starts from nothing the last one left: not its overlays, failures,
// counters or adoption mode, nor an answer dispatch kept of one of its entries (the last one
// still lives here, so those answers would still run).
TEST_F(Loader, ASecondRunStartsFromAFreshLoader) {
    tolvane::OverlayLoaderPtr first = make_loader();
    tolvane::overlay_loader_init("", "0123456789abcdef0123456789abcdef01234567", nullptr);
    ASSERT_FALSE(tolvane::overlay_request_compile(kFnH, true));
    ASSERT_TRUE(wait_installed(kFnH, true));
    EXPECT_FALSE(tolvane::overlay_request_compile(0x0E000000u, true));
    call(kFnH, true);
    call(kFnH, true);  // through the answer dispatch kept
    EXPECT_EQ(counter(1), 2u);
    tolvane::overlay_set_adoption_mode(tolvane::kOverlayPark);

    tolvane::OverlayLoaderPtr second = make_loader();
    EXPECT_FALSE(tolvane::overlay_was_enabled());
    tolvane::overlay_loader_init("", kSecondRun, nullptr);
    EXPECT_EQ(tolvane::overlay_warm_loaded(), 0u);
    for (int which = 0; which < 4; ++which) EXPECT_EQ(counter(which), 0u) << "counter " << which;
    g_cpu.R[0] = 0;
    call(kFnH, true);
    EXPECT_EQ(g_cpu.R[0], 3u);
    EXPECT_EQ(counter(1), 0u) << "the first loader's overlay ran";
    EXPECT_FALSE(tolvane::overlay_request_compile(0x0E000000u, true));
    EXPECT_EQ(counter(3), 1u) << "the failure is found afresh";
    EXPECT_TRUE(wait_installed(kFnH, true)) << "installed, not parked";

    first.reset();
    EXPECT_TRUE(tolvane::overlay_enabled()) << "freeing another loader leaves the handed one";
    tolvane::overlay_loader_shutdown();
    second.reset();
    EXPECT_FALSE(tolvane::overlay_was_enabled()) << "the guest forgot the freed loader";
    tolvane::overlay_use_loader(loader_.get());
}

// A run that ends while its loader still compiles: freeing the loader joins the compile thread,
// so no thread outlives it.
TEST_F(Loader, ARunEndedMidCompileLeavesNoThread) {
    const int before = thread_count();
    ASSERT_GT(before, 0);
    {
        tolvane::OverlayLoaderPtr run = make_loader();
        tolvane::overlay_loader_init("", kEndedRun, nullptr);
        EXPECT_EQ(thread_count(), before + 1) << "its compile thread";
        EXPECT_FALSE(tolvane::overlay_request_compile(kFnI, true));
        EXPECT_FALSE(tolvane::overlay_request_compile(kFnA, true));
    }
    EXPECT_EQ(thread_count(), before);
    EXPECT_FALSE(tolvane::overlay_enabled());
    EXPECT_FALSE(tolvane::overlay_request_compile(kFnI, true));
    tolvane::overlay_use_loader(loader_.get());
}

// A compiler that fails every function once it has seen g_side_by_side_want compiles running at
// once (or after three seconds): how many ran side by side at most is left in g_side_by_side_most.
std::atomic<uint32_t> g_side_by_side_inside{0}, g_side_by_side_most{0};
uint32_t g_side_by_side_want = 1;

void side_by_side_wait() {
    const uint32_t now = ++g_side_by_side_inside;
    for (uint32_t most = g_side_by_side_most.load(); now > most && !g_side_by_side_most.compare_exchange_weak(most, now);) {
    }
    for (int i = 0; i < 300 && g_side_by_side_most.load() < g_side_by_side_want; ++i) usleep(10000);
    --g_side_by_side_inside;
}

bool side_by_side_compile(const tolvane::OverlayWorkItem&, const std::string&, const GbaOverlayCallbacks*, bool,
                          tolvane::HealBackend, tolvane::OverlayCompiled*, std::string* error) {
    side_by_side_wait();
    if (error) *error = "side by side";
    return false;
}

// A group is one compile, as the real one runs one compiler for it.
void side_by_side_group(const std::vector<const tolvane::OverlayWorkItem*>& items, const std::string&,
                        const GbaOverlayCallbacks*, tolvane::HealBackend, std::vector<tolvane::OverlayOutcome>* out) {
    side_by_side_wait();
    out->assign(items.size(), tolvane::OverlayOutcome{false, {}, "side by side"});
}

// A loader runs as many compiles at once as it has compile threads: what its limits ask for,
// at most four; none asked for takes half the processors. Freeing it leaves none of them.
TEST_F(Loader, CompilesRunSideBySideOnTheirThreads) {
    struct Case {
        uint32_t asked, functions, threads;
    };
    const uint32_t by_machine = std::clamp(std::thread::hardware_concurrency() / 2, 1u, tolvane::kMaxCompileThreads);
    const Case cases[] = {{1, 3, 1}, {2, 4, 2}, {3, 3, 3}, {9, 8, 4}, {0, 2 * by_machine, by_machine}};
    tolvane::OverlayCompiler compiler = tolvane::recompiler_overlay_compiler();
    compiler.compile_one = side_by_side_compile;
    compiler.compile_group = side_by_side_group;
    // Only what the test asks for compiles (the zero words it asks for run on into the next).
    compiler.reach = [](const tolvane::OverlayWorkItem&) { return tolvane::OverlayReach{}; };
    const int before = thread_count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        g_side_by_side_most.store(0);
        g_side_by_side_want = std::min(c.threads, c.functions);
        {
            tolvane::OverlayLoaderPtr run =
                tolvane::overlay_loader_create(&compiler, {}, {tolvane::OverlayLimits{}.max_modules, 0, c.asked});
            tolvane::overlay_use_loader(run.get());
            tolvane::overlay_loader_init("", kThreadedRun, nullptr);
            EXPECT_EQ(thread_count(), before + int(c.threads));
            testing::internal::CaptureStderr();
            for (uint32_t i = 0; i < c.functions; ++i) tolvane::overlay_request_compile(0x08000100u + 4 * i, false);
            for (int i = 0; i < 2000 && counter(3) < c.functions; ++i) {
                tolvane::overlay_drain_ready();
                usleep(10000);
            }
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(counter(3), c.functions) << "every compile ended";
            EXPECT_EQ(g_side_by_side_most.load(), std::min(c.threads, c.functions));
        }
        EXPECT_EQ(thread_count(), before);
    }
    tolvane::overlay_use_loader(loader_.get());
}

// Cartridge functions waiting together share a module, and the next start loads every one of
// them from it again.
TEST_F(Loader, WaitingCartridgeFunctionsShareAModuleAndLoadAgainTogether) {
    const uint32_t functions[] = {kFnA, kFnB, kFnC, kFnD, kFnE, kFnF};
    {
        tolvane::OverlayLoaderPtr run = make_loader();
        tolvane::overlay_loader_init("", kGroupedRun, nullptr);
        for (uint32_t fn : functions) tolvane::overlay_request_compile(fn, true);
        for (uint32_t fn : functions) ASSERT_TRUE(wait_installed(fn, true)) << std::hex << fn;
    }
    size_t groups = 0;
    for (const auto& e : fs::recursive_directory_iterator(cache_ / kGroupedRun)) {
        const std::string name = e.path().filename().string();
        groups += name.size() == 22 && name.compare(18, 4, "g.so") == 0;
    }
    EXPECT_GE(groups, 1u) << "the functions queued behind the first share a module";
    {
        tolvane::OverlayLoaderPtr next = make_loader();
        tolvane::overlay_loader_init("", kGroupedRun, nullptr);
        EXPECT_EQ(tolvane::overlay_warm_loaded(), std::size(functions));
        for (uint32_t fn : functions) {
            g_cpu.R[0] = 0;
            call(fn, true);
            EXPECT_EQ(g_cpu.R[0], 3u) << std::hex << fn;
        }
        EXPECT_EQ(counter(1), std::size(functions)) << "each ran natively";
    }
    tolvane::overlay_use_loader(loader_.get());
}

// Frames go by (the loader looks at its hot functions once a frame) until nothing is in flight.
bool settle() {
    for (int i = 0; i < 2000; ++i) {
        ++g_runtime_vblank_starts;
        tolvane::overlay_drain_ready();
        uint64_t in_flight = 1;
        tolvane::overlay_counters(nullptr, nullptr, &in_flight, nullptr);
        if (in_flight == 0) return true;
        usleep(10000);
    }
    return false;
}

// A function whose loop runs through the function after it runs as its plain unit first; once
// it is hot, the unit with that body is built beside it and takes its place with its count, and
// the next start loads that one, with nothing left to ask for. So does the same loop where the
// game copies it to work RAM, its unit built from the copy's cartridge bytes and kept by its
// guard: once the copied body is rewritten, no unit of it runs.
TEST_F(Loader, AHotLoopsBodiesComeInASecondUnitThatTheNextStartLoads) {
    constexpr uint32_t kCopyRun = 0x03000400u, kCopyLength = 18;
    struct Place {
        const char* what;
        uint32_t start;
        const char* digest;
        bool copy;
    };
    const Place places[] = {{"cartridge", kLoopStart, kLoopRun, false},
                            {"code copy in IWRAM", kCopyRun, kLoopCopyRun, true}};
    gba::GbaBus& bus = console_->bus();
    for (uint32_t i = 0; i < kCopyLength; i += 2) bus.write16(kCopyRun + i, bus.read16(kLoopStart + i));
    for (const Place& at : places) {
        SCOPED_TRACE(at.what);
        const uint32_t head = at.start + (kLoopHead - kLoopStart);
        const std::vector<tolvane::CodeCopy> copies =
            at.copy ? std::vector<tolvane::CodeCopy>{{kCopyRun, kLoopStart, kCopyLength, "loop"}}
                    : std::vector<tolvane::CodeCopy>{};
        // The loop, from its head, to its return: r0 = 10 when it ran right. (A device event due
        // on the way stops the run where it is, and it goes on from there.)
        const auto run_loop = [head] {
            g_cpu.R[0] = 0;
            g_cpu.R[1] = 8;
            call(head, true);
            for (int i = 0; i < 100 && (g_cpu.R[15] & ~1u) != kStop; ++i) runtime_dispatch(g_cpu.R[15]);
            return g_cpu.R[0];
        };
        const auto start_loader = [&copies] {
            tolvane::OverlayLoaderPtr loader =
                tolvane::overlay_loader_create(&tolvane::recompiler_overlay_compiler(), copies);
            tolvane::overlay_use_loader(loader.get());
            return loader;
        };
        fs::path folder;
        {
            tolvane::OverlayLoaderPtr run = start_loader();
            tolvane::overlay_loader_init("", at.digest, nullptr);
            ASSERT_FALSE(tolvane::overlay_request_compile(head, true));
            ASSERT_TRUE(wait_installed(head, true));
            ASSERT_TRUE(settle());
            EXPECT_EQ(run_loop(), 10u);
            ASSERT_TRUE(settle()) << "a cool function asks for nothing";
            uint64_t plain = 0;
            for (const auto& e : fs::recursive_directory_iterator(cache_ / at.digest)) {
                const std::string name = e.path().filename().string();
                if (name.size() == 22 && name.compare(18, 4, "T.so") == 0) ADD_FAILURE() << name << " before the function was hot";
            }
            for (int i = 0; i < 2100; ++i) ASSERT_EQ(run_loop(), 10u);
            ASSERT_TRUE(tolvane::overlay_query(head, true, &plain));
            ASSERT_GE(plain, 16384u);
            ASSERT_TRUE(settle());
            for (const auto& e : fs::recursive_directory_iterator(cache_ / at.digest)) {
                const std::string name = e.path().filename().string();
                if (name.size() == 22 && name.compare(18, 4, "T.so") == 0) folder = e.path().parent_path();
            }
            ASSERT_FALSE(folder.empty()) << "the unit with the loop bodies was built";
            uint64_t hits = 0;
            ASSERT_TRUE(tolvane::overlay_query(head, true, &hits));
            EXPECT_EQ(hits, plain) << "the count came along";
            // Eight passes: the plain unit was entered at the call and at each of the seven
            // back-edges (more where a device event stopped the run on the way).
            EXPECT_EQ(run_loop(), 10u);
            ASSERT_TRUE(tolvane::overlay_query(head, true, &hits));
            EXPECT_LT(hits - plain, 4u) << "the loop no longer leaves the unit to come back";
        }
        {
            tolvane::OverlayLoaderPtr next = start_loader();
            tolvane::overlay_loader_init("", at.digest, nullptr);
            EXPECT_EQ(tolvane::overlay_warm_loaded(), 2u) << "the head and the tail, once each";
            for (int i = 0; i < 600; ++i) ASSERT_EQ(run_loop(), 10u);
            uint64_t in_flight = 1;
            ++g_runtime_vblank_starts;
            tolvane::overlay_drain_ready();
            tolvane::overlay_counters(nullptr, nullptr, &in_flight, nullptr);
            EXPECT_EQ(in_flight, 0u) << "the warm unit has its loop bodies already";
            EXPECT_GE(counter(1), 600u);
            EXPECT_LT(counter(1), 2 * 600u) << "about one native entry a call, not one a pass";
            if (at.copy) {
                // The tail's adds r0, #2 made adds r0, #3: the loop runs from the new bytes.
                tolvane::overlay_set_adoption_mode(tolvane::kOverlayNoBackground);
                const uint32_t tail_add = at.start + (kLoopTail - kLoopStart) - 2;
                bus.write16(tail_add, 0x3003);
                const uint64_t native = counter(1);
                EXPECT_EQ(run_loop(), 11u);
                EXPECT_EQ(counter(1), native) << "no unit of the rewritten copy ran";
                bus.write16(tail_add, 0x3002);
                tolvane::overlay_set_adoption_mode(tolvane::kOverlayInstall);
            }
        }
    }
    for (uint32_t i = 0; i < kCopyLength; i += 2) bus.write16(kCopyRun + i, 0);
    tolvane::overlay_use_loader(loader_.get());
}

// The interpreter runs from a function into the one its last instruction goes on into without a
// look-up: once the first is compiled, the second is asked for too, before it is ever missed.
TEST_F(Loader, TheFunctionALastInstructionRunsIntoIsAskedForWithIt) {
    ASSERT_FALSE(tolvane::overlay_request_compile(kLoopStart, true));
    ASSERT_TRUE(wait_installed(kLoopStart, true));
    EXPECT_TRUE(wait_installed(kLoopHead, true)) << "the loop's head, after the set-up";
    EXPECT_TRUE(wait_installed(kLoopTail, true)) << "and the tail, after the head's middle";
}

// A function the compiled one calls is asked for ahead of the guest, which would reach it
// through the interpreter without a look-up; not in a replay's adoption modes, and not once
// the session holds half the modules it keeps.
TEST_F(Loader, TheFunctionsACompiledOneCallsAreAskedForAhead) {
    struct Case {
        const char* name;
        const char* digest;
        bool park;
        size_t cap;
        bool callee;
    };
    const Case cases[] = {
        {"installing", kAheadRun, false, tolvane::OverlayLimits{}.max_modules, true},
        {"parking", kParkedAheadRun, true, tolvane::OverlayLimits{}.max_modules, false},
        {"half the cap held", kCappedAheadRun, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tolvane::OverlayLoaderPtr run = tolvane::overlay_loader_create(&tolvane::recompiler_overlay_compiler(), {}, {c.cap});
        tolvane::overlay_use_loader(run.get());
        tolvane::overlay_loader_init("", c.digest, nullptr);
        if (c.park) tolvane::overlay_set_adoption_mode(tolvane::kOverlayPark);
        tolvane::overlay_request_compile(kCaller, true);
        for (int i = 0; i < 2000 && counter(2) > 0; ++i) {
            tolvane::overlay_drain_ready();
            usleep(10000);
        }
        // Another drain or two for a callee asked for at the last one.
        for (int i = 0; i < 50; ++i) {
            tolvane::overlay_drain_ready();
            usleep(2000);
        }
        if (c.callee) {
            EXPECT_TRUE(wait_installed(kAddOne, true)) << "the callee, never missed";
        } else {
            EXPECT_EQ(counter(2), 0u) << "nothing asked for ahead";
            EXPECT_FALSE(tolvane::overlay_query(kAddOne, true, nullptr));
        }
        if (c.park) {
            EXPECT_EQ(tolvane::overlay_adopt_parked(), std::vector<uint64_t>{(uint64_t(kCaller) << 1) | 1u});
        }
        EXPECT_TRUE(tolvane::overlay_query(kCaller, true, nullptr));
        EXPECT_EQ(counter(3), 0u);
    }
    tolvane::overlay_use_loader(loader_.get());
}

// Offered more functions than the compiler keeps up with, the loader queues a bounded number
// of them; the others are offered again later, not remembered as failed.
TEST_F(Loader, TheCompileQueueIsBounded) {
    {
        tolvane::OverlayLoaderPtr run = make_loader();
        tolvane::overlay_loader_init("", kBoundedRun, nullptr);
        for (uint32_t i = 0; i < 400; ++i) tolvane::overlay_request_compile(0x08000100u + 4 * i, false);
        EXPECT_LE(counter(2), 32u) << "compiles in flight";
        EXPECT_GT(counter(2), 0u);
        EXPECT_EQ(counter(3), 0u) << "nothing declined counts as failed";
    }
    tolvane::overlay_use_loader(loader_.get());
}

// A session holds a bounded number of modules: once it holds as many as it keeps, a new
// function is neither compiled nor remembered as failed, and the ones it holds still run.
TEST_F(Loader, ASessionHoldsABoundedNumberOfModules) {
    {
        tolvane::OverlayLoaderPtr run = tolvane::overlay_loader_create(&tolvane::recompiler_overlay_compiler(), {}, {2});
        tolvane::overlay_use_loader(run.get());
        tolvane::overlay_loader_init("", kCappedRun, nullptr);
        for (uint32_t fn : {kFnA, kFnB}) {
            tolvane::overlay_request_compile(fn, true);
            ASSERT_TRUE(wait_installed(fn, true));
        }
        EXPECT_FALSE(tolvane::overlay_request_compile(kFnC, true));
        EXPECT_EQ(counter(2), 0u) << "nothing queued past the cap";
        EXPECT_EQ(counter(3), 0u) << "nothing declined counts as failed";
        EXPECT_TRUE(tolvane::overlay_request_compile(kFnA, true)) << "a held module still answers";
        EXPECT_EQ(counter(0), 2u);
    }
    {
        // The warm load stops at the cap too.
        tolvane::OverlayLoaderPtr next = tolvane::overlay_loader_create(&tolvane::recompiler_overlay_compiler(), {}, {1});
        tolvane::overlay_use_loader(next.get());
        tolvane::overlay_loader_init("", kCappedRun, nullptr);
        EXPECT_EQ(tolvane::overlay_warm_loaded(), 1u);
        EXPECT_EQ(counter(0), 1u);
    }
    tolvane::overlay_use_loader(loader_.get());
}

// Misses in a session's first frames are interpreted and kept aside: nothing is queued and
// nothing counts as failed; once those frames are over they compile without another miss.
TEST_F(Loader, CompilesBeginAfterTheFirstFrames) {
    {
        tolvane::OverlayLoaderPtr run = tolvane::overlay_loader_create(&tolvane::recompiler_overlay_compiler(), {},
                                                                       {tolvane::OverlayLimits{}.max_modules, 3});
        tolvane::overlay_use_loader(run.get());
        tolvane::overlay_loader_init("", kDeferredRun, nullptr);
        const uint64_t start = g_runtime_vblank_starts;
        for (uint64_t frame = 0; frame < 3; ++frame) {
            g_runtime_vblank_starts = start + frame;
            EXPECT_FALSE(tolvane::overlay_request_compile(kFnD, true)) << "frame " << frame;
            EXPECT_EQ(counter(2), 0u) << "frame " << frame;
        }
        EXPECT_EQ(counter(3), 0u);
        g_runtime_vblank_starts = start + 3;
        EXPECT_TRUE(wait_installed(kFnD, true));
        g_runtime_vblank_starts = start;
    }
    tolvane::overlay_use_loader(loader_.get());
}

// A loader of its own with RAM healing off; with `copy`, it knows a code copy of kFnA's bytes
// that runs at 0x03000000 (IWRAM here holds other bytes).
tolvane::OverlayLoaderPtr refusing_loader(const char* digest, bool copy) {
    std::vector<tolvane::CodeCopy> copies;
    if (copy) copies.push_back({0x03000000u, kFnA, 16, "fixture"});
    tolvane::OverlayLoaderPtr loader = tolvane::overlay_loader_create(&tolvane::recompiler_overlay_compiler(), copies);
    tolvane::overlay_use_loader(loader.get());
    ::unsetenv("TOLVANE_RAM_OVERLAY_HEAL");
    tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
    tolvane::overlay_loader_init("", digest, nullptr);
    setenv_str("TOLVANE_RAM_OVERLAY_HEAL", "1");
    tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
    return loader;
}

// Every function given up on keeps why: the compiler's error from the compile thread, or the
// reason no compile was tried, said once on standard error, listed in address order, under
// the counters of the exit summary and in the coverage document.
TEST_F(Loader, EveryFailureKeepsItsReason) {
    struct Case {
        uint32_t pc;
        bool thumb;
        const char* reason;
    };
    const std::string off = " outside every code copy, and RAM healing is off (TOLVANE_RAM_OVERLAY_HEAL=1 compiles it)";
    const std::string mirror = "cartridge code run through a wait-state mirror (only code at 0x08000000 is compiled)";
    const std::string no_image = "no code image at this address (only the cartridge, the BIOS and RAM hold code that compiles)";
    const std::string rewritten = "RAM here no longer holds the cartridge's bytes of code copy \"fixture\" (the game rewrote them)";
    const std::string work = "work RAM code" + off, video = "video RAM code" + off;
    const Case refused[] = {
        {0x00000100u, false, "no BIOS image to compile from"},
        {0x02000000u, true, work.c_str()},
        {0x03000000u, true, rewritten.c_str()},
        {0x03000100u, false, work.c_str()},
        {0x03FFFF00u, false, no_image.c_str()},  // an IWRAM mirror
        {0x04000000u, false, no_image.c_str()},
        {0x06000000u, false, video.c_str()},
        {0x08F00000u, true, "past the end of the cartridge image"},
        {0x0A000E00u, true, mirror.c_str()},
        {0x0C000E01u, true, mirror.c_str()},
        {0x0E000000u, true, no_image.c_str()},
    };
    tolvane::OverlayLoaderPtr run = refusing_loader(kRefusingRun, true);
    for (const Case& c : refused) {
        char line[64];
        std::snprintf(line, sizeof line, "self_heal: not compiling 0x%08X (%s): ", c.pc & ~1u, c.thumb ? "thumb" : "arm");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(tolvane::overlay_request_compile(c.pc, c.thumb));
        EXPECT_FALSE(tolvane::overlay_request_compile(c.pc, c.thumb));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  line + std::string(c.reason) + " - staying on the interpreter bridge this session.\n")
            << "said once, at the first request";
    }
    EXPECT_EQ(counter(2), 0u) << "nothing was queued";
    // A refusal of the compile thread: ARM code at a Thumb-only address.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tolvane::overlay_request_compile(kThumbOnly, false));
    for (int i = 0; i < 2000 && counter(3) == std::size(refused); ++i) {
        tolvane::overlay_drain_ready();
        usleep(10000);
    }
    testing::internal::GetCapturedStderr();

    const std::vector<tolvane::OverlayFailure> failures = tolvane::overlay_failures();
    ASSERT_EQ(failures.size(), std::size(refused) + 1);
    EXPECT_EQ(counter(3), failures.size());
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(refused[i].pc);
        const size_t at = refused[i].pc < kThumbOnly ? i : i + 1;
        EXPECT_EQ(failures[at].pc, refused[i].pc & ~1u);
        EXPECT_EQ(failures[at].thumb, refused[i].thumb);
        EXPECT_EQ(failures[at].reason, refused[i].reason);
    }
    const tolvane::OverlayFailure& finder = failures[7];
    EXPECT_EQ(finder.pc, kThumbOnly);
    EXPECT_EQ(finder.reason, "function finder found no entry at the miss PC");

    tolvane::self_heal_record_miss(0x0A000E00u, true);  // the misses that asked, as a run has them
    testing::internal::CaptureStdout();
    tolvane::self_heal_write_report(nullptr);
    const std::string summary = testing::internal::GetCapturedStdout();
    size_t last = summary.find(" failed=12\n");
    ASSERT_NE(last, std::string::npos) << summary;
    for (const tolvane::OverlayFailure& f : failures) {
        char line[64];
        std::snprintf(line, sizeof line, "\n  overlay failed 0x%08X (%s): ", f.pc, f.thumb ? "thumb" : "arm");
        const size_t at = summary.find(line + f.reason + "\n");
        EXPECT_GT(at, last) << "in address order, under the counters\n" << summary;
        last = at;
    }
    const std::string doc = tolvane::self_heal_misses_json();
    EXPECT_NE(doc.find(",\"overlay_failures\":[{\"pc\":\"0x00000100\",\"mode\":\"arm\",\"reason\":\"no BIOS image to "
                       "compile from\"},{\"pc\":\"0x02000000\",\"mode\":\"thumb\""),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("{\"pc\":\"0x03000000\",\"mode\":\"thumb\",\"reason\":\"RAM here no longer holds the cartridge's "
                       "bytes of code copy \\\"fixture\\\" (the game rewrote them)\"}"),
              std::string::npos)
        << doc;
    EXPECT_EQ(doc.substr(doc.size() - 4), "\"}]}") << "the list ends the document";
    tolvane::overlay_use_loader(loader_.get());
}

// However many functions fail, standard error and the summary each name a bounded number and
// say that there are more.
TEST_F(Loader, TheSummaryListsABoundedNumberOfFailures) {
    tolvane::OverlayLoaderPtr run = refusing_loader(kManyFailuresRun, false);
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 70; ++i) tolvane::overlay_request_compile(0x0E000000u + 4 * i, false);
    const std::string said = testing::internal::GetCapturedStderr();
    size_t refusals = 0;
    for (size_t at = said.find("self_heal: not compiling "); at != std::string::npos;
         at = said.find("self_heal: not compiling ", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 32u) << said;
    EXPECT_NE(said.find("self_heal: not compiling 0x0E00007C (arm): "), std::string::npos) << "the first ones";
    EXPECT_NE(said.find("self_heal: more functions are not compiled; the exit summary names them\n"), std::string::npos);
    EXPECT_EQ(counter(3), 70u);
    tolvane::self_heal_record_miss(0x0E000000u, false);
    testing::internal::CaptureStdout();
    tolvane::self_heal_write_report(nullptr);
    const std::string summary = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t at = summary.find("\n  overlay failed "); at != std::string::npos; at = summary.find("\n  overlay failed ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 64u) << summary;
    EXPECT_NE(summary.find("  overlay failed 0x0E0000FC (arm): "), std::string::npos) << "the first 64 by address";
    EXPECT_NE(summary.find("\n  ... and 6 more failed function(s), each with its reason in the coverage document\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(tolvane::self_heal_misses_json().find("{\"pc\":\"0x0E000114\",\"mode\":\"arm\""), std::string::npos)
        << "the document lists them all";
    tolvane::overlay_use_loader(loader_.get());
}

// The debug server asks for the coverage document from its own thread while the game thread
// goes on failing keys: the list it reads never changes under it.
TEST_F(Loader, TheFailureListIsReadWhileTheGameRuns) {
    tolvane::OverlayLoaderPtr run = refusing_loader(kReadFailuresRun, false);
    std::atomic<bool> done{false};
    std::thread server([&done] {
        while (!done.load()) tolvane::self_heal_misses_json();
    });
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 3000; ++i) tolvane::overlay_request_compile(0x0E000000u + 4 * i, false);
    testing::internal::GetCapturedStderr();
    done.store(true);
    server.join();
    EXPECT_EQ(tolvane::overlay_failures().size(), 3000u);
    tolvane::overlay_use_loader(loader_.get());
}

TEST(LoaderSwitches, CountersTakeNullPointers) { tolvane::overlay_counters(nullptr, nullptr, nullptr, nullptr); }

} // namespace
