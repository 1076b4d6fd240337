/*
 * Turns C text into native code at test time, in stages that build on each other. A test joins
 * c_prelude's text and one or more c_function definitions into a single source string.
 * compile_unit writes that string into a folder, usually a ScratchDir's, and runs an external
 * compiler on it; load_unit does the same for a shared library and then opens the result. Failures
 * come back as a flag with a text, while a ScratchDir that cannot be made throws.
 */
#include "c_unit.h"

#include <atomic>
#include <fstream>

#include "support/testdata.h"

namespace codegen_test {

namespace {

// The same text is compiled as C by tcc and as C++ by g++, so the extern "C" guards keep every
// function's name unmangled in both. The #ifdef is true only when a rename has defined
// g_runtime_insn_trace ahead of this text; the extern line then declares the variable under its
// new name.
constexpr const char* kDeclarations = R"(#include <stdint.h>
#define TOLVANE_OVERLAY_TYPES_ONLY 1
#include "generated/overlay_runtime_arm.h"
/* A test may name one of the interface's fields elsewhere (a variable of its own). */
#ifdef g_runtime_insn_trace
extern uint32_t g_runtime_insn_trace;
#endif
#include "generated/generated_interface.h"
#ifdef __cplusplus
extern "C" {
#endif
enum { RUNTIME_TRACE_MEM_WRITE = 4, RUNTIME_TRACE_BRANCH = 5 };
uint32_t runtime_should_yield(void);
void runtime_insn_fp(void);
void runtime_tick(uint32_t cycles);
uint32_t runtime_event(void);
void runtime_event_tick(void);
uint32_t runtime_yield_check(void);
uint32_t runtime_loop_backedge(uint32_t cycles, uint32_t loop_pc);
uint32_t arm_cond_passes(uint32_t cond);
void runtime_unimplemented_op(const char* what, uint32_t pc);
uint32_t runtime_mrs_cpsr(void);
uint32_t runtime_mrs_spsr(void);
void runtime_msr_cpsr(uint32_t value, uint32_t fields);
void runtime_msr_spsr(uint32_t value, uint32_t fields);
void runtime_swi(uint32_t comment);
void arm_set_nz(uint32_t result);
void arm_set_nzc_logic(uint32_t result, uint32_t carry);
void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result);
void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result);
void runtime_restore_cpsr_from_spsr(void);
uint32_t runtime_native_arm_immediate(uint32_t pc);
void runtime_exception_return(uint32_t pc);
uint32_t runtime_exception_return_refill(uint32_t pc);
uint32_t runtime_read_user_reg(uint32_t reg);
void runtime_write_user_reg(uint32_t reg, uint32_t value);
uint32_t bus_read_u8(uint32_t addr);
uint32_t bus_read_u16(uint32_t addr);
uint32_t bus_read_u32(uint32_t addr);
void bus_write_u8(uint32_t addr, uint32_t value);
void bus_write_u16(uint32_t addr, uint32_t value);
void bus_write_u32(uint32_t addr, uint32_t value);
uint32_t runtime_mem_cycles(uint32_t addr, uint32_t width, uint32_t sequential);
int32_t runtime_prefetch_stall_delta(int32_t cycles, uint32_t pc, uint32_t thumb);
void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux);
uint32_t runtime_mul_cycles(uint32_t rs, uint32_t is_signed, uint32_t base);
void runtime_dispatch(uint32_t target);
void runtime_dispatch_with_exchange(uint32_t target);
void runtime_call_push_return(uint32_t return_pc);
uint32_t runtime_call_should_return(uint32_t pc);
void runtime_call_cancel_return(uint32_t return_pc);
void runtime_idle_backedge(uint32_t loop_pc);
int gba_mod_function_entry(uint32_t pc, uint32_t thumb, ArmCpuState* cpu);
int runtime_native_ram_instruction_matches(uint32_t addr, uint32_t expected, uint32_t width);
int runtime_native_ram_instruction_matches_masked(uint32_t addr, uint32_t expected, uint32_t width, uint32_t mask);
uint32_t runtime_run_fetched(uint32_t q0, uint32_t q1, uint32_t words);
#ifdef __cplusplus
}
#endif
#include "generated/generated_spellings.h"
)";

