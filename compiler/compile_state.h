// The state of one compilation: the record arena, the layout results, the
// image and the lists the writers share, and the error path to the driver.
// Everything lives as long as the compile and goes away with it, so the
// compiler can run in-process any number of times (tests, fuzzing).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zlk_insn_s;
struct nametab_entry_s;
struct loopcontext_s;

// A compile error: `message` is printed to standard error exactly as it
// stands (it ends in a line feed) and the process exits with `status`.
struct zlk_compile_error : std::runtime_error {
    int status;
    zlk_compile_error(std::string message, int status_)
        : std::runtime_error(std::move(message)), status(status_) {}
};

// Exit statuses of the compiler.
enum : int {
    ZLK_EXIT_ERROR = 1,     // usage, syntax, semantic and output errors
    ZLK_EXIT_SCANNER = 2,   // fatal scanner errors
    ZLK_EXIT_INTERNAL = 3,  // broken internal invariants
};

// A console message, printf-like, where every %s argument is text from
// outside (a name from the source, a path, a system's reason) and shows with
// bytes below 0x20 and 0x7F as \xNN, so it cannot cut or break the message's
// line. Formats use flags, width and precision with d, u, x, X, and plain %s.
std::string zlk_message(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Ends the compile with a zlk_message.
[[noreturn]] void zlk_fail(int status, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// An internal invariant did not hold: a bug in the compiler, never in the input.
[[noreturn]] void zlk_internal_error(const char *what);
#define ZLK_ASSERT(cond) ((cond) ? (void)0 : zlk_internal_error("assertion failed: " #cond))

// printf into a std::string.
std::string zlk_format(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
std::string zlk_vformat(const char *format, va_list args);

// Zero-filled allocations that live until the arena goes away; no individual
// frees, as the records are shared freely by pointer.
class zlk_arena {
public:
    void *alloc(size_t size, size_t align = alignof(std::max_align_t));
    template <class T>
    T *make()
    {
        return static_cast<T *>(alloc(sizeof(T), alignof(T)));
    }
    char *strdup(std::string_view text);
    uint8_t *bytes(size_t n) { return static_cast<uint8_t *>(alloc(n ? n : 1, 1)); }

private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    size_t used_ = 0, capacity_ = 0;
};

struct symbol_s {
    const char *name;
    uint16_t addr;
    symbol_s *next;
};

struct zlk_section_s {
    const char *name;
    uint16_t begin;
    uint16_t end;
    zlk_section_s *next;
};

struct zlk_compile_s {
    zlk_arena arena;
    std::string input_name;   // the input file as messages about reading it name it
    uint32_t insn_count = 0;  // records made so far: the identity of the next one

    // Parser: the scanner (for line numbers), the three name tables (lists,
    // newest first, with an index by name) and the open loops.
    void *scanner = nullptr;
    nametab_entry_s *global_ids = nullptr;
    nametab_entry_s *local_ids = nullptr;
    nametab_entry_s *goto_ids = nullptr;
    std::unordered_map<std::string_view, nametab_entry_s *> global_index, local_index, goto_index;
    loopcontext_s *loopctx_stack = nullptr;
    // Byte length of each string literal value (literals may hold NUL bytes).
    std::unordered_map<const char *, size_t> string_lengths;

    // Layout (codegen)
    zlk_insn_s *codegen_insn = nullptr;
    uint16_t codegen_len = 0;

    // Writers (output)
    symbol_s *symbols = nullptr;        // newest first
    zlk_section_s *sections = nullptr;  // newest first
    std::vector<uint8_t> bindata_data = std::vector<uint8_t>(65536);
    std::vector<uint8_t> bindata_written = std::vector<uint8_t>(65536);
    std::vector<uint8_t> bindata_covered = std::vector<uint8_t>(65536);
    uint32_t bindata_len = 0;
};
