// The overlay loader before (or without) its start: every entry point inert, and the replay
// key set reports each key it cannot make native.
#include <gtest/gtest.h>

#include <string>

#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/runtime_overlay_api.h"

namespace {

TEST(LoaderOff, EntryPointsAreInertAndReplaySaysWhy) {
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
}

} // namespace
