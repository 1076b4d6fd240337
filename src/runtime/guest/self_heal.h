#pragma once
// The miss ledger (guest addresses dispatch could not serve with native code) and the
// self-heal reports built from it: the proposal fragment, the coverage document and the
// exit summary.
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

struct SelfHealMiss {
    uint32_t pc = 0; // bit 0 clear
    bool thumb = false;
    uint64_t count = 0;
};

struct SelfHealRegion {
    uint64_t begin = 0; // index range into the sorted miss list, end exclusive
    uint64_t end = 0;
    bool candidate = false;
};

void self_heal_reset();
void self_heal_set_program_identity(const char* title, const char* code, const char* sha1);
// Installs the abort handler on the first call, then persists with phase "running".
void self_heal_set_persist_paths(const char* proposal_path, const char* coverage_path);
void self_heal_persist(const char* phase);
void self_heal_write_report(const char* proposal_path);
int self_heal_write_coverage_json(const char* path);
std::string self_heal_misses_json();
bool self_heal_any_misses();
uint32_t self_heal_distinct_misses();
uint64_t self_heal_interpreted_insns();
std::vector<SelfHealRegion> self_heal_cluster_misses(const std::vector<SelfHealMiss>& sorted, uint32_t max_gap,
                                                     uint64_t min_run);

// The report id of a game code: letters and digits only, "unknown" when nothing is left.
std::string self_heal_report_id(const std::string& game_code);
// Report paths for a game code: TOLVANE_MISS_FRAG / TOLVANE_COVERAGE_JSON when set (taken as
// they are), else the default name inside `folder` (empty: the current folder).
std::string self_heal_default_proposal_path(const std::string& game_code, const std::string& folder = {});
std::string self_heal_default_coverage_path(const std::string& game_code, const std::string& folder = {});

// ---- the ledger (guarded: the debug server reads it from its own thread) ------------------
// Records one miss; returns the count before it.
uint64_t self_heal_record_miss(uint32_t pc, bool thumb);
// Makes sure pc has a record (count 0 when new). Returns true when it was created;
// *first_top_level is true the first time a top-level bridge asks for pc.
bool self_heal_touch_top_level(uint32_t pc, bool thumb, bool* first_top_level);
void self_heal_add_interpreted(uint64_t n);
std::vector<SelfHealMiss> self_heal_sorted_misses();

// The proposal fragment and the coverage document (phase null or empty: none).
std::string self_heal_fragment_text();
std::string self_heal_coverage_text(const char* phase);

} // namespace tolvane
