#pragma once
// A fresh folder for each test, named after the process and the test, removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct ScratchFolderTest : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tolvane_states_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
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
