// The program's command line: words separated by NUL bytes, read as the session reads them
// (the configuration prescan, then every option). Whatever is accepted must lie in the ranges
// the rest of the session relies on.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "runtime/session/config_args.h"

namespace {

// Aborts rather than returning, because libFuzzer takes a crash as the finding and keeps the input
// that led to it.
void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "command line fuzz: %s\n", what);
    std::abort();
}

void check_ranges(const tolvane::Args& a) {
    require(a.steps >= 0, "--steps below 0");
    require(a.frames >= -1, "--frames below -1");
    require(a.scale >= 1 && a.scale <= 32, "--scale outside 1..32");
    require(a.tcp_port >= 0 && a.tcp_port <= 65535, "--tcp outside the port range");
    require(a.tcp_observe_port >= 0 && a.tcp_observe_port <= 65535, "--tcp-observe outside the port range");
    require(a.view_width >= 240, "view width below 240");
    require(a.volume >= 0 && a.volume <= 100, "--volume outside 0..100");
    require(a.internal_resolution >= 1 && a.internal_resolution <= 16, "--internal-resolution outside 1..16");
    require(a.fullscreen >= 0 && a.fullscreen <= 2, "--fullscreen outside 0..2");
    // Both comparisons are false for NaN, so an accepted NaN aborts here as well.
    require(a.gyro_sensitivity >= 0.25f && a.gyro_sensitivity <= 4.0f, "--gyro-sensitivity outside 0.25..4");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // At most 64 words: the last piece keeps any remaining NULs, and as a C string it ends at the
    // first of them. Empty input still gives one empty word.
    std::vector<std::string> words = fuzz::split(text, '\0', 64);
    // Takes the argv[0] slot, so the input's first word lands in argv[1].
    words.insert(words.begin(), "GelvoBimBamQuarn");
    std::vector<char*> argv;
    // The pointers lead into the strings themselves, so words must not grow once they are taken.
    for (std::string& w : words) argv.push_back(w.data());
    // argc below leaves out this closing null, as for main.
    argv.push_back(nullptr);
    const int argc = int(words.size());

    tolvane::Args args;
    tolvane::prescan_config_path(argc, argv.data(), &args);
    std::string error;
    if (tolvane::parse_cli(argc, argv.data(), &args, &error)) {
        check_ranges(args);
    } else {
        require(!error.empty(), "refused without a reason");
    }
    return 0;
}
