// State file names: slots and suspend files with and without a state folder, and the rule that
// keeps names from outside the program inside the state folder.
#include "runtime/session/state_paths.h"

#include <gtest/gtest.h>

using tolvane::resolve_state_path;
using tolvane::StateFiles;

// A refusal has to leave the caller's path alone and explain itself in the error text; an accepted
// name is joined to the folder unchanged. Only the exact names "." and ".." are refused for their
// dots, so "..hidden" passes, while either kind of slash is refused anywhere in the name.
TEST(StatePaths, NamesFromOutsideStayInTheFolder) {
    struct Case {
        // A std::string with an explicit length, because the last name holds a NUL: its 7
        // characters are "state", NUL and "x". Passed as a C string it would end at "state" and
        // look like a plain name.
        std::string name;
        const char* path;  // null: refused
    } cases[] = {
        {"state3", "states/state3"},
        {"my save.state", "states/my save.state"},
        {"..hidden", "states/..hidden"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"../state3", nullptr},
        {"/etc/passwd", nullptr},
        {"sub/state3", nullptr},
        {"sub\\state3", nullptr},
        {std::string("state\0x", 7), nullptr},
    };
    for (const Case& c : cases) {
        // The preset text makes a write to the path on refusal visible.
        std::string path = "untouched", error;
        const bool ok = resolve_state_path("states", c.name, &path, &error);
        EXPECT_EQ(ok, c.path != nullptr) << c.name;
        if (c.path) {
            EXPECT_EQ(path, c.path) << c.name;
        } else {
            EXPECT_EQ(path, "untouched") << c.name;
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
    std::string path, error;
    ASSERT_FALSE(resolve_state_path("states", "../x", &path, &error));
    EXPECT_EQ(error, "state name must be a plain file name inside the state folder: ../x");
    ASSERT_FALSE(resolve_state_path("states", "", &path, &error));
    EXPECT_EQ(error, "state name is empty");
}

// With a state folder the ROM's name plays no part. Without one, the ROM path minus its extension
// becomes the prefix, and a bare file name gains "./". The slot is appended as a signed decimal,
// so -2 gives "game.state-2".
TEST(StatePaths, SlotAndSuspendFiles) {
    struct Case {
        const char* state_dir;
        const char* rom;
        int slot;
        const char* slot_path;
        const char* suspend_state;
        const char* marker;
    } cases[] = {
        {"states", "roms/game.gba", 3, "states/state3", "states/suspend.state", "states/suspend.pending"},
        {"", "roms/game.gba", 3, "roms/game.state3", "roms/game.suspend.state", "roms/game.suspend.pending"},
        {"", "game.gba", -2, "./game.state-2", "./game.suspend.state", "./game.suspend.pending"},
        {"", "roms/game", 10, "roms/game.state10", "roms/game.suspend.state", "roms/game.suspend.pending"},
    };
    for (const Case& c : cases) {
        StateFiles files(c.state_dir, c.rom);
        std::string path, error;
        ASSERT_TRUE(files.slot_path(c.slot, &path, &error)) << error;
        EXPECT_EQ(path, c.slot_path);
        EXPECT_EQ(files.suspend_state_path(), c.suspend_state);
        EXPECT_EQ(files.suspend_marker_path(), c.marker);
    }
}
