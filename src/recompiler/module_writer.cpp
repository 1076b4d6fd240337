#include "recompiler/module_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/compare_sites.h"
#include "common/text.h"
#include "common/sha1.h"
#include "recompiler/function_body.h"
#include "recompiler/function_finder.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRomBase = 0x08000000u;
constexpr uint64_t kFinderLimit = 2'000'000;
constexpr uint32_t kTemplateMax = 64;
// The most bytes of one loop's template: every entry compares them all.
constexpr uint32_t kRoutineMax = 512;
constexpr uint32_t kTemplateOrigin = 0x03000000u;
// How many of the bodies after a function its loops or a switch's cases may run through (see
// loop_copies_through).
constexpr size_t kLoopCopyBodies = 32;

uint32_t step_of(CpuMode m) { return m == CpuMode::Thumb ? 2u : 4u; }
bool in_work_ram(uint32_t a) { return a >= 0x02000000u && a <= 0x03FFFFFFu; }

// One native function: a contiguous run of guest instructions.
struct Body {
    uint32_t start = 0, end = 0, source = 0;
    CpuMode mode = CpuMode::ARM;
    std::string name;
};

struct Image {
    const uint8_t* bytes;
    uint64_t size;
    uint32_t base;
    bool holds(uint32_t a, uint32_t end) const { return a >= base && uint64_t(end) - base <= size && end > a; }
};

std::string default_name(uint32_t start, CpuMode mode) {
    char text[32];
    std::snprintf(text, sizeof text, "%s_%08X", mode == CpuMode::Thumb ? "tfunc" : "afunc", start);
    return text;
}

