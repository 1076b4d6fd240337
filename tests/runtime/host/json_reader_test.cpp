#include "runtime/host/json_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using tolvane::json::Value;
namespace json = tolvane::json;

namespace {

std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonReader, ErrorsCarryTheirMessageAndOffset) {
    struct Case {
        std::string text;
        const char* error; // empty: parses
    };
    const std::vector<Case> cases = {
        {nested_arrays(65), ""},
        {nested_arrays(66), "nesting too deep at offset 65"},
        {"[]", ""},
        {"{}", ""},
        {" \t\r\n{ } \n", ""},
        {"", "unexpected end at offset 0"},
        {"[1,]", "expected value at offset 3"},
        {"[1 2]", "expected , or ] at offset 3"},
        {"[1", "expected , or ] at offset 2"},
        {"{\"a\" 1}", "expected : at offset 5"},
        {"{1:2}", "expected key at offset 1"},
        {"{\"a\":1 \"b\":2}", "expected , or } at offset 7"},
        {"{\"a\":1,}", "expected key at offset 7"},
        {"-", "bad number at offset 0"},
        {"1-2", "bad number at offset 0"},
        {"1e", "bad number at offset 0"},
        {"@", "expected value at offset 0"},
        {"\"abc", "unterminated string at offset 4"},
        {"\"a\\", "unterminated string at offset 3"},
        {"\"a\\q\"", "bad escape at offset 3"},
        {"\"\\u12", "short unicode escape at offset 3"},
        {"\"\\u12G4\"", "bad unicode escape at offset 3"},
        {"tru", "bad literal at offset 0"},
        {"[nul]", "bad literal at offset 1"},
        {"falsey", "trailing characters at offset 5"},
        {"1 2", "trailing characters at offset 2"},
    };
    for (const Case& c : cases) {
        Value v;
        std::string error;
        bool ok = json::parse(c.text, v, &error);
        if (*c.error == 0) {
            EXPECT_TRUE(ok) << c.text << ": " << error;
        } else {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

TEST(JsonReader, NumbersAcceptWhatTheConversionAccepts) {
    struct Case {
        const char* text;
        double value;
    };
    const std::vector<Case> cases = {
        {"5", 5}, {"+5", 5}, {"5.", 5}, {".5", 0.5}, {"-2.5e2", -250}, {"1E3", 1000}, {"-0", 0},
    };
    for (const Case& c : cases) {
        Value v;
        ASSERT_TRUE(json::parse(c.text, v)) << c.text;
        EXPECT_EQ(v.kind, json::kNumber);
        EXPECT_DOUBLE_EQ(v.number, c.value) << c.text;
    }
}

TEST(JsonReader, DocumentShape) {
    Value v;
    ASSERT_TRUE(json::parse("{\"b\":[true,false,null,\"s\"],\"a\":1,\"a\":2,\"o\":{}}", v));
    ASSERT_EQ(v.kind, json::kObject);
    ASSERT_EQ(v.members.size(), 3u); // the duplicate key keeps one member
    EXPECT_EQ(v.members.begin()->first, "a");
    EXPECT_EQ(v.num("a", 0), 2);
    const Value* b = v.get("b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->items.size(), 4u);
    EXPECT_EQ(b->items[0].kind, json::kBoolean);
    EXPECT_TRUE(b->items[0].boolean);
    EXPECT_FALSE(b->items[1].boolean);
    EXPECT_EQ(b->items[2].kind, json::kNull);
    EXPECT_EQ(b->items[3].text, "s");
    EXPECT_EQ(v.get("o")->kind, json::kObject);
    EXPECT_EQ(b->get("a"), nullptr); // not an object
    EXPECT_EQ(v.get("A"), nullptr);  // keys compare exactly
}

TEST(JsonReader, StringEscapes) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"\\u0041\"", "A"},
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u00E9\"", "\xC3\xA9"},
        {"\"\\u20AC\"", "\xE2\x82\xAC"},
        {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
        // A high surrogate without a partner is kept as three bytes.
        {"\"\\uD83Dx\"", "\xED\xA0\xBDx"},
        // A following escape that is no low surrogate stays a character of its own.
        {"\"\\uD83D\\u0041\"", "\xED\xA0\xBD" "A"},
        {"\"tab\there\"", "tab\there"},
    };
    for (const Case& c : cases) {
        Value v;
        ASSERT_TRUE(json::parse(c.text, v)) << c.text;
        EXPECT_EQ(v.text, c.bytes) << c.text;
    }
}

TEST(JsonReader, TypedLookups) {
    Value v;
    ASSERT_TRUE(json::parse("{\"hex\":\"0x1F\",\"oct\":\"010\",\"mixed\":\"12abc\",\"neg\":\"-7\",\"word\":\"abc\","
                            "\"f\":2.9,\"g\":-2.9,\"big\":1e300,\"small\":-1e300,\"huge\":\"99999999999999999999\","
                            "\"b\":true,\"s\":\"text\"}",
                            v));
    struct Case {
        const char* name;
        int64_t expected;
    };
    const std::vector<Case> cases = {
        {"hex", 31},
        {"oct", 8},
        {"mixed", 12},
        {"neg", -7},
        {"word", -5},
        {"f", 2},
        {"g", -2},
        {"big", std::numeric_limits<int64_t>::max()},
        {"small", std::numeric_limits<int64_t>::min()},
        {"huge", std::numeric_limits<int64_t>::max()},
        {"b", -5},
        {"missing", -5},
    };
    for (const Case& c : cases) EXPECT_EQ(v.integer(c.name, -5), c.expected) << c.name;
    EXPECT_EQ(v.num("s", 4.5), 4.5);
    EXPECT_EQ(v.num("f", 0), 2.9);
    EXPECT_EQ(v.str("f", "fb"), "fb");
    EXPECT_EQ(v.str("s", "fb"), "text");
    Value arr;
    ASSERT_TRUE(json::parse("[1]", arr));
    EXPECT_EQ(arr.integer("x", 3), 3);
}

TEST(JsonReader, ErrorReplyEscapes) {
    EXPECT_EQ(json::error_reply("plain"), "{\"ok\":false,\"error\":\"plain\"}");
    EXPECT_EQ(json::error_reply("say \"hi\"\nnext\\\t\r\x01\x1f end"),
              "{\"ok\":false,\"error\":\"say \\\"hi\\\"\\nnext\\\\\\t\\r\\u0001\\u001f end\"}");
    // The reply is itself a valid document holding the message.
    Value v;
    std::string msg = "a\"b\\c\nd\x02";
    ASSERT_TRUE(json::parse(json::error_reply(msg), v));
    EXPECT_EQ(v.str("error", ""), msg);
    EXPECT_FALSE(v.get("ok")->boolean);
}

TEST(JsonReader, ErrorTextIsCut) {
    json::detail::Parser p("", 0);
    p.fail(std::string(200, 'x').c_str());
    EXPECT_EQ(p.error.size(), 95u);
    p.fail("second");
    EXPECT_EQ(p.error, std::string(95, 'x')); // the first failure stays
}

TEST(JsonReader, OversizedDocumentIsRefused) {
    std::string big = "[" + std::string(json::kMaxDocumentBytes, ' ') + "]";
    Value v;
    std::string error;
    EXPECT_FALSE(json::parse(big, v, &error));
    EXPECT_EQ(error, "document too large");
}

// Mutated documents must parse or fail cleanly; run under the sanitizer build this is the
// reader's fuzz check. A fixed seed keeps failures reproducible.
TEST(JsonReader, SurvivesMutatedDocuments) {
    const std::vector<std::string> seeds = {
        "{\"cmd\":\"touch_drag\",\"points\":[[0,0],[10.5,-3e2],[20,0]],\"pointer\":3}",
        "{\"cmd\":\"touch_script\",\"steps\":[{\"f\":3,\"phase\":\"up\",\"x\":1e308},{\"phase\":\"down\"}]}",
        "[\"\\uD83D\\uDE00\",\"\\u00e9\\n\",true,false,null,-0.5e-7,{\"a\":{\"b\":[[]]}}]",
        nested_arrays(64),
    };
    const std::string alphabet = "{}[]\",:\\u0123456789abcdefABCDEF+-.eEtrunlsx \t\n\r\x01\xff";
    std::mt19937 rng(12345);
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string doc = seeds[rng() % seeds.size()];
        int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            std::size_t pos = doc.empty() ? 0 : rng() % doc.size();
            switch (rng() % 4) {
            case 0: if (!doc.empty()) doc[pos] = alphabet[rng() % alphabet.size()]; break;
            case 1: doc.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
            case 2: if (!doc.empty()) doc.erase(pos, 1 + rng() % 4); break;
            case 3: doc = doc.substr(0, pos); break;
            }
        }
        Value v;
        std::string error;
        bool ok = json::parse(doc, v, &error);
        if (ok) {
            ++parsed;
            (void)v.integer("pointer", 0);
            (void)v.num("x", 0);
        } else {
            EXPECT_FALSE(error.empty()) << doc;
            EXPECT_LE(error.size(), 95u);
        }
        (void)json::error_reply(doc);
    }
    EXPECT_GT(parsed, 0);
}

} // namespace
