#pragma once
// A fresh folder of the test's own under the temporary folder, removed with the object unless
// the test has failed by then (it is kept, and named on standard error). Its name carries a
// tag, the process and a sequence number, so tests running side by side, and folders made one
// after another in one test, never meet.
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane_test {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return dir_ / rel; }
    // Writes bytes to a file below the folder, making its folders; the file's path.
    std::filesystem::path write(const std::filesystem::path& rel, std::string_view bytes) const;
    // A file's bytes, empty when it cannot be read.
    std::string read(const std::filesystem::path& rel) const;

private:
    std::filesystem::path dir_;
};

} // namespace tolvane_test