std::string c_identifier(const std::string& name) {
    std::string out = "gf_";
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// The finder's functions as bodies: each main body and each side run of its own, clipped so
// that no two bodies of one instruction set overlap, and named once.
std::vector<Body> bodies_of(const FunctionFinder& f, const Image& img, std::vector<Body>* ram_code) {
    std::vector<Body> all;
    for (const Function& fn : f.functions) {
        const bool copied = fn.source != 0 && fn.source != fn.start;
        if (copied) {
            if (in_work_ram(fn.start) && fn.end > fn.start) ram_code->push_back({fn.start, fn.end, fn.source, fn.mode, ""});
            continue;
        }
        all.push_back({fn.start, fn.end, 0, fn.mode, fn.name.empty() ? default_name(fn.start, fn.mode) : fn.name});
        for (const FunctionBlock& b : fn.extra_ranges) all.push_back({b.start, b.end, 0, fn.mode, default_name(b.start, fn.mode)});
    }
    // Main bodies were listed first, so a stable sort keeps them ahead of a side run that
    // starts at the same address.
    std::stable_sort(all.begin(), all.end(), [](const Body& a, const Body& b) {
        return a.mode != b.mode ? a.mode < b.mode : a.start < b.start;
    });
    std::vector<Body> out;
    for (size_t i = 0; i < all.size(); ++i) {
        Body b = all[i];
        if (!out.empty() && out.back().mode == b.mode && out.back().start == b.start) continue;
        for (size_t j = i + 1; j < all.size() && all[j].mode == b.mode; ++j) {
            if (all[j].start > b.start) {
                b.end = std::min(b.end, all[j].start);
                break;
            }
        }
        b.end = b.start + (b.end - b.start) / step_of(b.mode) * step_of(b.mode);
        if (b.end > b.start && img.holds(b.start, b.end)) out.push_back(b);
    }
    std::set<std::string> used;
    for (Body& b : out) {
        std::string name = c_identifier(b.name);
        for (int k = 2; !used.insert(name).second; ++k) name = c_identifier(b.name) + "_" + std::to_string(k);
        b.name = name;
    }
    return out;
}

Function function_of(const Body& b) {
    Function fn;
    fn.start = b.start;
    fn.end = b.end;
    fn.walk_end = b.end;
    fn.source = b.source;
    fn.mode = b.mode;
    fn.name = b.name;
    for (uint64_t a = uint64_t(b.start) + step_of(b.mode); a < b.end; a += step_of(b.mode))
        fn.internal_targets.push_back(uint32_t(a));
    return fn;
}

struct Template {
    std::vector<uint8_t> bytes;
    bool thumb = false;
    std::string text;  // the function body
};

// The finder cuts work-RAM code at every branch target, so a loop can run through several
// pieces that follow each other in one copy (in run address and in source alike). Each piece
// whose loops do so also makes one template of itself and the pieces they run through (loops
// that share pieces make one), in which those branches are jumps. Only those: a larger
// function than its loops need keeps more guest registers live across more slow paths, and
// costs more per instruction.
std::vector<Body> loop_routines_of(std::vector<Body> ram_code, const Image& img) {
    std::stable_sort(ram_code.begin(), ram_code.end(), [](const Body& a, const Body& b) {
        return a.mode != b.mode ? a.mode < b.mode : a.start < b.start;
    });
    const auto in_source = [](const Body& b) { return FunctionBlock{b.source, b.source + (b.end - b.start)}; };
    std::vector<Body> out;
    for (size_t i = 0; i < ram_code.size(); ++i) {
        const Body& own = ram_code[i];
        std::vector<FunctionBlock> following;
        for (size_t j = i + 1; j < ram_code.size() && following.size() < kLoopCopyBodies; ++j) {
            const Body& prev = ram_code[j - 1];
            const Body& b = ram_code[j];
            if (b.mode != own.mode || b.start != prev.end || b.source != prev.source + (prev.end - prev.start)) break;
            following.push_back(in_source(b));
        }
        const LoopCopies copies = loop_copies_of(in_source(own), following, own.mode == CpuMode::Thumb, img.bytes,
                                                 img.size, img.base, false);
        if (copies.blocks.empty()) continue;
        const uint32_t end = own.start + (copies.blocks.back().end - own.source);
        // Loops that share pieces are one template, so that neither leaves for the other.
        Body* last = out.empty() ? nullptr : &out.back();
        if (last && last->mode == own.mode && own.start < last->end &&
            own.start - last->start == own.source - last->source && std::max(end, last->end) - last->start <= kRoutineMax) {
            last->end = std::max(end, last->end);
        } else if (end - own.start <= kRoutineMax) {
            out.push_back({own.start, end, own.source, own.mode, ""});
        }
    }
    return out;
}

// Code the cartridge copies to work RAM, each piece translated to run at whatever address its
// bytes are found: every body in runs of at most 64 bytes, and the loops through several.
// A loop's template is chosen where all its bytes are there; where only some are (a part
// copied, or patched), the pieces still are.
std::vector<Template> templates_of(const std::vector<Body>& ram_code, const Image& img, const CompareSites* sites) {
    std::vector<Template> out;
    std::set<std::pair<bool, std::vector<uint8_t>>> seen;
    const FunctionNames no_names;
    std::vector<std::pair<Body, uint32_t>> pieces;
    for (const Body& r : ram_code) pieces.push_back({r, kTemplateMax});
    for (const Body& r : loop_routines_of(ram_code, img)) pieces.push_back({r, kRoutineMax});
    for (const auto& [r, most] : pieces) {
        const uint32_t step = step_of(r.mode);
        for (uint32_t off = 0; off < r.end - r.start; off += most) {
            const uint32_t len = std::min<uint32_t>(most, r.end - r.start - off) / step * step;
            if (len < 2 || !img.holds(r.source + off, r.source + off + len)) break;
            // Resume points of a template are numbered from 0x03000000 by their offset, so each
            // run is translated as if it began there; its bytes come from where they lie.
            Body chunk{kTemplateOrigin, kTemplateOrigin + len, r.source + off, r.mode, ""};
            Template t;
            t.thumb = r.mode == CpuMode::Thumb;
            t.bytes.assign(img.bytes + (chunk.source - img.base), img.bytes + (chunk.source - img.base) + len);
            if (!seen.insert({t.thumb, t.bytes}).second) continue;
            t.text = emit_function_body_str(function_of(chunk), img.bytes, img.size, img.base, no_names, sites,
                                            nullptr, true);
            out.push_back(std::move(t));
        }
    }
    return out;
}

// Every "gf_" name a text uses, for the unit's declarations.
void collect_names(const std::string& text, std::set<std::string>* out) {
    for (size_t p = text.find("gf_"); p != std::string::npos; p = text.find("gf_", p + 3)) {
        if (p > 0 && (std::isalnum(static_cast<unsigned char>(text[p - 1])) || text[p - 1] == '_')) continue;
        size_t e = p;
        while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_')) ++e;
        out->insert(text.substr(p, e - p));
    }
}

struct Emitted {
    Body body;
    bool bios = false;
    std::string text;
};

std::string head(const ModuleInput& in, const std::string& what) {
    return "// Generated by tolvane_gen from " + (in.title.empty() ? std::string("a cartridge") : "\"" + in.title + "\"") +
           (in.sha1.empty() ? "" : " (sha1 " + in.sha1 + ")") + ": " + what + ". Do not edit.\n" +
           "#include \"generated/generated_form.h\"\n\n";
}

std::string unit_text(const ModuleInput& in, int k, const std::vector<const Emitted*>& fns,
                      const std::vector<std::pair<size_t, const Template*>>& tmpl) {
    std::set<std::string> names;
    for (const Emitted* e : fns) {
        names.insert(e->body.name);
        collect_names(e->text, &names);
    }
    char what[48];
    std::snprintf(what, sizeof what, "function unit %d of %d", k, kModuleUnits);
    std::string out = head(in, what) + "extern \"C\" {\n\n";
    for (const std::string& n : names) out += "void " + n + "(void);\n";
    for (const auto& [index, t] : tmpl) appendf(out, "void ram_aot_%zu(void);\n", index);
    out += "\n";
    for (const Emitted* e : fns) {
        appendf(out, "// 0x%08X %s, to 0x%08X\n", e->body.start, e->body.mode == CpuMode::Thumb ? "Thumb" : "ARM",
                e->body.end);
        out += "void " + e->body.name + "(void) {\n" + e->text + "}\n\n";
    }
    for (const auto& [index, t] : tmpl) {
        appendf(out, "// RAM-code template %zu: %zu bytes of %s code\n", index, t->bytes.size(), t->thumb ? "Thumb" : "ARM");
        appendf(out, "void ram_aot_%zu(void) {\n", index);
        out += t->text + "}\n\n";
    }
    out += "} // extern \"C\"\n";
    return out;
}

struct TableEntry {
    uint32_t pc;
    uint8_t thumb, resume;
    const std::string* name;
};

std::vector<TableEntry> table_of(const std::vector<Emitted>& fns, bool bios) {
    std::vector<TableEntry> t;
    for (const Emitted& e : fns) {
        if (e.bios != bios) continue;
        const uint8_t thumb = e.body.mode == CpuMode::Thumb ? 1 : 0;
        for (uint32_t a = e.body.start; a < e.body.end; a += step_of(e.body.mode))
            t.push_back({a, thumb, uint8_t(a != e.body.start), &e.body.name});
    }
    std::sort(t.begin(), t.end(), [](const TableEntry& a, const TableEntry& b) {
        return a.pc != b.pc ? a.pc < b.pc : a.thumb < b.thumb;
    });
    return t;
}

void append_table(std::string& out, const char* name, const std::vector<TableEntry>& t) {
    if (t.empty()) {
        appendf(out, "// One all-zero entry that the count excludes.\nconst DispatchEntry %s[1] = {};\n", name);
        appendf(out, "const uint32_t %sLen = 0;\n\n", name);
        return;
    }
    appendf(out, "const DispatchEntry %s[] = {\n", name);
    for (const TableEntry& e : t) appendf(out, "    {0x%08Xu, %u, %u, %s},\n", e.pc, e.thumb, e.resume, e.name->c_str());
    appendf(out, "};\nconst uint32_t %sLen = %zu;\n\n", name, t.size());
}

void append_bytes(std::string& out, const char* kind, size_t index, const std::vector<uint8_t>& bytes) {
    appendf(out, "static const uint8_t %s_%zu[%zu] = {", kind, index, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) appendf(out, "%s0x%02X", i ? ", " : "", bytes[i]);
    out += "};\n";
}

std::string template_tables(const std::vector<Template>& tmpl) {
    if (tmpl.empty()) return "static const NativeRamTemplate* const ram_templates = nullptr;\n"
                             "static const NativeRamEntry* const ram_entries = nullptr;\n"
                             "static const uint32_t ram_template_count = 0, ram_entry_count = 0;\n";
    std::string out;
    struct Index {
        uint64_t key;
        uint32_t len, t, off;
    };
    std::vector<Index> index;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        append_bytes(out, "ram_bytes", i, tmpl[i].bytes);
        const uint32_t w = tmpl[i].thumb ? 2 : 4;
        for (uint32_t o = 0; o < tmpl[i].bytes.size(); o += w) {
            uint32_t word = 0;
            for (uint32_t b = 0; b < w; ++b) word |= uint32_t(tmpl[i].bytes[o + b]) << (8 * b);
            index.push_back({(uint64_t(word) << 1) | (tmpl[i].thumb ? 1u : 0u), uint32_t(tmpl[i].bytes.size()),
                             uint32_t(i), o});
        }
    }
    // Ascending key, then the longest template, then the template number, then the offset.
    std::sort(index.begin(), index.end(), [](const Index& a, const Index& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.len != b.len) return a.len > b.len;
        return a.t != b.t ? a.t < b.t : a.off < b.off;
    });
    out += "static const NativeRamTemplate ram_templates[] = {\n";
    for (size_t i = 0; i < tmpl.size(); ++i)
        appendf(out, "    {ram_bytes_%zu, %zuu, %u, ram_aot_%zu, nullptr, nullptr},\n", i, tmpl[i].bytes.size(),
                tmpl[i].thumb ? 1u : 0u, i);
    out += "};\nstatic const NativeRamEntry ram_entries[] = {\n";
    for (const Index& e : index)
        appendf(out, "    {0x%llXull, %uu, %uu},\n", static_cast<unsigned long long>(e.key), e.t, e.off);
    appendf(out, "};\nstatic const uint32_t ram_template_count = %zu, ram_entry_count = %zu;\n", tmpl.size(),
            index.size());
    return out;
}

