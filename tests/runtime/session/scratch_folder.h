#pragma once
// A fresh folder for each test, removed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/scratch_dir.h"

struct ScratchFolderTest : ::testing::Test {
    std::optional<tolvane_test::ScratchDir> scratch;
    std::filesystem::path dir;
    void SetUp() override {
        scratch.emplace("tolvane_states");
        dir = scratch->path();
    }
    void TearDown() override { scratch.reset(); }
    std::string p(const std::string& name) const { return (dir / name).string(); }
    static void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    static std::string get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
};

// The same folder, also the working folder while the test runs (for code that writes files
// relative to it).
struct ScratchWorkingFolderTest : ScratchFolderTest {
    std::filesystem::path was;
    void SetUp() override {
        ScratchFolderTest::SetUp();
        was = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        std::filesystem::current_path(was);
        ScratchFolderTest::TearDown();
    }
};