// Numbers the folders made within one process; atomic, so that threads making them at once still
// get different numbers.
std::atomic<unsigned> g_scratch_serial{0};

} // namespace

const char* compiler_name(Compiler c) { return c == Compiler::Tcc ? "tcc" : "g++"; }

// The defines must come first, because they then rewrite the declarations as well as the calls.
// With {"runtime_tick", "my_tick"}, the prelude declares my_tick and every call to runtime_tick in
// the body reaches it, so the test only has to define my_tick.
std::string c_prelude(const std::vector<std::pair<std::string, std::string>>& renames) {
    std::string out;
    for (const auto& [from, to] : renames) out += "#define " + from + " " + to + "\n";
    return out + kDeclarations;
}

// The closing brace follows the body directly, so a body whose last line is a directive or a //
// comment must end with a newline. Unmangled linkage lets the function be looked up by its plain
// name in g++ builds too.
std::string c_function(const std::string& name, const std::string& body) {
    std::string out = "#ifdef __cplusplus\nextern \"C\"\n#endif\n";
    out += "void " + name + "(void) {\n" + body + "}\n";
    return out;
}

ScratchDir::ScratchDir() {
    // The process id keeps test programs running side by side apart, and the serial separates
    // folders within one of them.
    path_ = std::filesystem::temp_directory_path() /
            ("tolvane_codegen_" + std::to_string(tolvane::platform::current_process_id()) + "_" +
             std::to_string(g_scratch_serial++));
    // A process id can be reused, so a folder left by an earlier run may already have this name;
    // its files must not mix with new ones.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // With an error code the removal does not throw, which in a destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

CompileResult compile_unit(Compiler compiler, const std::string& source, const std::filesystem::path& dir,
                           const std::string& stem, bool shared, std::filesystem::path* output,
                           const std::vector<std::filesystem::path>& includes) {
    CompileResult r;
    // Two units compiled in the same folder need different stems, or the second overwrites the
    // first one's files.
    const std::filesystem::path src = dir / (stem + ".c");
    const std::filesystem::path out = dir / (stem + (shared ? tolvane::platform::dynamic_library_suffix() : ".o"));
    {
        // The inner scope closes the file, writing out what is still buffered, before the compiler
        // reads it.
        std::ofstream f(src, std::ios::binary);
        f << source;
        if (!f) {
            r.log = "cannot write " + src.string();
            return r;
        }
    }
    const std::string include = "-I" + (tolvane_test::source_dir() / "src").string();
    std::vector<std::string> argv;
    if (compiler == Compiler::Tcc) argv = {"tcc", include};
    else argv = {"g++", "-x", "c++", "-fPIC", include};
    // Folders are searched in order, so a header under src/ wins over one of the same name here.
    for (const auto& dir_path : includes) argv.push_back("-I" + dir_path.string());
    // -c stops before linking, so an object may leave its calls to the runtime unresolved.
    argv.push_back(shared ? "-shared" : "-c");
    argv.insert(argv.end(), {"-o", out.string(), src.string()});
    const tolvane::platform::SpawnResult run = tolvane::platform::spawn_process(argv, 300000, true);
    r.log = run.output;
    if (!run.started) r.log = std::string(compiler_name(compiler)) + " could not be started";
    // Exit code 0 alone is not enough: the output file must exist as well.
    r.ok = run.started && !run.timed_out && run.exit_code == 0 && std::filesystem::exists(out);
    // Set even when the compile failed, but left alone when the source could not be written, so
    // check ok before using the path.
    if (output) *output = out;
    return r;
}

// why must not be null, since a failed compile stores its log there. The folder has to last at
// least until the library is open.
bool load_unit(Compiler compiler, const std::string& source, const std::filesystem::path& dir,
               const std::string& stem, tolvane::platform::DynamicLibrary* lib, std::string* why,
               const std::vector<std::filesystem::path>& includes) {
    std::filesystem::path so;
    const CompileResult r = compile_unit(compiler, source, dir, stem, true, &so, includes);
    if (!r.ok) {
        *why = r.log;
        return false;
    }
    return lib->open(so, why);
}

} // namespace codegen_test
