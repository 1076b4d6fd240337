#pragma once
// The one place that knows the operating system. Everything above talks to these calls.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::platform {

// ---- paths -------------------------------------------------------------------------------
// Absolute path of the running executable (empty when the system cannot tell).
std::filesystem::path executable_path();
// Folder of the running executable.
std::filesystem::path executable_dir();

// ---- clocks ------------------------------------------------------------------------------
// Monotonic nanoseconds since an arbitrary start.
uint64_t monotonic_ns();
// Sleep until the monotonic clock reaches deadline_ns (absolute, from monotonic_ns()).
void sleep_until_ns(uint64_t deadline_ns);
void sleep_ns(uint64_t ns);
// Broken-down local time of a time_t; false when the conversion fails.
bool local_time(std::time_t t, std::tm* out);

// ---- environment -------------------------------------------------------------------------
// The value of an environment variable, or nullopt when it is not set.
std::optional<std::string> env_get(const char* name);
// A switch is on when set, non-empty and not beginning with '0'.
bool env_flag(const char* name);
// On when merely set (even empty).
bool env_is_set(const char* name);
// Numeric value with base-prefix detection (0x.., 0.., decimal); nullopt when unset,
// empty or not a whole number.
std::optional<long long> env_number(const char* name);
bool env_set(const char* name, const char* value, bool overwrite);
// The whole environment, "NAME=value" each, to hand on to a child.
std::vector<std::string> env_entries();

// ---- durable files -----------------------------------------------------------------------
// Writes data to "target.tmp", flushes it to disk and moves it over target with
// debug::replace_file_preserving (safe_file.h): when the rename fails the old target is moved
// to "target.bak" and the rename is tried again. On failure the old target is left in place,
// the temporary file is removed and *reason says why.
bool durable_replace(const std::filesystem::path& target, const void* data, std::size_t size,
                     std::string* reason = nullptr);
// The largest file this process may write: the file-size limit (ulimit -f); UINT64_MAX when
// there is none.
uint64_t file_size_limit();
// The system's folder for temporary files: TMPDIR as the settings hold it when it names an
// absolute folder, else /tmp.
struct PlatformSettings;
std::filesystem::path temp_folder(const PlatformSettings& settings);
// Flushes a file's or folder's contents to disk.
bool fsync_path(const std::filesystem::path& path, bool directory);
// True when a new file can be created in the folder: a probe file is created there (never
// through a link, never over an existing file), closed and removed again.
bool probe_writable_dir(const std::filesystem::path& dir);

// ---- what a path is ---------------------------------------------------------------------
// What the system says of a path, links followed.
struct PathFacts {
    bool regular = false;
    bool directory = false;
    bool owned_by_us = false;       // owned by the effective user
    bool owner_may_write = false;
    bool others_may_write = false;  // group or others have write permission
    uint32_t mode = 0;              // the permission bits (07777)
};
// False when the path cannot be examined (also when it does not exist), with *reason the
// system's text ("No such file or directory", ...).
bool path_facts(const std::filesystem::path& path, PathFacts* out, std::string* reason = nullptr);
// The size of an open file, from its descriptor.
bool open_file_size(std::FILE* file, uint64_t* size);
// Removes a file (never a folder); true when it is gone, also when it was never there.
bool remove_file(const std::filesystem::path& path);

// ---- whole-file reads --------------------------------------------------------------------
enum class ReadStatus { ok, open_failed, size_failed, too_large, short_read, not_regular };
// The one reader of outside files: only an ordinary file is read (a folder, pipe or device is
// not_regular and nothing is read), opening never blocks, so a pipe planted under the name
// cannot stall the caller, and the 64-bit size is checked against max_size before anything is
// allocated. The kind and the size come from the open descriptor. *size_out receives the size
// found (also when it is too large); *reason gets the system's reason text ("is a directory",
// "not a regular file", "Permission denied", ...).
ReadStatus read_regular_file_bounded(const std::filesystem::path& path, std::vector<uint8_t>* out, uint64_t max_size,
                                     uint64_t* size_out = nullptr, std::string* reason = nullptr);
// The same, for callers that need no reason text.
ReadStatus read_file_bounded(const std::filesystem::path& path, std::vector<uint8_t>* out, uint64_t max_size,
                             uint64_t* size_out = nullptr);

