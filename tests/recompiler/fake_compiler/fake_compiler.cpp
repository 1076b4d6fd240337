// A stand-in for tcc and g++ in the compile driver's tests. FAKE_CC_MODE says how it fails:
//   fail    prints a compiler error and exits 1
//   crash   dies by SIGSEGV
//   silent  exits 0 without writing the module
//   hang    writes part of the module and its pid (FAKE_CC_PIDFILE), then never ends
//   copy    copies FAKE_CC_MODULE to the output
//   groups  fails as "fail" on a group's unit; runs the compiler FAKE_CC_REAL on any other
// FAKE_CC_RECORD, when set, receives its PATH and its arguments, one a line.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    std::string out;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-o") == 0) out = argv[i + 1];
    const char* mode = std::getenv("FAKE_CC_MODE");
    const std::string m = mode ? mode : "copy";
    if (const char* rec = std::getenv("FAKE_CC_RECORD")) {
        std::ofstream r(rec);
        const char* path = std::getenv("PATH");
        r << "PATH=" << (path ? path : "") << "\n";
        for (int i = 0; i < argc; ++i) r << argv[i] << "\n";
    }
    if (m == "groups") {
        std::ifstream unit(argv[argc - 1], std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(unit), {}};
        if (text.find("self-heal overlay group") == std::string::npos) {
            const char* real = std::getenv("FAKE_CC_REAL");
            if (!real) return 2;
            argv[0] = const_cast<char*>(real);
            execv(real, argv);
            return 2;
        }
    }
    if (m == "fail" || m == "groups") {
        std::fprintf(stderr, "fake: error: the unit does not compile\n");
        return 1;
    }
    if (m == "crash") {
        std::signal(SIGSEGV, SIG_DFL);  // a sanitizer would turn the crash into an exit code
        std::raise(SIGSEGV);
    }
    if (m == "silent") return 0;
    if (m == "hang") {
        std::ofstream(out, std::ios::binary) << "partial";
        if (const char* pid = std::getenv("FAKE_CC_PIDFILE")) std::ofstream(pid) << getpid() << "\n";
        for (;;) pause();
    }
    const char* module = std::getenv("FAKE_CC_MODULE");
    std::ifstream in(module ? module : "", std::ios::binary);
    if (!in) return 2;
    std::ofstream(out, std::ios::binary) << in.rdbuf();
    return 0;
}
