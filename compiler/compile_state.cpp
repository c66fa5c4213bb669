/*
 * Builds the compiler's messages and errors and provides its allocator. zlk_format and zlk_vformat
 * print into a std::string. zlk_message and zlk_fail run their format one conversion at a time so
 * that %s text is escaped, and zlk_fail and zlk_internal_error end the compile by throwing
 * zlk_compile_error with an exit status. zlk_arena hands out zeroed memory from blocks of at least
 * 64 KiB, and the blocks are freed only together.
 */
#include "compile_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::string zlk_vformat(const char *format, va_list args)
{
    va_list copy;
    // vsnprintf consumes the list, so the length is measured on a copy, which leaves args usable
    // for the real write.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // If the measurement fails, the result is the format text itself.
    if (n < 0)
        return format;
    // The extra byte holds the terminator that vsnprintf writes, and the resize drops it again.
    std::string out(size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(size_t(n));
    return out;
}

std::string zlk_format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = zlk_vformat(format, args);
    va_end(args);
    return out;
}

namespace {

void append_printable(std::string &out, const char *text)
{
    static const char hex[] = "0123456789ABCDEF";
    for (; *text; ++text) {
        auto b = static_cast<unsigned char>(*text);
        // A tab (0x09) shows as \x09, while bytes from 0x80 up pass through unchanged.
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += char(b);
        }
    }
}

// One conversion at a time, so that string arguments can be shown printable;
// numbers go through the C library with their own flags and width.
std::string format_message(const char *format, va_list args)
{
    std::string out;
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char *spec = p++;
        while (*p && std::strchr("-+ #0123456789.", *p))
            ++p;
        // The spec runs from the % through the conversion letter, as in %04x; at the end of the
        // format it has no letter, and the switch reaches default.
        std::string one(spec, size_t(p - spec) + (*p ? 1 : 0));
        switch (*p) {
        case '%': out += '%'; break;
        // Flags and width are dropped for %s.
        case 's': append_printable(out, va_arg(args, const char *)); break;
        case 'd': out += zlk_format(one.c_str(), va_arg(args, int)); break;
        case 'u':
        case 'x':
        case 'X': out += zlk_format(one.c_str(), va_arg(args, unsigned)); break;
        // Any other letter, or a format that ends inside a spec, is an internal error, so the loop
        // never reads past the terminator.
        default: zlk_internal_error("unsupported conversion in a message format");
        }
    }
    return out;
}

}  // namespace

std::string zlk_message(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message;
    try {
        message = format_message(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return message;
}

void zlk_fail(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message;
    try {
        message = format_message(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    throw zlk_compile_error(std::move(message), status);
}

void zlk_internal_error(const char *what)
{
    throw zlk_compile_error(zlk_format("Internal compiler error: %s\n", what), ZLK_EXIT_INTERNAL);
}

void *zlk_arena::alloc(size_t size, size_t align)
{
    constexpr size_t kBlock = 64 * 1024;
    // align must be a power of two for this mask; for example, used_ 13 with align 8 starts at 16.
    size_t start = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || start + size > capacity_) {
        // The new block holds at least size + align, so the aligned start always fits; whatever is
        // left of the previous block is abandoned.
        size_t cap = std::max(kBlock, size + align);
        blocks_.push_back(std::make_unique<std::byte[]>(cap));  // value-initialised: zero
        used_ = 0;
        capacity_ = cap;
        auto base = reinterpret_cast<uintptr_t>(blocks_.back().get());
        // Alignment is taken from the block's real address, not from offset 0.
        start = size_t(((base + align - 1) & ~uintptr_t(align - 1)) - base);
    }
    void *p = blocks_.back().get() + start;
    used_ = start + size;
    return p;
}

char *zlk_arena::strdup(std::string_view text)
{
    // The extra byte is already zero because blocks are zero-filled and never reused, so the copy
    // ends terminated.
    char *p = static_cast<char *>(alloc(text.size() + 1, 1));
    std::memcpy(p, text.data(), text.size());
    return p;
}
