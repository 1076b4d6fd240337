#pragma once
// Where tests find the public test ROMs, the project's own cartridges and the program.
#include <filesystem>
#include <string>

namespace tolvane_test {

// The public test data folder: $TOLVANE_TESTDATA, else tests/data in the source
// tree. A missing folder fails the calling test loudly; it is never a silent skip.
std::filesystem::path testdata_dir();
// A file under the test data folder; fails the calling test when it is missing.
std::filesystem::path testdata_file(const std::string& relative);
// Folder holding the built cartridges (one subfolder per cartridge) and bios/.
std::filesystem::path cartridge_dir();
// A built cartridge image "<name>/<name>.gba"; fails the calling test when it is missing.
std::filesystem::path cartridge(const std::string& name);
// The project's own BIOS image.
std::filesystem::path project_bios();
// The main program.
std::filesystem::path program_path();
// The library that, preloaded into the program (LD_PRELOAD), makes the folder named by
// FULL_DISK_FOLDER behave as a full disk.
std::filesystem::path full_disk_library();
std::filesystem::path source_dir();
// The per-user state folder root ($XDG_STATE_HOME) of this test process: inside the process's
// scratch folder (test_main.cpp), which goes when the tests pass.
std::filesystem::path state_home();
// A file's whole contents (empty when it cannot be read): the states, saves and reports the
// program wrote.
std::string file_text(const std::filesystem::path& path);

} // namespace tolvane_test