std::string dispatch_unit(const ModuleInput& in, const std::vector<TableEntry>& table, const std::vector<Template>& tmpl,
                          const std::set<std::string>& cart_names) {
    std::string out = head(in, "dispatch table and RAM-code templates");
    out += "#include \"generated/module_check.h\"\n\nextern \"C\" {\n\n";
    for (const std::string& n : cart_names) out += "void " + n + "(void);\n";
    for (size_t i = 0; i < tmpl.size(); ++i) appendf(out, "void ram_aot_%zu(void);\n", i);
    out += "\n";
    append_table(out, "kDispatchTable", table);
    out += "// The cartridge image these functions were translated from; they are right only for it.\n";
    out += "const char kDispatchTableSha1[] = \"" + in.sha1 + "\";\n";
    out += template_tables(tmpl);
    out += "\n} // extern \"C\"\n\n";
    out += "const GbaSymbolEntry* generated_symbol_map(uint32_t* count);\n\n"
           "namespace {\n"
           "struct RegisterTemplates {\n"
           "    RegisterTemplates() {\n"
           "        if (ram_template_count)\n"
           "            runtime_register_native_ram_templates(ram_templates, ram_template_count, ram_entries,\n"
           "                                                  ram_entry_count);\n"
           "    }\n"
           "} g_register_templates;\n"
           "} // namespace\n\n"
           "// The module's tables, for the module checks.\n"
           "tolvane::generated::ModuleTables generated_module_tables() {\n"
           "    tolvane::generated::ModuleTables t;\n"
           "    t.dispatch = kDispatchTable;\n"
           "    t.dispatch_len = kDispatchTableLen;\n"
           "    t.bios = kBiosDispatchTable;\n"
           "    t.bios_len = kBiosDispatchTableLen;\n"
           "    t.templates = ram_templates;\n"
           "    t.template_count = ram_template_count;\n"
           "    t.entries = ram_entries;\n"
           "    t.entry_count = ram_entry_count;\n"
           "    t.symbols = generated_symbol_map(&t.symbol_count);\n"
           "    return t;\n"
           "}\n";
    return out;
}

