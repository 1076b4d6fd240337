#pragma once
// The scratch folder a test process runs in (test_main.cpp makes one per process): HOME, the
// XDG folders and TMPDIR point into it, and the display variables are cleared, until finish()
// puts the environment back.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tolvane_test {

class ProcessScratch {
public:
    // The folder is made below the caller's temporary folder ($TMPDIR when absolute, else /tmp),
    // named after the program; ready() says whether that worked.
    explicit ProcessScratch(const std::string& program);
    ~ProcessScratch();
    ProcessScratch(const ProcessScratch&) = delete;
    ProcessScratch& operator=(const ProcessScratch&) = delete;

    bool ready(std::string* why) const;
    const std::filesystem::path& path() const { return root_; }
    // Puts the environment back; removes the folder when the tests passed, else keeps it and
    // names it on standard error. Later calls do nothing.
    void finish(bool passed);

    // The variables the scratch sets (name, folder below the scratch) and the ones it clears.
    static const std::vector<std::pair<const char*, const char*>>& folders();
    static const std::vector<const char*>& cleared();

private:
    std::filesystem::path root_;
    std::string error_;
    bool finished_ = false;
    std::vector<std::pair<std::string, std::string>> saved_; // name, value; set ones only
    std::vector<std::string> unset_;                         // names that were not set
};

} // namespace tolvane_test
