// The miss ledger and the self-heal reports: the [[extra_func]] proposal fragment, the
// coverage document and the exit summary, rewritten atomically while the game runs.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "runtime/guest/runtime_settings.h"
#include "platform/safe_file.h"
#include "runtime/guest/arm_runtime.h"
#include "runtime/guest/guest_machine.h"
#include "runtime/guest/runtime_overlay_api.h"
#include "runtime/guest/self_heal.h"

namespace tolvane {
namespace {

// One record per guest address with bit 0 cleared, so ARM and Thumb entries at the same address
// share it and the mode is kept here. A count of zero is valid: self_heal_touch_top_level can
// create the record before any miss is counted.
struct MissRec {
    bool thumb = false;
    uint64_t count = 0;
    bool top_level_logged = false;
};

// What the abort handler writes: prepared at every persist, so the handler itself only
// calls open/write/close/rename.
struct AbortCopy {
    // Filled by position in prepare_abort_copy, so the order of these members must match the
    // initializer there. The strings own their text, so the handler formats nothing and depends on
    // no ledger state.
    std::string frag_path, frag, cov_path, cov;
};

} // namespace

// The miss ledger (guarded: the debug server reads it from its own thread), the program's
// identity and the report paths. Never destroyed: reports are written from exit paths that
// run after static destruction has begun.
struct detail::SelfHealState {
    // Guards the ledger only. It is not recursive, so a function holding it must not call
    // self_heal_sorted_misses or self_heal_distinct_misses, which lock it again. state() itself
    // takes no lock and may be called either way.
    std::mutex mutex;
    // Ordered by address, which is what lets self_heal_sorted_misses hand out a sorted list
    // without sorting.
    std::map<uint32_t, MissRec> ledger;
    std::atomic<uint64_t> interp_insns{0};
    std::string title, code, sha1;
    std::string frag_path, cov_path;
    std::atomic<uint64_t> sequence{0};  // names the temporary files
    // Owns the latest prepared copy. It is null until the first persist has run, and the handler
    // then writes nothing.
    std::atomic<AbortCopy*> abort_copy{nullptr};
};

namespace {

using detail::SelfHealState;

// Made by whichever thread asks first; a thread that loses the race drops its own.
SelfHealState& state() {
    std::atomic<SelfHealState*>& held = detail::g_machine.self_heal;
    SelfHealState* s = held.load(std::memory_order_acquire);
    if (s) return *s;
    auto* made = new SelfHealState();
    // On failure the exchange stores the winner's pointer in s, so the last return hands out the
    // shared object and not the one just deleted. Acquire and release ordering make the object's
    // contents visible to the thread that picks up the pointer.
    if (held.compare_exchange_strong(s, made, std::memory_order_acq_rel)) return *made;
    delete made;
    return *s;
}

const char* mode_name(bool thumb) { return thumb ? "thumb" : "arm"; }

std::string json_escape(const std::string& s) {
    std::string out;
    // The loop variable must be unsigned: where char is signed, byte 0xE9 would be negative, pass
    // the c < 0x20 test and be formatted as ffffffe9.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Comment lines of the fragment keep printable ASCII only.
std::string printable(const std::string& s) {
    std::string out = s;
    // Works byte by byte, so a two-byte UTF-8 character turns into two question marks and the
    // length stays the same.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return out;
}

std::string or_unknown(const std::string& s) { return s.empty() ? "(unknown)" : printable(s); }

// A reason on a line of its own: control characters would break the line.
std::string one_line(const std::string& s) {
    // Unlike printable, this leaves bytes from 0x80 upwards alone, so UTF-8 text in a reason
    // reaches the console intact.
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// The summary names this many failed functions at most; the coverage document names them all.
constexpr size_t kListedFailures = 64;

// One line per failed function under the counters: each failure says why.
void print_failures() {
    const std::vector<OverlayFailure> failures = overlay_failures();
    // With 70 failures, 64 are listed and the closing line reports 6 more; with exactly 64 there
    // is no closing line.
    for (size_t i = 0; i < failures.size() && i < kListedFailures; ++i)
        std::printf("  overlay failed 0x%08X (%s): %s\n", failures[i].pc, mode_name(failures[i].thumb),
                    one_line(failures[i].reason).c_str());
    if (failures.size() > kListedFailures)
        std::printf("  ... and %zu more failed function(s), each with its reason in the coverage document\n",
                    failures.size() - kListedFailures);
}

// The attribute makes the compiler check the arguments against the format: the format is parameter
// 2 and the values start at parameter 3.
void append_piece(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append_piece(std::string& out, const char* fmt, ...) {
    // One call adds at most 1023 bytes and vsnprintf cuts off the rest, so split long output over
    // several calls or append it to the string directly.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    out += buf;
}

// The index refers to the same miss list the regions were clustered from; a list fetched again
// later may have gained entries and shifted the positions.
bool in_candidate(const std::vector<SelfHealRegion>& regions, size_t index) {
    for (const auto& r : regions)
        if (index >= r.begin && index < r.end) return r.candidate;
    return false;
}

size_t candidate_count(const std::vector<SelfHealRegion>& regions) {
    size_t n = 0;
    for (const auto& r : regions) n += r.candidate ? 1 : 0;
    return n;
}

// Writes the whole content to a temporary file and then renames it over the target, so a reader
// finds either the previous report or the complete new one. Failures go to stderr and return
// false, leaving the previous report in place.
bool write_file_atomically(const std::string& path, const std::string& content, const char* what) {
    const uint64_t seq = state().sequence.fetch_add(1);
    // The temporary file sits beside the target because a rename cannot cross file systems.
    // Process id and sequence number keep concurrent writers apart: process 1234 with sequence 7
    // writes report.json.1234.7.tmp.
    const std::string tmp = path + "." + std::to_string(platform::current_process_id()) + "." + std::to_string(seq) + ".tmp";
    // Rewritten on every new miss while the game runs: not flushed to disk, so a report never
    // stalls the game thread.
    switch (debug::write_file_synced(tmp, content.data(), content.size(), false)) {
    case debug::WriteFileResult::ok: break;
    case debug::WriteFileResult::open_failed:
        std::fprintf(stderr, "self_heal: could not open %s for the %s\n", tmp.c_str(), what);
        return false;
    case debug::WriteFileResult::write_failed:
        std::fprintf(stderr, "self_heal: could not write %s for the %s%s%s\n", path.c_str(), what, "", "");
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        // The message is printed before the temporary file is removed, since std::remove may
        // overwrite errno.
        std::fprintf(stderr, "self_heal: could not write %s for the %s%s%s\n", path.c_str(), what, ": ", std::strerror(errno));
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// The abort handler writes the copy prepared at the last persist.
void persist_on_sigabrt() {
    // Runs in signal context, so it must not lock the ledger, allocate or format. The state object
    // already exists by then, because self_heal_set_persist_paths fills it before registering this
    // function.
    if (const AbortCopy* c = state().abort_copy.load()) {
        platform::write_file_from_signal_handler(c->frag_path.c_str(), c->frag.data(), c->frag.size(),
                                                 state().sequence.fetch_add(1));
        platform::write_file_from_signal_handler(c->cov_path.c_str(), c->cov.data(), c->cov.size(),
                                                 state().sequence.fetch_add(1));
    }
}

// Builds both texts in advance and then swaps them in. The coverage text already carries the phase
// "abort", so a file written by the handler shows that phase while its figures date from the last
// persist. A report with no path gets an empty text.
void prepare_abort_copy() {
    auto* next = new AbortCopy{state().frag_path, state().frag_path.empty() ? std::string() : self_heal_fragment_text(),
                               state().cov_path, state().cov_path.empty() ? std::string() : self_heal_coverage_text("abort") + "\n"};
    // The new copy is complete before it is published. The exchange returns the previous one for
    // deletion, which is null the first time.
    delete state().abort_copy.exchange(next);
}

} // namespace

// ---- ledger --------------------------------------------------------------------------------

uint64_t self_heal_record_miss(uint32_t pc, bool thumb) {
    std::lock_guard<std::mutex> lock(state().mutex);
    MissRec& r = state().ledger[pc & ~1u];
    const uint64_t before = r.count;
    // The latest miss decides the reported mode, whereas self_heal_touch_top_level sets it only
    // when it creates the record.
    r.thumb = thumb;
    ++r.count;
    return before;
}

// Makes sure the address has a record without counting a miss, and returns true if it was new. The
// optional output is true only on the first touch of that record, even if misses had created it
// earlier.
bool self_heal_touch_top_level(uint32_t pc, bool thumb, bool* first_top_level) {
    std::lock_guard<std::mutex> lock(state().mutex);
    auto [it, created] = state().ledger.try_emplace(pc & ~1u);
    if (created) it->second.thumb = thumb;
    if (first_top_level) *first_top_level = !it->second.top_level_logged;
    it->second.top_level_logged = true;
    return created;
}

// Relaxed ordering is enough: this is a plain running total, and no other data is published
// through it.
void self_heal_add_interpreted(uint64_t n) { state().interp_insns.fetch_add(n, std::memory_order_relaxed); }

// Returns a copy in ascending address order with no duplicate addresses, as
// self_heal_cluster_misses expects. Callers then cluster, format and query overlays without
// holding the lock.
std::vector<SelfHealMiss> self_heal_sorted_misses() {
    std::lock_guard<std::mutex> lock(state().mutex);
    std::vector<SelfHealMiss> out;
    out.reserve(state().ledger.size());
    for (const auto& [pc, r] : state().ledger) out.push_back({pc, r.thumb, r.count});
    return out;
}

// Clears the ledger and the interpreted instruction total only. Identity, report paths, the
// sequence number and the prepared abort copy stay, and the overlay counters are not touched here.
void self_heal_reset() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().ledger.clear();
    state().interp_insns.store(0);
}

bool self_heal_any_misses() { return self_heal_distinct_misses() != 0; }
// Counts records, not hits: an address missed a thousand times adds one, and so does an address
// that was only touched.
uint32_t self_heal_distinct_misses() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return static_cast<uint32_t>(state().ledger.size());
}
uint64_t self_heal_interpreted_insns() { return state().interp_insns.load(std::memory_order_relaxed); }

// ---- identity and paths --------------------------------------------------------------------

void self_heal_set_program_identity(const char* title, const char* code, const char* sha1) {
    state().title = title ? title : "";
    state().code = code ? code : "";
    state().sha1 = sha1 ? sha1 : "";
}

// Keeps ASCII letters and digits only, because the result becomes part of a file name: "AB-1/c"
// gives "AB1c", and a code with nothing left gives "unknown".
std::string self_heal_report_id(const std::string& game_code) {
    std::string id;
    for (char c : game_code)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) id += c;
    return id.empty() ? "unknown" : id;
}

namespace {
std::string in_folder(const std::string& folder, const std::string& name) {
    // Without a folder the bare name is used, which resolves against the current directory.
    return folder.empty() ? name : (std::filesystem::path(folder) / name).string();
}
} // namespace

std::string self_heal_default_proposal_path(const std::string& game_code, const std::string& folder) {
    // A configured path is returned as it stands; folder and game code then have no influence. The
    // coverage path below follows the same rule.
    if (const auto v = runtime_settings().miss_frag.text()) return *v;
    return in_folder(folder, "quarn_master_misses_" + self_heal_report_id(game_code) + ".toml.frag");
}

std::string self_heal_default_coverage_path(const std::string& game_code, const std::string& folder) {
    if (const auto v = runtime_settings().coverage_json.text()) return *v;
    return in_folder(folder, "quarn_coverage_" + self_heal_report_id(game_code) + ".json");
}

// The order matters: the paths are stored first, then the handler is registered, and the persist
// at the end writes the first reports and prepares the copy the handler needs. A null path
// switches that report off.
void self_heal_set_persist_paths(const char* proposal_path, const char* coverage_path) {
    state().frag_path = proposal_path ? proposal_path : "";
    state().cov_path = coverage_path ? coverage_path : "";
    platform::on_abort_signal(persist_on_sigabrt);
    self_heal_persist("running");
}

// ---- clustering and texts ------------------------------------------------------------------

std::vector<SelfHealRegion> self_heal_cluster_misses(const std::vector<SelfHealMiss>& sorted, uint32_t max_gap,
                                                     uint64_t min_run) {
    std::vector<SelfHealRegion> regions;
    size_t begin = 0;
    while (begin < sorted.size()) {
        size_t end = begin + 1;
        while (end < sorted.size()) {
            const SelfHealMiss& last = sorted[end - 1];
            const SelfHealMiss& next = sorted[end];
            // The gap is measured from the previous miss, not from the start of the region, so a
            // long run can span far more than max_gap. With a limit of 128, misses at 0x100, 0x140
            // and 0x1C0 join (gaps 64 and 128), while 0x250 starts a new region (gap 144). The
            // order test comes first because the unsigned subtraction would wrap for a smaller
            // address.
            if (next.thumb != last.thumb || next.pc < last.pc || next.pc - last.pc > max_gap) break;
            ++end;
        }
        regions.push_back({begin, end, end - begin >= min_run});
        begin = end;
    }
    return regions;
}

// Builds the proposal from a fresh snapshot of the ledger; with no misses it is just the header
// and the identity block.
std::string self_heal_fragment_text() {
    const std::vector<SelfHealMiss> misses = self_heal_sorted_misses();
    // The coverage document and the exit summary cluster with the same 128 and 3. Change all three
    // together, or their candidate regions will disagree.
    const std::vector<SelfHealRegion> regions = self_heal_cluster_misses(misses, 128, 3);
    std::string out =
        "# quarn_master_misses.toml.frag \xE2\x80\x94 AUTO-GENERATED proposal.\n"
        "# These guest PCs were reached by runtime_dispatch with no generated\n"
        "# function and were bridged through the interpreter this session.\n"
        "# A HUMAN reviews these and merges the genuine ones into the binary's\n"
        "# config; this file is NEVER auto-merged (the rule is \"Never\n"
        "# auto-write game.toml\").\n"
        "#\n"
        "# Proposal shapes:\n"
        "#   [[extra_func]]  \xE2\x80\x94 a standalone missed function entry.\n"
        "#   [[jump_table]]  \xE2\x80\x94 flagged in a comment when a tight run of\n"
        "#       consecutive same-mode misses looks like a computed-jump\n"
        "#       switch's case targets. Sizing the table covers the whole\n"
        "#       switch in ONE entry; prefer it over the per-case [[extra_func]].\n"
        "# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the\n"
        "# game's game.toml.\n";
    append_piece(out, "#\n# game:  %s\n# code:  %s\n# sha1:  %s\n\n", or_unknown(state().title).c_str(),
                 or_unknown(state().code).c_str(), or_unknown(state().sha1).c_str());
    for (const SelfHealRegion& r : regions) {
        const size_t len = size_t(r.end - r.begin);
        if (r.candidate) {
            append_piece(out,
                         "# \xE2\x94\x80\xE2\x94\x80 JUMP-TABLE CANDIDATE: %zu consecutive %s misses in [0x%08X, 0x%08X] "
                         "\xE2\x94\x80\xE2\x94\x80\n# Likely the case targets of a computed-jump switch the finder\n# could "
                         "not size. PREFER one sized [[jump_table]] over the %zu\n# [[extra_func]] below: find the abs32 "
                         "table base (the\n# `ldr rT,[pc,#..]; add rT,index<<2; ldr/mov pc` dispatcher) and\n# add "
                         "`[[jump_table]] addr=<base> stride=4 count=<CMP bound> format=\"abs32\" entries_mode=\"auto\"`.\n",
                         len, mode_name(misses[r.begin].thumb), misses[r.begin].pc, misses[r.end - 1].pc, len);
        }
        // Candidate regions still get one entry per miss, so a reviewer can fall back on them;
        // only the note differs.
        for (uint64_t i = r.begin; i < r.end; ++i) {
            const SelfHealMiss& m = misses[i];
            append_piece(out, "[[extra_func]]\naddr = 0x%08X\nmode = \"%s\"\nnote = \"proposed from self-heal miss-log; bridged x%llu%s\"\n\n",
                         m.pc, mode_name(m.thumb), static_cast<unsigned long long>(m.count),
                         r.candidate ? "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])" : "");
        }
    }
    return out;
}

// Returns one JSON object without a trailing newline; the callers that write files add it. The
// phase is left out when null or empty, as in self_heal_misses_json.
std::string self_heal_coverage_text(const char* phase) {
    const std::vector<SelfHealMiss> misses = self_heal_sorted_misses();
    const std::vector<SelfHealRegion> regions = self_heal_cluster_misses(misses, 128, 3);
    uint64_t healed = 0, calls = 0, inflight = 0, failed = 0;
    // The ledger, the overlay counters and the instruction total are read one after another, not
    // as one snapshot, so the figures can be slightly apart while the game runs.
    overlay_counters(&healed, &calls, &inflight, &failed);
    const uint64_t interp = self_heal_interpreted_insns();
    // All three must be zero: an empty ledger alone does not count as fully static if code was
    // interpreted or healed.
    const bool fully = misses.empty() && healed == 0 && interp == 0;
    std::string out = "{\"ok\":true,\"program\":\"" + json_escape(state().title) + "\",\"code\":\"" + json_escape(state().code) +
                      "\",\"sha1\":\"" + json_escape(state().sha1) + "\"";
    append_piece(out,
                 ",\"coverage\":\"%s\",\"enabled\":%s,\"distinct_misses\":%zu,\"interpreted_insns\":%llu,\"healed_native\":%llu,"
                 "\"native_calls\":%llu,\"inflight\":%llu,\"failed\":%llu,\"jump_table_candidate_regions\":%zu,",
                 fully ? "FULLY_STATIC" : "NOT_STATIC", overlay_was_enabled() ? "true" : "false", misses.size(),
                 static_cast<unsigned long long>(interp), static_cast<unsigned long long>(healed),
                 static_cast<unsigned long long>(calls), static_cast<unsigned long long>(inflight),
                 static_cast<unsigned long long>(failed), candidate_count(regions));
    if (phase && *phase) out += "\"phase\":\"" + json_escape(phase) + "\",";
    out += "\"misses\":[";
    for (size_t i = 0; i < misses.size(); ++i) {
        const SelfHealMiss& m = misses[i];
        uint64_t hits = 0;
        // The position i indexes both the miss list and the regions built from it, which is what
        // in_candidate relies on below.
        const bool is_healed = overlay_query(m.pc, m.thumb, &hits);
        if (i) out += ",";
        append_piece(out,
                     "{\"pc\":\"0x%08X\",\"mode\":\"%s\",\"bridged\":%llu,\"healed\":%s,\"native_calls\":%llu,"
                     "\"jump_table_candidate\":%s}",
                     m.pc, mode_name(m.thumb), static_cast<unsigned long long>(m.count), is_healed ? "true" : "false",
                     static_cast<unsigned long long>(is_healed ? hits : 0), in_candidate(regions, i) ? "true" : "false");
    }
    out += "]";
    // The functions of the game's code copies that run natively, when there are any.
    const std::vector<OverlayCopyUnit> units = overlay_code_copy_units();
    // The first element opens the array and the last one closes it, so an empty list leaves the
    // key out altogether. The failure list below works the same way.
    for (size_t i = 0; i < units.size(); ++i)
        append_piece(out, "%s{\"pc\":\"0x%08X\",\"mode\":\"%s\",\"copy\":\"%s\",\"native_calls\":%llu}%s",
                     i ? "," : ",\"code_copy_overlays\":[", units[i].pc, mode_name(units[i].thumb),
                     json_escape(units[i].copy).c_str(), static_cast<unsigned long long>(units[i].hits),
                     i + 1 == units.size() ? "]" : "");
    // The functions given up on, each with its reason, when there are any.
    const std::vector<OverlayFailure> failures = overlay_failures();
    for (size_t i = 0; i < failures.size(); ++i)
        out += std::string(i ? "," : ",\"overlay_failures\":[") + "{\"pc\":\"" + hex32(failures[i].pc) + "\",\"mode\":\"" +
               mode_name(failures[i].thumb) + "\",\"reason\":\"" + json_escape(failures[i].reason) + "\"}" +
               (i + 1 == failures.size() ? "]" : "");
    out += "}";
    return out;
}

std::string self_heal_misses_json() { return self_heal_coverage_text(nullptr); }

// ---- persisting and the summary ------------------------------------------------------------

void self_heal_persist(const char* phase) {
    // The null test must come first, since strcmp needs a valid string.
    const bool aborting = phase && std::strcmp(phase, "abort") == 0;
    if (aborting) platform::mark_abort_hook_ran();
    if (!state().frag_path.empty()) write_file_atomically(state().frag_path, self_heal_fragment_text(), "miss proposal");
    if (!state().cov_path.empty())
        write_file_atomically(state().cov_path, self_heal_coverage_text(phase) + "\n", "coverage summary");
    // Skipped for the phase "abort": the process is already ending, and the copy is only of use to
    // a later abort.
    if (!aborting) prepare_abort_copy();
}

// Returns 1 when the file was written, and 0 for a null path or a failed write. It uses the given
// path and leaves the stored one unchanged.
int self_heal_write_coverage_json(const char* path) {
    if (!path) return 0;
    return write_file_atomically(path, self_heal_coverage_text("exit") + "\n", "coverage summary") ? 1 : 0;
}

// Prints the exit summary and then writes the proposal. Both early returns come before that write,
// so without misses no proposal file is created or changed here.
void self_heal_write_report(const char* proposal_path) {
    uint64_t healed = 0, calls = 0, inflight = 0, failed = 0;
    overlay_counters(&healed, &calls, &inflight, &failed);
    const std::vector<SelfHealMiss> misses = self_heal_sorted_misses();
    const uint64_t interp = self_heal_interpreted_insns();
    if (misses.empty() && healed == 0 && interp == 0) {
        std::printf("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
        return;
    }
    std::printf("self_heal_coverage=NOT_STATIC dispatch_misses=%zu interpreted_insns=%llu healed_native=%llu native_calls=%llu "
                "inflight=%llu failed=%llu\n",
                misses.size(), static_cast<unsigned long long>(interp), static_cast<unsigned long long>(healed),
                static_cast<unsigned long long>(calls), static_cast<unsigned long long>(inflight),
                static_cast<unsigned long long>(failed));
    if (failed) print_failures();
    if (misses.empty()) return;
    const std::vector<SelfHealRegion> regions = self_heal_cluster_misses(misses, 128, 3);
    std::printf("  (the interpreter bridged %zu distinct PC(s) this session; see %s for [[extra_func]] / [[jump_table]] "
                "proposals \xE2\x80\x94 human-review + merge, never auto-merged)\n",
                misses.size(), proposal_path ? proposal_path : "(none)");
    if (const size_t c = candidate_count(regions))
        std::printf("  %zu jump-table candidate region(s) flagged \xE2\x80\x94 prefer a sized [[jump_table]] over the per-PC "
                    "[[extra_func]] runs.\n",
                    c);
    for (const SelfHealMiss& m : misses) {
        // The lookup receives the offset, but the line prints only the symbol name, hence the word
        // "near". Without a symbol that part stays empty.
        uint32_t off = 0;
        const char* name = gba_symbol_lookup(m.pc, &off);
        std::printf("    bridged 0x%08X (%s) x%llu%s%s%s\n", m.pc, mode_name(m.thumb), static_cast<unsigned long long>(m.count),
                    overlay_query(m.pc, m.thumb, nullptr) ? " [HEALED->native]" : "", name ? " near " : "", name ? name : "");
    }
    std::fflush(stdout);
    if (proposal_path) write_file_atomically(proposal_path, self_heal_fragment_text(), "miss proposal");
}

} // namespace tolvane
