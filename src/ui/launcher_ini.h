#pragma once
// The one way the launcher reads and writes its settings files (config.ini, keybinds.ini and
// every console's bind store). Writes replace the file atomically (temporary file, flush,
// rename) and keep what the writer does not own. Only a missing file reads as empty: a file
// that exists but cannot be read is never overwritten, since its other content would be lost.
#include <cstddef>
#include <string>
#include <vector>

#include "common/text.h"

extern "C" {
// Sets "key = value" in one section of an INI file, keeping every other line.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
}

namespace lini {

enum class Read { ok, missing, failed };

// Largest settings file read whole.
constexpr std::size_t kMaxFileBytes = 4u << 20;

Read read(const char* path, std::string* text);
// Atomic replace; false when nothing was written.
bool write(const char* path, const std::string& text);

// Lines at LF; a CR before the LF is dropped; a last piece without LF counts when non-empty.
std::vector<std::string> split_lines(const std::string& text);
std::string join_lines(const std::vector<std::string>& lines);
// The lines as a reader with a max-byte line buffer sees them: a longer line goes on as
// further lines of at most max bytes.
std::vector<std::string> line_pieces(const std::string& text, std::size_t max);

// A value as it may be written: control characters (CR, LF, tab and the rest) removed.
std::string clean(const char* value);
// Section and key names: 1..95 characters of letters, digits and "._+-".
bool name_ok(const char* name);
// Ids used as keys (pad GUIDs, account ids): non-empty, no '=', ';' or control character,
// no leading '#', ';' or '[' and no blank at either end, so they read back as written.
bool id_ok(const char* id);
// A pad GUID, which also goes into section names: an id without ']'.
bool guid_ok(const char* guid);

// The key writer with a result: false when a name is refused, the file could not be read
// (other than missing) or could not be replaced.
bool kv_write(const char* path, const char* section, const char* key, const char* value);

// Lines of text without the sections that owned() claims (header and body up to the next
// header). owned receives the section name in lower case. Lines before the first header are
// dropped when drop_preamble is set (a writer that writes its own header comment there).
std::vector<std::string> foreign_lines(const std::string& text, bool (*owned)(const std::string& name),
                                       bool drop_preamble);

// Whether line (after leading blanks and tabs) assigns key: the key, optional blanks and '='.
bool assigns(const std::string& line, const std::string& key, bool ignore_case);

// Small text helpers shared by the stores.
std::string lower(std::string s);
using tolvane::trim;

} // namespace lini
