/*
 * Builds one JSON report in memory, writes it under a temporary name, renames it into place and
 * then deletes the oldest reports beyond the limit. File system errors go through error codes or
 * results rather than exceptions, and a failed write or rename prints one line and leaves the
 * older reports alone.
 */
#include "runtime/session/session_report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/safe_file.h"
#include "runtime/host/json_reader.h"
#include "runtime/host/touch_hub.h"
#include "runtime/session/run_options.h"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

constexpr std::size_t kKeptReports = 8;

// The game may call this many times for one report; the pieces are joined in call order in the
// string behind user.
void append_game_diagnostics(void* user, const char* bytes, uint64_t length) {
    static_cast<std::string*>(user)->append(bytes, std::size_t(length));
}

// Oldest first by name: the names begin with the Unix time.
void prune_reports(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> reports;
    // A listing error ends the loop, and only the reports seen so far are considered.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // A leftover ".json.tmp" file has the extension ".tmp", so it is neither counted nor
        // removed.
        if (p.filename().string().rfind("session-", 0) == 0 && p.extension() == ".json") reports.push_back(p);
    }
    std::sort(reports.begin(), reports.end());
    // Adding on the left avoids an unsigned wrap with fewer than eight reports: 3 removes none, 10
    // removes indexes 0 and 1.
    for (std::size_t i = 0; i + kKeptReports < reports.size(); ++i) fs::remove(reports[i], ec);
}

} // namespace

void write_session_diagnostics(const RunOptions& options, const TouchHub& touch, const char* reason, uint64_t frame,
                               const platform::SessionSettings& env) {
    if (!options.touch_support && !options.write_game_diagnostics) return;
    if (!env.session_diagnostics.on()) return;
    // Relative, so the reports land in the working directory of the moment.
    const fs::path folder = "diagnostics";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const long long now = static_cast<long long>(std::time(nullptr));
    char name[96];
    // The reason goes into the name as it is, so it must suit a file name; up to 40 characters fit
    // even with the longest numbers.
    std::snprintf(name, sizeof name, "session-%lld-%llu-%s.json", now, (unsigned long long)frame, reason);

    std::string text;
    text.reserve(1u << 20);
    text += "{\"reason\":\"" + json::escape(reason) + "\",\"unix_time\":" + std::to_string(now) +
            ",\"frame\":" + std::to_string(frame) + ",\"touch\":";
    text += touch.diagnostics_json();
    text += ",\"game\":";
    std::string game;
    if (options.write_game_diagnostics) options.write_game_diagnostics(append_game_diagnostics, &game);
    // The game's text is inserted unescaped and must be valid JSON itself; null keeps the object
    // valid when nothing was written.
    text += game.empty() ? std::string("null") : game;
    text += "}\n";

    const fs::path final_path = folder / name;
    const fs::path tmp = folder / (std::string(name) + ".tmp");
    // Not flushed to disk: a report lost to a crash is not worth a sync on every write.
    if (debug::write_file_synced(tmp.string(), text.data(), text.size(), false) != debug::WriteFileResult::ok) {
        std::fprintf(stderr, "[tolvane:runtime] session diagnostics write FAILED: %s\n", tmp.string().c_str());
        return;
    }
    // The rename resets ec on success, so an earlier folder error cannot show up in the test
    // below.
    fs::rename(tmp, final_path, ec);
    if (ec) {
        // The report is not where the line would say it is.
        std::fprintf(stderr, "[tolvane:runtime] session diagnostics write FAILED: %s\n", final_path.string().c_str());
        return;
    }
    prune_reports(folder);
    std::fprintf(stderr, "[tolvane:runtime] session diagnostics (%s): %s (%zu bytes)\n", reason,
                 final_path.string().c_str(), text.size());
    std::fflush(stderr);
}

} // namespace tolvane
