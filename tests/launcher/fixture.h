#pragma once
// A fresh working folder per test (sidecars are written relative to it), and small file
// helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "support/scratch_dir.h"

using namespace tolvane::launcher;

class LauncherTempDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;

private:
    std::filesystem::path old_cwd_;
    std::optional<tolvane_test::ScratchDir> scratch_;
};

void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& data);
std::vector<uint8_t> read_bytes(const std::filesystem::path& p);
std::string read_text(const std::filesystem::path& p);
std::string sha1_of(const std::vector<uint8_t>& data);
// The scratch folder of the running LauncherTempDir test (null outside one).
const char* scratch_program_dir();
// A GBA-shaped descriptor with its own sidecar name, so tests never share sidecar files; the
// program's folder is the test's scratch folder.
QuarnLauncherCGame gba_game(const char* sidecar_name);
