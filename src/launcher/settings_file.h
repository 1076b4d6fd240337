#pragma once
// How the launcher reads and writes its settings files: a bounded whole-file read that tells a
// missing file from one that cannot be read, and replacement through a temporary file, a flush
// and a rename, so a crash leaves the old file or the new one, never half of either.
#include <string>

namespace settings_file {

enum class ReadResult { ok, missing, error };

// Reads a whole text file of at most 16 MiB.
ReadResult read_text(const std::string& path, std::string* out);
// Replaces the file's contents durably; false when it could not be written.
bool write_text(const std::string& path, const std::string& text);
bool has_line_break(const std::string& text);

} // namespace settings_file
