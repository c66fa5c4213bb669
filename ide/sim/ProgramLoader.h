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
    std::string error;                  // why it failed (an assembly error: its status line)
    std::vector<std::string> messages;  // warnings and notes on the way
};

LoadResult loadProgram(const std::string &path, const OpcodeTable &opcodes, AsmState &state);

}  // namespace zelkor::sim