std::string symbol_unit(const ModuleInput& in, const std::vector<TableEntry>& table) {
    std::string out = head(in, "symbol map");
    std::vector<const TableEntry*> starts;
    for (const TableEntry& e : table)
        if (!e.resume) starts.push_back(&e);
    if (starts.empty()) {
        out += "const GbaSymbolEntry* generated_symbol_map(uint32_t* count) {\n    *count = 0;\n    return nullptr;\n}\n";
        return out;
    }
    out += "static const GbaSymbolEntry kGbaSymbolMap[] = {\n";
    for (const TableEntry* e : starts) appendf(out, "    {0x%08Xu, 0u, \"%s\"},\n", e->pc, e->name->c_str());
    appendf(out, "};\nstatic const uint32_t kGbaSymbolCount = %zu;\n\n", starts.size());
    out += "namespace {\n"
           "struct RegisterSymbols {\n"
           "    RegisterSymbols() { gba_symbol_register_cart(kGbaSymbolMap, kGbaSymbolCount); }\n"
           "} g_register_symbols;\n"
           "} // namespace\n\n"
           "const GbaSymbolEntry* generated_symbol_map(uint32_t* count) {\n"
           "    *count = kGbaSymbolCount;\n"
           "    return kGbaSymbolMap;\n"
           "}\n";
    return out;
}