// ---- streamed files ----------------------------------------------------------------------
// Opens an ordinary file as a stdio stream: mode is one of "r", "rb", "w", "wb", "a", "ab"
// (writing creates the file, "w" truncates it). Opening never blocks and anything that is not
// an ordinary file once open (a pipe, a device, a folder) is refused, so a pipe planted where a
// trace, a dump or a setting is expected cannot stall the program or take its bytes. Null on
// failure, with *reason set ("not a regular file", the system's text).
std::FILE* open_regular_file(const std::filesystem::path& path, const char* mode, std::string* reason = nullptr);
// Writes a whole file through open_regular_file (not crash-safe: for dumps and reports, not
// for anything the player keeps); false when it was not written completely.
bool write_regular_file(const std::filesystem::path& path, const void* data, std::size_t size,
                        std::string* reason = nullptr);
// The same with a one-line reason.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>* out, uint64_t max_size,
               std::string* reason = nullptr);

// ---- abort handling ----------------------------------------------------------------------
// Runs fn once when the process receives SIGABRT, then restores the handler that was there
// before (the default one when there was none) and raises the signal again. The first call
// installs the handler; later calls replace fn. fn may use only async-signal-safe calls.
void on_abort_signal(void (*fn)());
// Tells the handler the abort work is already done (a fatal stop wrote its reports itself).
void mark_abort_hook_ran();
// What must be kept before anything else when the process aborts (the player's progress):
// run once, before the abort hook, whether or not that already ran. fn may use only
// async-signal-safe calls; null removes it.
void set_abort_rescue(void (*fn)());
// Runs the rescue now, once (a fatal stop calls it first, before its own reports).
void run_abort_rescue();
// Writes a file through "path.<pid>.<sequence>.tmp" and a rename using only async-signal-safe
// calls; a failed write removes the temporary file and leaves path as it was.
// True when the file was written and renamed into place.
bool write_file_from_signal_handler(const char* path, const char* data, std::size_t size, uint64_t sequence);

// A write past the file-size limit fails with EFBIG and one to a pipe without a reader with
// EPIPE, instead of ending the process; a standard output or error whose reader has gone is
// sent to /dev/null from then on. For the whole process, from the first call.
void survive_write_signals();

// While on, SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2 and SIGALRM do not end the
// process but mark a termination request (cleared when watching starts); off restores what
// was there before and keeps the request for the shutdown to see.
void watch_termination_request(bool on);
bool termination_requested();
// The signal of the request (the first one received), 0 when none; its name ("SIGTERM", ...).
int termination_signal();
const char* termination_signal_name(int sig);

// ---- processes ---------------------------------------------------------------------------
struct SpawnResult {
    bool started = false;   // the program could be started at all
    bool timed_out = false; // it was killed after the timeout
    bool stopped = false;   // it was asked to end because the thread's stop flag was raised
    int exit_code = -1;     // exit status when it exited normally
    int signal = 0;         // terminating signal, 0 when none
    int error = 0;          // errno of the failed start (ENOENT: no such program)
    std::string output;     // stdout and stderr together, when captured
};
struct SpawnOptions {
    uint32_t timeout_ms = 0;     // 0 waits forever; else the child and its own children are killed
    bool capture_output = false; // collect stdout+stderr into SpawnResult::output
    std::filesystem::path cwd;
    // Not empty: stdout and stderr go to this file (created 0600 or truncated) and stdin reads
    // /dev/null. A file that cannot be opened sends the output to /dev/null instead.
    std::filesystem::path output_file;
    // Not empty: the child's whole environment ("NAME=value" entries); empty inherits ours.
    std::vector<std::string> environment;
};
// Runs argv[0] (looked up on PATH when it has no slash, in the child's PATH when one is given)
// with the argument vector, never through a shell. The child inherits no descriptor beyond
// 0, 1 and 2.
SpawnResult spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options);
// The same with a timeout (0 waits forever) and optional stdout+stderr capture.
SpawnResult spawn_process(const std::vector<std::string>& argv, uint32_t timeout_ms,
                          bool capture_output, const std::filesystem::path& cwd = {});
// The calling thread's stop flag for the children it spawns (null: none). Once it reads true, a
// child spawn_process waits for is asked to end (SIGTERM to its process group) and killed
// when it is still there half a second later; the result says stopped.
void set_spawn_stop_flag(const std::atomic<bool>* flag);
// Finds a program on PATH; empty when absent.
std::filesystem::path find_program(const std::string& name);
// The same in the given search path (colon-separated folders).
std::filesystem::path find_program_in(const std::string& name, const std::string& search_path);
int current_process_id();
// The calling thread's stack: its lowest address and its size in bytes; false when the system
// cannot say.
bool current_thread_stack(uintptr_t* low, std::size_t* size);

