// Compiles arbitrary text in-process and runs every writer in memory: no
// crash, no undefined behaviour, no hang, whatever the input.
#include "insn.h"
#include "output.h"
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
        zlk_out ast, dbg, sym, bin, hdr, ihx;
        insn_dump(ast, c->codegen_insn, "ROOT", 0);
        write_debug(dbg, c->codegen_insn);
        write_symbols(*c, sym, c->codegen_insn);
        write_binfile(*c, bin, c->codegen_insn);
        ensure_default_section(*c);
        write_header(*c, hdr);
        write_intelhex(*c, ihx);
    } catch (const zlk_compile_error &e) {
        if (e.status == ZLK_EXIT_INTERNAL)
            __builtin_trap();  // a broken invariant is a compiler bug
    }
    return 0;
}
