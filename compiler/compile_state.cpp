#include "compile_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::string zlk_vformat(const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        return format;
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

void zlk_fail(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message = zlk_vformat(format, args);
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
    size_t start = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || start + size > capacity_) {
        size_t cap = std::max(kBlock, size + align);
        blocks_.push_back(std::make_unique<std::byte[]>(cap));  // value-initialised: zero
        used_ = 0;
        capacity_ = cap;
        auto base = reinterpret_cast<uintptr_t>(blocks_.back().get());
        start = size_t(((base + align - 1) & ~uintptr_t(align - 1)) - base);
    }
    void *p = blocks_.back().get() + start;
    used_ = start + size;
    return p;
}

char *zlk_arena::strdup(std::string_view text)
{
    char *p = static_cast<char *>(alloc(text.size() + 1, 1));
    std::memcpy(p, text.data(), text.size());
    return p;
}
