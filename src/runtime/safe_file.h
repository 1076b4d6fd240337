#pragma once
// Crash-safe file replacement: the new content is written completely beside the target, flushed
// to disk, then renamed over the target; the folder is flushed after the rename, so a crash at
// any moment leaves either the old or the new file, never a torn one.
#include <cstddef>
#include <string>

namespace tolvane::debug {

// Moves src over dst. src is flushed to disk first and dst's folder after the rename. When the
// plain rename fails, an older dst + ".bak" is removed, dst is moved to dst + ".bak" and the
// rename is tried once more (the backup is removed again on success, or moved back on
// failure). On failure src is kept and *err names the target, the reason and where the new
// data is. On success *err is untouched.
bool replace_file_preserving(const std::string& src, const std::string& dst, std::string* err);

enum class WriteFileResult { ok, open_failed, write_failed };
// Creates or truncates path, writes size bytes and flushes them to disk before closing.
WriteFileResult write_file_synced(const std::string& path, const void* data, std::size_t size);

} // namespace tolvane::debug
