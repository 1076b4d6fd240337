#pragma once
// A small reader for one JSON text in memory, used by the touch commands of the debug
// connection. Input comes from a network peer, so everything is bounded: the document size,
// the nesting depth and every number conversion. Malformed input is an error text, never a
// crash or an exception.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::json {

enum : int32_t { kNull = 0, kBoolean = 1, kNumber = 2, kString = 3, kArray = 4, kObject = 5 };

// Largest nesting depth accepted (the outermost value is depth 0).
constexpr int kMaxDepth = 64;
// Largest document `parse` accepts; it keeps the tree's memory bounded for a hostile peer.
constexpr std::size_t kMaxDocumentBytes = 1u << 20;

struct Value {
    int32_t kind = kNull;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> members;

    // For an object, the member with exactly that key; else null.
    const Value* get(const char* name) const;
    double num(const char* name, double fallback) const;
    std::string str(const char* name, const std::string& fallback) const;
    // Numbers truncate towards zero (saturating at the int64 range); strings are read with
    // base-prefix detection from their start; anything else gives the fallback.
    int64_t integer(const char* name, int64_t fallback) const;
};

namespace detail {

struct Parser {
    const char* input = nullptr;
    uint64_t length = 0;
    uint64_t position = 0;
    std::string error;

    Parser(const char* text, uint64_t size) : input(text), length(size) {}

    bool value(Value& out, int depth);
    bool array(Value& out, int depth);
    bool object(Value& out, int depth);
    bool string(std::string& out);
    bool literal(const char* word);
    void fail(const char* message);
    void skip_whitespace();
    bool at_end() const { return position >= length; }
};

} // namespace detail

// Parses a whole document: one value with only whitespace around it. On failure returns
// false and fills *error (when given) with the first failure's text.
bool parse(std::string_view text, Value& out, std::string* error = nullptr);

// The text as the inside of a JSON string: quotes, backslashes and control characters escaped,
// well-formed UTF-8 kept, every byte of anything else written as U+FFFD.
std::string escape(std::string_view text);

// {"ok":false,"error":"<message, escaped>"} on one line.
std::string error_reply(std::string_view message);

} // namespace tolvane::json
