// The overlay compile driver: request checks, real compiles with tcc and g++, the cache's
// reuse and its refusals, and a fake compiler that fails, crashes, hangs or writes modules that
// break the contract. Every case names the message and the files left in the cache folder.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gba/crc32.h"
#include "overlay_image.h"
#include "platform/platform.h"
#include "recompiler/overlay_compile.h"
#include "recompiler/recompiler_settings.h"

namespace {

namespace fs = std::filesystem;
using namespace overlay_test;
using tolvane::HealBackend;
using tolvane::OverlayCompiled;
using tolvane::OverlayWorkItem;

// Environment settings for one test, put back afterwards.
class Env {
public:
    Env(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values) set(name, value);
    }
    ~Env() {
        for (const auto& [name, old] : saved_) {
            if (old) ::setenv(name.c_str(), old->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        tolvane::recompiler_use_settings(tolvane::platform::read_settings().recompiler);
    }
    void set(const char* name, const std::string& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
        tolvane::recompiler_use_settings(tolvane::platform::read_settings().recompiler);
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

struct Cache {
    fs::path dir;
    Cache() {
        static int serial = 0;
        dir = fs::temp_directory_path() /
              ("tolvane_ovlcache_" + std::to_string(getpid()) + "_" + std::to_string(serial++)) / "tcc";
        fs::remove_all(dir.parent_path());
        std::string why;
        EXPECT_TRUE(tolvane::overlay_make_private_folder(dir.string(), &why)) << why;
    }
    ~Cache() { fs::remove_all(dir.parent_path()); }
    std::set<std::string> files() const {
        std::set<std::string> out;
        std::error_code ec;
        if (fs::exists(dir, ec))
            for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
};

const std::vector<uint8_t>& img() {
    static const std::vector<uint8_t> i = image();
    return i;
}

OverlayWorkItem add_one_item() { return OverlayWorkItem{kAddOne, true, img().data(), img().size(), kBase, {}}; }

// The request for a unit that takes the loop bodies after its function in.
OverlayWorkItem with_loops(OverlayWorkItem item) {
    item.loops = true;
    return item;
}

std::string entry_name() {
    return tolvane::overlay_cache_name(kAddOne, gba::crc32(img().data() + (kAddOne - kBase), 6), true);
}

std::set<std::string> with_suffixes(std::initializer_list<const char*> suffixes) {
    std::set<std::string> out;
    for (const char* s : suffixes) out.insert(entry_name() + s);
    return out;
}

const GbaOverlayCallbacks* table() {
    static const GbaOverlayCallbacks t = [] {
        GbaOverlayCallbacks c{};
        c.abi = 7;
        return c;
    }();
    return &t;
}

struct Outcome {
    bool ok = false;
    std::string error;
    OverlayCompiled out;
};

Outcome compile(const OverlayWorkItem& item, const Cache& cache, bool allow, HealBackend backend = HealBackend::tcc) {
    Outcome o;
    o.error = "(unchanged)";
    o.ok = tolvane::overlay_compile_one(item, cache.dir.string(), table(), allow, backend, &o.out, &o.error);
    return o;
}

std::string dash() { return " \xE2\x80\x94 "; }

// ---- request checks ---------------------------------------------------------------------------

TEST(OverlayCompile, RequestsWithoutAFunctionFailBeforeAnyFileIsWritten) {
    struct Case {
        const char* what;
        OverlayWorkItem item;
        const char* error;
    };
    const uint8_t* p = img().data();
    const uint64_t n = img().size();
    const Case cases[] = {
        {"no image", {kAddOne, true, nullptr, n, kBase, {}}, "no code image for the overlay function"},
        {"empty image", {kAddOne, true, p, 0, kBase, {}}, "no code image for the overlay function"},
        {"below the image", {kBase - 2, true, p, n, kBase, {}}, "overlay PC is outside the supplied code image"},
        {"one past the end", {uint32_t(kBase + n), true, p, n, kBase, {}}, "overlay PC is outside the supplied code image"},
        {"the last byte", {uint32_t(kBase + n - 1), true, p, n, kBase, {}}, "function finder found no entry at the miss PC"},
        {"Thumb code asked as ARM", {kThumbOnly, false, p, n, kBase, {}}, "function finder found no entry at the miss PC"},
        {"loop bodies of a function with none", with_loops(add_one_item()),
         "no loop runs through the functions after this one"},
        {"loop bodies of BIOS code", with_loops({kAddOne - kBase, true, p, n, 0u, {}}),
         "only cartridge and work RAM code takes loop bodies in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        const Outcome o = compile(c.item, cache, true);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, c.error);
        EXPECT_TRUE(cache.files().empty());
    }
}

TEST(OverlayCompile, LoadOnlyWithoutACachedModuleWritesNothing) {
    Cache cache;
    Env env{{"TOLVANE_HEAL_TCC", FAKE_COMPILER}, {"FAKE_CC_MODE", "fail"}};
    const Outcome o = compile(add_one_item(), cache, false);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "no cached .so (load-only)");
    EXPECT_TRUE(cache.files().empty());
}

// ---- real compilers ---------------------------------------------------------------------------

class RealCompiler : public ::testing::TestWithParam<HealBackend> {};

TEST_P(RealCompiler, BuildsRecordsAndReusesTheModule) {
    const HealBackend backend = GetParam();
    Cache cache;
    const Outcome first = compile(add_one_item(), cache, true, backend);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.error, "(unchanged)");
    EXPECT_EQ(first.out.pc, kAddOne);
    EXPECT_TRUE(first.out.thumb);
    EXPECT_EQ(first.out.end, kAddOne + 6);
    EXPECT_EQ(first.out.crc, gba::crc32(img().data() + (kAddOne - kBase), 6));
    EXPECT_NE(first.out.entry, nullptr);
    EXPECT_NE(first.out.module, nullptr);
    EXPECT_EQ(cache.files(), with_suffixes({".c", ".log", ".so", ".so.sha1"}));

    // The cached module is loaded without a compiler, in load-only mode too.
    Env env{{"TOLVANE_HEAL_TCC", FAKE_COMPILER}, {"TOLVANE_HEAL_CXX", FAKE_COMPILER}, {"FAKE_CC_MODE", "fail"}};
    const Outcome again = compile(add_one_item(), cache, false, backend);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_NE(again.out.entry, nullptr);
    EXPECT_EQ(cache.files(), with_suffixes({".c", ".log", ".so", ".so.sha1"}));
}

// A warm load names the module it found; whatever its unit's head says, the result is the one
// the whole way gives: the module of the function's current bytes, with the finder's end.
TEST_P(RealCompiler, AWarmLoadByNameGivesWhatTheWholeWayGives) {
    const HealBackend backend = GetParam();
    Cache cache;
    ASSERT_TRUE(compile(add_one_item(), cache, true, backend).ok);
    const fs::path unit = cache.dir / (entry_name() + ".c");
    std::string text;
    {
        std::ifstream in(unit, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    char recorded[32], other[32];
    std::snprintf(recorded, sizeof recorded, "end=0x%08X\n", kAddOne + 6);
    std::snprintf(other, sizeof other, "end=0x%08X\n", kAddOne + 4);
    ASSERT_NE(text.find(recorded), std::string::npos);
    std::string shorter = text;
    shorter.replace(shorter.find(recorded), std::strlen(recorded), other);
    struct Case {
        const char* what;
        std::string name;
        const std::string* unit_text;  // null: no unit beside the module
    } cases[] = {
        {"the unit's head as written", entry_name(), &text},
        {"a head naming a shorter function", entry_name(), &shorter},
        {"no unit", entry_name(), nullptr},
        {"a name of other bytes", tolvane::overlay_cache_name(kAddOne, 0x12345678u, true), &text},
    };
    Env env{{"TOLVANE_HEAL_TCC", FAKE_COMPILER}, {"TOLVANE_HEAL_CXX", FAKE_COMPILER}, {"FAKE_CC_MODE", "fail"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(unit, ec);
        if (c.unit_text) std::ofstream(unit, std::ios::binary) << *c.unit_text;
        OverlayWorkItem item = add_one_item();
        item.cached_name = c.name;
        const Outcome o = compile(item, cache, false, backend);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.out.end, kAddOne + 6);
        EXPECT_EQ(o.out.crc, gba::crc32(img().data() + (kAddOne - kBase), 6));
        EXPECT_NE(o.out.entry, nullptr);
    }
}

// The unit with the loop bodies after its function is a module of its own beside the plain
// one, named by the bytes of all it took in; each loads again by its name as what it is.
TEST_P(RealCompiler, AUnitWithLoopBodiesIsNamedApartAndLoadsAgainAsItself) {
    const HealBackend backend = GetParam();
    Cache cache;
    struct Case {
        bool loops;
        uint32_t named_end;
        char letter;
    } cases[] = {{false, kLoopTail, 't'}, {true, kLoopEnd, 'T'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        OverlayWorkItem item{kLoopHead, true, img().data(), img().size(), kBase, {}};
        item.loops = c.loops;
        const Outcome built = compile(item, cache, true, backend);
        ASSERT_TRUE(built.ok) << built.error;
        EXPECT_EQ(built.out.loops, c.loops);
        EXPECT_EQ(built.out.loop_bodies, 1u);
        EXPECT_EQ(built.out.end, kLoopTail);
        EXPECT_EQ(built.out.span_end, c.loops ? kLoopEnd : kLoopTail);
        EXPECT_EQ(built.out.crc, gba::crc32(img().data() + (kLoopHead - kBase), c.named_end - kLoopHead));
        const std::string name = tolvane::overlay_cache_name(kLoopHead, built.out.crc, true, c.loops);
        EXPECT_EQ(name.back(), c.letter);
        EXPECT_TRUE(cache.files().count(name + ".so")) << name;

        Env env{{"TOLVANE_HEAL_TCC", FAKE_COMPILER}, {"TOLVANE_HEAL_CXX", FAKE_COMPILER}, {"FAKE_CC_MODE", "fail"}};
        item.cached_name = name;
        const Outcome warm = compile(item, cache, false, backend);
        ASSERT_TRUE(warm.ok) << warm.error;
        EXPECT_EQ(warm.out.loops, c.loops);
        EXPECT_EQ(warm.out.loop_bodies, 1u);
        EXPECT_EQ(warm.out.crc, built.out.crc);
        EXPECT_NE(warm.out.entry, nullptr);
    }
    EXPECT_EQ(cache.files().size(), 8u) << "two modules, each with its unit, log and digest";
}

INSTANTIATE_TEST_SUITE_P(Backends, RealCompiler, ::testing::Values(HealBackend::tcc, HealBackend::gcc),
                         [](const auto& info) { return std::string(tolvane::heal_backend_name(info.param)); });

TEST(OverlayCompile, RamSnapshotIsTheImageAndItsBytesNameTheEntry) {
    Cache cache;
    std::vector<uint8_t> ram(0x100, 0);
    OverlayWorkItem item{0x02000010u, true, img().data(), img().size(), 0x02000000u, {}};
    std::set<std::string> names;
    for (uint16_t imm : {0x2001, 0x2005}) {
        ram[0x10] = uint8_t(imm);
        ram[0x11] = uint8_t(imm >> 8);
        ram[0x12] = 0x70;
        ram[0x13] = 0x47; // bx lr
        item.ram = ram;
        const Outcome o = compile(item, cache, true);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.out.crc, gba::crc32(ram.data() + 0x10, 4));
        names.insert(tolvane::overlay_cache_name(item.pc, o.out.crc, true));
    }
    EXPECT_EQ(names.size(), 2u) << "two contents of one address are two entries";
}

TEST(OverlayCompile, TwoCompilesOfOneEntryAtOnceNeverShareAFile) {
    Cache cache;
    Outcome a, b;
    std::thread t1([&] { a = compile(add_one_item(), cache, true); });
    std::thread t2([&] { b = compile(add_one_item(), cache, true); });
    t1.join();
    t2.join();
    EXPECT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(b.ok) << b.error;
    EXPECT_EQ(cache.files(), with_suffixes({".c", ".log", ".so", ".so.sha1"})) << "no temporary file is left";
}

// ---- groups --------------------------------------------------------------------------------------

void flip_a_byte(const fs::path& p);

// Five functions of the image (one whose loop runs through the next) and one the finder cannot
// place (Thumb code asked as ARM).
std::vector<OverlayWorkItem> group_items() {
    std::vector<OverlayWorkItem> items;
    for (const auto& [pc, thumb] : std::vector<std::pair<uint32_t, bool>>{
             {kAddOne, true}, {kCopyWord, false}, {kThumbOnly, false}, {kSpin, true}, {kWait, true}, {kLoopHead, true}})
        items.push_back(OverlayWorkItem{pc, thumb, img().data(), img().size(), kBase, {}});
    return items;
}

std::vector<tolvane::OverlayOutcome> compile_group(const std::vector<OverlayWorkItem>& items, const Cache& cache,
                                                   HealBackend backend) {
    std::vector<const OverlayWorkItem*> ptrs;
    for (const OverlayWorkItem& item : items) ptrs.push_back(&item);
    std::vector<tolvane::OverlayOutcome> out;
    tolvane::overlay_compile_group(ptrs, cache.dir.string(), table(), backend, &out);
    return out;
}

// The group's name as the driver gives it to the functions that compiled, in order.
std::string group_name(const std::vector<tolvane::OverlayOutcome>& outcomes) {
    std::string names;
    uint32_t first = 0;
    for (const tolvane::OverlayOutcome& o : outcomes) {
        if (!o.ok) continue;
        if (names.empty()) first = o.compiled.pc;
        names += tolvane::overlay_cache_name(o.compiled.pc, o.compiled.crc, o.compiled.thumb);
    }
    return tolvane::overlay_group_name(first, names);
}

std::set<std::string> named(const std::string& name, std::initializer_list<const char*> suffixes) {
    std::set<std::string> out;
    for (const char* s : suffixes) out.insert(name + s);
    return out;
}

// Functions waiting together build into one module: each as it would be alone (address, end,
// CRC-32, bytes), each with its own entry; the one the finder cannot place fails alone and
// writes nothing. The cache holds the group's unit, log, module and digest.
TEST_P(RealCompiler, AGroupIsOneModuleOfFunctionsAsEachAloneWouldBe) {
    const HealBackend backend = GetParam();
    Cache cache, alone;
    const std::vector<OverlayWorkItem> items = group_items();
    const std::vector<tolvane::OverlayOutcome> got = compile_group(items, cache, backend);
    ASSERT_EQ(got.size(), items.size());
    std::set<void*> modules;
    std::set<tolvane::OverlayEntry> entries;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].pc);
        const Outcome single = compile(items[i], alone, true, backend);
        ASSERT_EQ(got[i].ok, single.ok) << got[i].error;
        if (!single.ok) {
            EXPECT_EQ(got[i].error, single.error);
            continue;
        }
        const OverlayCompiled& g = got[i].compiled;
        EXPECT_EQ(g.pc, single.out.pc);
        EXPECT_EQ(g.thumb, single.out.thumb);
        EXPECT_EQ(g.crc, single.out.crc);
        EXPECT_EQ(g.end, single.out.end);
        EXPECT_EQ(g.span_start, single.out.span_start);
        EXPECT_EQ(g.span_end, single.out.span_end);
        EXPECT_EQ(g.loop_bodies, single.out.loop_bodies);
        modules.insert(g.module);
        entries.insert(g.entry);
    }
    EXPECT_EQ(modules.size(), 1u);
    EXPECT_EQ(entries.size(), 5u);
    EXPECT_EQ(cache.files(), named(group_name(got), {".c", ".log", ".so", ".so.sha1"}));
}

// The next start loads a group only when every function it records still has the bytes its
// name was made from, by the group's own name; a module that fails its checks is set aside.
TEST_P(RealCompiler, AGroupLoadsAgainOnlyWhileAllItsFunctionsMatch) {
    const HealBackend backend = GetParam();
    Cache cache;
    const std::vector<tolvane::OverlayOutcome> built = compile_group(group_items(), cache, backend);
    const std::string name = group_name(built);
    const fs::path unit = cache.dir / (name + ".c");
    std::string text;
    {
        std::ifstream in(unit, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<uint8_t> changed = img();
    changed[kSpin - kBase] ^= 0x01u;  // adds r0, #0 in place of #1
    std::string single = text;
    single.replace(0, single.find('\n'), "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.");
    std::string cut = text.substr(0, text.find("// function 0x08000C00"));
    struct Case {
        const char* what;
        const std::vector<uint8_t>* image;
        std::string name;
        const std::string* unit_text;  // null: no unit beside the module
        size_t functions;
    } cases[] = {
        {"as built", &img(), name, &text, 5},
        {"a function's bytes changed", &changed, name, &text, 0},
        {"another group's name", &img(), tolvane::overlay_group_name(kAddOne, "x"), &text, 0},
        {"no unit", &img(), name, nullptr, 0},
        {"a one-function unit's title", &img(), name, &single, 0},
        {"a head that records fewer functions", &img(), name, &cut, 0},
    };
    Env env{{"TOLVANE_HEAL_TCC", FAKE_COMPILER}, {"TOLVANE_HEAL_CXX", FAKE_COMPILER}, {"FAKE_CC_MODE", "fail"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(unit, ec);
        if (c.unit_text) std::ofstream(unit, std::ios::binary) << *c.unit_text;
        const OverlayWorkItem image{kBase, false, c.image->data(), c.image->size(), kBase, {}};
        std::vector<OverlayCompiled> loaded;
        EXPECT_EQ(tolvane::overlay_load_group(image, cache.dir.string(), c.name, table(), &loaded), c.functions != 0);
        ASSERT_EQ(loaded.size(), c.functions);
        for (size_t i = 0, k = 0; i < built.size(); ++i) {
            if (!built[i].ok || c.functions == 0) continue;
            EXPECT_EQ(loaded[k].pc, built[i].compiled.pc);
            EXPECT_EQ(loaded[k].crc, built[i].compiled.crc);
            EXPECT_EQ(loaded[k].end, built[i].compiled.end);
            EXPECT_EQ(loaded[k].loop_bodies, built[i].compiled.loop_bodies);
            EXPECT_NE(loaded[k].entry, nullptr);
            ++k;
        }
    }
    std::ofstream(unit, std::ios::binary) << text;
    flip_a_byte(cache.dir / (name + ".so"));
    std::vector<OverlayCompiled> loaded;
    const OverlayWorkItem image{kBase, false, img().data(), img().size(), kBase, {}};
    EXPECT_FALSE(tolvane::overlay_load_group(image, cache.dir.string(), name, table(), &loaded));
    EXPECT_TRUE(cache.files().count(name + ".so.bad"));
}

// A group whose compile fails leaves its unit and log, and each function is built on its own.
TEST(OverlayCompile, AGroupThatDoesNotCompileIsBuiltFunctionByFunction) {
    Cache cache;
    const std::string tcc = tolvane::overlay_compiler_path(HealBackend::tcc);
    ASSERT_FALSE(tcc.empty());
    Env env{{"TOLVANE_HEAL_TCC", FAKE_COMPILER}, {"FAKE_CC_MODE", "groups"}, {"FAKE_CC_REAL", tcc}};
    std::vector<OverlayWorkItem> items = group_items();
    items.erase(items.begin() + 2, items.end());
    const std::vector<tolvane::OverlayOutcome> got = compile_group(items, cache, HealBackend::tcc);
    ASSERT_EQ(got.size(), 2u);
    std::set<std::string> files = named(group_name(got), {".c", ".log"});
    for (const tolvane::OverlayOutcome& o : got) {
        ASSERT_TRUE(o.ok) << o.error;
        const std::set<std::string> own =
            named(tolvane::overlay_cache_name(o.compiled.pc, o.compiled.crc, o.compiled.thumb), {".c", ".log", ".so", ".so.sha1"});
        files.insert(own.begin(), own.end());
    }
    EXPECT_NE(got[0].compiled.module, got[1].compiled.module);
    EXPECT_EQ(cache.files(), files);
}

// ---- a fake compiler ---------------------------------------------------------------------------

struct FakeCase {
    const char* mode;
    const char* module;  // copied to the output in mode "copy"
    std::string error;   // with <dir> for the cache folder
    std::set<std::string> files;
};

std::string expand(std::string text, const Cache& cache) {
    for (size_t p; (p = text.find("<dir>")) != std::string::npos;) text.replace(p, 5, cache.dir.string());
    for (size_t p; (p = text.find("<N>")) != std::string::npos;) text.replace(p, 3, entry_name());
    return text;
}

TEST(OverlayCompile, FailedCompilesReportOnceAndLeaveOnlyTheUnitAndItsLog) {
    const std::string see = dash() + "see <dir>/<N>.log";
    const std::string abi = dash() + "rejecting + deleting stale cache entry";
    const FakeCase cases[] = {
        {"fail", "", "tcc exit 1 compiling <dir>/<N>.c" + see, with_suffixes({".c", ".log"})},
        {"crash", "", "tcc killed by signal 11 compiling <dir>/<N>.c" + see, with_suffixes({".c", ".log"})},
        {"silent", "", "tcc wrote no module compiling <dir>/<N>.c" + see, with_suffixes({".c", ".log"})},
        {"copy", "fake_overlay_noexports.so", "ABI mismatch in <dir>/<N>.so (so=0 runtime=" + std::to_string(tolvane::kOverlayAbiVersion) + ")" + abi,
         with_suffixes({".c", ".log"})},
        {"copy", "fake_overlay_abi6.so", "ABI mismatch in <dir>/<N>.so (so=6 runtime=" + std::to_string(tolvane::kOverlayAbiVersion) + ")" + abi,
         with_suffixes({".c", ".log"})},
        {"copy", "fake_overlay_noinit.so", "no overlay_init in <dir>/<N>.so", with_suffixes({".c", ".log", ".so.bad"})},
        {"copy", "fake_overlay_nofunc.so", "no func_08000ABC export in <dir>/<N>.so",
         with_suffixes({".c", ".log", ".so.bad"})},
    };
    for (const FakeCase& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.module);
        Cache cache;
        Env env{{"TOLVANE_HEAL_TCC", FAKE_COMPILER},
                {"FAKE_CC_MODE", c.mode},
                {"FAKE_CC_MODULE", std::string(FAKE_MODULE_DIR) + "/" + c.module}};
        const Outcome o = compile(add_one_item(), cache, true);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, expand(c.error, cache));
        EXPECT_EQ(cache.files(), c.files);
    }
}

TEST(OverlayCompile, TheCompilersOutputGoesToTheLog) {
    Cache cache;
    Env env{{"TOLVANE_HEAL_TCC", FAKE_COMPILER}, {"FAKE_CC_MODE", "fail"}};
    compile(add_one_item(), cache, true);
    std::ifstream log(cache.dir / (entry_name() + ".log"));
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(text, "fake: error: the unit does not compile\n");
}

TEST(OverlayCompile, AMissingCompilerIsReportedWithTheSystemError) {
    Cache cache;
    const std::string missing = (cache.dir.parent_path() / "no-such-cc").string();
    Env env{{"TOLVANE_HEAL_TCC", missing}};
    const Outcome o = compile(add_one_item(), cache, true);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "posix_spawn(" + missing + ") failed: " + std::to_string(ENOENT));
    EXPECT_EQ(cache.files(), with_suffixes({".c"}));
}

TEST(OverlayCompile, AHungCompilerIsKilledAtTheTimeOut) {
    Cache cache;
    const fs::path pidfile = cache.dir.parent_path() / "fake.pid";
    Env env{{"TOLVANE_HEAL_TCC", FAKE_COMPILER},
            {"FAKE_CC_MODE", "hang"},
            {"FAKE_CC_PIDFILE", pidfile.string()},
            {"TOLVANE_HEAL_TIMEOUT", "1"}};
    const uint64_t start = tolvane::platform::monotonic_ns();
    const Outcome o = compile(add_one_item(), cache, true);
    const double seconds = double(tolvane::platform::monotonic_ns() - start) / 1e9;
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, expand("tcc timed out after 1 s compiling <dir>/<N>.c" + dash() + "see <dir>/<N>.log", cache));
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(cache.files(), with_suffixes({".c", ".log"})) << "the partial module is gone";
    std::ifstream pid_in(pidfile);
    pid_t pid = 0;
    ASSERT_TRUE(pid_in >> pid);
    EXPECT_EQ(::kill(pid, 0), -1) << "the compiler no longer runs";
}

TEST(OverlayCompile, TheChildRunsWithTheCompilersFolderFirstInItsPath) {
    struct Case {
        HealBackend backend;
        std::vector<std::string> flags;  // in this order, before "-o"
        bool as_cxx;
    };
    const Case cases[] = {
        {HealBackend::tcc, {"-shared"}, false},
        {HealBackend::gcc, {"-O2", "-fno-tree-vrp", "-fno-tree-slp-vectorize", "-std=gnu++17", "-fno-exceptions",
                            "-fno-rtti", "-fPIC", "-fvisibility=hidden", "-shared", "-Wl,-z,noseparate-code"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tolvane::heal_backend_name(c.backend));
        Cache cache;
        const fs::path record = cache.dir.parent_path() / "argv.txt";
        Env env{{"TOLVANE_HEAL_TCC", FAKE_COMPILER}, {"TOLVANE_HEAL_CXX", FAKE_COMPILER}, {"FAKE_CC_MODE", "fail"},
                {"FAKE_CC_RECORD", record.string()}};
        compile(add_one_item(), cache, true, c.backend);
        std::ifstream in(record);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[0].rfind("PATH=" + fs::path(FAKE_COMPILER).parent_path().string() + ":", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], FAKE_COMPILER);
        const std::vector<std::string> flags(lines.begin() + 2, lines.begin() + 2 + long(c.flags.size()));
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(lines[2 + c.flags.size()].rfind("-I", 0), 0u) << "the folder of overlay_runtime_arm.h";
        const auto o = std::find(lines.begin(), lines.end(), "-o");
        ASSERT_NE(o, lines.end());
        EXPECT_EQ(fs::path(*(o + 1)).parent_path(), cache.dir);
        const bool has_x = std::find(lines.begin(), lines.end(), "-x") != lines.end();
        EXPECT_EQ(has_x, c.as_cxx);
        EXPECT_EQ(fs::path(lines.back()).extension(), ".c");
    }
}

TEST(OverlayCompile, TheUnitsHeaderComesFromTheSourceTreeOrTheToolchainBesideTheProgram) {
    struct Case {
        const char* backend_setting;
        std::string include;
    };
    const Case cases[] = {
        {"tcc", "-I" + std::string(TOLVANE_SOURCE_DIR) + "/src/generated"},
        {"auto-no-gcc", "-I" + (tolvane::platform::executable_dir() / "overlay_toolchain" / "include").generic_string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend_setting);
        Cache cache;
        const fs::path record = cache.dir.parent_path() / "argv.txt";
        Env env{{"TOLVANE_HEAL_TCC", FAKE_COMPILER}, {"FAKE_CC_MODE", "fail"}, {"FAKE_CC_RECORD", record.string()},
                {"TOLVANE_HEAL_BACKEND", c.backend_setting}};
        compile(add_one_item(), cache, true);
        std::ifstream in(record);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[3], c.include);
    }
}

// ---- the cache's own checks ---------------------------------------------------------------------

void flip_a_byte(const fs::path& p) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(64);
    char c = 0;
    f.read(&c, 1);
    c = char(c ^ 0x5A);
    f.seekp(64);
    f.write(&c, 1);
}

