#pragma once
// Crash-safe file replacement: the new content is written completely beside the target, flushed
// to disk, then renamed over the target; the folder is flushed after the rename, so a crash at
// any moment leaves either the old or the new file, never a torn one. Every writer of a file
// that must survive a crash goes through these two calls (platform::durable_replace is both
// in one).
#include <cstddef>
#include <string>

namespace tolvane::debug {

// Moves src over dst. src is flushed to disk first and dst's folder after the rename. When the
// plain rename fails and dst exists, an older dst + ".bak" is removed, dst is moved to
// dst + ".bak" and the rename is tried once more (the backup is removed again on success, or
// moved back on failure). While dst does not exist an older backup is never removed before
// the new content is in place: it may be the only copy of the previous one. On failure src is kept and *err names the target, the reason and where the new
// data is. On success *err is untouched.
bool replace_file_preserving(const std::string& src, const std::string& dst, std::string* err);

enum class WriteFileResult { ok, open_failed, write_failed };
// Creates path afresh and writes size bytes; with flush (the default) they are on disk before
// the file is closed. Meant for the temporary beside a target: whatever already has the name
// (a stale temporary, a link, a pipe) is removed first and the new file is created exclusively,
// never through a link, so the write cannot reach outside the target's folder or block.
WriteFileResult write_file_synced(const std::string& path, const void* data, std::size_t size, bool flush = true);

// Creates a file beside target under a name of its own, target + ".tmp-" and six random
// letters and digits (exclusively, never through a link, mode 0644 less the umask), writes size
// bytes and, with flush, puts them on disk. Nothing planted under a fixed name (a folder, a
// link, a pipe) can stand in its way. *tmp_path gets the name tried last; a failed write
// removes the file again (errno tells why).
WriteFileResult write_unique_temp(const std::string& target, const void* data, std::size_t size, std::string* tmp_path,
                                  bool flush = true);
// Whether name is one write_unique_temp gives for a target of the file name base.
bool is_unique_temp_name(const std::string& name, const std::string& base);

} // namespace tolvane::debug
