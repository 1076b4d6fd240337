/*
 * Validates a module's tables by walking each one from front to back and stopping at the first
 * broken rule. check_module chains the table checks, running the dispatch walk once for the
 * cartridge entries and once for the BIOS entries. Every rejection goes through fail, which
 * formats the message and supplies the false result, so a passing check leaves the reason string
 * untouched. Order matters in two places: template records are proven well formed before the index
 * is decoded against them, and the symbol check reads the cartridge table without validating it,
 * so that table must already have passed.
 */
#include "generated/module_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

namespace tolvane::generated {

namespace {

// The format attribute lets the compiler check each call's arguments against its format string.
// The result is always false, so callers can report and reject in one return statement. A null
// reason skips the formatting, and text beyond 255 characters is cut off.
bool fail(std::string* reason, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool fail(std::string* reason, const char* fmt, ...) {
    if (reason) {
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        *reason = buf;
    }
    return false;
}

const char* set_name(uint8_t thumb) { return thumb ? "Thumb" : "ARM"; }

// Assembles the value byte by byte, so neither the host's byte order nor the pointer's alignment
// matters: bytes 70 47 with width 2 give 0x4770. Width must not exceed 4, as a larger one would
// shift past the 32-bit value.
uint32_t read_le(const uint8_t* p, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

} // namespace

bool check_dispatch_table(const DispatchEntry* table, uint32_t len, bool bios, std::string* reason) {
    const char* which = bios ? "BIOS table" : "dispatch table";
    // An empty table passes before its pointer is looked at, so null with length 0 is valid.
    if (len == 0) return true;
    if (!table) return fail(reason, "%s: %u entries but no array", which, len);

    for (uint32_t i = 0; i < len; ++i) {
        const DispatchEntry& e = table[i];
        if (!e.fn) return fail(reason, "%s: entry %u (pc=0x%08X) has no function", which, i, e.pc);
        if (e.thumb > 1 || e.resume > 1)
            return fail(reason, "%s: entry %u (pc=0x%08X) has flags thumb=%u resume=%u", which, i, e.pc, e.thumb,
                        e.resume);
        if ((e.pc & 1u) || (!e.thumb && (e.pc & 3u)))
            return fail(reason, "%s: entry %u pc=0x%08X is misaligned for %s", which, i, e.pc, set_name(e.thumb));
        // The two ranges meet without overlap: 0x3FFF is the last address a BIOS entry may have,
        // and cartridge entries must lie above it.
        if (bios ? e.pc > 0x3FFFu : e.pc <= 0x3FFFu)
            return fail(reason, "%s: entry %u pc=0x%08X lies outside the table's range", which, i, e.pc);
        if (i > 0) {
            const DispatchEntry& p = table[i - 1];
            // At a shared pc only ARM (0) followed by Thumb (1) passes. The reverse order and an
            // exact duplicate both fail here, and the inner test only picks the clearer message
            // for the duplicate.
            if (p.pc > e.pc || (p.pc == e.pc && p.thumb >= e.thumb)) {
                if (p.pc == e.pc && p.thumb == e.thumb)
                    return fail(reason, "%s: pc=0x%08X (%s) is listed twice", which, e.pc, set_name(e.thumb));
                return fail(reason, "%s: entry %u (pc=0x%08X %s) is out of order after pc=0x%08X %s", which, i, e.pc,
                            set_name(e.thumb), p.pc, set_name(p.thumb));
            }
        }
    }

    // Each instruction set on its own: a start opens a body, resume entries continue it
    // without a gap, and no function starts twice.
    std::set<GeneratedFn> started;
    // The table interleaves both sets by address, so an ARM body and a Thumb body may overlap in
    // it. Filtering to one set per pass makes the neighbours of a body adjacent again, which the
    // gap test depends on.
    for (uint8_t set = 0; set < 2; ++set) {
        const uint32_t step = set ? 2u : 4u;
        GeneratedFn current = nullptr;
        uint32_t next_pc = 0;
        for (uint32_t i = 0; i < len; ++i) {
            const DispatchEntry& e = table[i];
            if (e.thumb != set) continue;
            if (!e.resume) {
                // The set of started functions outlives both passes, so a function with one ARM
                // start and one Thumb start is rejected too.
                if (!started.insert(e.fn).second)
                    return fail(reason, "%s: the function at pc=0x%08X (%s) has a second start entry", which, e.pc,
                                set_name(set));
                current = e.fn;
            } else {
                // Only the most recently started body can be continued; once another start of the
                // same set appears, the earlier body is closed.
                if (!current || e.fn != current)
                    return fail(reason, "%s: resume entry pc=0x%08X (%s) belongs to no body started before it", which,
                                e.pc, set_name(set));
                // After a Thumb start at 0x08000100 the next resume entry must be at 0x08000102;
                // for ARM it would be 0x08000104. Start entries skip this test, so gaps between
                // bodies are allowed.
                if (e.pc != next_pc)
                    return fail(reason, "%s: resume entry pc=0x%08X (%s) leaves a gap after 0x%08X", which, e.pc,
                                set_name(set), next_pc - step);
            }
            next_pc = e.pc + step;
        }
    }
    // A function's resume entries never sit under the other instruction set.
    std::map<GeneratedFn, uint8_t> fn_set;
    for (uint32_t i = 0; i < len; ++i)
        if (!table[i].resume) fn_set[table[i].fn] = table[i].thumb;
    for (uint32_t i = 0; i < len; ++i) {
        const auto it = fn_set.find(table[i].fn);
        if (it != fn_set.end() && it->second != table[i].thumb)
            return fail(reason, "%s: pc=0x%08X names a function of the other instruction set", which, table[i].pc);
    }
    return true;
}

bool check_ram_templates(const NativeRamTemplate* templates, uint32_t template_count, const NativeRamEntry* entries,
                         uint32_t entry_count, std::string* reason) {
    if (template_count == 0 && entry_count == 0) return true;
    if (template_count && !templates) return fail(reason, "templates: %u records but no array", template_count);
    if (entry_count && !entries) return fail(reason, "templates: %u index entries but no array", entry_count);

    // Counted in 64 bits so that the sum over many templates cannot wrap and match a 32-bit entry
    // count by accident.
    uint64_t instructions = 0;
    std::set<std::tuple<uint8_t, std::string_view>> seen;
    for (uint32_t t = 0; t < template_count; ++t) {
        const NativeRamTemplate& r = templates[t];
        const uint32_t width = r.thumb ? 2u : 4u;
        if (r.thumb > 1) return fail(reason, "template %u: thumb flag %u", t, r.thumb);
        if (!r.bytes) return fail(reason, "template %u: no bytes", t);
        // The multiple-of-width test also raises the ARM minimum to 4 bytes. Later reads rely on
        // whole instructions to stay inside the record.
        if (r.len < 2 || r.len > 512 || r.len % width != 0)
            return fail(reason, "template %u: length %u is not 2..512 whole %s instructions", t, r.len, set_name(r.thumb));
        if (!r.ram_fn && !r.rom_fn) return fail(reason, "template %u: no function", t);
        if (r.mask) {
            if (r.thumb) return fail(reason, "template %u: Thumb instructions are never masked", t);
            for (uint32_t o = 0; o < r.len; o += 4) {
                // A mask runs parallel to the bytes, one word per ARM instruction. Each word
                // either compares the whole instruction or leaves its low 12 bits free.
                const uint32_t m = read_le(r.mask + o, 4);
                if (m != 0xFFFFFFFFu && m != 0xFFFFF000u)
                    return fail(reason, "template %u: mask word 0x%08X at offset %u opens more than bits 0-11", t, m, o);
            }
        }
        // The view carries an explicit length, so zero bytes count as content. The same bytes may
        // appear once per instruction set, but a different mask does not make a template distinct.
        if (!seen.insert({r.thumb, std::string_view(reinterpret_cast<const char*>(r.bytes), r.len)}).second)
            return fail(reason, "template %u: the same bytes as an earlier template", t);
        instructions += r.len / width;
    }
    // Equal totals, together with the range and duplicate tests below, prove that every
    // instruction of every template is indexed exactly once.
    if (instructions != entry_count)
        return fail(reason, "templates: %u index entries for %llu template instructions", entry_count,
                    static_cast<unsigned long long>(instructions));

    std::set<std::pair<uint32_t, uint32_t>> covered;
    for (uint32_t i = 0; i < entry_count; ++i) {
        const NativeRamEntry& e = entries[i];
        if (e.template_index >= template_count)
            return fail(reason, "template index entry %u: template %u does not exist", i, e.template_index);
        const NativeRamTemplate& r = templates[e.template_index];
        const uint32_t width = r.thumb ? 2u : 4u;
        if (e.offset >= r.len || e.offset % width != 0)
            return fail(reason, "template index entry %u: offset %u is no instruction of template %u", i, e.offset,
                        e.template_index);
        if (!covered.insert({e.template_index, e.offset}).second)
            return fail(reason, "template index entry %u: template %u offset %u is indexed twice", i, e.template_index,
                        e.offset);
        const uint32_t word = read_le(r.bytes + e.offset, width);
        const uint32_t mask = r.mask ? read_le(r.mask + e.offset, width) : 0xFFFFFFFFu;
        // The set flag takes bit 0, so a 32-bit word needs 33 bits. ARM word 0xE59F1234 under mask
        // 0xFFFFF000 gives 0x1CB3E2000; Thumb 0x4770 gives 0x8EE1.
        const uint64_t key = (uint64_t(word & mask) << 1) | (r.thumb ? 1u : 0u);
        if (e.key != key)
            return fail(reason, "template index entry %u: key 0x%llX, the instruction gives 0x%llX", i,
                        static_cast<unsigned long long>(e.key), static_cast<unsigned long long>(key));
        if (i > 0) {
            const NativeRamEntry& p = entries[i - 1];
            // The previous entry's template number was range-checked in the last iteration, so
            // this lookup stays within the array.
            const uint32_t plen = templates[p.template_index].len;
            // Ascending key, then the longer template first, then template number, then offset.
            const auto rank = [](const NativeRamEntry& x, uint32_t len) {
                // Inverting the length makes a longer template compare as smaller, which puts it
                // first among equal keys.
                return std::make_tuple(x.key, ~len, x.template_index, x.offset);
            };
            if (!(rank(p, plen) < rank(e, r.len)))
                return fail(reason, "template index entry %u (template %u offset %u) is out of order", i,
                            e.template_index, e.offset);
        }
    }
    return true;
}

bool check_symbol_map(const GbaSymbolEntry* symbols, uint32_t count, const DispatchEntry* table, uint32_t len,
                      std::string* reason) {
    if (count && !symbols) return fail(reason, "symbol map: %u records but no array", count);
    // A multiset, because an ARM and a Thumb function may start at the same pc; such an address
    // then needs two symbol records. For the same reason the order test below accepts equal
    // neighbouring addresses.
    std::multiset<uint32_t> starts;
    for (uint32_t i = 0; i < len; ++i)
        if (!table[i].resume) starts.insert(table[i].pc);
    if (count == 0) return true; // a module may carry no names
    std::multiset<uint32_t> named;
    for (uint32_t i = 0; i < count; ++i) {
        const GbaSymbolEntry& s = symbols[i];
        if (!s.name || !*s.name) return fail(reason, "symbol map: record %u (0x%08X) has no name", i, s.addr);
        if (i > 0 && symbols[i - 1].addr > s.addr)
            return fail(reason, "symbol map: record %u (0x%08X) is below its predecessor 0x%08X", i, s.addr,
                        symbols[i - 1].addr);
        named.insert(s.addr);
    }
    // Comparing whole multisets catches a missing name, a surplus name and a wrong repeat count at
    // once, including a symbol that points at a resume entry.
    if (named != starts)
        return fail(reason, "symbol map: %u records do not name the %zu start entries one to one", count, starts.size());
    return true;
}

bool check_module(const ModuleTables& m, std::string* reason) {
    // The && chain stops at the first failure, so the reason describes that one and is not
    // overwritten. It also keeps check_symbol_map from walking a cartridge table that was
    // rejected, for instance a null one with a nonzero length.
    return check_dispatch_table(m.dispatch, m.dispatch_len, false, reason) &&
           check_dispatch_table(m.bios, m.bios_len, true, reason) &&
           check_ram_templates(m.templates, m.template_count, m.entries, m.entry_count, reason) &&
           check_symbol_map(m.symbols, m.symbol_count, m.dispatch, m.dispatch_len, reason);
}

} // namespace tolvane::generated
