// The gamepad-mapping store: its file read, repaired and rewritten, per-controller profiles,
// labels, and the limits on stores and profiles.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "binds_files.h"
#include "fixture.h"
#include "launcher/input/dormant/zui_n64_binds.h"
#include "launcher/input/dormant/zui_pad_binds.h"
#include "launcher/input/dormant/zui_psx_binds.h"

using namespace tolvane::launcher;

using namespace binds_test;

namespace {

const char* const kKeys[] = {"up", "down", "fire"};
const char* const kDefaults[] = {"dpup", "dpdown", nullptr};
const PadBindsSpec kSpec = {kKeys, kDefaults, 3, 2, 12, 0, "; test seed\n\n", nullptr, 0};
// The same keys without a repair range, to see values exactly as read.
const PadBindsSpec kPlain = {kKeys, kDefaults, 3, 0, 12, 0, "; plain\n", nullptr, 0};

const char* const kGuid = "030000005e0400008e02000010010000";

class PadBindsStore : public LauncherTempDir {
protected:
    ZuiPadBinds pads_{};
};

std::string label(ZuiPadBinds* pads, const PadBindsSpec& spec, const char* guid, int key) {
    char buf[48];
    zui_pad_binds_label(pads, &spec, "input.ini", guid, key, buf, sizeof buf);
    return buf;
}

struct FileCase {
    const char* name;
    const PadBindsSpec* spec;
    std::optional<std::string> before;
    std::function<void()> op;
    std::string after;
};

TEST_F(PadBindsStore, FileIsReadRepairedAndRewritten) {
    const std::string fresh = "; test seed\n\n[mapping]\nup          = dpup\ndown        = dpdown\nfire        = none\n\n";
    const FileCase cases[] = {
        {"no file: seed and defaults, no gamepads section", &kSpec, std::nullopt, [&] {}, fresh},
        {"first of several sources is kept, lower-cased", &kPlain, std::string("[mapping]\nUP = DPDown, a\n"),
         [&] {
             EXPECT_EQ(label(&pads_, kPlain, "", 0), "dpdown");
             zui_pad_binds_set(&pads_, &kPlain, "input.ini", kGuid, 2, 1, 0, 0);
         },
         "; plain\n[mapping]\nup          = dpdown\ndown        = dpdown\nfire        = none\n\n[mapping." +
             std::string(kGuid) +
             "]\ndeadzone    = 12\nname_custom = 0\nup          = dpdown\ndown        = dpdown\nfire        = a\n\n"},
        {"none, NONE, disabled and empty are unbound", &kPlain,
         std::string("[mapping]\nup = none\ndown = NONE\nfire = disabled\n[mapping.") + kGuid + "]\nup =\n",
         [&] {
             EXPECT_EQ(label(&pads_, kPlain, kGuid, 0), "dpup"); // falls back to the default
             zui_pad_binds_remember(&pads_, &kPlain, "input.ini", kGuid, "", -1);
         },
         "; plain\n[mapping]\nup          = none\ndown        = none\nfire        = none\n\n[mapping." +
             std::string(kGuid) +
             "]\ndeadzone    = 12\nname_custom = 0\nup          = none\ndown        = dpdown\nfire        = none\n\n"},
        {"a direction bound twice is repaired at open", &kSpec, std::string("[mapping]\nup = dpdown\ndown = dpdown\n"),
         [&] {}, fresh},
        {"other content is kept in order, blank lines are not", &kSpec,
         std::string(
             "; mine\n\n[controller]\nenabled = true\n[mapping]\nup = dpup\n[gamepads]\nx = y\n[after]\nk = v\n"),
         [&] {
             zui_pad_binds_init(&pads_, &kSpec, "input.ini");
             zui_pad_binds_delete(&pads_, &kSpec, "input.ini", "x");
         },
         "; mine\n[controller]\nenabled = true\n[after]\nk = v\n[mapping]\nup          = dpup\ndown        = dpdown\n"
         "fire        = none\n\n"},
        {"axis directions and a cleared key", &kSpec, std::nullopt,
         [&] {
             zui_pad_binds_set(&pads_, &kSpec, "input.ini", kGuid, 0, 2, 1, -1);
             zui_pad_binds_set(&pads_, &kSpec, "input.ini", kGuid, 1, 2, 1, 0);
             zui_pad_binds_set(&pads_, &kSpec, "input.ini", kGuid, 2, 2, 4, 1);
             zui_pad_binds_set(&pads_, &kSpec, "input.ini", kGuid, 2, 0, 0, 0);
             EXPECT_EQ(label(&pads_, kSpec, kGuid, 2), "(unbound)"); // no default for fire
             EXPECT_EQ(label(&pads_, kSpec, kGuid, 7), "(unbound)");
         },
         // Later rewrites keep the seed as other content, without its blank lines.
         "; test seed\n" + fresh.substr(13) + "[mapping." + kGuid +
             "]\ndeadzone    = 12\nname_custom = 0\nup          = lefty-\ndown        = lefty+\n"
             "fire        = none\n\n"},
        {"profile names go to gamepads, custom flag and dead zone to the profile", &kSpec, std::nullopt,
         [&] {
             zui_pad_binds_remember(&pads_, &kSpec, "input.ini", kGuid, "Pad = One", 150);
             zui_pad_binds_rename(&pads_, &kSpec, "input.ini", kGuid, "Mine\n[x]");
         },
         "; test seed\n[gamepads]\n" + std::string(kGuid) +
             " = Mine[x]\n\n[mapping]\nup          = dpup\n"
             "down        = dpdown\nfire        = none\n\n[mapping." +
             kGuid +
             "]\ndeadzone    = 100\nname_custom = 1\n"
             "up          = dpup\ndown        = dpdown\nfire        = none\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare("input.ini", c.before);
        zui_pad_binds_init(&pads_, c.spec, "input.ini");
        c.op();
        EXPECT_EQ(get("input.ini"), c.after);
    }
}

TEST_F(PadBindsStore, CurrentFilesAreLeftAloneOldOnesRewritten) {
    // Nothing to repair and the probed keys present: the file stays byte for byte.
    const std::string current = "[mapping]\n  ls_up=lefty-\nup=dpup\n";
    put("input.ini", current);
    zui_psx_pad_binds_init(&pads_, "input.ini");
    EXPECT_EQ(get("input.ini"), current);
    // No stick keys: a file from before them gets every key.
    put("input.ini", "[mapping]\nup = dpup\n");
    zui_psx_pad_binds_init(&pads_, "input.ini");
    const std::string text = get("input.ini");
    EXPECT_EQ(text.rfind("; Brevik input mapping.", 0), 0u);
    EXPECT_NE(text.find("[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n"), std::string::npos);
    EXPECT_NE(text.find("rs_right  = rightx+\n"), std::string::npos);
    // The PlayStation repair: up and down both on the d-pad's down.
    put("input.ini", "[mapping]\nup = dpdown\nls_up = lefty-\n");
    zui_psx_pad_binds_init(&pads_, "input.ini");
    EXPECT_NE(get("input.ini").find("up        = dpup\ndown      = dpdown\n"), std::string::npos);
}

TEST_F(PadBindsStore, UnreadableFileKeepsItsContent) {
    const std::string big = put_unreadable("input.ini");
    zui_pad_binds_init(&pads_, &kSpec, "input.ini");
    zui_pad_binds_set(&pads_, &kSpec, "input.ini", kGuid, 0, 1, 0, 0);
    EXPECT_EQ(get("input.ini").size(), big.size());
    EXPECT_EQ(label(&pads_, kSpec, kGuid, 0), "a"); // memory keeps the change
}

TEST_F(PadBindsStore, ProfilesNamesAndLabels) {
    prepare("input.ini", std::nullopt);
    zui_pad_binds_init(&pads_, &kSpec, "input.ini");
    zui_pad_binds_remember(&pads_, &kSpec, "input.ini", kGuid, "Xbox Pad", 20);
    zui_pad_binds_remember(&pads_, &kSpec, "input.ini", kGuid, "Gamepad", -1); // does not replace a name
    char name[64];
    zui_pad_binds_name(&pads_, &kSpec, "input.ini", kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Xbox Pad");
    EXPECT_EQ(zui_pad_binds_deadzone(&pads_, &kSpec, "input.ini", kGuid), 20);
    zui_pad_binds_rename(&pads_, &kSpec, "input.ini", kGuid, "Mine");
    zui_pad_binds_remember(&pads_, &kSpec, "input.ini", kGuid, "Reported", -1); // custom names stay
    zui_pad_binds_name(&pads_, &kSpec, "input.ini", kGuid, name, sizeof name);
    EXPECT_STREQ(name, "Mine");
    EXPECT_EQ(zui_pad_binds_name_is_custom(&pads_, &kSpec, "input.ini", kGuid), 1);
    zui_pad_binds_save_profile(&pads_, &kSpec, "input.ini", "abcd", "", 0, -1);
    zui_pad_binds_save_profile(&pads_, &kSpec, "input.ini", "0123456789abcdefghij", "Gamepad", 0, 5);
    EXPECT_EQ(zui_pad_binds_deadzone(&pads_, &kSpec, "input.ini", "abcd"), 12);
    EXPECT_EQ(zui_pad_binds_deadzone(&pads_, &kSpec, "input.ini", "unknown"), 12);

    const struct {
        int pos;
        const char* guid;
        const char* label;
    } known[] = {{0, kGuid, "Mine"}, {1, "abcd", "Controller"}, {2, "0123456789abcdefghij", "Controller \xE2\x80\xA6" "cdefghij"}};
    EXPECT_EQ(zui_pad_binds_known_count(&pads_, &kSpec, "input.ini"), 3);
    for (const auto& k : known) {
        char g[40], l[64];
        ASSERT_EQ(zui_pad_binds_known_at(&pads_, &kSpec, "input.ini", k.pos, g, sizeof g, l, sizeof l), 1);
        EXPECT_STREQ(g, k.guid);
        EXPECT_STREQ(l, k.label);
    }
    char g[40], l[64];
    EXPECT_EQ(zui_pad_binds_known_at(&pads_, &kSpec, "input.ini", 3, g, sizeof g, l, sizeof l), 0);

    // Reset takes the layout's defaults, not the file's; delete frees the slot.
    zui_pad_binds_set(&pads_, &kSpec, "input.ini", kGuid, 0, 1, 3, 0);
    zui_pad_binds_reset(&pads_, &kSpec, "input.ini", kGuid);
    EXPECT_EQ(label(&pads_, kSpec, kGuid, 0), "dpup");
    zui_pad_binds_delete(&pads_, &kSpec, "input.ini", kGuid);
    EXPECT_EQ(zui_pad_binds_known_count(&pads_, &kSpec, "input.ini"), 2);
    EXPECT_EQ(get("input.ini").find(kGuid), std::string::npos);

    // Ids that would not read back are refused.
    for (const char* bad : {"a=b", "a;b", "a\nb", "a]b", ""})
        zui_pad_binds_remember(&pads_, &kSpec, "input.ini", bad, "x", 1);
    EXPECT_EQ(zui_pad_binds_known_count(&pads_, &kSpec, "input.ini"), 2);
}

TEST_F(PadBindsStore, SixteenProfilesAtMost) {
    prepare("input.ini", std::nullopt);
    zui_pad_binds_init(&pads_, &kSpec, "input.ini");
    for (int i = 0; i < 17; ++i)
        zui_pad_binds_remember(&pads_, &kSpec, "input.ini", ("guid" + std::to_string(i)).c_str(), "Pad", 10);
    EXPECT_EQ(zui_pad_binds_known_count(&pads_, &kSpec, "input.ini"), 16);
    char name[64];
    zui_pad_binds_name(&pads_, &kSpec, "input.ini", "guid16", name, sizeof name);
    EXPECT_STREQ(name, "");
}

TEST(PadBindsPaths, SiblingPath) {
    const struct {
        const char* bind;
        const char* file;
        std::size_t size;
        const char* out;
    } cases[] = {
        {"/home/u/game/keybinds.ini", "input.ini", 256, "/home/u/game/input.ini"},
        {"keybinds.ini", "input.ini", 256, "input.ini"},
        {nullptr, "input.ini", 256, "input.ini"},
        {"a\\b/c\\keys.ini", "input.ini", 256, "a\\b/c\\input.ini"},
        {"a/b\\c/keys.ini", "input.ini", 256, "a/b\\c/input.ini"},
        {"/x/k.ini", "input.ini", 6, "/x/in"},
        {"/x/k.ini", "", 256, ""},
    };
    for (const auto& c : cases) {
        char buf[256] = "junk";
        zui_pad_binds_sibling_path(c.bind, c.file, buf, c.size);
        EXPECT_STREQ(buf, c.out) << (c.bind ? c.bind : "(null)");
    }
    char buf[64];
    zui_n64_pad_binds_path("dir/input.cfg", buf, sizeof buf);
    EXPECT_STREQ(buf, "dir/input.ini");
}

TEST(PadBindsStores, AFifthSpecificationIsRefused) {
    static const PadBindsSpec specs[5] = {kSpec, kSpec, kSpec, kSpec, kSpec};
    const auto pads = std::make_unique<ZuiPadBinds>();
    testing::internal::CaptureStderr();
    for (const auto& s : specs) zui_pad_binds_known_count(pads.get(), &s, "/nonexistent-dir/input.ini");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[pad_binds] no free store for spec "), std::string::npos);
    EXPECT_NE(err.find(" \xE2\x80\x94 raise ZUI_PAD_MAX_STORES\n"), std::string::npos);
}

} // namespace