// ---- files checked before they are used ---------------------------------------------------
// An ordinary file opened once for reading, never through a link at its last component and
// never blocking: its owner, its mode and its bytes all come from the one open file, whatever
// happens to its name meanwhile.
class CheckedFile {
public:
    CheckedFile() = default;
    ~CheckedFile();
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    // False with a reason ("not a regular file", the system's text) when it cannot be opened.
    bool open(const std::filesystem::path& path, std::string* reason = nullptr);
    bool is_open() const { return fd_ >= 0; }
    // Owned by the effective user and writable by nobody else.
    bool private_to_us(std::string* reason = nullptr) const;
    // Every byte from the start, at most max_size of them.
    bool read_all(std::vector<uint8_t>* out, uint64_t max_size, std::string* reason = nullptr) const;
    void close();

private:
    int fd_ = -1;
};

// ---- dynamic libraries -------------------------------------------------------------------
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    bool open(const std::filesystem::path& path, std::string* reason = nullptr);
    // Loads exactly these bytes (a library read and checked beforehand): they are written to a
    // private file of a name used once, in `folder` (one only we may write to), loaded from it,
    // and the file is removed again. So what runs is what was checked, whatever lies under the
    // library's own name by then.
    bool open_image(const std::vector<uint8_t>& image, const std::filesystem::path& folder,
                    std::string* reason = nullptr);
    void* symbol(const char* name) const;
    void close();
    bool is_open() const { return handle_ != nullptr; }
    // Gives up ownership: the library stays loaded for the rest of the process.
    void* release() {
        void* h = handle_;
        handle_ = nullptr;
        return h;
    }

private:
    void* handle_ = nullptr;
};
// File name suffix of a dynamic library on this system.
const char* dynamic_library_suffix();
// Folder name of this system in caches ("linux-x64").
const char* platform_folder_name();

// ---- sockets -----------------------------------------------------------------------------
using Socket = int;
constexpr Socket kInvalidSocket = -1;
// The step at which a listener could not be set up.
enum class ListenStep { none, socket, bind, listen };
// A TCP listener bound to 127.0.0.1:port (0 picks a free port) with room for `backlog`
// waiting connections. On failure *failed_at names the step that failed.
Socket tcp_listen_loopback(uint16_t port, std::string* reason = nullptr, int backlog = 4,
                           ListenStep* failed_at = nullptr);
uint16_t socket_local_port(Socket s);
// Waits up to timeout_ms (-1: no limit) for a connection; kInvalidSocket on timeout or error.
// *timed_out tells the two apart, so a caller can pause after an error instead of spinning.
Socket tcp_accept(Socket listener, int timeout_ms, bool* timed_out = nullptr);
Socket tcp_connect_loopback(uint16_t port, std::string* reason = nullptr);
// Receive up to size bytes, waiting at most timeout_ms (-1: no limit): >0 bytes, 0 peer
// closed, -1 error, -2 timeout. A signal during the wait does not end it.
long socket_recv(Socket s, void* buf, std::size_t size, int timeout_ms);
// Sends everything; false on error, or when the peer takes none of it for timeout_ms (-1: no
// limit). A peer that has gone never raises SIGPIPE.
bool socket_send_all(Socket s, const void* data, std::size_t size, int timeout_ms = -1);
// True when a connection waits to be accepted on a listener (or data to be read), right now.
bool socket_ready_now(Socket s);
// Waits up to timeout_ms (-1: no limit) until one of the sockets has something to read (data,
// a connection to accept, its peer's end or an error); (*ready)[i] tells which. The count of
// ready sockets, 0 on timeout, -1 on error. A signal during the wait does not end it.
int sockets_wait_readable(const std::vector<Socket>& sockets, std::vector<uint8_t>* ready, int timeout_ms);
// Ends both directions of a socket without closing it: a thread blocked on it in accept,
// receive or send returns, and the descriptor stays valid until socket_close.
void socket_shutdown(Socket s);
void socket_close(Socket s);
// True when a UDP port can be bound on 0.0.0.0 right now.
bool udp_port_free(uint16_t port);

