// The overlay loader before (or without) its start, and with none handed to the guest: every
// entry point inert, and the replay key set reports each key it cannot make native.
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "runtime/guest/runtime_settings.h"
#include <stdlib.h>

#include <string>

#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_overlay_api.h"

namespace {

void expect_inert() {
    EXPECT_FALSE(tolvane::overlay_enabled());
    EXPECT_FALSE(tolvane::overlay_was_enabled());
    EXPECT_FALSE(tolvane::overlay_request_compile(0x08000100u, true));
    EXPECT_EQ(overlay_try_dispatch(0x08000100u, true), 0);
    EXPECT_EQ(overlay_covers(0x08000100u, 1), 0);
    std::string missing;
    const uint64_t thumb_key = (uint64_t(0x08000100u) << 1) | 1u, arm_key = uint64_t(0x08000200u) << 1;
    EXPECT_FALSE(tolvane::overlay_replay_set_active({thumb_key, arm_key}, &missing));
    EXPECT_EQ(missing, "cannot make native here: 0x08000100(thumb) 0x08000200(arm) (self-heal recompile is disabled)");
    EXPECT_TRUE(tolvane::overlay_replay_set_active({}, &missing));
    EXPECT_EQ(tolvane::overlay_warm_loaded(), 0u);
    EXPECT_TRUE(tolvane::overlay_active_keys().empty());
    EXPECT_TRUE(tolvane::overlay_adopt_parked().empty());
    EXPECT_TRUE(tolvane::overlay_code_copy_units().empty());
    uint64_t v[4] = {1, 1, 1, 1};
    tolvane::overlay_counters(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0u);
    tolvane::overlay_set_adoption_mode(tolvane::kOverlayPark);
    tolvane::overlay_drain_ready();
}

TEST(LoaderOff, EntryPointsAreInertAndReplaySaysWhy) {
    {
        SCOPED_TRACE("no loader handed");
        expect_inert();
    }
    tolvane::OverlayLoaderPtr loader = tolvane::overlay_loader_create(nullptr, {});
    tolvane::overlay_use_loader(loader.get());
    {
        SCOPED_TRACE("a loader never started");
        expect_inert();
    }
    tolvane::overlay_loader_shutdown();
}

// A program that wires no compiler gets a loader that says so and stays off, even with
// recompiling asked for.
TEST(LoaderOff, StaysOffWithoutACompiler) {
    ::unsetenv("TOLVANE_SELFHEAL_RECOMPILE");
    ::unsetenv("TOLVANE_STRICT_STATIC");
    tolvane::runtime_use_settings(tolvane::platform::read_settings().guest);
    tolvane::OverlayLoaderPtr loader = tolvane::overlay_loader_create(nullptr, {});
    tolvane::overlay_use_loader(loader.get());
    testing::internal::CaptureStdout();
    tolvane::overlay_loader_init("", "0123456789abcdef0123456789abcdef01234567", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "self_heal_recompile=DISABLED (no overlay compiler in this program)\n");
    EXPECT_FALSE(tolvane::overlay_enabled());
    EXPECT_FALSE(tolvane::overlay_request_compile(0x08000100u, true));
    tolvane::overlay_loader_shutdown();
}

} // namespace
