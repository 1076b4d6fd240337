#pragma once
// The user's switch for recording and the build identity every recorded segment carries, so a
// player can tell a divergence caused by another build from one caused by the game.
#include <cstdint>
#include <string>

#include "platform/settings.h"

namespace tolvane {

// Key replay_capture of section [Diagnostics] in the INI file (both names compared exactly):
// false for the value "0", true for any other; default_value without such a key or file.
bool diagnostic_replay_setting(const std::string& ini_path, bool default_value);

// The bytes all recordings may take (0: no bound): TOLVANE_DIAGNOSTICS_BUDGET_MIB, else key
// replay_budget_mib of [Diagnostics], in MiB (0, or 16 to 1048576); 512 MiB otherwise.
inline constexpr uint64_t kDefaultRecordingBudget = 512ull << 20;
uint64_t diagnostic_recording_budget(const std::string& ini_path, const platform::SessionSettings& env);

// The source revision this program was built from: 12 lower-case hex digits, with "-dirty"
// when the tree had changes.
const char* diagnostic_engine_revision();

// The replay hash of the running executable as 16 lower-case hex digits, or "unknown". It
// reads the whole file: a session asks once, when it sets up its replay.
std::string diagnostic_executable_hash();

} // namespace tolvane
