/*
 * Gives a test process its own folder tree and points the environment into it, then puts the
 * caller's environment back. The constructor makes every folder before it changes a variable, so a
 * failure leaves the environment untouched and is reported by ready(). finish() undoes the changes
 * and removes or keeps the tree; the destructor falls back on it.
 */
#include "support/test_scratch.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace tolvane_test {

const std::vector<std::pair<const char*, const char*>>& ProcessScratch::folders() {
    static const std::vector<std::pair<const char*, const char*>> list = {
        {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
        {"XDG_STATE_HOME", "state"}, {"XDG_CACHE_HOME", "cache"},   {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"}};
    return list;
}

// A program a test starts without a display of the test's own runs headless rather than on
// the caller's screen.
const std::vector<const char*>& ProcessScratch::cleared() {
    static const std::vector<const char*> list = {"DISPLAY", "WAYLAND_DISPLAY"};
    return list;
}

ProcessScratch::ProcessScratch(const std::string& program) {
    const char* tmp = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls back to /tmp. It is read here, before the loop
    // below points TMPDIR into the new tree.
    const fs::path base = tmp && tmp[0] == '/' ? fs::path(tmp) : fs::path("/tmp");
    std::string name = fs::path(program).filename().string();
    if (name.empty()) name = "test";
    std::string pattern = (base / ("tolvane_test_" + name + "_XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        error_ = "cannot make a folder in " + base.string();
        return;
    }
    root_ = pattern;
    std::error_code ec;
    for (const auto& [var, sub] : folders()) {
        fs::create_directory(root_ / sub, ec);
        if (ec) {
            // The message must be built before remove_all, which overwrites ec. The emptied root_
            // then tells finish() that there is no folder to deal with.
            error_ = "cannot make " + (root_ / sub).string() + ": " + ec.message();
            fs::remove_all(root_, ec);
            root_.clear();
            return;
        }
    }
    // The runtime folder must be the user's alone, or the libraries that use it refuse it.
    ::chmod((root_ / "runtime").c_str(), 0700);
    for (const auto& [var, sub] : folders()) {
        // The old value is copied before setenv replaces it. A variable that was absent goes to
        // unset_, so that finish() removes it again instead of leaving it set to an empty string.
        if (const char* v = std::getenv(var)) saved_.emplace_back(var, v);
        else unset_.emplace_back(var);
        ::setenv(var, (root_ / sub).c_str(), 1);
    }
    for (const char* var : cleared()) {
        if (const char* v = std::getenv(var)) saved_.emplace_back(var, v);
        else unset_.emplace_back(var);
        ::unsetenv(var);
    }
}

// Without an earlier finish() the run counts as failed and the folder stays; after one, this does
// nothing.
ProcessScratch::~ProcessScratch() { finish(false); }

bool ProcessScratch::ready(std::string* why) const {
    if (why) *why = error_;
    return error_.empty();
}

void ProcessScratch::finish(bool passed) {
    if (finished_) return;
    finished_ = true;
    // The environment is restored whether or not the tests passed, and before any removal, so no
    // variable still points into a deleted tree.
    for (const auto& [var, value] : saved_) ::setenv(var.c_str(), value.c_str(), 1);
    for (const auto& var : unset_) ::unsetenv(var.c_str());
    if (root_.empty()) return;
    if (passed) {
        std::error_code ec;
        fs::remove_all(root_, ec);
        if (ec) {
            // A test that made a folder read-only to see a write refused may leave it so.
            for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            // An error from the walk must not decide the outcome; only the second removal does.
            ec.clear();
            fs::remove_all(root_, ec);
        }
        if (!ec) return;
        std::fprintf(stderr, "test scratch folder not removed (%s): %s\n", ec.message().c_str(), root_.c_str());
        return;
    }
    std::fprintf(stderr, "test scratch folder kept: %s\n", root_.c_str());
}

} // namespace tolvane_test
