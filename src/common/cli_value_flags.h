#pragma once
// The one list of command-line options that take a value, shared by the session's parser and
// the launchers that look at the same command line.
#include <array>
#include <string_view>

namespace tolvane {

inline constexpr std::array<std::string_view, 28> kCliValueFlags = {
    "--config", "--bios", "--rom", "--bios-sha1", "--rom-sha1", "--rom-crc32", "--steps",
    "--frames", "--scale", "--tcp", "--tcp-observe", "--dump-bmp", "--dump-png", "--load-state",
    "--dump-state", "--view-width", "--widescreen", "--save", "--save-path",
    "--gyro-sensitivity", "--sharp-filter", "--linear-filter", "--affine-filter",
    "--internal-resolution", "--screen", "--volume", "--replay-diagnostic", "--state-dir",
};

} // namespace tolvane
