// Fast number formatting for the writers: they emit millions of small fields
// on large programs, where printf-style formatting dominates the compile.
#pragma once

#include <cstdint>
#include <string>

// At least `digits` hexadecimal digits, more when the value needs them.
inline void append_hex(std::string &out, uint32_t value, int digits, bool upper)
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[8];
    int n = 0;
    do {
        buf[n++] = set[value & 15];
        value >>= 4;
    } while (value != 0 && n < 8);
    while (n < digits)
        buf[n++] = '0';
    while (n > 0)
        out += buf[--n];
}

inline void append_dec(std::string &out, int64_t value)
{
    char buf[24];
    int n = 0;
    uint64_t v = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0)
        out += '-';
    while (n > 0)
        out += buf[--n];
}
