#pragma once
// Compiling emitted function bodies at test time: a C prelude declaring the runtime's C
// interface, the two external compilers (tcc as C, g++ as C++ with -fPIC) run through the
// platform layer's process spawn, and the result loaded with dlopen.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace codegen_test {

enum class Compiler { Tcc, Gxx };
const char* compiler_name(Compiler c);

// The declarations emitted text needs, then the module's own spellings header. Each entry of
// renames becomes "#define first second" ahead of everything, so a test can route an entry
// point of the runtime to a function of its own.
std::string c_prelude(const std::vector<std::pair<std::string, std::string>>& renames = {});

// One function definition around an emitted body.
std::string c_function(const std::string& name, const std::string& body);

struct CompileResult {
    bool ok = false;
    std::string log;  // the compiler's output, or why it did not run
};

// A scratch folder removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Compiles source to an object file (shared = false) or a shared library (shared = true), with
// src/ and any further include folders on the search path.
CompileResult compile_unit(Compiler compiler, const std::string& source, const std::filesystem::path& dir,
                           const std::string& stem, bool shared, std::filesystem::path* output,
                           const std::vector<std::filesystem::path>& includes = {});

// Compiles source to a shared library and opens it; false with *why on failure.
bool load_unit(Compiler compiler, const std::string& source, const std::filesystem::path& dir,
               const std::string& stem, tolvane::platform::DynamicLibrary* lib, std::string* why,
               const std::vector<std::filesystem::path>& includes = {});

} // namespace codegen_test