std::string bios_unit(const ModuleInput& in, const std::vector<TableEntry>& table, const std::string& bios_sha1) {
    std::string out = head(in, table.empty() ? "the empty BIOS table" : "BIOS dispatch table");
    std::set<std::string> names;
    for (const TableEntry& e : table) names.insert(*e.name);
    out += "extern \"C\" {\n\n";
    for (const std::string& n : names) out += "void " + n + "(void);\n";
    if (!names.empty()) out += "\n";
    append_table(out, "kBiosDispatchTable", table);
    out += "// The BIOS image these functions were translated from; dispatch uses them only with it.\n";
    out += "const char kBiosDispatchTableSha1[] = \"" + (table.empty() ? std::string() : bios_sha1) + "\";\n\n";
    out += "} // extern \"C\"\n";
    return out;
}

// The bodies as functions, each loop that runs through the bodies after its head's in the
// head's function. A body it runs through whole belongs to it: its own function is
// the entry and a jump there (named as the owner, see owned_body_str), and the owner resumes
// at each of its instructions. The last one, where the loop's last back-edge is short of the
// body's end, is copied only up to there and keeps its own function. A function takes the bodies
// it runs on into the same way (take_run_on_bodies).
std::vector<Function> with_loop_copies(const std::vector<Body>& bodies, const Image& img,
                                       const std::vector<TableSwitch>& switches) {
    std::vector<Function> out;
    for (const Body& b : bodies) out.push_back(function_of(b));
    JumpCounts jumps;
    for (const Body& b : bodies)
        count_jumps({b.start, b.end}, b.mode == CpuMode::Thumb, img.bytes, img.size, img.base, &jumps);
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (out[i].name != bodies[i].name) continue;  // owned already
        std::vector<FunctionBlock> following;
        for (size_t j = i + 1; j < bodies.size() && j <= i + kLoopCopyBodies && bodies[j].mode == bodies[i].mode; ++j)
            following.push_back({bodies[j].start, bodies[j].end});
        LoopCopies copies = loop_copies_through({bodies[i].start, bodies[i].end}, following,
                                                 bodies[i].mode == CpuMode::Thumb, img.bytes, img.size, img.base, true,
                                                 true);
        if (bodies[i].mode == CpuMode::Thumb)
            out[i].table_switches = take_switch_cases({bodies[i].start, bodies[i].end}, &copies, following, switches,
                                                      img.bytes, img.size, img.base);
        take_run_on_bodies({bodies[i].start, bodies[i].end}, &copies, following, switches, jumps,
                           bodies[i].mode == CpuMode::Thumb, img.bytes, img.size, img.base);
        Function& fn = out[i];
        fn.loop_copies = copies.blocks;
        fn.loop_copy_cut = copies.cut;
        const size_t whole = copies.blocks.size() - (copies.cut ? 1 : 0);
        for (size_t k = 0; k < whole; ++k) {
            const FunctionBlock& c = copies.blocks[k];
            for (uint32_t a = c.start; a < c.end; a += step_of(fn.mode)) fn.internal_targets.push_back(a);
            out[i + 1 + k].name = fn.name;
        }
    }
    return out;
}

// Discovery over one image and the bodies' text; BIOS bodies are marked.
void emit_image(const Image& img, std::vector<FunctionSeed> seeds, const std::vector<CodeCopy>& copies,
                const CompareSites* sites, bool bios,
                std::vector<Emitted>* fns, std::vector<Template>* tmpl) {
    FunctionFinder finder(img.bytes, img.size, img.base);
    for (const FunctionSeed& s : seeds) finder.add_seed(s);
    for (const CodeCopy& c : copies) finder.add_code_copy(c.run_address, c.source_address, c.length, c.name);
    finder.set_code_window(img.base, uint32_t(img.base + img.size));
    finder.run(kFinderLimit);
    std::vector<Body> ram_code;
    const std::vector<Body> bodies = bodies_of(finder, img, &ram_code);
    FunctionNames names;
    std::unordered_set<uint64_t> keys;
    for (const Body& b : bodies) {
        names[function_key(b.start, b.mode)] = b.name;
        keys.insert(function_key(b.start, b.mode));
    }
    const std::vector<Function> functions = with_loop_copies(bodies, img, finder.thumb_cartridge_switches());
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Function& fn = functions[i];
        const bool owned = !fn.name.empty() && fn.name != bodies[i].name;
        const std::string text =
            owned ? owned_body_str(fn.start, fn.mode, fn.name)
                  : emit_function_body_str(fn, img.bytes, img.size, img.base, names, sites, &keys, false);
        fns->push_back({bodies[i], bios, text});
    }
    if (!bios) *tmpl = templates_of(ram_code, img, sites);
}

} // namespace

