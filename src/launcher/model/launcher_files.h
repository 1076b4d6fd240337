#pragma once
// File helpers of the launcher model: bounded whole-file reads, verified copies, sidecar
// files that remember the chosen ROM, disc and BIOS, and path pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::launcher {

struct LauncherModel;

struct LauncherModel;

// Largest file read whole for identification or patching (one cartridge of this console).
constexpr uint64_t kLauncherMaxMediaBytes = 64ull << 20;

enum class LmReadResult { ok, cannot_open, empty, cannot_read };
// Reads a regular file of at most max_size bytes. Directories, devices and pipes count as
// unreadable; a file larger than max_size is refused before anything is allocated.
LmReadResult lm_read_whole_file(const char* path, std::vector<uint8_t>* out, uint64_t max_size);
// True when path names a regular file that opens for reading.
bool lm_file_opens(const char* path);
// Copies a file through a temporary and a rename, then reads the copy back and compares it
// with the source. Refuses to copy a file onto itself.
bool lm_copy_file_verified(const char* from, const char* to, std::string* reason = nullptr);
// Writes content plus "\n" durably, or removes the file when content is empty.
void lm_write_sidecar(const std::string& path, const std::string& content);
void lm_write_sidecar_in_dir(const char* dir, const char* file, const char* content);
int lm_cache_candidate_path(const char* dir, const char* name, char* buf, std::size_t size);
int lm_try_cached_rom_name(const LauncherModel* m, const char* name, char* out, std::size_t size);
int lm_same_cache_name(const char* a, const char* b);
int lm_path_stem(const char* path, char out[128]);
// The last path component (after the last '/' or '\').
const char* lm_last_component(const char* path);
// The folder of the files that live beside the program: the model's program_dir, else the
// running program's own ("" when unknown).
std::string lm_exe_dir(const LauncherModel* m);
// An absolute form of path (kept as given when that cannot be made or is longer than 259).
std::string lm_absolute(const char* path);
// Both paths name the same existing file (exact names, or the same file on disk).
bool lm_same_file(const char* a, const char* b);
// The largest medium this model's console reads whole.
uint64_t lm_media_cap(const LauncherModel* m);

} // namespace tolvane::launcher
