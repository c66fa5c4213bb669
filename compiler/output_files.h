// Writes the six output files of a laid-out compile next to the input, in
// their load-bearing order: the header needs the symbols of ".sym", and
// ".hdr" and ".ihx" need the image of ".bin".
#pragma once

#include "compile_state.h"

#include <string>

// `prefix` is the input path without its ".zlk". Each file is complete and
// closed before the next is opened; on an error the files written so far
// stay, the failing one holds what was written of it, the rest are untouched.
void write_output_files(zlk_compile_s &c, const std::string &prefix);