GeneratedModule generate_module(const ModuleInput& in) {
    std::vector<Emitted> fns;
    std::vector<Template> tmpl;
    std::vector<FunctionSeed> rom_seeds{FunctionSeed{kRomBase, CpuMode::ARM, "", 0, false, false}};
    std::vector<FunctionSeed> bios_seeds;
    for (const FunctionSeed& s : in.seeds) (s.address <= 0x3FFFu ? bios_seeds : rom_seeds).push_back(s);
    const CompareSites sites(in.compare_sites.begin(), in.compare_sites.end());
    emit_image({in.rom.data(), in.rom.size(), kRomBase}, rom_seeds, in.code_copies, &sites, false, &fns, &tmpl);
    if (!in.bios.empty()) {
        // The reset, SWI and IRQ vectors, then whatever the configuration names.
        for (uint32_t v : {0x00u, 0x08u, 0x18u}) bios_seeds.insert(bios_seeds.begin(), FunctionSeed{v, CpuMode::ARM, "", 0, false, false});
        std::vector<Emitted> bios_fns;
        std::vector<Template> none;
        emit_image({in.bios.data(), in.bios.size(), 0}, bios_seeds, {}, &sites, true, &bios_fns, &none);
        // A BIOS body keeps a name of its own beside the cartridge's.
        std::set<std::string> cart;
        for (const Emitted& e : fns) cart.insert(e.body.name);
        for (Emitted& e : bios_fns) {
            if (cart.count(e.body.name)) e.body.name += "_bios";
            fns.push_back(std::move(e));
        }
    }

    GeneratedModule m;
    // Units get runs of neighbouring functions of about equal text, so that no compile job of a
    // large cartridge holds much more than its share.
    std::vector<std::vector<const Emitted*>> per_unit(kModuleUnits);
    uint64_t total = 0, before = 0;
    for (const Emitted& e : fns) total += e.text.size();
    for (const Emitted& e : fns) {
        per_unit[size_t(before * kModuleUnits / std::max<uint64_t>(total, 1))].push_back(&e);
        before += e.text.size();
    }
    for (int k = 0; k < kModuleUnits; ++k) {
        std::vector<std::pair<size_t, const Template*>> mine;
        for (size_t i = size_t(k); i < tmpl.size(); i += kModuleUnits) mine.push_back({i, &tmpl[i]});
        char file[32];
        std::snprintf(file, sizeof file, "recompiled_%03d.cpp", k);
        m.files.push_back({file, unit_text(in, k, per_unit[size_t(k)], mine)});
    }
    const std::vector<TableEntry> table = table_of(fns, false), bios_table = table_of(fns, true);
    std::set<std::string> cart_names;
    for (const TableEntry& e : table) cart_names.insert(*e.name);
    m.files.push_back({"dispatch_table.cpp", dispatch_unit(in, table, tmpl, cart_names)});
    m.files.push_back({"symbol_map.cpp", symbol_unit(in, table)});
    m.files.push_back({"bios_dispatch_stub.cpp",
                       bios_unit(in, bios_table, in.bios.empty() ? "" : gba::sha1(in.bios.data(), in.bios.size()).hex())});

    m.stats.functions = fns.size();
    for (const Emitted& e : fns) ++(e.body.mode == CpuMode::Thumb ? m.stats.thumb_functions : m.stats.arm_functions);
    m.stats.templates = tmpl.size();
    m.stats.dispatch_entries = table.size();
    m.stats.bios_entries = bios_table.size();
    return m;
}

