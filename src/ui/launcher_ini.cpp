/*
 * Reads, edits and rewrites INI files as whole texts. A file is split into lines, one line is
 * changed or added by kv_write, or foreign_lines picks out what a store must preserve, and the
 * joined result replaces the file. The name and id checks keep keys from containing characters
 * that the line matching treats as syntax. Nothing is cached between calls, so each write starts
 * from what is on disk at that moment.
 */
#include "ui/launcher_ini.h"

#include <cctype>
#include <cstring>

#include "platform/platform.h"
#include "ui/launcher_text.h"

namespace lini {

// The text is emptied before anything can fail, so an earlier result never survives a failed read.
Read read(const char* path, std::string* text) {
    text->clear();
    if (!path || !*path) return Read::failed;
    switch (tolvane::platform::read_settings_file(path, text, kMaxFileBytes)) {
    case tolvane::platform::FileReadResult::ok: return Read::ok;
    case tolvane::platform::FileReadResult::missing: return Read::missing;
    default: return Read::failed;
    }
}

bool write(const char* path, const std::string& text) {
    if (!path || !*path) return false;
    return tolvane::platform::durable_replace(path, text.data(), text.size());
}

// "a\r\n\nb" gives "a", "" and "b". A final LF adds no empty line, so splitting and joining does
// not grow the file.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        std::size_t end = nl;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(pos, end - pos));
        pos = nl + 1;
    }
    return lines;
}

// With max 4, "abcdefghij" gives "abcd", "efgh" and "ij". The off == 0 test lets an empty line
// still yield one empty piece. max must not be 0, or off would never advance.
std::vector<std::string> line_pieces(const std::string& text, std::size_t max) {
    std::vector<std::string> out;
    for (const std::string& line : split_lines(text))
        for (std::size_t off = 0; off == 0 || off < line.size(); off += max) out.push_back(line.substr(off, max));
    return out;
}

// Every line gets an LF, the last one too, so a file with CRLF endings comes out with plain LF
// after a rewrite.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

std::string clean(const char* value) {
    std::string out;
    if (!value) return out;
    for (const char* p = value; *p; ++p) {
        // Compared unsigned, so UTF-8 bytes from 0x80 up are kept; as a signed char they would be
        // negative and fall below 0x20.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) continue;
        out += char(c);
    }
    return out;
}

bool name_ok(const char* name) {
    if (!name || !*name) return false;
    std::size_t n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!(std::isalnum(c) || c == '.' || c == '_' || c == '+' || c == '-')) return false;
    }
    return n <= 95;
}

bool id_ok(const char* id) {
    if (!id || !*id) return false;
    if (id[0] == '#' || id[0] == ';' || id[0] == '[') return false;
    const std::size_t n = std::strlen(id);
    if (std::isspace(static_cast<unsigned char>(id[0])) || std::isspace(static_cast<unsigned char>(id[n - 1])))
        return false;
    for (const char* p = id; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '=' || c == ';') return false;
    }
    return true;
}

// is_header ends a section name at the first ']', so an id holding one would read back shortened.
bool guid_ok(const char* guid) { return id_ok(guid) && !std::strchr(guid, ']'); }

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

namespace {

std::size_t skip_blanks(const std::string& s, std::size_t i = 0) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

// "  [pad] x" gives the name "pad": leading blanks and whatever follows the bracket are ignored.
// Pass a null name to test only.
bool is_header(const std::string& line, std::string* name) {
    std::size_t i = skip_blanks(line);
    if (i >= line.size() || line[i] != '[') return false;
    std::size_t close = line.find(']', i + 1);
    if (close == std::string::npos) {
        // Unclosed, the name runs to the end of the line without its trailing blanks and CRs,
        // as the readers of the file take it.
        close = line.size();
        while (close > i + 1 && std::strchr(" \t\r", line[close - 1])) --close;
    }
    if (name) *name = line.substr(i + 1, close - i - 1);
    return true;
}

// "key" then optional blanks and '=' at position i.
bool assigns_at(const std::string& line, std::size_t i, const std::string& key, bool ignore_case) {
    // The first test guards the second: sizes are unsigned, so the subtraction would wrap if i lay
    // past the end.
    if (line.size() < i || line.size() - i < key.size()) return false;
    for (std::size_t k = 0; k < key.size(); ++k) {
        const unsigned char a = static_cast<unsigned char>(line[i + k]), b = static_cast<unsigned char>(key[k]);
        if (ignore_case ? std::tolower(a) != std::tolower(b) : a != b) return false;
    }
    // Requiring '=' after the key stops "vol" from matching "volume = 3".
    i = skip_blanks(line, i + key.size());
    return i < line.size() && line[i] == '=';
}

bool blank(const std::string& line) { return skip_blanks(line) == line.size(); }

} // namespace

