/*
 * Turns replay records into text lines and back. The record parsers check the leading letter, then
 * convert fields with strict number parsers that refuse what does not fit instead of cutting it
 * down. A caller must ignore the outputs after a false result, because some parsers have filled
 * part of them by then. read_record_line delivers lines without their line ends, as the parsers
 * expect, while the formatters of whole records add the line feed themselves.
 */
#include "runtime/session/replay_segment.h"

#include <cinttypes>
#include <cstring>

#include "common/bytes.h"

namespace tolvane {
namespace {

// With lower_only set, 'A' to 'F' count as no digit. The call must name the namespace, because the
// plain name finds this two-argument function and hides the shared one.
int hex_digit(char c, bool lower_only) { return lower_only && c >= 'A' && c <= 'F' ? -1 : tolvane::hex_digit(c); }

bool parse_u32_field(const std::string& text, uint32_t* out) {
    uint64_t v = 0;
    // A value beyond 32 bits is refused, not truncated: 4294967296 fails instead of reading as 0.
    if (!parse_decimal_u64(text, &v) || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

bool parse_i32_field(const std::string& text, int32_t* out) {
    int64_t v = 0;
    if (!parse_decimal_i64(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    return true;
}

} // namespace

bool parse_decimal_u64(const std::string& text, uint64_t* out) {
    // The largest 64-bit value has 20 digits. Longer text is refused even when the surplus is only
    // leading zeros.
    if (text.empty() || text.size() > 20) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = uint64_t(c - '0');
        // Tests for overflow before multiplying. With v at 1844674407370955161 a last digit 5
        // gives exactly UINT64_MAX and passes, while 6 lowers the bound by one and fails.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

bool parse_decimal_i64(const std::string& text, int64_t* out) {
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t v = 0;
    // Only one minus is taken off, so "-" and "--5" fail in the unsigned parser, which accepts
    // digits alone.
    if (!parse_decimal_u64(negative ? text.substr(1) : text, &v)) return false;
    if (negative) {
        // INT64_MIN has a magnitude one above INT64_MAX and cannot be made by negating an int64_t,
        // so it is chosen separately. Records need it: it is the rtc_offset of a frame without a
        // clock.
        if (v > uint64_t(INT64_MAX) + 1) return false;
        *out = v == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(v);
    } else {
        if (v > uint64_t(INT64_MAX)) return false;
        *out = int64_t(v);
    }
    return true;
}

bool parse_hex_u64(const std::string& text, bool lower_case_only, uint64_t* out) {
    // Sixteen hex digits fill 64 bits, so the shift below never pushes out a digit.
    if (text.empty() || text.size() > 16) return false;
    uint64_t v = 0;
    for (char c : text) {
        const int d = hex_digit(c, lower_case_only);
        if (d < 0) return false;
        v = (v << 4) | uint64_t(d);
    }
    *out = v;
    return true;
}

// Empty text and a trailing blank fail too, as both leave an empty last field. After success there
// is at least one field, which lets callers read the first without a check.
bool split_fields(const std::string& text, std::vector<std::string>* fields) {
    fields->clear();
    std::size_t at = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', at);
        const std::string field = text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        if (field.empty()) return false;
        fields->push_back(field);
        if (blank == std::string::npos) return true;
        at = blank + 1;
    }
}

// Segment 7 of stem "run" gives "run-000007.replay". Six digits are a minimum width here but an
// exact one in parse_segment_path, so numbers that should read back must stay below 1000000.
std::string segment_path(const std::string& stem, uint32_t segment) {
    char name[32];
    std::snprintf(name, sizeof name, "-%06u.replay", segment);
    return stem + name;
}

bool parse_segment_path(const std::string& path, std::string* stem, uint32_t* segment) {
    static const char kSuffix[] = ".replay";
    const std::size_t suffix = sizeof kSuffix - 1;
    // The minimum length guarantees a character before the digits, so the index below cannot wrap.
    // For "run-000012.replay", 17 characters long, the digits start at 4, the stem is "run" and
    // the segment 12.
    if (path.size() < 1 + 6 + suffix || path.compare(path.size() - suffix, suffix, kSuffix) != 0) return false;
    const std::size_t digits = path.size() - suffix - 6;
    if (path[digits - 1] != '-') return false;
    uint32_t n = 0;
    for (std::size_t i = digits; i < digits + 6; ++i) {
        if (path[i] < '0' || path[i] > '9') return false;
        n = n * 10 + uint32_t(path[i] - '0');
    }
    *stem = path.substr(0, digits - 1);
    *segment = n;
    return true;
}

std::string format_input_record(uint64_t frame, const DiagnosticFrameInput& in, char kind) {
    char text[192];
    std::snprintf(text, sizeof text, "I %llu %04x %d %d %lld %u %u %u %u %u %u %c\n", (unsigned long long)frame,
                  unsigned(in.keyinput), int(in.gyro), int(in.solar), (long long)in.rtc_offset, unsigned(in.view_width),
                  unsigned(in.view_height), unsigned(in.left), unsigned(in.right), unsigned(in.top),
                  unsigned(in.bottom), kind);
    return text;
}

bool parse_input_record(const std::string& line, const ViewLimits& limits, uint64_t* frame,
                        DiagnosticFrameInput* input, char* kind) {
    std::vector<std::string> f;
    // The prefix test also fails for a line shorter than two characters, so substr is only reached
    // where it cannot throw. The twelve fields stand in the order format_input_record prints them.
    if (line.compare(0, 2, "I ") != 0 || !split_fields(line.substr(2), &f) || f.size() != 12) return false;
    DiagnosticFrameInput in;
    uint64_t keys = 0;
    uint32_t v[6] = {}; // width, height, left, right, top, bottom
    if (!parse_decimal_u64(f[0], frame) || !parse_hex_u64(f[1], false, &keys) || keys > 0x3FF ||
        !parse_i32_field(f[2], &in.gyro) || !parse_i32_field(f[3], &in.solar) ||
        !parse_decimal_i64(f[4], &in.rtc_offset))
        return false;
    for (int i = 0; i < 6; ++i)
        if (!parse_u32_field(f[5 + i], &v[i])) return false;
    if (f[11].size() != 1 || (f[11][0] != 'h' && f[11][0] != 'l')) return false;
    // -1 is the value a frame carries when no solar sensor was active; real levels lie from 0 to
    // 255.
    if (in.solar < -1 || in.solar > 255) return false;
    if (v[0] < 240 || v[0] > 65535 || v[1] < 160 || v[1] > 65535) return false;
    if (v[0] > limits.max_width || v[1] > limits.max_height) return false;
    // The margins are checked one by one first, so their sum cannot wrap.
    for (int i = 2; i < 6; ++i)
        if (v[i] > 65535) return false;
    // Size and margins must agree, because apply_input passes both on: a width of 300 needs left
    // and right to add up to 60. The sum is taken in 64 bits.
    if (uint64_t(v[2]) + v[3] + 240 != v[0] || uint64_t(v[4]) + v[5] + 160 != v[1]) return false;
    // The narrowing from here on loses nothing, since every value was checked to fit 16 bits.
    in.keyinput = uint16_t(keys);
    in.view_width = uint16_t(v[0]);
    in.view_height = uint16_t(v[1]);
    in.left = uint16_t(v[2]);
    in.right = uint16_t(v[3]);
    in.top = uint16_t(v[4]);
    in.bottom = uint16_t(v[5]);
    *input = in;
    *kind = f[11][0];
    return true;
}

bool parse_checkpoint_record(const std::string& line, CheckpointRecord* out) {
    std::vector<std::string> f;
    if (line.compare(0, 2, "S ") != 0 || !split_fields(line.substr(2), &f) || f.size() != 4) return false;
    CheckpointRecord r;
    // The length of the state file is not known here, so any 64-bit offset passes; only the size
    // is limited.
    if (!parse_decimal_u64(f[0], &r.offset) || !parse_decimal_u64(f[1], &r.size) || !parse_hex_u64(f[2], false, &r.hash))
        return false;
    if (f[3].size() != 1 || (f[3][0] != 'C' && f[3][0] != 'R')) return false;
    if (r.size < 1 || r.size > kMaxCheckpointBytes) return false;
    r.kind = f[3][0];
    *out = r;
    return true;
}

bool parse_fingerprint_record(const std::string& line, uint64_t* frame, std::vector<uint64_t>* hashes) {
    std::vector<std::string> f;
    // Thirteen fields are the frame and twelve hashes. A record with the frame alone is valid and
    // gives an empty list.
    if (line.compare(0, 2, "H ") != 0 || !split_fields(line.substr(2), &f) || f.size() > 13) return false;
    if (!parse_decimal_u64(f[0], frame)) return false;
    hashes->clear();
    for (std::size_t i = 1; i < f.size(); ++i) {
        uint64_t h = 0;
        if (!parse_hex_u64(f[i], false, &h)) return false;
        hashes->push_back(h);
    }
    return true;
}

bool parse_closing_record(const std::string& line, uint64_t* frame) {
    *frame = 0;
    if (line == "G") return true;
    if (line.size() < 3 || (line[0] != 'E' && line[0] != 'X') || line[1] != ' ') return false;
    return parse_decimal_u64(line.substr(2), frame);
}

std::string format_checksum_record(uint64_t sum) {
    char text[24];
    std::snprintf(text, sizeof text, "K %016llx\n", (unsigned long long)sum);
    return text;
}

bool parse_checksum_record(const std::string& line, uint64_t* sum) {
    // Eighteen characters are the letter, the blank and 16 digits. Upper-case digits are refused,
    // so each checksum has just one accepted spelling.
    return line.size() == 18 && line.compare(0, 2, "K ") == 0 && parse_hex_u64(line.substr(2), true, sum);
}

std::string format_key_list(const std::vector<uint64_t>& keys) {
    std::string out;
    for (const uint64_t k : keys) {
        char text[24];
        std::snprintf(text, sizeof text, "%s%" PRIx64, out.empty() ? "" : " ", k);
        out += text;
    }
    return out;
}

// Unlike split_fields, this skips runs of blanks and blanks at either end. Empty text succeeds
// with no keys, because an empty set is a valid one.
bool parse_key_list(const std::string& text, std::vector<uint64_t>* keys) {
    keys->clear();
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        uint64_t k = 0;
        if (!parse_hex_u64(text.substr(at, end - at), true, &k)) return false;
        keys->push_back(k);
        at = end;
    }
    return true;
}

std::string record_text(const std::string& line) { return line.size() < 3 ? std::string() : line.substr(2); }

// Only the first line is compared whole, so a different format number stops the reading at once.
// The others are checked by their opening word, and an index above 3 is false.
bool check_header_line(int index, const std::string& line) {
    switch (index) {
    case 0: return line == "TOLVANE-REPLAY 1";
    case 1: return line.size() >= 6 && line.compare(0, 6, "BUILD ") == 0;
    case 2: return line.compare(0, 4, "ROM ") == 0;
    case 3: return line.compare(0, 8, "SEGMENT ") == 0;
    default: return false;
    }
}

LineRead read_record_line(std::FILE* f, std::string* line, bool* cut) {
    line->clear();
    char piece[512];
    bool ended = false;
    for (;;) {
        // fgets delivers at most 511 characters at a time, so a longer line is put together from
        // several pieces.
        if (!std::fgets(piece, sizeof piece, f)) break;
        const std::size_t n = std::strlen(piece);
        line->append(piece, n);
        // Checked after each piece, so a file without line feeds cannot make the string grow much
        // beyond the limit.
        if (line->size() > kMaxRecordLine) return LineRead::too_long;
        if (n > 0 && piece[n - 1] == '\n') {
            ended = true;
            break;
        }
    }
    // fgets returns null for an error as well as for the end of the file; without this test a
    // failed read would pass for a finished recording.
    if (std::ferror(f)) return LineRead::error;
    if (cut) *cut = !ended && !line->empty();
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    return line->empty() ? LineRead::end : LineRead::line;
}

} // namespace tolvane
