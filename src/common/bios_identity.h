#pragma once
// The BIOS identity the session and the launcher's boot seam both check against, and the one
// verdict all of them give on a BIOS that is not that one.
#include <string>

namespace tolvane {

// SHA-1 of the BIOS image this build was made against (the expected identity when the
// configuration names none; a different BIOS is only warned about).
inline constexpr const char* kBuiltinBiosSha1 = "300c20df6731a33952ded8c436f7f186d25d3492";

// A 16 KiB BIOS whose SHA-1 is not the expected one runs, with this warning: in the session's
// first window message, on the launchers' status lines and their Play tooltips alike.
inline std::string bios_digest_warning(const std::string& got_sha1, const std::string& expected_sha1) {
    return "BIOS SHA-1 mismatch: got " + got_sha1 + " expected " + expected_sha1 + "; runs with a warning";
}

} // namespace tolvane
