// Writes the six output files of a laid-out compile next to the input, in
// their load-bearing order: the header needs the symbols of ".sym", and
// ".hdr" and ".ihx" need the image of ".bin".
#pragma once

#include "compile_state.h"
#include "zlk_out.h"

#include <string>

// The six outputs in the order they are written.
enum zlk_output_kind { ZLK_OUT_AST, ZLK_OUT_DBG, ZLK_OUT_SYM, ZLK_OUT_BIN, ZLK_OUT_HDR, ZLK_OUT_IHX };
constexpr int ZLK_OUTPUT_COUNT = 6;

// Runs the writer of one output into `out`, with the framing the file gets
// (the length line of ".dbg", the default section before ".hdr"). Outputs
// must be written in order: ".hdr" needs the symbols of ".sym" and the image
// of ".bin".
void write_output(zlk_compile_s &c, zlk_output_kind kind, zlk_out &out);

// `prefix` is the input path without its ".zlk". Each file is complete and
// closed before the next is opened; on an error the files written so far
// stay, the failing one holds what was written of it, the rest are untouched.
void write_output_files(zlk_compile_s &c, const std::string &prefix);