namespace {

// What the TOML lines are trimmed of.
std::string trim_line(std::string_view s) { return tolvane::trim(s, " \t\r"); }

// A value without its comment; quoted strings lose their quotes.
std::string value_of(const std::string& raw) {
    std::string v = trim_line(raw);
    if (!v.empty() && v[0] == '"') {
        const size_t close = v.find('"', 1);
        return close == std::string::npos ? v.substr(1) : v.substr(1, close - 1);
    }
    const size_t hash = v.find('#');
    return trim_line(hash == std::string::npos ? v : v.substr(0, hash));
}

bool parse_address(const std::string& text, uint32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

bool finish_seed(const std::map<std::string, std::string>& kv, int line, std::vector<FunctionSeed>* seeds,
                 std::string* reason) {
    FunctionSeed s;
    const auto addr = kv.find("addr");
    const auto mode = kv.find("mode");
    const std::string where = "[[extra_func]] at line " + std::to_string(line);
    if (addr == kv.end() || !parse_address(addr->second, &s.address)) {
        if (reason) *reason = where + ": addr is missing or not a 32-bit number";
        return false;
    }
    if (mode == kv.end() || (mode->second != "arm" && mode->second != "thumb")) {
        if (reason) *reason = where + ": mode must be \"arm\" or \"thumb\"";
        return false;
    }
    s.mode = mode->second == "thumb" ? CpuMode::Thumb : CpuMode::ARM;
    if (s.address & (s.mode == CpuMode::Thumb ? 1u : 3u)) {
        if (reason) *reason = where + ": addr is not aligned for its mode";
        return false;
    }
    if (const auto n = kv.find("name"); n != kv.end()) s.name = n->second;
    s.explicit_entry = true;
    seeds->push_back(s);
    return true;
}

bool finish_copy(const std::map<std::string, std::string>& kv, int line, std::vector<CodeCopy>* copies,
                 std::string* reason) {
    CodeCopy c;
    std::string why;
    if (!code_copy_from_keys(kv, &c, &why)) {
        if (reason) *reason = "[[code_copy]] at line " + std::to_string(line) + ": " + why;
        return false;
    }
    copies->push_back(c);
    return true;
}

} // namespace

bool check_code_copies(const ModuleInput& in, std::string* reason) {
    for (const CodeCopy& c : in.code_copies) {
        if (code_copy_in_cartridge(c, in.rom.size())) continue;
        if (reason) {
            char text[160];
            std::snprintf(text, sizeof text, "code copy%s%s: 0x%X bytes from 0x%08X do not lie in the %zu-byte cartridge",
                          c.name.empty() ? "" : " ", c.name.c_str(), c.length, c.source_address, in.rom.size());
            *reason = text;
        }
        return false;
    }
    return true;
}

bool read_module_config(const fs::path& file, ModuleConfig* out, std::string* reason) {
    std::ifstream in(file);
    if (!in) {
        if (reason) *reason = "cannot read " + file.string();
        return false;
    }
    std::string section, line;
    std::map<std::string, std::string> entry;
    bool in_entry = false;
    int number = 0, entry_line = 0;
    auto close_entry = [&]() {
        if (!in_entry) return true;
        in_entry = false;
        const bool ok = section == "[[extra_func]]" ? finish_seed(entry, entry_line, &out->seeds, reason)
                                                    : finish_copy(entry, entry_line, &out->code_copies, reason);
        entry.clear();
        return ok;
    };
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trim_line(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            if (!close_entry()) return false;
            section = value_of(t);
            in_entry = section == "[[extra_func]]" || section == "[[code_copy]]";
            entry_line = number;
            continue;
        }
        const size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim_line(t.substr(0, eq)), value = value_of(t.substr(eq + 1));
        if (in_entry) entry[key] = value;
        else if (section == "[rom]" && key == "path")
            out->rom_path = fs::path(value).is_absolute() ? value : (file.parent_path() / value).lexically_normal().string();
        else if (section == "[rom]" && key == "sha1") out->rom_sha1 = value;
        else if (section == "[compare_override]" && key == "sites") {
            std::string why;
            if (!parse_compare_sites(value, &out->compare_sites, &why)) {
                if (reason) *reason = file.string() + ":" + std::to_string(number) + ": [compare_override] sites: " + why;
                return false;
            }
            out->names_compare_sites = true;
        }
    }
    return close_entry();
}

bool write_module_files(const GeneratedModule& module, const fs::path& dir, std::string* reason) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const auto& [name, text] : module.files) {
        const fs::path p = dir / name;
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f << text;
        f.close();
        if (!f) {
            if (reason) *reason = "cannot write " + p.string();
            return false;
        }
    }
    return true;
}

} // namespace tolvane
