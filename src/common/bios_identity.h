#pragma once
// The BIOS identity the session and the launcher's boot seam both check against.

namespace tolvane {

// SHA-1 of the BIOS image this build was made against (the expected identity when the
// configuration names none; a different BIOS is only warned about).
inline constexpr const char* kBuiltinBiosSha1 = "300c20df6731a33952ded8c436f7f186d25d3492";

} // namespace tolvane
