// The INI key writer: one key set in place, everything else in the file kept; refusals and
// unreadable files leave the file as it was.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "binds_files.h"
#include "fixture.h"
#include "ui/launcher_ini.h"

using namespace tolvane::launcher;

using namespace binds_test;

namespace {

class IniWriter : public LauncherTempDir {};

struct KvCase {
    const char* name;
    // An empty string is a different case: the file exists but has no bytes. Both must end up with
    // the same header and line.
    std::optional<std::string> before; // nullopt: no file
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// The cases fix the order in which a place for the key is chosen. The last live assignment in any
// section of that name is replaced; without one, a line commented out with '#' is turned into the
// assignment. Otherwise the line goes after the last non-blank line of the first such section, and
// if there is no such section, a new one is appended. Section and key names match without regard
// to case, and a replaced line takes the caller's spelling of the key, so "turbo=Tab" becomes
// "Turbo = F9".
TEST_F(IniWriter, SetsOneKeyAndKeepsTheRest) {
    const KvCase cases[] = {
        {"missing file gets header and line", std::nullopt, "KeyMap", "Turbo", "F9", "[KeyMap]\nTurbo = F9\n"},
        {"empty file likewise", std::string(), "KeyMap", "Turbo", "F9", "[KeyMap]\nTurbo = F9\n"},
        {"CR LF comes back as LF, other lines unchanged", std::string("# top\r\n[KeyMap]\r\nReset = Ctrl+R\r\n"),
         "KeyMap", "Turbo", "F9", "# top\n[KeyMap]\nReset = Ctrl+R\nTurbo = F9\n"},
        {"commented assignment becomes live", std::string("[KeyMap]\n# Turbo = Tab\nPause = P\n"), "KeyMap", "Turbo",
         "F9", "[KeyMap]\nTurbo = F9\nPause = P\n"},
        {"live line wins over a commented one", std::string("[KeyMap]\n# Turbo = Tab\nturbo=Tab\n"), "KeyMap", "Turbo",
         "F9", "[KeyMap]\n# Turbo = Tab\nTurbo = F9\n"},
        {"key must match whole", std::string("[KeyMap]\nTurboToggle = F9\n"), "KeyMap", "Turbo", "Tab",
         "[KeyMap]\nTurboToggle = F9\nTurbo = Tab\n"},
        {"new line after the last non-blank line, blanks stay",
         std::string("[KeyMap]\nReset = Ctrl+R\n\n\n[Audio]\nVolume = 5\n"), "KeyMap", "Turbo", "F9",
         "[KeyMap]\nReset = Ctrl+R\nTurbo = F9\n\n\n[Audio]\nVolume = 5\n"},
        {"header spelled [keymap] is found and kept", std::string("[keymap]\nReset = Ctrl+R\n"), "KeyMap", "Reset",
         "None", "[keymap]\nReset = None\n"},
        {"missing section appended after an empty line", std::string("[Audio]\nVolume = 5"), "KeyMap", "Turbo", "F9",
         "[Audio]\nVolume = 5\n\n[KeyMap]\nTurbo = F9\n"},
        {"empty section body takes the line after the header", std::string("[KeyMap]\n   \n[Audio]\n"), "KeyMap",
         "Turbo", "F9", "[KeyMap]\nTurbo = F9\n   \n[Audio]\n"},
        {"a new key goes into the first section of that name", std::string("[KeyMap]\nA = 1\n[keymap]\nB = 2\n"),
         "KeyMap", "Turbo", "F9", "[KeyMap]\nA = 1\nTurbo = F9\n[keymap]\nB = 2\n"},
        // Readers take every section of the name and the last assignment: that one is set.
        {"the assignment readers see, in a later section", std::string("[KeyMap]\nTurbo = 1\n[keymap]\nTurbo = Tab\n"),
         "KeyMap", "Turbo", "F9", "[KeyMap]\nTurbo = 1\n[keymap]\nTurbo = F9\n"},
        {"an unclosed header ends before its trailing blanks, as the readers take it",
         std::string("[KeyMap\n[KeyMap \t\r\t\nTurbo = Tab\n"), "KeyMap", "Turbo", "F9",
         "[KeyMap\n[KeyMap \t\r\t\nTurbo = F9\n"},
        {"semicolon lines are ordinary lines", std::string("[KeyMap]\n;Turbo = Tab\n"), "KeyMap", "Turbo", "F9",
         "[KeyMap]\n;Turbo = Tab\nTurbo = F9\n"},
        {"control characters are removed from the value", std::string("[KeyMap]\n"), "KeyMap", "Turbo",
         "F9\r\n[Evil]\nx=1\t", "[KeyMap]\nTurbo = F9[Evil]x=1\n"},
        {"null value writes an empty value", std::nullopt, "GamepadMap", "Controls", nullptr, "[GamepadMap]\nControls = \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare("config.ini", c.before);
        launcher_ini_kv_write("config.ini", c.section, c.key, c.value);
        // The whole file is compared, so a change to a neighbouring line or blank fails the case
        // too.
        EXPECT_EQ(get("config.ini"), c.after);
    }
}

// Each refused name would write a line that reads back as something else. Key "Tur=bo" with value
// F9, for example, would give "Tur=bo = F9", which a reader splitting at the first '=' takes as
// key "Tur" with value "bo = F9".
TEST_F(IniWriter, RefusesBadNamesAndUnreadableFiles) {
    const std::string before = "[KeyMap]\nTurbo = Tab\n";
    struct Refused {
        const char* name;
        const char* section;
        const char* key;
    } refused[] = {
        {"section with a bracket", "Key]Map", "Turbo"}, {"section with a line break", "KeyMap\n[x", "Turbo"},
        {"key with '='", "KeyMap", "Tur=bo"},          {"empty key", "KeyMap", ""},
        {"key with a blank", "KeyMap", "Tur bo"},       {"null section", nullptr, "Turbo"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        // Written anew for each case, so one wrongly accepted name cannot make the following cases
        // fail as well.
        put("config.ini", before);
        EXPECT_FALSE(lini::kv_write("config.ini", r.section, r.key, "F9"));
        EXPECT_EQ(get("config.ini"), before);
    }
    // A file that exists but cannot be read must not be replaced by one key.
    const std::string big = put_unreadable("config.ini");
    EXPECT_FALSE(lini::kv_write("config.ini", "KeyMap", "Turbo", "F9"));
    // Comparing sizes is enough to notice the file being replaced by a single key, and keeps a
    // failure message short.
    EXPECT_EQ(get("config.ini").size(), big.size());
    // A refusal must not leave a temporary file beside the original either.
    EXPECT_FALSE(std::filesystem::exists("config.ini.tmp"));
}

// An id has to survive being written to a line and read again. A line break would split it, '='
// would end it early, a leading '#' or '[' would turn the line into a comment or a header, and
// outer blanks would be lost to trimming. A blank inside, as in "a b", does no harm.
TEST(IniNames, IdsThatWouldNotReadBackAreRefused) {
    const struct {
        const char* id;
        bool ok;
    } cases[] = {
        {"03000000de280000ff11000001000000", true}, {"acct-42", true}, {"a b", true},
        {"", false}, {nullptr, false}, {"a=b", false}, {"a;b", false}, {"a\nb", false}, {"a\rb", false},
        {"#x", false}, {"[x", false}, {" x", false}, {"x ", false},
    };
    // A null pointer must not be streamed as text, so the failure message names it instead.
    for (const auto& c : cases) EXPECT_EQ(lini::id_ok(c.id), c.ok) << (c.id ? c.id : "(null)");
    EXPECT_FALSE(lini::guid_ok("abc]def"));
}

TEST(IniLines, ForeignSectionsAreKept) {
    const std::string text = "# preamble\n[player1]\na = X\n[Other]\nk = v\n[PLAYER2]\nb = Z\n[tail]\n";
    // Names reach this predicate in lower case: "[PLAYER2]" is dropped although only "player2" is
    // listed here.
    auto owned = [](const std::string& n) { return n == "player1" || n == "player2"; };
    // The last argument decides about lines before the first header: true drops them, false keeps
    // them. An owned section goes together with its body, up to the next header; "[tail]" stays
    // although it has no body.
    EXPECT_EQ(lini::join_lines(lini::foreign_lines(text, owned, true)), "[Other]\nk = v\n[tail]\n");
    EXPECT_EQ(lini::join_lines(lini::foreign_lines(text, owned, false)), "# preamble\n[Other]\nk = v\n[tail]\n");
}

} // namespace
