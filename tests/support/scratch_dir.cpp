#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace tolvane_test {
namespace {

std::atomic<unsigned> g_next_scratch{0};

} // namespace

ScratchDir::ScratchDir(const std::string& tag) {
    dir_ = fs::temp_directory_path() /
           (tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(g_next_scratch.fetch_add(1)));
    // What a killed earlier process of the same number left behind is not this test's.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::create_directories(dir_);
}

ScratchDir::~ScratchDir() {
    // A failed test's files are what a person looks at first; the process's scratch folder
    // around them stays too (test_main.cpp).
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "scratch folder of the failed test kept: %s\n", dir_.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

fs::path ScratchDir::write(const fs::path& rel, std::string_view bytes) const {
    const fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return p;
}

std::string ScratchDir::read(const fs::path& rel) const {
    std::ifstream f(dir_ / rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

} // namespace tolvane_test