// ---- X11 windows -------------------------------------------------------------------------
// Watches a window of an X11 display the process already uses (SDL's X11 driver): protocol
// errors no longer end the process, and an error against the window (it was destroyed from
// outside, by a crashed window manager or another client) or the loss of the connection marks
// the window lost. False when the process has no Xlib loaded (another video driver).
bool watch_x11_window(void* display, unsigned long window);
bool x11_window_lost();
// The connection itself is gone (the display server ended): Xlib calls that wait for a reply or
// an event from the server would wait forever.
bool x11_connection_lost();

// ---- dialogs -----------------------------------------------------------------------------
enum class DialogStatus { chosen, cancelled, unavailable };
struct DialogResult {
    DialogStatus status = DialogStatus::unavailable;
    std::string path;
};
// An open-file dialog through zenity or kdialog. No display, no dialog program, or
// TOLVANE_NO_DIALOG set: "unavailable", so headless runs never block.
// A helper that exits with an error (not a cancel) also counts as "unavailable".
struct PlatformSettings;
DialogResult open_file_dialog(const PlatformSettings& settings, const std::string& title,
                              const std::vector<std::string>& patterns, const std::string& description = {});
DialogResult save_file_dialog(const PlatformSettings& settings, const std::string& title, const std::string& default_name,
                              const std::vector<std::string>& patterns = {}, const std::string& description = {});
DialogResult select_folder_dialog(const PlatformSettings& settings, const std::string& title,
                                  const std::string& start_folder = {});
// Makes the character-type locale a UTF-8 one (the user's, else C.UTF-8), so window titles
// reach the window system as UTF-8; numbers keep the C locale. False when none is available.
bool use_utf8_text_locale();
// True when a window can be shown: DISPLAY or WAYLAND_DISPLAY is set, or SDL_VIDEODRIVER names
// a driver that needs neither.
bool display_available();
// True when a dialog could be shown now: a display, a dialog program, TOLVANE_NO_DIALOG unset.
bool dialog_helper_available(const PlatformSettings& settings);
// A message box; false when none could be shown.
bool message_box(const PlatformSettings& settings, const std::string& title, const std::string& text, bool warning);

// ---- settings files ----------------------------------------------------------------------
enum class FileReadResult { ok, missing, failed };
// Reads a whole settings file of at most max_size bytes. Only "no such file" is missing;
// any other error (permissions, a folder, too large, a short read) is failed, so a writer
// that keeps a file's other content never mistakes an unreadable file for an empty one.
FileReadResult read_settings_file(const std::filesystem::path& path, std::string* out, uint64_t max_size,
                                  std::string* reason = nullptr);
// Creates path, failing when it exists, readable and writable by the owner only, writes
// everything and flushes it to disk. A file created before a later failure is removed.
bool create_file_exclusive(const std::filesystem::path& path, const void* data, std::size_t size,
                           std::string* reason = nullptr);
// The user's settings folder of a program: $XDG_CONFIG_HOME/<program>, else
// $HOME/.config/<program>; empty when neither variable gives an absolute folder.
std::filesystem::path user_config_dir(const std::string& program);
// The user's state folder of a program (reports and rescued data that are not settings):
// $XDG_STATE_HOME/<program>, else $HOME/.local/state/<program>; empty as above.
std::filesystem::path user_state_dir(const std::string& program);
// Creates a folder (and its parents) that only the owner may enter; true when it exists.
bool ensure_private_dir(const std::filesystem::path& dir, std::string* reason = nullptr);
// The folder a program keeps its settings files in. A program folder that already holds a
// config.ini is a portable install and stays in use. Otherwise the user's settings folder
// (created, owner only); each file named in `carried` that lies in the program folder and is
// missing there is copied in first, so what an earlier build left beside the program is read
// and the original stays where it was. The program folder when no user folder can be had.
std::filesystem::path settings_folder(const std::filesystem::path& program_dir, const std::string& program,
                                      const std::vector<std::string>& carried);
// The folder a program keeps what it makes for itself (screen captures, the saves of
// cartridges whose folder it cannot write): the program folder in a portable install (a
// config.ini there), else the user's state folder. Not created; empty when there is none.
std::filesystem::path state_folder(const std::filesystem::path& program_dir, const std::string& program);
// Whether new files can be made in a folder: it exists, the system lets this process write it,
// and its mode gives its owner write access (a folder made read-only counts as read-only even
// for a user the system would let through).
bool folder_writable(const std::filesystem::path& dir);

} // namespace tolvane::platform
