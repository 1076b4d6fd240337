/*
 * Prunes a folder of recordings in two passes. The first reduces each file name to its session
 * stem and adds up size and newest write time under that stem; the second sorts the stems by age
 * and deletes session after session until the running total fits the budget. The name parser alone
 * decides which names may be deleted, so loosening it widens what pruning can remove.
 */
#include "runtime/session/replay_folder.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace tolvane {
namespace {

// A range that runs past the end of s gives false, so callers may ask without checking the length
// first.
bool digits(const std::string& s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

struct Session {
    fs::file_time_type newest = fs::file_time_type::min();
    uint64_t bytes = 0;
    std::vector<fs::path> files;
};

} // namespace

std::string recording_session_of(const std::string& name, const std::string& program) {
    const std::string prefix = program + "-";
    if (program.empty() || name.compare(0, prefix.size(), prefix) != 0) return {};
    std::size_t at = prefix.size();
    // The local time as "YYYYMMDD-HHMMSS", or "session" when the recorder could not read it.
    if (digits(name, at, 8) && at + 8 < name.size() && name[at + 8] == '-' && digits(name, at + 9, 6)) at += 15;
    else if (name.compare(at, 7, "session") == 0) at += 7;
    else return {};
    // For program "demo", the name "demo-session-77-000001.replay" has `at` at 5 after the prefix
    // and 12 after "session"; the digits end at 15, and the stem is "demo-session-77".
    if (at >= name.size() || name[at] != '-' || !digits(name, at + 1, 1)) return {};
    ++at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    // The number must be followed by nothing, '-' or '.', so "demo-session-77x" is no recording
    // and its file is left alone.
    if (at < name.size() && name[at] != '-' && name[at] != '.') return {};
    return name.substr(0, at);
}

RecordingsPruned prune_recordings(const std::string& dir, const std::string& program, const std::string& current,
                                  uint64_t keep_at_most) {
    RecordingsPruned out;
    std::map<std::string, Session> sessions;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        // is_regular_file follows links, so the second test is needed to leave out a link to an
        // ordinary file.
        if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
        const std::string stem = recording_session_of(it->path().filename().string(), program);
        if (stem.empty() || stem == current) continue;
        Session& s = sessions[stem];
        s.bytes += it->file_size(entry_ec);
        s.newest = std::max(s.newest, it->last_write_time(entry_ec));
        s.files.push_back(it->path());
    }
    std::vector<std::pair<std::string, Session*>> order;
    for (auto& [stem, s] : sessions) {
        // Pointers into the map stay valid here, because a std::map does not move its elements and
        // nothing is inserted after this loop.
        order.emplace_back(stem, &s);
        out.bytes_kept += s.bytes;
    }
    // The session written to longest ago goes first; the names break ties (they hold the time).
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second->newest != b.second->newest ? a.second->newest < b.second->newest : a.first < b.first;
    });
    for (const auto& [stem, s] : order) {
        // Tested once per session, not per file: with sessions of 100, 80 and 60 bytes and a
        // budget of 150, the first goes and 140 remain.
        if (out.bytes_kept <= keep_at_most) break;
        for (const fs::path& f : s->files) {
            std::error_code rm_ec;
            const uint64_t size = fs::file_size(f, rm_ec);
            if (rm_ec || !fs::remove(f, rm_ec) || rm_ec) continue;
            // A file may have grown since it was counted; the clamp keeps the unsigned total from
            // wrapping below zero.
            out.bytes_kept -= std::min(out.bytes_kept, size);
            out.bytes_removed += size;
        }
        ++out.sessions_removed;
    }
    return out;
}

} // namespace tolvane
