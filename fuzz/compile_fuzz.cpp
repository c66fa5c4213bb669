// Compiles arbitrary text in-process and runs every writer in memory: no
// crash, no undefined behaviour, no hang, whatever the input.
#include "output_files.h"
#include "zlkcomp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto c = std::make_unique<zlk_compile_s>();
    try {
        zlk_compile_text(*c, std::string_view(reinterpret_cast<const char *>(data), size));
        for (int k = 0; k < ZLK_OUTPUT_COUNT; ++k) {
            zlk_out out;
            write_output(*c, zlk_output_kind(k), out);
        }
    } catch (const zlk_compile_error &e) {
        if (e.status == ZLK_EXIT_INTERNAL)
            __builtin_trap();  // a broken invariant is a compiler bug
    }
    return 0;
}
