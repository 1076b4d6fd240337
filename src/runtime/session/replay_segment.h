#pragma once
// The files of a diagnostics recording: segment names, and the records of a segment file as
// text. Every reader of a segment goes through these parsers: a record from a file is outside
// input, so numbers are read strictly (digits only, no sign, no prefix, no overflow) and every
// field is checked before anything is taken from it.
//
// A segment file: the four header lines "TOLVANE-REPLAY 1", "BUILD <revision> <hash> <label>",
// "ROM <sha1>", "SEGMENT <n> <unix time>", then one record a line:
//   S <offset> <size> <hash> <C|R>   checkpoint: where its bytes lie in the ".state" file
//   T <timing text>                  the clock that goes with it
//   N <keys> / O <keys>              native overlay functions: the whole set / added ones
//   I <frame> <keys> <gyro> <solar> <rtc> <w> <h> <left> <right> <top> <bottom> <h|l>
//   H <frame> <hash>...              fingerprint at the frame's end
//   X <frame>, G, E <frame>          no fingerprint (state replaced), gap, end of the session
//   K <hash>                         the segment's last line: replay_hash of every line before it
// The writer ends every segment it closes with its K line, so no byte of a finished segment
// can change unseen; a segment without one was cut off.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tolvane {

// One frame's recorded input.
struct DiagnosticFrameInput {
    uint16_t keyinput = 0x3FF;
    int32_t gyro = 0;
    int32_t solar = -1;
    int64_t rtc_offset = INT64_MIN;
    uint16_t view_width = 240;
    uint16_t view_height = 160;
    uint16_t left = 0, right = 0;
    uint16_t top = 0, bottom = 0;
};

// stem + "-%06u.replay".
std::string segment_path(const std::string& stem, uint32_t segment);
// A start segment named by the user: the whole absolute path must end in "-NNNNNN.replay"
// with exactly six digits.
bool parse_segment_path(const std::string& absolute_path, std::string* stem, uint32_t* segment);

// The I record with its line feed.
std::string format_input_record(uint64_t frame, const DiagnosticFrameInput& input, char kind);
// Limits of the view a player can show; a recorded view beyond them is refused.
struct ViewLimits {
    uint32_t max_width = 65535;
    uint32_t max_height = 65535;
};
bool parse_input_record(const std::string& line, const ViewLimits& limits, uint64_t* frame,
                        DiagnosticFrameInput* input, char* kind);

struct CheckpointRecord {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t hash = 0;
    char kind = 'C';
};
inline constexpr uint64_t kMaxCheckpointBytes = 64ull << 20;
// Size from 1 to 64 MiB, kind C or R.
bool parse_checkpoint_record(const std::string& line, CheckpointRecord* out);
// "H <frame>" and zero to twelve hashes of one to sixteen hex digits.
bool parse_fingerprint_record(const std::string& line, uint64_t* frame, std::vector<uint64_t>* hashes);
// "G" exactly, or "E <frame>" / "X <frame>" with a strict decimal frame (0 for G).
bool parse_closing_record(const std::string& line, uint64_t* frame);

// The K record with its line feed, and its reading: 16 lower-case hex digits exactly.
std::string format_checksum_record(uint64_t sum);
bool parse_checksum_record(const std::string& line, uint64_t* sum);

// Native-function keys: lower-case hex without prefix or padding, separated by blanks.
std::string format_key_list(const std::vector<uint64_t>& keys);
bool parse_key_list(const std::string& text, std::vector<uint64_t>* keys);

// The text after a record's letter and blank ("" for a line shorter than three characters).
std::string record_text(const std::string& line);

// The header lines in order; false at the first that is missing or wrong.
bool check_header_line(int index, const std::string& line);

// One line without its trailing CR and LF characters. An empty line reads as the end.
// `cut`, when given, tells whether the file ended inside the line (no line feed): the writer
// ends every line, so such a line is what is left of a record that was cut off.
enum class LineRead { line, end, error, too_long };
inline constexpr std::size_t kMaxRecordLine = 4u << 20;
LineRead read_record_line(std::FILE* f, std::string* line, bool* cut = nullptr);

// Strict numbers of the records: all characters used, no sign, no prefix, no overflow.
bool parse_decimal_u64(const std::string& text, uint64_t* out);
bool parse_decimal_i64(const std::string& text, int64_t* out);
bool parse_hex_u64(const std::string& text, bool lower_case_only, uint64_t* out);
// Splits at single blanks; an empty field (two blanks, a leading blank) makes it fail.
bool split_fields(const std::string& text, std::vector<std::string>* fields);

} // namespace tolvane
