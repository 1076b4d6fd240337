#pragma once
// Helpers of tests that start the program: its environment, and the state it dumped at its end
// (--dump-state) made comparable between runs.
#include <string>
#include <vector>

namespace tolvane_test {

// This process's environment with the settings ("NAME=value") over it: an entry of ours
// whose name a setting gives is left out.
std::vector<std::string> environment_with(const std::vector<std::string>& settings);

// The state without what may differ for reasons outside a test of the machine: the header's
// checksum, the session's count of guest steps (a path that yields more often takes more),
// the cartridge clock (it follows the host's time), and the bus's last 32-bit BIOS read, which
// only the snapshot keeps: the interpreter's fetches of BIOS code are such reads, native BIOS
// code makes none, so it differs as soon as the BIOS's interrupt return runs natively.
std::string comparable_state(std::string state);

} // namespace tolvane_test
