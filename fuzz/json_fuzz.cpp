// The JSON reader over any bytes: no crash, bounded depth, and every error text it returns
// survives the error reply as one JSON value that reads back to the same text (bytes that
// are not UTF-8 replaced).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/host/json_reader.h"

namespace json = tolvane::json;

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "json fuzz: %s\n", what);
    std::abort();
}

// Reads what callers read: members by name, numbers, strings and integers.
void walk(const json::Value& v, int depth) {
    require(depth <= json::kMaxDepth, "tree deeper than the limit");
    for (const json::Value& item : v.items) walk(item, depth + 1);
    for (const auto& [key, member] : v.members) {
        // Callers name members with C strings, so a key holding a NUL cannot be asked for.
        if (key.find('\0') == std::string::npos)
            require(v.get(key.c_str()) == &member, "member not found by its own key");
        (void)v.num(key.c_str(), 0.0);
        (void)v.str(key.c_str(), "");
        (void)v.integer(key.c_str(), -1);
        walk(member, depth + 1);
    }
}

// The text an error reply reads back to.
std::string read_back(std::string_view message) {
    json::Value reply;
    std::string error;
    require(json::parse(json::error_reply(message), reply, &error), "error reply is not JSON");
    return reply.str("error", "\x01");
}

// The message reads back as it was, except that bytes which are not UTF-8 become U+FFFD;
// the text read back then reads back as itself.
void check_reply(std::string_view message) {
    const std::string back = read_back(message);
    if (back == message) return;
    require(back.find("\xEF\xBF\xBD") != std::string::npos && read_back(back) == back,
            "error reply does not read back to its message");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    json::Value value;
    std::string error;
    if (json::parse(text, value, &error)) {
        walk(value, 0);
        if (value.kind == json::kString) check_reply(value.text);
    } else {
        require(!error.empty(), "failure without an error text");
        check_reply(error);
    }
    return 0;
}
