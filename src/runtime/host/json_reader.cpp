/*
 * Turns JSON text into a tree of Value nodes by recursive descent and escapes text going back out.
 * parse drives it: value looks at one character and hands over to string, array, object or
 * literal, while array and object call value again one level deeper. These methods share a single
 * cursor, position, which stays at or below length, so the input needs no terminator. A failure
 * returns false up through the callers, and the first recorded message is what parse reports. The
 * lookup methods read a finished tree and give a fallback when a member is absent or of an
 * unsuitable kind.
 */
#include "runtime/host/json_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/bytes.h"

namespace tolvane::json {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Deliberately loose: it only marks where a number may end, and strtod then judges the run.
// Letters other than e and E stay out, so words and hex forms that strtod would take never reach
// it whole.
bool is_number_byte(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Four hex digits at p (caller checked the length); -1 when any is not a hex digit.
long hex4(const char* p) {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        int d = tolvane::hex_digit(p[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Picks the shortest form for the code point: 0xE9 becomes C3 A9, 0x1F600 becomes F0 9F 98 80.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// The range checks must come before the cast, because converting an out-of-range double to an
// integer is undefined. A literal such as 1e999 arrives here as infinity and gives the maximum;
// -1.9 gives -1.
int64_t saturate_to_int64(double d) {
    if (std::isnan(d)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(d); // truncates towards zero, in range
}

} // namespace

namespace detail {

void Parser::fail(const char* message) {
    // Keeps the earliest message, so its offset belongs to the place where parsing first stopped.
    if (!error.empty()) return;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s at offset %zu", message, std::size_t(position));
    error = buf; // snprintf already cut it to 95 characters
}

void Parser::skip_whitespace() {
    while (position < length && is_space(input[position])) ++position;
}

// Expects a fresh out, since items and members are added to and not cleared here. Whitespace after
// the value is left for the caller to skip.
bool Parser::value(Value& out, int depth) {
    // The root is depth 0 and each array or object adds one. This bounds the recursion, so deeply
    // nested input ends in an error and not in an exhausted stack.
    if (depth > kMaxDepth) {
        fail("nesting too deep");
        return false;
    }
    skip_whitespace();
    if (at_end()) {
        fail("unexpected end");
        return false;
    }
    char c = input[position];
    switch (c) {
    case '"':
        out.kind = kString;
        return string(out.text);
    case '[':
        return array(out, depth);
    case '{':
        return object(out, depth);
    case 't':
        out.kind = kBoolean;
        out.boolean = true;
        return literal("true");
    case 'f':
        out.kind = kBoolean;
        out.boolean = false;
        return literal("false");
    case 'n':
        out.kind = kNull;
        return literal("null");
    default:
        break;
    }
    uint64_t start = position;
    uint64_t end = position;
    if (end < length && (input[end] == '+' || input[end] == '-')) ++end;
    while (end < length && is_number_byte(input[end])) ++end;
    if (end == start) {
        fail("expected value");
        return false;
    }
    // strtod needs a terminated copy; the run is bounded by the document size.
    std::string run(input + start, std::size_t(end - start));
    char* stop = nullptr;
    double d = std::strtod(run.c_str(), &stop);
    // The whole run has to convert: for "1-2" strtod stops at the second sign and the value is
    // refused. position has not moved yet, so the reported offset is the start of the number.
    if (stop != run.c_str() + run.size()) {
        fail("bad number");
        return false;
    }
    out.kind = kNumber;
    out.number = d;
    position = end;
    return true;
}

bool Parser::array(Value& out, int depth) {
    ++position; // '['
    out.kind = kArray;
    skip_whitespace();
    if (position < length && input[position] == ']') {
        ++position;
        return true;
    }
    // A comma leads straight to another value, so "[1,]" fails with "expected value" at the
    // bracket.
    for (;;) {
        out.items.emplace_back();
        // The reference to the last item stays valid during the call, because deeper levels append
        // to their own items and not to this vector.
        if (!value(out.items.back(), depth + 1)) return false;
        skip_whitespace();
        if (position < length && input[position] == ',') {
            ++position;
            continue;
        }
        if (position < length && input[position] == ']') {
            ++position;
            return true;
        }
        fail("expected , or ]");
        return false;
    }
}

bool Parser::object(Value& out, int depth) {
    ++position; // '{'
    out.kind = kObject;
    skip_whitespace();
    if (position < length && input[position] == '}') {
        ++position;
        return true;
    }
    for (;;) {
        skip_whitespace();
        if (at_end() || input[position] != '"') {
            fail("expected key");
            return false;
        }
        std::string key;
        if (!string(key)) return false;
        skip_whitespace();
        if (at_end() || input[position] != ':') {
            fail("expected :");
            return false;
        }
        ++position;
        // Parsed into a local first, so a member whose value fails never enters the map.
        Value member;
        if (!value(member, depth + 1)) return false;
        out.members[std::move(key)] = std::move(member); // the last duplicate wins
        skip_whitespace();
        if (position < length && input[position] == ',') {
            ++position;
            continue;
        }
        if (position < length && input[position] == '}') {
            ++position;
            return true;
        }
        fail("expected , or }");
        return false;
    }
}

// Called with position on the opening quote; on success it ends just past the closing one. Bytes
// other than quote and backslash are copied unchanged.
bool Parser::string(std::string& out) {
    ++position; // opening quote
    out.clear();
    for (;;) {
        if (at_end()) {
            fail("unterminated string");
            return false;
        }
        char c = input[position++];
        if (c == '"') return true;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (at_end()) {
            fail("unterminated string");
            return false;
        }
        char e = input[position++];
        switch (e) {
        case '"': out.push_back('"'); continue;
        case '\\': out.push_back('\\'); continue;
        case '/': out.push_back('/'); continue;
        case 'b': out.push_back('\b'); continue;
        case 'f': out.push_back('\f'); continue;
        case 'n': out.push_back('\n'); continue;
        case 'r': out.push_back('\r'); continue;
        case 't': out.push_back('\t'); continue;
        case 'u': break;
        default:
            // Steps back so that the offset names the escape letter itself.
            --position;
            fail("bad escape");
            return false;
        }
        // The subtraction cannot wrap, as position never exceeds length. hex4 does no length check
        // of its own and relies on this one.
        if (length - position < 4) {
            fail("short unicode escape");
            return false;
        }
        long cp = hex4(input + position);
        if (cp < 0) {
            fail("bad unicode escape");
            return false;
        }
        position += 4;
        // A second escape takes six bytes, and all six must be present before any is read. The
        // pair D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && length - position >= 6 && input[position] == '\\' &&
            input[position + 1] == 'u') {
            long low = hex4(input + position + 2);
            // Only a real low surrogate pairs up; anything else is left for the next round so
            // no bogus code point is built from it.
            if (low >= 0xDC00 && low <= 0xDFFF) {
                position += 6;
                append_utf8(out, uint32_t((cp - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000));
                continue;
            }
        }
        append_utf8(out, uint32_t(cp));
    }
}

// Matches only the word's own length. In "truex" the word is accepted and the x is refused
// afterwards by whoever called value.
bool Parser::literal(const char* word) {
    std::size_t n = std::strlen(word);
    if (length - position >= n && std::memcmp(input + position, word, n) == 0) {
        position += n;
        return true;
    }
    fail("bad literal");
    return false;
}

} // namespace detail

// The pointer refers into this object's own members, so it must not outlive them. Null means no
// such member, a null name or a value that is not an object.
const Value* Value::get(const char* name) const {
    if (kind != kObject || !name) return nullptr;
    auto it = members.find(name);
    return it == members.end() ? nullptr : &it->second;
}

double Value::num(const char* name, double fallback) const {
    const Value* v = get(name);
    return v && v->kind == kNumber ? v->number : fallback;
}

std::string Value::str(const char* name, const std::string& fallback) const {
    const Value* v = get(name);
    return v && v->kind == kString ? v->text : fallback;
}

// Unlike num, also accepts a string. Base 0 lets the prefix choose the radix, so "0x1F" gives 31
// and "010" gives 8; text after the digits is ignored, and a string with no leading number gives
// the fallback.
int64_t Value::integer(const char* name, int64_t fallback) const {
    const Value* v = get(name);
    if (!v) return fallback;
    if (v->kind == kNumber) return saturate_to_int64(v->number);
    if (v->kind != kString) return fallback;
    const char* s = v->text.c_str();
    char* stop = nullptr;
    errno = 0;
    long long r = std::strtoll(s, &stop, 0); // saturates on overflow
    if (stop == s) return fallback;
    return int64_t(r);
}

// error may be null and is written only on failure. out is reset first, but after a failure it can
// hold the part already parsed.
bool parse(std::string_view text, Value& out, std::string* error) {
    out = Value{};
    if (text.size() > kMaxDocumentBytes) {
        if (error) *error = "document too large";
        return false;
    }
    detail::Parser p(text.data(), text.size());
    if (!p.value(out, 0)) {
        if (error) *error = p.error;
        return false;
    }
    p.skip_whitespace();
    // One value is the whole document, so "1 2" is refused here.
    if (!p.at_end()) {
        p.fail("trailing characters");
        if (error) *error = p.error;
        return false;
    }
    return true;
}

namespace {

// Length of the UTF-8 sequence starting at s[i] when it is well formed, else 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return uint8_t(s[k]); };
    const uint8_t c = b(i);
    std::size_t n = 0;
    uint32_t cp = 0;
    // Leads C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF.
    // Continuation bytes cannot lead either.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop reads ahead, so a sequence cut off by the end of the text counts as
    // malformed.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

// Quotes, backslashes and control characters escaped; well-formed UTF-8 kept as it is, and
// each byte of anything else (a stray byte, an overlong form, a surrogate) becomes U+FFFD.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Unsigned on purpose: where char is signed, bytes from 0x80 up would be negative and fall
        // into the control character branch.
        const uint8_t c = uint8_t(text[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
        } else if (c >= 0x80) {
            const std::size_t n = utf8_sequence(text, i);
            if (n == 0) {
                out += "\\ufffd";
                // Moves on by a single byte, so a valid character right after a stray byte is
                // still kept.
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        } else {
            out.push_back(char(c));
        }
        ++i;
    }
    return out;
}

// escape adds no surrounding quotes, so they are supplied here. Escaping keeps a quote in the
// message from ending the string early.
std::string error_reply(std::string_view message) { return "{\"ok\":false,\"error\":\"" + escape(message) + "\"}"; }

} // namespace tolvane::json
