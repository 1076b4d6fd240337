#pragma once
// The user's switch for recording and the build identity every recorded segment carries, so a
// player can tell a divergence caused by another build from one caused by the game.
#include <string>

namespace tolvane {

// Key replay_capture of section [Diagnostics] in the INI file (both names compared exactly):
// false for the value "0", true for any other; default_value without such a key or file.
bool diagnostic_replay_setting(const std::string& ini_path, bool default_value);

// The source revision this program was built from: 12 lower-case hex digits, with "-dirty"
// when the tree had changes.
const char* diagnostic_engine_revision();

// The replay hash of the running executable as 16 lower-case hex digits, or "unknown". It
// reads the whole file: a session asks once, when it sets up its replay.
std::string diagnostic_executable_hash();

} // namespace tolvane