bool assigns(const std::string& line, const std::string& key, bool ignore_case) {
    return assigns_at(line, skip_blanks(line), key, ignore_case);
}

// Tries four places in turn: a new section when none matches, the last live assignment, a
// commented-out one, then the end of the section's body. Each branch writes the whole file once
// and returns that result.
bool kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !*path || !name_ok(section) || !name_ok(key)) return false;
    std::string text;
    const Read r = read(path, &text);
    // A missing file goes on with empty text and gets created; a failed read stops here, before
    // the write could replace unread content.
    if (r == Read::failed) return false;
    std::vector<std::string> lines = split_lines(text);

    std::string entry = std::string(key) + " = " + clean(value);
    // The limit covers the whole line, so a 3-byte key with its " = " leaves 761 bytes for the
    // value.
    if (entry.size() > 767) entry.resize(767);
    const std::string header = "[" + std::string(section) + "]";
    const std::string sec = section, k = key;

    if (lines.empty()) {
        lines = {header, entry};
        return write(path, join_lines(lines));
    }
    std::size_t head = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        // Section names match without regard to case, and an existing header keeps its own
        // spelling.
        if (is_header(lines[i], &name) && lps_streq_ci(name.c_str(), section)) {
            head = i;
            break;
        }
    }
    if (head == lines.size()) {
        // Separates the new section from the text above, unless the file already ends in an empty
        // line.
        if (!lines.back().empty()) lines.push_back("");
        lines.push_back(header);
        lines.push_back(entry);
        return write(path, join_lines(lines));
    }
    // The first section's body is [head + 1, end), where end is the next header or the end of the
    // file.
    std::size_t end = head + 1;
    while (end < lines.size() && !is_header(lines[end], nullptr)) ++end;

    // A live assignment first: the last one in any section of that name, since the readers
    // take every such section and the last assignment wins; writing an earlier one would
    // leave the change unseen.
    std::size_t live = lines.size();
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (is_header(lines[i], &name)) {
            inside = lps_streq_ci(name.c_str(), section);
            continue;
        }
        const std::size_t p = skip_blanks(lines[i]);
        // With "vol = 1" in [audio] and "vol = 2" in a later [Audio], live ends on the second.
        // Lines starting with '#' are left for the next pass.
        if (inside && !(p < lines[i].size() && lines[i][p] == '#') && assigns_at(lines[i], p, k, true)) live = i;
    }
    if (live != lines.size()) {
        lines[live] = entry;
        return write(path, join_lines(lines));
    }
    // Then a commented-out one in the first section, else after its last non-blank line.
    for (std::size_t i = head + 1; i < end; ++i) {
        std::size_t p = skip_blanks(lines[i]);
        // Skips the '#' and the blanks after it, so "# vol = 5" is replaced in place. Only
        // commented lines can match here, since a live one would have been found above.
        if (p < lines[i].size() && lines[i][p] == '#') p = skip_blanks(lines[i], p + 1);
        if (assigns_at(lines[i], p, k, true)) {
            lines[i] = entry;
            return write(path, join_lines(lines));
        }
    }
    // Blank lines at the end of the body stay below the new entry. With the header at 0, keys at 1
    // and 2, a blank at 3 and the next header at 4, the entry goes in at 3; an empty body gives
    // head + 1.
    std::size_t at = head + 1;
    for (std::size_t i = head + 1; i < end; ++i)
        if (!blank(lines[i])) at = i + 1;
    lines.insert(lines.begin() + std::ptrdiff_t(at), entry);
    return write(path, join_lines(lines));
}

std::vector<std::string> foreign_lines(const std::string& text, bool (*owned)(const std::string& name),
                                       bool drop_preamble) {
    std::vector<std::string> kept;
    bool skipping = drop_preamble;
    for (const std::string& line : split_lines(text)) {
        std::string name;
        // The header decides for itself and for the lines up to the next header, so an owned
        // section disappears together with its title.
        if (is_header(line, &name)) skipping = owned(lower(name));
        if (!skipping) kept.push_back(line);
    }
    return kept;
}

} // namespace lini

// The C entry point drops the result, so callers that must know whether the value was saved use
// lini::kv_write.
extern "C" void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    lini::kv_write(path, section, key, value);
}
