/*
 * Keeps one temporary directory per process for files and cuts fuzz input into pieces. The
 * directory is made on the first call that needs its path and removed at normal exit. Writing and
 * clearing go through that path, while reading takes whatever path it is given.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fuzz {
namespace {

// Removed at exit; the path lives on the heap so it outlasts the static destructors.
const fs::path* g_scratch = nullptr;

void make_scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tolvane-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("fuzz: mkdtemp");
        std::abort();
    }
    g_scratch = new fs::path(fs::canonical(pattern));
    // abort() skips exit handlers, so a run that ends that way leaves its directory behind.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(*g_scratch, ec);
    });
}

} // namespace

const fs::path& scratch() {
    if (!g_scratch) make_scratch();
    return *g_scratch;
}

fs::path put(const std::string& name, std::string_view bytes) {
    const fs::path path = scratch() / name;
    std::error_code ec;
    // ec is not looked at: without the parent directory the open fails, and the stream test below
    // aborts.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

fs::path put(const std::string& name, const std::vector<uint8_t>& bytes) {
    return put(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A file that cannot be opened reads as an empty string.
std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void clear_scratch() {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(scratch(), ec)) fs::remove_all(e.path(), ec);
}

// The last piece holds the uncut rest: "a,b,c" cut at ',' with max 2 gives "a" and "b,c". Even
// empty text gives one piece, so callers can read element 0.
std::vector<std::string> split(std::string_view text, char separator, std::size_t max) {
    std::vector<std::string> pieces;
    while (pieces.size() + 1 < max) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    pieces.emplace_back(text);
    return pieces;
}

} // namespace fuzz
