// Types of the parser's semantic values, shared by the grammar, the scanner
// and the code generators.
#pragma once

#include <cstdint>

struct zlk_insn_s;
struct func_call_args_desc_s;
struct loopcontext_s;
struct zlk_compile_s;

// An array initialiser: len -1 = none, 0 = the empty list {}.
struct array_init_s {
    int len;
    int32_t *data;
};
