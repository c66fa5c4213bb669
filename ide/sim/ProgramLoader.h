// Loading a program into the ASM IDE's state from a file, as the workbench
// does: a header is imported, disassembled and assembled again; assembly text
// is assembled; a raw image takes its symbols from the .sym file beside it.
#pragma once

#include "AsmState.h"
#include "OpcodeTable.h"

#include <string>
#include <vector>

namespace zelkor::sim {

struct LoadResult {
    bool ok = false;
    // Why it failed: an assembly or import error as its status line, or a
    // problem with the files themselves (`fileError`: "cannot read NAME:
    // reason", an unknown kind of program, a symbol list that does not fit
    // the image, "out of memory"), which the console names itself in front of.
    std::string error;
    bool fileError = false;
    std::vector<std::string> messages;  // warnings and notes on the way
};

// The kind comes from the name: .hdr, .zlasm or .bin; any other is refused.
// Names quoted in the errors have their control bytes escaped.
LoadResult loadProgram(const std::string &path, const OpcodeTable &opcodes, AsmState &state);

}  // namespace zelkor::sim
