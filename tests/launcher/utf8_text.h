#pragma once
// UTF-8 text built from code points, for tests of text the launcher scans and rewrites.
#include <cstdint>
#include <initializer_list>
#include <string>

inline std::string u8(std::initializer_list<uint32_t> cps) {
    std::string s;
    for (uint32_t cp : cps) {
        if (cp < 0x80) s += char(cp);
        else if (cp < 0x800) s += char(0xC0 | (cp >> 6)), s += char(0x80 | (cp & 0x3F));
        else if (cp < 0x10000)
            s += char(0xE0 | (cp >> 12)), s += char(0x80 | ((cp >> 6) & 0x3F)), s += char(0x80 | (cp & 0x3F));
        else
            s += char(0xF0 | (cp >> 18)), s += char(0x80 | ((cp >> 12) & 0x3F)), s += char(0x80 | ((cp >> 6) & 0x3F)),
                s += char(0x80 | (cp & 0x3F));
    }
    return s;
}