TEST(OverlayCompile, AModuleThatFailsItsChecksIsSetAsideAndRebuilt) {
    struct Case {
        const char* what;
        void (*spoil)(const fs::path& module);
        std::string error;
    };
    const Case cases[] = {
        {"changed bytes", flip_a_byte, "<dir>/<N>.so does not match its recorded digest"},
        {"no digest", [](const fs::path& m) { fs::remove(m.string() + ".sha1"); }, "no recorded digest for <dir>/<N>.so"},
        {"writable by others",
         [](const fs::path& m) { fs::permissions(m, fs::perms::group_write, fs::perm_options::add); },
         "<dir>/<N>.so is not safe to load: <dir>/<N>.so is writable by others"},
        {"digest is a pipe",
         [](const fs::path& m) {
             fs::remove(m.string() + ".sha1");
             ASSERT_EQ(::mkfifo((m.string() + ".sha1").c_str(), 0600), 0);
         },
         "no recorded digest for <dir>/<N>.so"},
        {"module is a link",
         [](const fs::path& m) {
             const fs::path outside = m.parent_path().parent_path() / "real.so";
             fs::rename(m, outside);
             fs::create_symlink(outside, m);
         },
         "<dir>/<N>.so is not safe to load: <dir>/<N>.so is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        ASSERT_TRUE(compile(add_one_item(), cache, true).ok);
        const fs::path module = cache.dir / (entry_name() + ".so");
        c.spoil(module);
        const Outcome load_only = compile(add_one_item(), cache, false);
        EXPECT_FALSE(load_only.ok);
        EXPECT_EQ(load_only.error.rfind(expand(c.error, cache), 0), 0u) << load_only.error;
        EXPECT_TRUE(cache.files().count(entry_name() + ".so.bad"));
        EXPECT_FALSE(cache.files().count(entry_name() + ".so"));
        const Outcome rebuilt = compile(add_one_item(), cache, true);
        EXPECT_TRUE(rebuilt.ok) << rebuilt.error;
        EXPECT_EQ(cache.files(), with_suffixes({".c", ".log", ".so", ".so.sha1", ".so.bad"}));
    }
}

// A module put under a checked module's name while the loader works (another process of the
// same user, say): the loader maps the file whose digest it checked, never the newcomer. The
// newcomer has the same exports and a marker of its own; it is swapped in and out as fast as
// renames go while a cached module is loaded, each time under a name this process never loaded
// (a library's name is loaded once per process).
TEST(OverlayCompile, TheModuleLoadedIsTheOneWhoseDigestWasChecked) {
    Cache built;
    ASSERT_TRUE(compile(add_one_item(), built, true).ok);
    const std::string name = entry_name() + ".so";
    const fs::path good = built.dir / name, other = fs::path(FAKE_MODULE_DIR) / "fake_overlay_alike.so";
    int loaded = 0, newcomer = 0;
    for (int i = 0; i < 60; ++i) {
        Cache cache;
        const fs::path module = cache.dir / name;
        fs::copy_file(good, module);
        fs::copy_file(good.string() + ".sha1", module.string() + ".sha1");
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        std::thread swapper([&] {
            const fs::path next = cache.dir / "next.so";
            for (bool other_in = true; !stop.load(); other_in = !other_in) {
                std::error_code ec;
                fs::copy_file(other_in ? other : good, next, fs::copy_options::overwrite_existing, ec);
                fs::rename(next, module, ec);
                ++swaps;
            }
        });
        while (swaps.load() < 2) std::this_thread::yield();
        const Outcome o = compile(add_one_item(), cache, false);
        stop = true;
        swapper.join();
        if (!o.ok) continue;  // the newcomer was under the name when it was checked
        ++loaded;
        if (dlsym(o.out.module, "fake_module_marker")) ++newcomer;
    }
    EXPECT_GT(loaded, 0);
    EXPECT_EQ(newcomer, 0) << "a module that was never checked ran " << newcomer << " times in " << loaded << " loads";
}

TEST(OverlayCompile, AFolderWritableByOthersIsRefused) {
    Cache cache;
    fs::permissions(cache.dir, fs::perms::others_write, fs::perm_options::add);
    const Outcome o = compile(add_one_item(), cache, true);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "cache folder refused: " + cache.dir.string() + " is writable by others");
    EXPECT_TRUE(cache.files().empty());
}

TEST(OverlayCompile, PrivateFoldersAreCreatedForUsAlone) {
    Cache cache;
    const fs::path deep = cache.dir / "a" / "b";
    std::string why;
    ASSERT_TRUE(tolvane::overlay_make_private_folder(deep.string(), &why)) << why;
    for (const fs::path& p : {cache.dir / "a", deep}) {
        struct stat st{};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    EXPECT_TRUE(tolvane::overlay_cache_path_trusted(deep.string(), true, &why)) << why;
    if (::geteuid() != 0) {
        EXPECT_FALSE(tolvane::overlay_cache_path_trusted("/", true, &why));
        EXPECT_EQ(why, "/ is owned by another user");
    }
}

} // namespace
